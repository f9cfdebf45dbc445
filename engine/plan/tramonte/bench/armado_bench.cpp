// The assembly chain on a synthetic 6-hour, 3-camera project (about 2,000 files): pool merges,
// whole short takes, the rescue, the takes without coverage, the plan rows and the music block,
// with a memoised fake profiler. Ends with the chain's time as a ratio against parsing the
// project's footage_analysis.json text, and the profiler calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "filas/plan.h"
#include "herramientas/json.h"
#include "tramonte/ensamblado.h"
#include "tramonte/tramonte.h"
#include "prueba/banco.h"

namespace {

using herramientas::Json;
using namespace tramonte;

// Times the assembly chain on a generated project and compares it with parsing the same project's
// JSON. proyecto builds the data once, and cadena runs the steps in order on copies of it, with
// Memo as the profiler and Cronometro splitting the time by step. The registered benchmarks run
// first; main then takes its own medians and prints the ratios. The chain's console output goes to
// a string buffer so that terminal speed stays out of the figures.
struct Analisis {
  Json fa = Json::object();
  Json seleccion = Json::array();
  Json discards = Json::array();
  MapaOrden<double> dur;
  std::string texto;
};

// Built on the first call and shared afterwards. The fixed seed repeats the same random draws, so
// runs of one build work on the same project.
const Analisis& proyecto() {
  static const Analisis p = [] {
    Analisis p;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int cam = 1; cam <= 3; ++cam) {
      double t = 36000.0;
      // Each camera records from 36000 to 57600 s. A file averages 33 s plus a 2.5 s pause, so a
      // camera gets about 608 files.
      for (int n = 1; t < 36000.0 + 6 * 3600.0; ++n) {
        const double largo = 3.0 + u(rng) * 60.0;
        char nombre[64];
        std::snprintf(nombre, sizeof nombre, "/evento/cam%d/C%04d.MP4", cam, n);
        Json escenas = Json::array();
        for (double s = 0; s < largo;) {
          // The min cuts the last scene at the file's end. About 40 % of the draws give 0.8-1.8 s,
          // which the 2 s test below marks too_short, so the merges have work to do.
          const double d = std::min(largo - s, u(rng) < 0.4 ? 0.8 + u(rng) : 2.0 + u(rng) * 10.0);
          escenas.push_back({{"start_time", s}, {"end_time", s + d}, {"duration", d}, {"scene_index", escenas.size()},
                             {"scene_type", u(rng) < 0.1 ? "speech" : "dance"}, {"quality", d < 2 ? "too_short" : "good"},
                             {"motion_score", u(rng) * 40}, {"blur_score", 300 + u(rng) * 900}, {"face_count", 1}});
          s += d;
        }
        Json fila = {{"type", "video"}, {"camera_id", "cam_" + std::to_string(cam)}, {"session_index", 0},
                     {"recording_start_time", t}, {"time_source", "creation_time"},
                     {"metadata", {{"fps", 25.0}, {"duration_seconds", largo}}}, {"scenes", escenas}};
        p.fa[nombre] = fila;
        p.dur.poner(nombre, largo);
        // About 85 % of the files offer selected segments; the others carry nothing but discards,
        // which gives the rescue and the coverage step files without a clip.
        if (u(rng) < 0.85) {
          Json segs = Json::array();
          for (double s = 0.5; s + 3 < largo; s += 7 + u(rng) * 8) segs.push_back({{"start", s}, {"end", s + 3 + u(rng) * 9}, {"score", u(rng) * 100}});
          if (!segs.empty())
            p.seleccion.push_back({{filas::kVideo, nombre}, {"in_point", segs.front()["start"]}, {"score", 50}, {"segments", segs}});
        } else {
          // Two seconds are discarded out of every five: a 12 s file gets 0-2 and 5-7, because 10
          // + 2 is not below 12.
          for (double s = 0; s + 2 < largo; s += 5) p.discards.push_back({{filas::kVideo, nombre}, {"start", s}, {"end", s + 2}, {"duration", 2.0}, {"reason", "shake"}});
        }
        t += largo + u(rng) * 5;
      }
    }
    // The text is made here, outside the timings, and is the input of the parsing baseline.
    p.texto = herramientas::volcar(p.fa, herramientas::kFormaIndent2);
    return p;
  }();
  return p;
}

// A fake profiler that computes a profile once per window.
struct Memo {
  std::mutex mx;
  std::map<std::tuple<std::string, double, double>, Json> hechos;
  std::atomic<long long> llamadas{0}, medidas{0};
  // Counts every request but measures a window once. The lock is held during the computation, so
  // two threads asking for the same window cannot both measure it, and the result is copied out
  // before the lock is released.
  Json perfil(const std::string& v, double a, double b) {
    ++llamadas;
    std::lock_guard<std::mutex> l(mx);
    auto [it, nuevo] = hechos.try_emplace({v, a, b});
    if (nuevo) {
      ++medidas;
      // The figures depend on the path and the start, not on the end. Shake is h modulo 15, so h =
      // 313 gives 13, over the limit of 12 set in cadena, while h = 310 gives 10 and passes.
      const double h = static_cast<double>(std::hash<std::string>{}(v) % 1000) + a;
      Json nc = Json::array(), tc = Json::array();
      for (int i = 0; i < 8; ++i) {
        nc.push_back(700 + std::fmod(h * 7 + i * 13, 400));
        tc.push_back(std::fmod(h + i, 15));
      }
      it->second = {{"sharpness", 700 + std::fmod(h * 7, 400)}, {"shake", std::fmod(h, 15)}, {"sharp_curve", nc}, {"shake_curve", tc}};
    }
    return it->second;
  }
};

struct Cuenta {
  long long llamadas = 0, medidas = 0, filas = 0;
  std::vector<std::pair<const char*, double>> pasos;  // step, ms
};

class Cronometro {
 public:
  // Stores the time since the previous mark, or since construction for the first one, and restarts
  // the clock; steps must therefore be marked in the order they run.
  void marcar(const char* paso) {
    const auto ahora = std::chrono::steady_clock::now();
    pasos.emplace_back(paso, std::chrono::duration<double, std::milli>(ahora - t_).count());
    t_ = ahora;
  }
  std::vector<std::pair<const char*, double>> pasos;

 private:
  std::chrono::steady_clock::time_point t_ = std::chrono::steady_clock::now();
};

// Memo is created anew here, so each run starts with an empty cache and pays for its own
// measurements.
Cuenta cadena() {
  const Analisis& p = proyecto();
  Memo memo;
  Medidas m;
  m.perfil = [&memo](const std::string& v, double a, double b) { return memo.perfil(v, a, b); };
  // An empty optional means no window is ever picked, which keeps this part of the work out of the
  // chain.
  m.pick_window = [](const Json&, const Json&, double, bool) { return std::optional<Tramo>(); };
  m.bad_window = [](const Json& prof, const std::string&) -> Json {
    return prof.value("shake", 0.0) > 12 ? Json("shake") : Json();
  };
  m.trabajadores = 4;
  EstadoCorrida st;
  st.file_dur = p.dur;
  m = completar(m, &st);

  Cronometro cr;
  Piscina pool;
  for (const auto& [v, fila] : p.fa.items())
    for (const Json& s : fila["scenes"]) pool.push_back({v, s, Json::object()});
  cr.marcar("pool");
  pool = fusionar_piscina(pool, {"speech", "ceremony"}, {}, 2.0, st, m);
  cr.marcar("merges and whole takes");
  // The selection grows with the rescued clips, so it has to be a copy; the shared project stays
  // the same for the next run.
  Json sel = p.seleccion;
  Json discards = p.discards;
  for (Json& r : _ultima_oportunidad(p.fa, sel, discards, 5.0, m)) sel.push_back(std::move(r));
  cr.marcar("rescue");
  // Coverage is worked out after the rescue, with the rescued clips already in sel.
  const Json sin = _tomas_sin_cobertura(p.fa, sel, discards);
  cr.marcar("coverage");
  ControlesFilas ctl;
  ctl.minimo = 3.0;
  ctl.tope = 8.0;
  ctl.fragmentos = 2;
  const auto filas = filas_del_plan(sel, p.fa, ctl, discards, m);
  cr.marcar("rows");
  const Json music = build_music_info(std::nullopt, Json::object());
  benchmark::DoNotOptimize(sin);
  benchmark::DoNotOptimize(music);
  return {memo.llamadas.load(), memo.medidas.load(), static_cast<long long>(filas.size()), cr.pasos};
}

std::ostringstream nulo;

void BM_cadena(benchmark::State& st) {
  auto* antes = std::cout.rdbuf(nulo.rdbuf());
  Cuenta r;
  for (auto _ : st) {
    r = cadena();
    // Emptied after each run, or the captured log would keep growing across iterations.
    nulo.str("");
  }
  std::cout.rdbuf(antes);
  // The counters describe the last iteration, since r is overwritten by each one.
  st.counters["llamadas_perfil"] = static_cast<double>(r.llamadas);
  st.counters["perfiles_medidos"] = static_cast<double>(r.medidas);
  st.counters["filas"] = static_cast<double>(r.filas);
}
BENCHMARK(BM_cadena)->Unit(benchmark::kMillisecond);

void BM_leer_analisis(benchmark::State& st) {
  const std::string& t = proyecto().texto;
  for (auto _ : st) benchmark::DoNotOptimize(herramientas::cargar(t));
  st.SetBytesProcessed(static_cast<int64_t>(t.size()) * st.iterations());
}
BENCHMARK(BM_leer_analisis)->Unit(benchmark::kMillisecond);

using prueba::mediana_ms;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Makes sure the project exists before the timings below, even when a filter skipped the
  // benchmarks.
  const Analisis& p = proyecto();
  auto* antes = std::cout.rdbuf(nulo.rdbuf());
  Cuenta r;
  const double cad = mediana_ms([&] { r = cadena(); nulo.str(""); }, 5);
  std::cout.rdbuf(antes);
  const double lee = mediana_ms([&] { benchmark::DoNotOptimize(herramientas::cargar(p.texto)); }, 5);
  // A ratio of 2.00 means the chain takes twice as long as the parsing, for instance 300 ms
  // against 150 ms.
  std::printf("%zu files, %zu selected clips; chain %.1f ms, parsing footage_analysis.json (%.1f MB) %.1f ms: ratio %.2f\n",
              p.fa.size(), p.seleccion.size(), cad, static_cast<double>(p.texto.size()) / 1e6, lee, cad / lee);
  std::printf("profiler calls %lld, windows measured %lld, rows %lld\n", r.llamadas, r.medidas, r.filas);
  for (const auto& [paso, ms] : r.pasos) std::printf("  %s: %.1f ms (%.2f of parsing)\n", paso, ms, ms / lee);
  benchmark::Shutdown();
  return 0;
}
