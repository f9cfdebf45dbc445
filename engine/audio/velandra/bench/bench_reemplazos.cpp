// The replacement plan of a cut of 500 clips over 10 recordings with the level matching off,
// against reading the same records with leer_velandra in the same run (the plan is computed from
// records its callers have just read: the ratio says what it adds to that read); and the level
// match of one clip with two fill stretches against the bare decoder runs it needs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include "filas/plan.h"
#include "media/generador.h"
#include "prueba/carpeta.h"
#include "velandra/reemplazos.h"
#include "velandra/resultados.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

constexpr double kT0 = 1761236102.0;
constexpr int kGrabaciones = 10;
constexpr int kClips = 500;

// Two recorders of five consecutive 900 s files each, one second apart in time at their joins
// (0.02 s gaps), transcribed phrase by phrase, each measured on 50 takes; the cut's clips of 18 s
// walk the 4500 s of the recordings, every third one not speech.
struct Datos {
  prueba::Carpeta d;
  Json fichas = Json::object();
  Json timeline = Json::array();
  Datos() {
    std::mt19937 g(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int r = 0; r < kGrabaciones; ++r) {
      const int lane = r / 5, n = r % 5;
      const double epoch = kT0 + n * 900.02 + lane * 0.3;
      Json camaras = Json::array();
      Json por_clip = Json::object();
      for (int k = 0; k < 50; ++k) {
        const int c = n * 100 + k * 2;
        camaras.push_back("C" + std::to_string(1000 + c));
        por_clip["/Volumes/Boda/Cámara A/C" + std::to_string(1000 + c) + ".MP4"] = {
            {"pos_s", 18.0 * (c % 50)}, {"ok", k % 4 != 0}, {"motivo", ""}, {"deriva_ppm", u(g)}};
      }
      Json claridad = Json::array(), segmentos = Json::array();
      for (double t = 0; t < 900.0; t += 3.0) {
        claridad.push_back(Json::array({t, t + 2.5, -u(g)}));
        segmentos.push_back({{"start", t}, {"end", t + 2.5}, {"text", "una frase con acentos, señal y canción"}});
      }
      const std::string ruta = "/Volumes/Boda/Audio/" + std::string(lane ? "TASCAM/T" : "ZOOM/Z") + std::to_string(1000 + n) + ".WAV";
      fichas[ruta] = {{"clase", "voz"},
                      {"duracion_s", 900.0},
                      {"nivel_db", -20.0 - 10 * u(g)},
                      {"segmentos", segmentos},
                      {"claridad", claridad},
                      {"recortes_min", u(g)},
                      {"anclaje", {{"estado", "anclado"}, {"epoch", epoch}}},
                      {"sincronia", {{"estado", "fino"}, {"epoch", epoch}, {"camaras", camaras}, {"saltos", Json::array()}, {"por_clip", por_clip}}},
                      {"audio_corregido", d.ruta().string() + "/velandra/" + std::to_string(r) + "_corregido.wav"},
                      {"factor_copia", 1.0}};
    }
    for (int i = 0; i < kClips; ++i) {
      const int c = i % 500;
      timeline.push_back({{filas::kVideo, "/Volumes/Boda/Cámara A/C" + std::to_string(1000 + c) + ".MP4"},
                          {"start", 1.0},
                          {"end", 19.0},
                          {"absolute_start", kT0 + 9.0 * i},
                          {"frame_count", 570},
                          {"fps", 30},
                          {"is_speech", i % 3 != 0}});
    }
    velandra::guardar_velandra(d.ruta(), fichas, "/Volumes/Boda/Audio");
  }
};

Datos& datos() {
  static Datos d;
  return d;
}

void BM_leer_velandra(benchmark::State& st) {
  auto& d = datos();
  for (auto _ : st) benchmark::DoNotOptimize(velandra::leer_velandra(d.d.ruta()));
}

void BM_plan_sin_nivel(benchmark::State& st) {
  auto& d = datos();
  std::size_t entradas = 0;
  for (auto _ : st) {
    const auto plan = velandra::reemplazos_de_audio(d.timeline, d.fichas, true, {}, velandra::leer_pcm, false);
    entradas = plan.size();
    benchmark::DoNotOptimize(plan);
  }
  st.counters["entradas"] = static_cast<double>(entradas);
}

// Both in turn, the ratio as a counter.
template <typename F>
double segundos(F&& f, int veces) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < veces; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_razon_plan_sobre_lectura(benchmark::State& st) {
  auto& d = datos();
  double plan = 0, leer = 0;
  for (auto _ : st) {
    leer += segundos([&] { benchmark::DoNotOptimize(velandra::leer_velandra(d.d.ruta())); }, 3);
    plan += segundos([&] {
      benchmark::DoNotOptimize(velandra::reemplazos_de_audio(d.timeline, d.fichas, true, {}, velandra::leer_pcm, false));
    }, 3);
  }
  st.counters["razon"] = plan / leer;
}

// One clip: a 30 s piece and two fill stretches, the camera raised (the fill is read).
struct Nivel {
  fs::path cam, mic;
  Nivel() {
    medios_prueba::Grabacion g;
    g.duracion = 60.0;
    g.tasa = 48000;
    g.ganancia_db = -12.0;
    cam = medios_prueba::wav(g);
    g.ganancia_db = -4.0;
    mic = medios_prueba::wav(g);
  }
};

Nivel& nivel() {
  static Nivel n;
  return n;
}

const std::vector<std::pair<double, double>> kRelleno = {{0.0, 5.0}, {40.0, 20.0}};

void BM_nivel_de_un_clip(benchmark::State& st) {
  auto& n = nivel();
  for (auto _ : st) benchmark::DoNotOptimize(velandra::ajuste_camara_db(n.cam, 5.0, n.mic, 3.0, 30.0, kRelleno));
}

void BM_lecturas_del_clip(benchmark::State& st) {
  auto& n = nivel();
  for (auto _ : st) {
    benchmark::DoNotOptimize(velandra::pcm(n.cam, 5.0, 30.0));
    benchmark::DoNotOptimize(velandra::pcm(n.mic, 3.0, 30.0));
    for (const auto& [t, d] : kRelleno) benchmark::DoNotOptimize(velandra::pcm(n.cam, t, d));
  }
}

void BM_razon_nivel_sobre_lecturas(benchmark::State& st) {
  auto& n = nivel();
  double nivel_s = 0, lecturas = 0;
  for (auto _ : st) {
    lecturas += segundos([&] {
      benchmark::DoNotOptimize(velandra::pcm(n.cam, 5.0, 30.0));
      benchmark::DoNotOptimize(velandra::pcm(n.mic, 3.0, 30.0));
      for (const auto& [t, d] : kRelleno) benchmark::DoNotOptimize(velandra::pcm(n.cam, t, d));
    }, 1);
    nivel_s += segundos([&] { benchmark::DoNotOptimize(velandra::ajuste_camara_db(n.cam, 5.0, n.mic, 3.0, 30.0, kRelleno)); }, 1);
  }
  st.counters["razon"] = nivel_s / lecturas;
}

BENCHMARK(BM_leer_velandra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plan_sin_nivel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_razon_plan_sobre_lectura)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_lecturas_del_clip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nivel_de_un_clip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_razon_nivel_sobre_lecturas)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
