// CLAP at its published sizes (random weights), one LibTorch thread, against the plain torch
// rendering of the same weights and features timed by the fixture script in the same run: one
// 10 s window's audio embedding, and the scores of five windows over the three voice labels. The
// counter "x torch" is our time (features and tokens included) over torch's (the encoders alone). The first run also reports the model's load time and the resident
// memory after it, and "dif_max" the largest difference from the rendering's embedding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

#include <torch/torch.h>

#include "brelondo/red_clap.h"
#include "herramientas/json.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

struct Fijo {
  fs::path base;
  std::shared_ptr<brelondo::ClasificadorClap> red;
  brelondo::Ventana ventana;
  std::vector<brelondo::Ventana> cinco;
  std::vector<double> emb;
  double segundos_torch = 0, segundos_torch_5 = 0, carga_s = 0, rss_mb = 0;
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
    r.base = prueba::carpeta("brelondo-clap-bench");
    const fs::path c = r.base / "modelos" / "larger_clap_music_and_speech";
    plataforma::OpcionesProceso o;
    o.capturar_error = true;
    o.entorno = {{"OMP_NUM_THREADS", "1"}};
    const auto res =
        plataforma::ejecutar({"/usr/bin/python3", std::string(BRELONDO_TESTS_DIR) + "/hacer_clap.py", c.string(), "--completo"}, o);
    if (res.codigo != 0) throw std::runtime_error("hacer_clap.py --completo: " + res.error);
    const Json ref = herramientas::leer_json(c.parent_path() / "referencia.json");
    r.segundos_torch = ref.at("segundos_torch").get<double>();
    r.segundos_torch_5 = ref.at("segundos_torch_5").get<double>();
    r.emb = ref.at("emb").get<std::vector<double>>();
    std::ifstream v(c.parent_path() / "ventanas.f32", std::ios::binary);
    std::vector<brelondo::Ventana> todas;
    for (const auto& n : ref.at("largos")) {
      brelondo::Ventana x(n.get<std::size_t>());
      v.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(x.size() * 4));
      todas.push_back(std::move(x));
    }
    r.ventana = todas[0];
    r.cinco = {todas[0], todas[1], todas[2], todas[0], todas[1]};
    const auto t0 = std::chrono::steady_clock::now();
    r.red = brelondo::cargar_clap(c);
    r.carga_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.rss_mb = rss_mb();
    return r;
  }();
  return f;
}

void emb_10s(benchmark::State& st) {
  torch::set_num_threads(1);
  const Fijo& f = fijo();
  double total = 0, dif = 0;
  long long n = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto e = f.red->audio_emb({f.ventana});
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
    for (std::size_t j = 0; j < f.emb.size() && j < e[0].size(); ++j) dif = std::max(dif, std::abs(e[0][j] - f.emb[j]));
  }
  st.counters["x torch"] = (total / static_cast<double>(n)) / f.segundos_torch;
  st.counters["carga_s"] = f.carga_s;
  st.counters["rss_MB"] = f.rss_mb;
  st.counters["dif_max"] = dif;
}
BENCHMARK(emb_10s)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void voz_5_ventanas(benchmark::State& st) {
  torch::set_num_threads(1);
  const Fijo& f = fijo();
  const std::vector<std::string> labels = {brelondo::LABEL_FEM, brelondo::LABEL_MASC, brelondo::LABEL_INSTR};
  double total = 0;
  long long n = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f.red->clasificar(f.cinco, labels));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  st.counters["x torch"] = (total / static_cast<double>(n)) / f.segundos_torch_5;
}
BENCHMARK(voz_5_ventanas)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
