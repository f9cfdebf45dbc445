// Writing and reading an analysis-like document (thousands of rows of floats, texts and nested
// lists, several megabytes) with volcar/cargar, against nlohmann's own dump/parse of the same
// document. Ends with the time ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "prueba/banco.h"

namespace {

using herramientas::Json;

// The seed is fixed and the draws come in a fixed order, so two runs with the same library build
// equal values and their times can be compared; adding or moving a draw changes the values after
// it. The 4000 rows hold 24 curve values and 3 boxes of 5 numbers, which makes 96000 + 60000
// reals, so real numbers weigh heavily in the timings.
Json documento() {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Json doc = Json::object();
  doc["version"] = 7;
  doc["proyecto"] = "Boda de Ana y Tomás";
  Json clips = Json::array();
  for (int c = 0; c < 4000; ++c) {
    Json fila = Json::object();
    fila["archivo"] = "cam" + std::to_string(c % 4) + "/C" + std::to_string(1000 + c) + ".MP4";
    // The accent puts a multi-byte character in each row, so the non-ASCII path of the writers and
    // readers is timed too.
    fila["camara"] = "cámara " + std::to_string(c % 4);
    fila["inicio"] = 1718000000.0 + c * 12.345678;
    fila["duracion"] = 3.0 + u(rng) * 60.0;
    fila["nitidez"] = u(rng);
    fila["personas"] = static_cast<int>(u(rng) * 6);
    fila["rotacion"] = 0;
    Json curva = Json::array();
    for (int k = 0; k < 24; ++k) curva.push_back(u(rng) * 0.01);
    fila["curva_audio"] = std::move(curva);
    Json cajas = Json::array();
    for (int k = 0; k < 3; ++k) cajas.push_back(Json::array({u(rng), u(rng), u(rng) * 0.5, u(rng) * 0.5, u(rng)}));
    fila["cajas"] = std::move(cajas);
    fila["escenas"] = Json::array({Json::object({{"t", u(rng) * 10}, {"tipo", "corte"}}),
                                   Json::object({{"t", u(rng) * 10 + 10}, {"tipo", "fundido"}})});
    fila["nota"] = nullptr;
    clips.push_back(std::move(fila));
  }
  doc["clips"] = std::move(clips);
  return doc;
}

// The local static is built on the first call and then shared as const, so both libraries work on
// one object and no benchmark can alter it for the next.
const Json& doc() {
  static const Json d = documento();
  return d;
}

void BM_volcar_indent2(benchmark::State& st) {
  std::size_t bytes = 0;
  for (auto _ : st) {
    std::string s = herramientas::volcar(doc(), herramientas::kFormaIndent2);
    bytes = s.size();
    benchmark::DoNotOptimize(s);
  }
  // Each pass writes the same document, so the size of the last text times the iterations is the
  // total written.
  st.SetBytesProcessed(static_cast<int64_t>(bytes) * st.iterations());
}
BENCHMARK(BM_volcar_indent2)->Unit(benchmark::kMillisecond);

void BM_nlohmann_dump_indent2(benchmark::State& st) {
  std::size_t bytes = 0;
  for (auto _ : st) {
    std::string s = doc().dump(2, ' ', true);
    bytes = s.size();
    benchmark::DoNotOptimize(s);
  }
  st.SetBytesProcessed(static_cast<int64_t>(bytes) * st.iterations());
}
BENCHMARK(BM_nlohmann_dump_indent2)->Unit(benchmark::kMillisecond);

void BM_cargar(benchmark::State& st) {
  // The text is made before the timed loop, so writing it does not count as reading.
  const std::string texto = herramientas::volcar(doc(), herramientas::kFormaIndent2);
  for (auto _ : st) benchmark::DoNotOptimize(herramientas::cargar(texto));
  st.SetBytesProcessed(static_cast<int64_t>(texto.size()) * st.iterations());
}
BENCHMARK(BM_cargar)->Unit(benchmark::kMillisecond);

void BM_nlohmann_parse(benchmark::State& st) {
  // Uses the text of volcar as well, so both readers parse the same bytes.
  const std::string texto = herramientas::volcar(doc(), herramientas::kFormaIndent2);
  for (auto _ : st) benchmark::DoNotOptimize(Json::parse(texto));
  st.SetBytesProcessed(static_cast<int64_t>(texto.size()) * st.iterations());
}
BENCHMARK(BM_nlohmann_parse)->Unit(benchmark::kMillisecond);

using prueba::mediana_ms;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken out the flags it knows; a leftover argument ends the run with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  doc();  // built once, outside every measurement
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The ratios need both times of a pair in hand, so the four operations are timed again here. A
  // ratio below 1 favours volcar or cargar: 20 ms against 50 ms prints 0.40.
  const std::string texto = herramientas::volcar(doc(), herramientas::kFormaIndent2);
  double volcar = mediana_ms([] { benchmark::DoNotOptimize(herramientas::volcar(doc(), herramientas::kFormaIndent2)); }, 9);
  double dump = mediana_ms([] { benchmark::DoNotOptimize(doc().dump(2, ' ', true)); }, 9);
  double cargar = mediana_ms([&] { benchmark::DoNotOptimize(herramientas::cargar(texto)); }, 9);
  double parse = mediana_ms([&] { benchmark::DoNotOptimize(Json::parse(texto)); }, 9);
  std::printf("document: %.1f MB\n", static_cast<double>(texto.size()) / 1e6);
  std::printf("volcar %.2f ms, nlohmann dump %.2f ms: ratio volcar/dump %.2f\n", volcar, dump, volcar / dump);
  std::printf("cargar %.2f ms, nlohmann parse %.2f ms: ratio cargar/parse %.2f\n", cargar, parse, cargar / parse);
  return 0;
}
