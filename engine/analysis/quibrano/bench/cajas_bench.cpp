// The person pass over 48 instants of a 720p clip with OpenCV's HOG detector: worker processes
// (2 and 4, pool start included) against measuring the same instants one by one in this process,
// in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <map>

#include "clips.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/trabajadores.h"
#include "quibrano/cajas_muchas.h"
#include "quibrano/cajas_personas.h"

namespace {

// The lambda runs on the first call only, so the clip is made once and later calls return the same
// path.
const std::string& clip720() {
  static const std::string ruta = [] {
    medios_prueba::Video v;
    v.duracion = 12.0;
    v.ancho = 1280;
    v.alto = 720;
    v.fps = "25";
    v.gop = 25;
    return medios_prueba::video(v).string();
  }();
  return ruta;
}

// The instants run from 0.2 s to 0.2 + 0.24 × 47 = 11.48 s, inside the 12 s clip. They stay
// distinct at 2 decimals, so the pass drops none as a repeat.
std::vector<quibrano::PedidoCajas> pedidos() {
  std::vector<quibrano::PedidoCajas> p;
  for (int i = 0; i < 48; ++i) p.emplace_back(clip720(), 0.2 + 0.24 * i);
  return p;
}

// Mean seconds per iteration under "serie", "piscina2" and "piscina4", which main divides.
std::map<std::string, double> g_segundos;

void BM_UnoPorUno(benchmark::State& st) {
  double total = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& [v, t] : pedidos()) benchmark::DoNotOptimize(quibrano::person_boxes_medir(v, t, ostrival::get_detr_model));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  g_segundos["serie"] = total / double(st.iterations());
}

void BM_Piscina(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  double total = 0;
  for (auto _ : st) {
    // Instants stored by the previous iteration would count as already measured and leave the pass
    // nothing to do. This comes before the clock starts, so it is not timed.
    quibrano::pb_vaciar();
    const auto t0 = std::chrono::steady_clock::now();
    const long long hechos = quibrano::person_boxes_many(pedidos(), n);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A pass that was switched off or gave up returns a smaller count, and its time would not
    // compare with 48 serial measurements.
    if (hechos != 48) st.SkipWithError("the pass did not measure every instant");
  }
  g_segundos["piscina" + std::to_string(n)] = total / double(st.iterations());
}

BENCHMARK(BM_UnoPorUno)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Piscina)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // The task must be registered before modo_trabajador, so that a process acting as a worker can
  // find it.
  quibrano::registrar_tarea_cajas(ostrival::get_detr_model);
  plataforma::modo_trabajador(argc, argv);
  benchmark::Initialize(&argc, argv);
  quibrano::person_boxes_medir(clip720(), 1.0, ostrival::get_detr_model);  // the clip made and in the file cache
  benchmark::RunSpecifiedBenchmarks();
  for (const int n : {2, 4}) {
    const std::string k = "piscina" + std::to_string(n);
    // A benchmark filter can leave a case out; indexing its missing key would insert 0 and spoil
    // the ratio. Below 1, the pool is faster.
    if (g_segundos.count("serie") && g_segundos.count(k))
      std::cout << "person_boxes_many(" << n << ") / one by one: " << g_segundos[k] / g_segundos["serie"] << "\n";
  }
  return 0;
}
