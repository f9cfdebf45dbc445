// `ruvo armar` on the analysed sample event: a cold build (no profile cache), a warm rebuild (the
// profiles cached by the first) and a quick rebuild on the curves (`--rapido`), each as a ratio to
// the cold build measured in the same run, with the video openings each build reports in its log
// ("[Aperturas]"). Each build is run RUVO_BENCH_VECES times (1 when unset) and the median printed.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/ajustes.h"
#include "media/generador.h"
#include "proceso.h"

namespace fs = std::filesystem;

namespace {

banco::Medida correr(const std::vector<std::string>& argv) {
  const banco::Medida m = banco::correr(argv);
  if (m.estado != 0) throw std::runtime_error(argv[1] + " terminó con error");
  return m;
}

// The "[Aperturas]" line of the newest cut log of the project.
std::string aperturas(const fs::path& proyecto) {
  fs::path ultimo;
  for (const auto& e : fs::directory_iterator(proyecto / "registros"))
    if (e.path().filename().string().ends_with("-armar.log") && e.path() > ultimo) ultimo = e.path();
  std::ifstream in(ultimo);
  std::string linea, r = "?";
  while (std::getline(in, linea))
    if (auto i = linea.find("[Aperturas]"); i != std::string::npos) r = linea.substr(i);
  return r;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

int main() {
  const char* ve = config::ajuste("RUVO_BENCH_VECES");
  const int veces = ve && *ve ? std::max(1, std::atoi(ve)) : 1;
  const fs::path base = fs::temp_directory_path() / ("ruvo-armar-bench-" + std::to_string(::getpid()));
  fs::create_directories(base);
  int codigo = 0;
  try {
    const auto ev = medios_prueba::evento_muestra(base / "evento");
    const std::string ruvo = RUVO_PROGRAMA;
    const fs::path p = base / "proyecto";
    correr({ruvo, "crear", "--proyecto", p.string(), "--nombre", "Banco", "--camara",
            "A=" + (ev.carpeta / "CamaraA").string(), "--camara", "B=" + (ev.carpeta / "CamaraB").string(),
            "--sin-transcribir"});
    correr({ruvo, "analizar", "--proyecto", p.string()});
    std::vector<double> frio, tibio, rapido;
    std::string a_frio, a_tibio, a_rapido;
    for (int vez = 0; vez < veces; ++vez) {
      fs::remove(p / "window_profiles.json");
      frio.push_back(correr({ruvo, "armar", "--proyecto", p.string()}).pared_s);
      a_frio = aperturas(p);
      tibio.push_back(correr({ruvo, "armar", "--proyecto", p.string()}).pared_s);
      a_tibio = aperturas(p);
      rapido.push_back(correr({ruvo, "armar", "--proyecto", p.string(), "--rapido"}).pared_s);
      a_rapido = aperturas(p);
    }
    const double f = mediana(frio);
    std::printf("armar frío     %7.2f s  1.00  %s\n", f, a_frio.c_str());
    std::printf("armar tibio    %7.2f s  %.2f  %s\n", mediana(tibio), mediana(tibio) / f, a_tibio.c_str());
    std::printf("armar --rapido %7.2f s  %.2f  %s\n", mediana(rapido), mediana(rapido) / f, a_rapido.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "armar_bench: %s\n", e.what());
    codigo = 1;
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return codigo;
}
