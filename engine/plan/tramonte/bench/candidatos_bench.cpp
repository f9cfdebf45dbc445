// The candidate pass over a synthetic analysis of 2,000 scenes, with a profiler stand-in of fixed
// cost, on one thread and on N, in the same run: "speedup" = time on 1 thread / time on N.
//   tramonte_candidatos_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tramonte/candidato.h"
#include "tramonte/piscina.h"

namespace {

using tramonte::Json;

// Measures how much the candidate pass gains from threads. datos builds one shared set of scenes
// with a profiler that burns a fixed time, pasada runs _candidato over the whole pool on a given
// number of threads, and the benchmark divides the one-thread total by the many-thread total of
// the same iterations.
struct Datos {
  tramonte::EstadoCorrida st;
  tramonte::Ensamblado ens = tramonte::ensamblado_por_defecto();
  Json fa = Json::object(), trs = Json::object();
  tramonte::Pool pool;
  tramonte::ValoresCandidato v;
};

// Busy work of a fixed length, standing in for the measurement of one window.
void costo_fijo(std::chrono::microseconds d) {
  const auto fin = std::chrono::steady_clock::now() + d;
  // The volatile writes keep the loop from being optimised away.
  volatile double x = 0;
  while (std::chrono::steady_clock::now() < fin) x = x + 1;
}

Datos& datos() {
  // ValoresCandidato holds pointers into this object, so it lives on the heap at a fixed address
  // and is never freed.
  static Datos* d = [] {
    auto* d = new Datos;
    d->ens.window_profile = [](const std::string&, double a, double b) {
      costo_fijo(std::chrono::microseconds(300));
      // One sample per half second: a 12 s window has 24, the first of them shaky.
      std::vector<double> shake(static_cast<std::size_t>((b - a) / 0.5), 1.0);
      if (!shake.empty()) shake[0] = 20.0;
      return std::make_shared<const Json>(Json{{"sample_step", 0.5}, {"motion", std::vector<double>(shake.size(), 0.1)},
                                               {"zoom", std::vector<double>(shake.size(), 0.0)}, {"shake_curve", shake}});
    };
    auto trs = std::make_shared<const Json>(Json::object());
    // Ten 12 s scenes per file: i = 37 is scene 7 of C3, from 84 to 96 s.
    for (int i = 0; i < 2000; ++i) {
      const std::string vf = "/evento/C" + std::to_string(i / 10) + ".MP4";
      const double a = (i % 10) * 12.0;
      Json s = {{"start_time", a}, {"end_time", a + 12.0}, {"duration", 12.0}, {"scene_index", i % 10},
                {"scene_type", i % 2 ? "dance" : "couple"}, {"motion_score", (i * 13) % 60}, {"face_count", i % 3}};
      d->pool.push_back({vf, s, trs});
    }
    d->v.footage_analysis = &d->fa;
    d->v.transcripts = &d->trs;
    d->v.estado = &d->st;
    d->v.ens = &d->ens;
    d->v.motion_reject = 70;
    d->v.skill = Json{{"max_clip_duration", 5.0}};
    return d;
  }();
  return *d;
}

double pasada(int hilos) {
  Datos& d = datos();
  std::vector<std::pair<Json, Json>> res(d.pool.size());
  std::size_t clips = 0;
  const auto t0 = std::chrono::steady_clock::now();
  // Each task writes its own slot of res, so the results need no lock.
  tramonte::en_orden(
      hilos, d.pool.size(), [&](std::size_t i) { res[i] = tramonte::_candidato(d.v, d.pool[i]); },
      [&](std::size_t i) { clips += res[i].second.is_null() ? 0 : 1; });
  benchmark::DoNotOptimize(clips);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PasadaCandidatos(benchmark::State& state) {
  // hardware_concurrency may return 0 when unknown; two threads is the least that allows a
  // comparison.
  const int n = std::max(2u, std::thread::hardware_concurrency());
  double uno = 0, muchos = 0;
  for (auto _ : state) {
    uno += pasada(1);
    muchos += pasada(n);
  }
  state.counters["hilos"] = n;
  state.counters["speedup"] = uno / muchos;
}
BENCHMARK(BM_PasadaCandidatos)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
