// Reading and saving a 5 MB velandra.json through the module against a plain nlohmann parse of
// the same text (read from the same file) and a plain dump of it written with no backup, no lock
// and no fsync, in the same run: the ratio of each pair is what the file's tolerance, exact text
// form, lock, atomic write and dated backup cost.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>

#include "prueba/carpeta.h"
#include "velandra/resultados.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// About 5 MB of records: voice files with transcripts, anchors, per-camera detail and per-clip entries.
Json fichas_grandes() {
  std::mt19937 g(7);
  std::uniform_real_distribution<double> u(0.0, 1000.0);
  Json fichas = Json::object();
  for (int i = 0; i < 1400; ++i) {
    Json f = {{"duracion_s", u(g)}, {"nivel_db", -u(g) / 20}, {"clase", "voz"}, {"motivo", ""}};
    Json segs = Json::array();
    for (int k = 0; k < 12; ++k) segs.push_back({u(g), "una frase con acentos, señal y canción número " + std::to_string(k)});
    f["segmentos"] = segs;
    f["anclaje"] = {{"epoch", 1761236102.0 + u(g)}, {"estado", "anclado"}, {"metodos", {"texto", "gcc"}}, {"motivo", ""}};
    Json por_clip = Json::object();
    for (int k = 0; k < 8; ++k)
      por_clip["/Volumes/Boda/Cámara A/C00" + std::to_string(i * 8 + k) + ".MP4"] = {
          {"pos_s", u(g)}, {"ok", k % 3 != 0}, {"motivo", ""}, {"deriva_ppm", u(g) / 50}};
    f["sincronia"] = {{"estado", "fino"},
                      {"epoch", 1761236102.0 + u(g)},
                      {"camaras", {"C0007", "A001"}},
                      {"detalle", {{"C0007", {{"estado", "fino"}, {"desfase_s", u(g)}, {"ventanas", 24}}}}},
                      {"por_clip", por_clip}};
    fichas["/Volumes/Boda/Audio/MIC/" + std::to_string(1000 + i) + "_260105.WAV"] = f;
  }
  return fichas;
}

struct Datos {
  prueba::Carpeta d;
  Json fichas = fichas_grandes();
  std::string texto;
  Datos() {
    velandra::guardar_velandra(d.ruta(), fichas, "/Volumes/Boda/Audio");
    std::ifstream in(d / "velandra.json", std::ios::binary);
    texto.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

Datos& datos() {
  static Datos d;  // its folder goes at exit
  return d;
}

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_leer_velandra(benchmark::State& st) {
  auto& d = datos();
  for (auto _ : st) benchmark::DoNotOptimize(velandra::leer_velandra(d.d.ruta()));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * d.texto.size()));
}

void BM_leer_nlohmann(benchmark::State& st) {
  auto& d = datos();
  for (auto _ : st) benchmark::DoNotOptimize(Json::parse(leer(d.d / "velandra.json"))["archivos"]);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * d.texto.size()));
}

void BM_guardar_velandra(benchmark::State& st) {
  auto& d = datos();
  for (auto _ : st) velandra::guardar_velandra(d.d.ruta(), d.fichas, "/Volumes/Boda/Audio");
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * d.texto.size()));
}

void BM_guardar_nlohmann(benchmark::State& st) {
  auto& d = datos();
  const fs::path p = d.d / "plano.json";
  for (auto _ : st) {
    Json todo = {{"version", 5}, {"carpeta_audio", "/Volumes/Boda/Audio"}, {"archivos", d.fichas}};
    std::ofstream(p, std::ios::binary) << todo.dump(2);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * d.texto.size()));
}

BENCHMARK(BM_leer_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_leer_velandra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_guardar_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_guardar_velandra)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
