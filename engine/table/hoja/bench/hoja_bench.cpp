// The thumbnail run of 200 shots at 6 threads, as a ratio to the same run at 1 thread measured in
// the same process; and one `refs` snapshot over 10,000 index entries and 10,000 loose files (one
// index read, one listing) with a lookup of every key.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "hoja/extraer.h"
#include "hoja/hoja.h"
#include "hoja/paquete.h"
#include "media/generador.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Shots start 10 ms apart and last 0.4 s, so they overlap: shot 199 runs from 1.99 to 2.39 and
// still fits the 3 s clip. The null miniatura is what makes the run pick each item up.
Json lista_de(const fs::path& clip, int n) {
  Json l = Json::array();
  for (int i = 0; i < n; ++i) {
    const double ini = i * 0.01;
    l.push_back({{"clave", hoja::clave(clip.string(), ini, ini + 0.4)}, {"ruta", clip.string()}, {"inicio", ini},
                 {"fin", ini + 0.4}, {"giro", 0}, {"cuando", nullptr}, {"miniatura", nullptr}});
  }
  return l;
}

// Each call gets a fresh folder, so no run finds the thumbnails of the one before. The elapsed
// time is taken before the folder's destructor runs, which keeps its removal out of the figure.
double correr(const Json& lista, int hilos) {
  prueba::Carpeta d("hoja-bench");
  const auto t0 = std::chrono::steady_clock::now();
  hoja::_generar(d.ruta(), lista, [](const std::string&, const Json&) {}, hilos);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Corrida200(benchmark::State& state) {
  medios_prueba::Video v;
  v.duracion = 3.0;
  v.ancho = 1280;
  v.alto = 720;
  const fs::path clip = medios_prueba::video(v);
  const Json lista = lista_de(clip, 200);
  double uno = 0, seis = 0;
  for (auto _ : state) {
    uno = correr(lista, 1);
    seis = correr(lista, 6);
    // The reported time is the run at 6 threads; the run at 1 thread appears just in the counters.
    state.SetIterationTime(seis);
  }
  state.counters["s_1_hilo"] = uno;
  state.counters["s_6_hilos"] = seis;
  state.counters["aceleracion"] = seis > 0 ? uno / seis : 0;
}
BENCHMARK(BM_Corrida200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Refs10000(benchmark::State& state) {
  prueba::Carpeta d("hoja-bench");
  const fs::path m = d / "miniaturas";
  fs::create_directories(m);
  Json items = Json::object();
  std::vector<std::string> claves;
  // Sixteen hex digits and the closing zero.
  char k[17];
  for (int i = 0; i < 10000; ++i) {
    std::snprintf(k, sizeof k, "%016x", i);
    // Offset and length come first: slices of 10 bytes end to end, the last one at 99990 + 10 =
    // 100000, the size of the pack written below.
    items[k] = Json::array({i * 10, 10, 1.0});
    claves.push_back(k);
    // The shift of 0x100000 keeps the loose keys apart from the indexed ones, which stop at 9999.
    std::snprintf(k, sizeof k, "%016x", 0x100000 + i);
    std::ofstream(m / (std::string(k) + "-360.jpg")) << "j";
    claves.push_back(k);
  }
  std::ofstream(m / "hoja-1.mjpeg") << std::string(100000, 'x');
  std::ofstream(m / "hoja.json") << Json{{"v", 1}, {"paquete", "hoja-1.mjpeg"}, {"items", items}}.dump();
  for (auto _ : state) {
    // Taken inside the loop, so each iteration pays for the index read and the listing as well as
    // the 20,000 lookups.
    const auto ref = hoja::refs(d.ruta());
    std::size_t n = 0;
    for (const auto& c : claves) n += ref(c).has_value();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(claves.size()));
}
BENCHMARK(BM_Refs10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
