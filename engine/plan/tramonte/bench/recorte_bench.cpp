// The trimming stage on real window profiles of generated clips: cold on one worker thread, cold on
// the machine's worker count, and warm (every window already in the profile cache), in the same
// run. Printed: each case's time and video openings as ratios to the cold one-thread build.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <map>

#include "config/aperturas.h"
#include "filas/plan.h"
#include "media/generador.h"
#include "quibrano/tablas_perfil.h"
#include "tramonte/calidad.h"

namespace {

using herramientas::Json;

// Times _etapa_recorte on generated videos in three cases: cold with one worker, cold with four,
// and warm. una runs one case and leaves its mean time and openings text in g_medidas, from which
// main prints the ratios to the cold one-worker case. The warm case never clears the profile
// cache, so it depends on an earlier case having filled it and must stay registered last.
const std::vector<std::string>& clips() {
  static const std::vector<std::string> r = [] {
    std::vector<std::string> v;
    for (const char* color : {"blue", "red", "green", "yellow"}) {
      medios_prueba::Video d;
      d.duracion = 12.0;
      d.ancho = 640;
      d.alto = 360;
      d.color = color;
      v.push_back(medios_prueba::video(d).string());
    }
    return v;
  }();
  return r;
}

Json seleccion() {
  Json sel = Json::array();
  // Three clips per file, twelve in all, with half a second of scene around each segment: a = 4.5
  // gives scene 4-8 and segment 4.5-7.5.
  for (const auto& vf : clips())
    for (double a : {0.5, 4.5, 8.5})
      sel.push_back({{filas::kVideo, vf}, {"scene_start", a - 0.5}, {"scene_end", a + 3.5},
                     {"segments", Json::array({{{"start", a}, {"end", a + 3.0}}})}});
  return sel;
}

struct Medida {
  double segundos = 0;
  std::string aperturas;
};
std::map<std::string, Medida> g_medidas;

void una(benchmark::State& st, const char* nombre, bool frio, const char* hilos) {
  // Set before the stage runs, and overwriting the value left by the previous case.
  setenv("RUVO_WORKERS", hilos, 1);
  double total = 0;
  for (auto _ : st) {
    if (frio) quibrano::wp_reiniciar();
    // The stage edits the selection, so each iteration gets a fresh one.
    Json fa = Json::object();
    tramonte::EstadoCorrida est;
    tramonte::Corrida c;
    c.footage_analysis = &fa;
    c.estado = &est;
    c.all_selected = seleccion();
    config::reiniciar_aperturas();
    // The fail state drops the stage's messages until clear() below.
    std::cout.setstate(std::ios::failbit);
    const auto t0 = std::chrono::steady_clock::now();
    tramonte::_etapa_recorte(c);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::cout.clear();
    g_medidas[nombre].aperturas = config::aperturas_texto();
  }
  g_medidas[nombre].segundos = total / double(st.iterations());
}

void BM_FrioUnHilo(benchmark::State& st) { una(st, "frio_1", true, "1"); }
void BM_FrioVariosHilos(benchmark::State& st) { una(st, "frio_n", true, "4"); }
void BM_Caliente(benchmark::State& st) { una(st, "caliente", false, "1"); }

BENCHMARK(BM_FrioUnHilo)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FrioVariosHilos)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Caliente)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Generates the videos now, so that encoding them is not charged to the first case.
  clips();
  benchmark::RunSpecifiedBenchmarks();
  // Stays zero when a filter leaves out frio_1, and then no ratio is printed.
  const double base = g_medidas["frio_1"].segundos;
  for (const char* k : {"frio_1", "frio_n", "caliente"})
    if (base > 0)
      std::cout << k << ": " << g_medidas[k].segundos / base << " of the cold one-thread stage; " << g_medidas[k].aperturas
                << "\n";
  return 0;
}
