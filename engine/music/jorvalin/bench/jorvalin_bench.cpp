// `embed` of 200 song-link texts on the MiniLM at its published sizes (random weights), one
// LibTorch thread, against the plain torch rendering of the same weights and texts timed by the
// fixture script in the same run: the counter "x torch" is our time over torch's. The first run
// also reports the model's load time and the resident memory after it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <torch/torch.h>

#include "herramientas/json.h"
#include "jorvalin/jorvalin.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

const std::vector<std::string>& enlaces() {
  static const std::vector<std::string> t = [] {
    const char* titulos[] = {"La noche que te vi", "Bailando en la playa", "Amor de verano", "Corazón valiente",
                             "Night drive", "Danse avec moi", "Sommerregen", "Canto do mar"};
    const char* canales[] = {"Orquesta Sol", "Los Hermanos Vega", "DJ Lumen", "Banda Central", "Estudio Norte"};
    std::vector<std::string> r;
    for (int i = 0; i < 200; ++i)
      r.push_back(std::string(titulos[i % 8]) + " (en vivo " + std::to_string(i) + ") " + canales[i % 5]);
    return r;
  }();
  return t;
}

struct Fijo {
  fs::path base;
  double segundos_torch = 0, carga_s = 0, rss_mb = 0;
};

double rss_mb() {
  std::ifstream f("/proc/self/status");
  std::string l;
  while (std::getline(f, l))
    if (l.rfind("VmRSS:", 0) == 0) return std::stod(l.substr(6)) / 1024.0;
  return 0;
}

const Fijo& fijo() {
  static const Fijo f = [] {
    Fijo r;
    r.base = prueba::carpeta("jorvalin-bench");
    const fs::path c = r.base / "modelos" / "paraphrase-multilingual-MiniLM-L12-v2";
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    o.entorno = {{"OMP_NUM_THREADS", "1"}};
    const auto res = plataforma::ejecutar({"/usr/bin/python3", std::string(JORVALIN_TESTS_DIR) + "/hacer_jorvalin.py",
                                           c.string(), "--completo", "--textos", herramientas::volcar(Json(enlaces()))},
                                          o);
    if (res.codigo != 0) throw std::runtime_error("hacer_jorvalin.py --completo: " + res.error);
    r.segundos_torch = herramientas::leer_json(c.parent_path() / "referencia.json").at("segundos_torch").get<double>();
    ::setenv("QUELMORA_BASE", r.base.c_str(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    if (!jorvalin::embed({"hola"})) throw std::runtime_error("sin modelo");
    r.carga_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.rss_mb = rss_mb();
    return r;
  }();
  return f;
}

void embed_200(benchmark::State& st) {
  torch::set_num_threads(1);
  const Fijo& f = fijo();
  double total = 0;
  long long n = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(jorvalin::embed(enlaces()));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  st.counters["x torch"] = (total / static_cast<double>(n)) / f.segundos_torch;
  st.counters["carga_s"] = f.carga_s;
  st.counters["rss_MB"] = f.rss_mb;
}
BENCHMARK(embed_200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
