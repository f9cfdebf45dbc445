// The fine sync of one recorder file of an hour (48 kHz, +60 ppm, 1.5 s late) against three
// cameras of an hour (their rows written by the footage analyser), against the bare 16 kHz decodes of the same four files in the same run
// (the "decodificar_16k" row is the baseline; "ratio" on the sync row is its time over it).
// Counters: decodes per file (through the module's decoders), the process's peak resident memory.
// The material is pink noise with a slow tremolo, shared by every track, each with a noise of its
// own. RUVO_BENCH_FINA_S sets the length (default 3600 s); RUVO_BENCH_FINA_PASO=sin_clips or
// sin_rectas leaves the clip-by-clip measurement or the camera lines out, to see what each costs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ajustes_base/ajustes.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "velandra/fina.h"
#include "velandra/tests/analizadas.h"
#include "velandra/fina_vecinos.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

double segundos() {
  return *config::numero("RUVO_BENCH_FINA_S");
}

// Removes the material at exit. It keeps its own copy of the folder: a static inside carpeta()
// would be destroyed before it.
struct Limpieza {
  fs::path ruta;
  ~Limpieza() {
    std::error_code ec;
    if (!ruta.empty()) fs::remove_all(ruta, ec);
  }
} limpieza;

const fs::path& carpeta() {
  static const fs::path c = [] {
    const fs::path p = prueba::carpeta("ruvo-bench-fina");
    fs::create_directories(p);
    limpieza.ruta = p;
    return p;
  }();
  return c;
}

void sox(std::vector<std::string> a) {
  a.insert(a.begin(), "sox");
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar(a, op);
  if (r.codigo != 0) throw std::runtime_error("sox: " + r.error);
}

constexpr long long kT0 = 1714557600;  // day time of camera 0's first frame

struct Material {
  std::string grabadora;
  std::vector<std::string> camaras;  // the camera clips the analysis read
  Json footage;                      // their rows, written by the footage analyser
};

const Material& material() {
  static const Material m = [] {
    const std::string dur = std::to_string(segundos());
    const fs::path c = carpeta();
    const std::string fuente = (c / "fuente.wav").string();
    sox({"-n", "-r", "48000", "-c", "1", "-b", "16", fuente, "synth", dur, "pinknoise", "tremolo", "0.37", "80", "vol", "0.5"});
    Material r;
    std::vector<velandra::prueba::ClipDeCamara> clips;
    for (int i = 0; i < 3; ++i) {
      const std::string ruido = (c / ("ruido" + std::to_string(i) + ".wav")).string();
      const std::string cam = (c / ("sonido" + std::to_string(i) + ".wav")).string();
      sox({"-n", "-r", "48000", "-c", "1", "-b", "16", ruido, "synth", dur, "whitenoise", "vol", "0.05"});
      sox({"-m", fuente, ruido, "-b", "16", cam, "pad", std::to_string(i) + ".0", "trim", "0", dur});
      // Camera i started i seconds before camera 0.
      clips.push_back({"cam" + std::to_string(i), "C0001.MOV", cam, kT0 - i});
      r.camaras.push_back((c / ("cam" + std::to_string(i)) / "C0001.MOV").string());
    }
    r.footage = velandra::prueba::filas_de_analisis(c, clips);
    const std::string lenta = (c / "lenta.wav").string();
    sox({fuente, "-b", "16", lenta, "speed", std::to_string(1.0 / 1.00006), "rate", "-v", "48000", "pad", "1.5"});
    r.grabadora = (c / "ZOOM0001.WAV").string();
    sox({"-m", lenta, (c / "ruido0.wav").string(), "-b", "16", r.grabadora, "gain", "-6", "trim", "0", dur});
    return r;
  }();
  return m;
}

double pico_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double base_s = 0.0;

void decodificar_16k(benchmark::State& st) {
  const Material& m = material();
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t n = velandra::pcm(m.grabadora)->size();
    for (const auto& c : m.camaras) n += velandra::pcm(c)->size();
    benchmark::DoNotOptimize(n);
    base_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  st.counters["pico_rss_mb"] = pico_mb();
}
BENCHMARK(decodificar_16k)->Unit(benchmark::kSecond)->Iterations(1);

void sincronizar_todos(benchmark::State& st) {
  const Material& m = material();
  const double dur = segundos();
  const double kA0 = static_cast<double>(kT0);
  const Json& footage = m.footage;
  const Json fichas = {{m.grabadora, {{"clase", "voz"}, {"duracion_s", dur},
                                      {"anclaje", {{"estado", "anclado"}, {"epoch", kA0 - 1.5 + 0.8}}}}}};
  std::map<std::string, int> decodes;
  const velandra::Vecinos reales = velandra::vecinos_reales();
  velandra::Vecinos v;
  v.leer_grabadora = [&](const std::string& r) {
    ++decodes[r];
    return reales.leer_grabadora(r);
  };
  v.leer_camara = [&](const std::string& r, int fs) {
    ++decodes[r];
    return reales.leer_camara(r, fs);
  };
  if (config::ajuste("RUVO_BENCH_FINA_PASO")) {
    const std::string paso = config::ajuste("RUVO_BENCH_FINA_PASO");
    if (paso == "sin_clips") v.medir_por_clip = [](auto&&...) { return Json::object(); };
    if (paso == "sin_rectas") v.sincronizar = [](velandra::Vista, velandra::Vista, double) { return Json{{"estado", "sin_medir"}, {"desfase_s", nullptr}}; };
  }
  const velandra::Vecinos completos = velandra::con_reales(v);
  velandra::fijar_salida_avisos([](const std::string&) {});
  Json r;
  double s = 0.0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    r = velandra::sincronizar_todos(completos, fichas, footage);
    s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  velandra::fijar_salida_avisos({});
  int mas = 0;
  for (const auto& [_, n] : decodes) mas = std::max(mas, n);
  st.counters["decodes_por_archivo_max"] = mas;
  st.counters["archivos_decodificados"] = static_cast<double>(decodes.size());
  st.counters["pico_rss_mb"] = pico_mb();
  if (base_s > 0) st.counters["ratio"] = s / base_s;
  st.SetLabel(r[m.grabadora]["estado"].get<std::string>());
}
BENCHMARK(sincronizar_todos)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
