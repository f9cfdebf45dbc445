// The whole-file search of a batch of 60 clip centres through a 3-hour recorder file, against one
// bare decode of that file at the search rate, timed in the same run: "razon" is how many bare
// decodes the search costs. The file is written once into a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "prueba/carpeta.h"
#include "velandra/busqueda.h"

namespace {

namespace fs = std::filesystem;
using velandra::Muestras;
using velandra::SR_GCC;

constexpr double kLargo = 3 * 3600.0;
constexpr int kClips = 60;

Muestras ruido(std::size_t n, unsigned semilla, float amplitud) {
  std::mt19937 g(semilla);
  std::normal_distribution<float> d(0.0f, amplitud);
  Muestras x(n);
  for (float& v : x) v = d(g);
  return x;
}

// Builds the recording and the clip centres together, so that every centre searched for has its
// source audio in the file. Fixed seeds make the content the same on each run.
struct Archivo {
  fs::path ruta;
  velandra::Centros centros;
  Archivo() {
    const fs::path dir = prueba::carpeta("ruvo-bench-busqueda");
    fs::create_directories(dir);
    ruta = dir / "grabadora.wav";
    Muestras pro = ruido(static_cast<std::size_t>(kLargo * SR_GCC), 1, 0.05f);
    // Every clip sounds somewhere in the file, some of them longer than a centre.
    for (int i = 0; i < kClips; ++i) {
      const double largo = i % 3 == 0 ? 200.0 : 40.0;
      Muestras clip = ruido(static_cast<std::size_t>(largo * SR_GCC), 100 + i, 0.3f);
      // Starts are 170 s apart, so a 200 s clip runs 30 s into the next one: clip 0 covers 60 to
      // 260 s and clip 1 begins at 230 s. The last starts at 10090 s and ends at 10130 s, within
      // the 10800 s file.
      const auto donde = static_cast<std::size_t>((60.0 + 170.0 * i) * SR_GCC);
      for (std::size_t j = 0; j < clip.size() && donde + j < pro.size(); ++j) pro[donde + j] += clip[j];
      centros.push_back({"clip" + std::to_string(i), velandra::centro_gcc(velandra::Vista(clip))});
    }
    std::ofstream f(ruta, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const auto datos = static_cast<std::uint32_t>(pro.size() * 2);
    // Header of a mono 16-bit PCM WAV. The RIFF size leaves out its own first 8 bytes, hence 36
    // plus the data rather than 44. The integers go out in the host's byte order, which must be
    // little-endian for this format.
    f.write("RIFF", 4), u32(36 + datos), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(1);
    u32(SR_GCC), u32(SR_GCC * 2), u16(2), u16(16), f.write("data", 4), u32(datos);
    for (float v : pro) {
      // The upper limit sits just under 1 because 1.0 would scale to 32768, one more than an int16
      // holds; 0.99997 rounds to 32767, while -1 gives -32768, which fits.
      const auto m = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 0.99997f) * 32768.0f));
      f.write(reinterpret_cast<const char*>(&m), 2);
    }
  }
  ~Archivo() { fs::remove_all(ruta.parent_path()); }
};

const Archivo& archivo() {
  // Built on the first call, which the benchmark makes before its loop, so generating the file is
  // never timed.
  static const Archivo a;
  return a;
}

double segundos(auto&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_BuscarSesentaClips(benchmark::State& state) {
  const Archivo& a = archivo();
  double decodificar = 0.0, buscar = 0.0;
  for (auto _ : state) {
    // The baseline decodes the same file at the same rate just before the search, but stays out of
    // the reported iteration time.
    decodificar += segundos([&] { benchmark::DoNotOptimize(velandra::pcm(a.ruta, 0.0, std::nullopt, SR_GCC)); });
    const double t = segundos([&] {
      velandra::EstadoBusqueda estado;
      auto r = velandra::buscar_en_archivo(a.ruta, a.centros, kLargo, SR_GCC, velandra::TROZO_BUSCAR_S, {}, &estado);
      benchmark::DoNotOptimize(r);
      // A search that stopped early or lost clips would look fast, so it's marked as an error.
      if (!estado.completo || r.size() != static_cast<std::size_t>(kClips)) state.SkipWithError("búsqueda incompleta");
    });
    buscar += t;
    state.SetIterationTime(t);
  }
  state.counters["decodificar_s"] = decodificar / static_cast<double>(state.iterations());
  state.counters["buscar_s"] = buscar / static_cast<double>(state.iterations());
  // A decode of 2 s and a search of 5 s give 2.5.
  state.counters["razon"] = decodificar > 0.0 ? buscar / decodificar : 0.0;
}
BENCHMARK(BM_BuscarSesentaClips)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
