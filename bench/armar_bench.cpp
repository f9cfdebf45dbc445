// `ruvo armar` on the analysed sample event: a cold build (no profile cache), a warm rebuild (the
// profiles cached by the first) and a quick rebuild on the curves (`--rapido`), each as a ratio to
// the cold build measured in the same run, with the video openings each build reports in its log
// ("[Aperturas]"). Each build is run RUVO_BENCH_VECES times (1 when unset) and the median printed.
// Then the cut of a generated day of an event (two cameras, the test fixture's 780 s) and of a day
// four times as long, each as a ratio to reading the cut's inputs (every file of the analysed
// project), so that the builder's cost is seen to grow no faster than its material. Two baselines
// of the same run put the builds beside the program's start-up: `ruvo version` (the engine and its
// light modules, nothing loaded on demand) and `armar` on a folder that is no project, which loads
// the cut's module and stops; the closing lines give the cut module's load against the warm
// rebuild it is part of, and the OpenCV libraries a warm rebuild maps (the loader's own account).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

#include "ajustes_base/ajustes.h"
#include "filas/plan.h"
#include "herramientas/json.h"
#include "media/generador.h"
#include "proceso.h"
#include "prueba/carpeta.h"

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

// The OpenCV libraries that `armar` on `proyecto` maps, it and the children it starts, from the
// dynamic loader's trace (LD_DEBUG=files, one file per process under `base`).
std::set<std::string> opencv_del_corte(const std::string& ruvo, const fs::path& proyecto, const fs::path& base) {
  const fs::path carpeta = base / "cargador";
  fs::create_directories(carpeta);
  ::setenv("LD_DEBUG", "files", 1);
  ::setenv("LD_DEBUG_OUTPUT", (carpeta / "traza").c_str(), 1);
  const banco::Medida m = banco::correr({ruvo, "armar", "--proyecto", proyecto.string()});
  ::unsetenv("LD_DEBUG");
  ::unsetenv("LD_DEBUG_OUTPUT");
  if (m.estado != 0) throw std::runtime_error("armar terminó con error");
  std::set<std::string> r;
  for (const auto& e : fs::directory_iterator(carpeta)) {
    std::ifstream in(e.path());
    std::string linea;
    while (std::getline(in, linea)) {
      const auto i = linea.find("file=libopencv_");
      if (i != std::string::npos) r.insert(linea.substr(i + 5, linea.find_first_of(" \t", i) - i - 5));
    }
  }
  fs::remove_all(carpeta);
  return r;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Seconds to read every file of the project folder (the cut's inputs) into memory, and their MiB.
std::pair<double, double> leer_entradas(const fs::path& proyecto) {
  const auto t0 = std::chrono::steady_clock::now();
  std::uintmax_t bytes = 0;
  std::vector<char> b(1 << 20);
  for (const auto& e : fs::recursive_directory_iterator(proyecto)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    while (in.read(b.data(), static_cast<std::streamsize>(b.size())) || in.gcount() > 0) bytes += static_cast<std::uintmax_t>(in.gcount());
  }
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), bytes / 1048576.0};
}

void pines(const std::string& ruvo, const fs::path& p, int veces);

// `armar` on an analysed day of `segundos`: its median wall time against reading its inputs.
void dia(const std::string& ruvo, const fs::path& base, double segundos, int veces) {
  medios_prueba::OpcionesDia o;
  o.duracion_s = segundos;
  const fs::path carpeta = base / ("dia" + std::to_string(static_cast<int>(segundos)));
  const auto ev = medios_prueba::evento_dia(carpeta / "evento", o);
  const fs::path p = carpeta / "proyecto";
  correr({ruvo, "crear", "--proyecto", p.string(), "--nombre", "Banco", "--camara", "A=" + ev.camara(1).string(),
          "--camara", "B=" + ev.camara(2).string(), "--sin-transcribir"});
  correr({ruvo, "analizar", "--proyecto", p.string()});
  correr({ruvo, "armar", "--proyecto", p.string()});  // the profiles measured once, as a user's second cut
  std::vector<double> armar, leer;
  double mib = 0;
  for (int vez = 0; vez < veces; ++vez) {
    armar.push_back(correr({ruvo, "armar", "--proyecto", p.string()}).pared_s);
    const auto [t, m] = leer_entradas(p);
    leer.push_back(t);
    mib = m;
  }
  const double a = mediana(armar), l = std::max(1e-6, mediana(leer));
  std::printf("día de %5.0f s  armar %7.2f s  leer %6.1f MiB %6.3f s  razón %8.1f\n", segundos, a, mib, l, a / l);
  pines(ruvo, p, veces);
}

// The table's hand-off of many pins at once: one `fijar` of PINES pins on the day's cut against
// one `fijar` of a single pin.
void pines(const std::string& ruvo, const fs::path& p, int veces) {
  constexpr int PINES = 600;
  const herramientas::Json plan = herramientas::leer_json(p / "edit_plan.json");
  const herramientas::Json& linea = plan.at(filas::kLinea);
  if (linea.empty()) throw std::runtime_error("el corte del día no tiene planos");
  const std::string video = linea[0].at(filas::kVideo).get<std::string>();
  auto lote = [&](int n, int vez) {
    herramientas::Json c = herramientas::Json::array();
    for (int k = 0; k < n; ++k) {
      const double t = 0.25 * (k + vez * PINES);
      c.push_back({{filas::kVideo, video}, {filas::kDesde, t}, {filas::kHasta, t + 0.2}, {"estado", k % 2 ? "fuera" : "dentro"}});
    }
    return c.dump();
  };
  std::vector<double> uno, muchos;
  for (int vez = 0; vez < veces; ++vez) {
    uno.push_back(correr({ruvo, "fijar", "--proyecto", p.string(), "--cambios", lote(1, vez)}).pared_s);
    muchos.push_back(correr({ruvo, "fijar", "--proyecto", p.string(), "--cambios", lote(PINES, vez)}).pared_s);
  }
  const double u = mediana(uno), m = mediana(muchos);
  std::printf("  fijar 1 pin %6.3f s, %d pins %6.3f s  razón %6.1f  (one pin at a time: %d)\n", u, PINES, m, m / u,
              PINES);
}

}  // namespace

int main() {
  const char* ve = config::ajuste("RUVO_BENCH_VECES");
  const int veces = ve && *ve ? std::max(1, std::atoi(ve)) : 1;
  const fs::path base = prueba::carpeta("ruvo-armar-bench");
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
    std::vector<double> frio, tibio, rapido, version, carga;
    std::string a_frio, a_tibio, a_rapido;
    for (int vez = 0; vez < veces; ++vez) {
      version.push_back(correr({ruvo, "version"}).pared_s);
      // Fails once the module is loaded: the folder holds no project.
      carga.push_back(banco::correr({ruvo, "armar", "--proyecto", (base / "sin_proyecto").string()}).pared_s);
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
    const double v = mediana(version), c = mediana(carga), t = mediana(tibio);
    std::printf("ruvo version   %7.3f s  (start-up baseline)\n", v);
    std::printf("armar, only the module's load %7.2f s\n", c);
    std::printf("  %-44s %12.1f×\n", "armar tibio / ruvo version", t / v);
    std::printf("  %-44s %12.1f×\n", "module load / ruvo version", c / v);
    std::printf("  %-44s %12.2f\n", "module load / armar tibio", c / t);
    const auto cv = opencv_del_corte(ruvo, p, base);
    std::string nombres;
    for (const auto& n : cv) nombres += " " + n;
    std::printf("  %-44s %12zu  (goal 0)%s\n", "OpenCV libraries a warm armar maps", cv.size(), nombres.c_str());
    std::fflush(stdout);  // the days below take minutes
    dia(ruvo, base, 780.0, veces);
    dia(ruvo, base, 4 * 780.0, veces);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "armar_bench: %s\n", e.what());
    codigo = 1;
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return codigo;
}
