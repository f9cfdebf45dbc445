// Frames per second of the single pass with 1, 2, 4 and N readers at once, on 1080p and 4K
// H.264, against the bare decode of the same files (`ffmpeg -i F -f null -`) in the same run.
// Counter "coste" = pass time / bare decode time for the same number of parallel readers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media/generador.h"
#include "pasada/lectura_chica.h"
#include "plataforma/subproceso.h"

namespace {

constexpr int kCuadros = 120;  // 4 s at 30 fps

std::string fuente(int alto) {
  medios_prueba::Video v;
  v.duracion = kCuadros / 30.0;
  v.fps = "30";
  v.ancho = alto == 2160 ? 3840 : 1920;
  v.alto = alto;
  return medios_prueba::video(v).string();
}

std::map<std::pair<int, int>, double>& tiempos_crudos() {
  static std::map<std::pair<int, int>, double> m;
  return m;
}

template <class F>
double en_paralelo(int n, F&& trabajo) {
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> hilos;
  for (int i = 0; i < n; ++i) hilos.emplace_back(trabajo);
  for (auto& h : hilos) h.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DecodificarCrudo(benchmark::State& st) {
  const int alto = static_cast<int>(st.range(0)), n = static_cast<int>(st.range(1));
  const std::string f = fuente(alto);
  double total = 0;
  for (auto _ : st) {
    double t = en_paralelo(n, [&] {
      plataforma::OpcionesProceso op;
      op.capturar_salida = false;
      plataforma::ejecutar({"ffmpeg", "-v", "error", "-nostdin", "-i", f, "-f", "null", "-"}, op);
    });
    st.SetIterationTime(t);
    total += t;
  }
  tiempos_crudos()[{alto, n}] = total / static_cast<double>(st.iterations());
  st.counters["fps"] = benchmark::Counter(static_cast<double>(kCuadros) * n * st.iterations(),
                                          benchmark::Counter::kIsRate);
}

void BM_Pasada(benchmark::State& st) {
  const int alto = static_cast<int>(st.range(0)), n = static_cast<int>(st.range(1));
  const bool copia = st.range(2) != 0;
  const std::string f = fuente(alto);
  const std::string carpeta = medios_prueba::carpeta_cache().string() + "/bench-proxies";
  double total = 0;
  int i = 0;
  for (auto _ : st) {
    double t = en_paralelo(n, [&] {
      std::optional<std::filesystem::path> proxy;
      if (copia) proxy = carpeta + "/p" + std::to_string(i) + ".mp4";
      pasada::LecturaChica l(f, 30.0, kCuadros, 0, std::nullopt, proxy);
      while (l.read()) {
      }
      l.terminar_proxy();
    });
    st.SetIterationTime(t);
    total += t;
    ++i;
  }
  const double propio = total / static_cast<double>(st.iterations());
  st.counters["fps"] = benchmark::Counter(static_cast<double>(kCuadros) * n * st.iterations(),
                                          benchmark::Counter::kIsRate);
  if (auto it = tiempos_crudos().find({alto, n}); it != tiempos_crudos().end())
    st.counters["coste"] = propio / it->second;
}

void Argumentos(benchmark::internal::Benchmark* b, bool con_copia) {
  const int nucleos = static_cast<int>(std::thread::hardware_concurrency());
  for (int alto : {1080, 2160})
    for (int n : {1, 2, 4, nucleos}) {
      if (con_copia) b->Args({alto, n, 0})->Args({alto, n, 1});
      else b->Args({alto, n});
    }
  b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
}

}  // namespace

BENCHMARK(BM_DecodificarCrudo)->Apply([](auto* b) { Argumentos(b, false); });
BENCHMARK(BM_Pasada)->Apply([](auto* b) { Argumentos(b, true); });
BENCHMARK_MAIN();
