// Publishing the table of a synthetic wedding (3,000 files, 15,000 provisional rows, 50 speeches):
// building, serialising and writing timed apart, each as a ratio against parsing the input files
// alone, measured in the same run.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "medios/indice.h"
#include "medios/sonda.h"
#include "mesa/mesa.h"
#include "prueba/carpeta.h"
#include "razones.h"
#include "proyecto/camaras.h"
#include "proyecto/manifiesto.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

constexpr int kCamaras = 4;
constexpr int kArchivos = 3000;
// 3,000 files with five rows each give the 15,000 provisional rows.
constexpr int kFilasPorArchivo = 5;
constexpr int kDiscursos = 50;

// A wedding on disk: `raiz` holds the camera folders and the project folder `d` side by side. The
// constructor writes the inputs, builds the table once into `doc`, and the destructor removes the
// tree.
struct Boda {
  fs::path raiz, d;
  mesa::Servicios servicios;
  Json doc;

  Boda() {
    raiz = prueba::carpeta("mesa-bench");
    // Placing the project under `raiz` lets one removal clear both it and the camera folders.
    d = raiz / "boda";
    std::vector<std::pair<std::string, std::string>> camaras;
    for (int c = 0; c < kCamaras; ++c) {
      const fs::path carpeta = raiz / ("Cámara " + std::to_string(c));
      fs::create_directories(carpeta);
      camaras.emplace_back("Cámara " + std::to_string(c), carpeta.string());
    }
    proyecto::crear(d, "Boda de Águeda y Ñuño", camaras);
    // Identifiers are read back from the project just created. They are used by position, so
    // `ids[c]` has to be the camera at `camaras[c]`.
    const auto ids = proyecto::ids_camaras(proyecto::leer(d));
    Json fa = Json::object(), prov = Json::object(), idx = Json::object(), discursos = Json::array();
    for (int k = 0; k < kArchivos; ++k) {
      const int c = k % kCamaras;
      const std::string ruta = camaras[c].second + "/C" + std::to_string(10000 + k) + ".MP4";
      // The temporary stream closes at the end of the statement, leaving a one-byte file: the path
      // exists, but there is no video in it.
      std::ofstream(ruta) << "x";
      Json escenas = Json::array();
      // Five scenes of 6 s run from 0 to 30 s and exactly fill the file's 30 s duration.
      for (int s = 0; s < kFilasPorArchivo; ++s)
        escenas.push_back({{"scene_index", s}, {"start_time", s * 6.0}, {"end_time", s * 6.0 + 6.0},
                           {"duration", 6.0}, {"scene_type", "general"}, {"quality", "good"},
                           {"motion_score", 12.5 + s}, {"blur_score", 140.25}, {"brightness", 0.51}});
      // Starts are 40 s apart and files last 30 s, so no two recordings overlap in time.
      fa[ruta] = {{"type", "video"}, {"camera_id", ids[c]}, {"recording_start_time", 1.7e9 + k * 40.0},
                  {"metadata", {{"duration_seconds", 30.0}, {"video_rotation", 0}, {"fps", 25.0}}},
                  {"scenes", escenas}};
      Json filas = Json::array();
      // Each row covers the first 5 s of its scene: 0 to 5, 6 to 11, up to 24 to 29. Multiplying
      // `k` by 10 keeps ids unique while there are at most ten rows per file: file 12, row 3 is
      // "f123". Turns 0, 2 and 4 are the chosen ones.
      for (int s = 0; s < kFilasPorArchivo; ++s)
        filas.push_back({{"id", "f" + std::to_string(k * 10 + s)}, {"i", s * 6.0}, {"f", s * 6.0 + 5.0},
                         {"e", s % 2 == 0}, {"o", nullptr}, {"h", false}, {"prot", false}, {"g", nullptr},
                         {"mot", nullptr}, {"ex", nullptr},
                         {"r", {{"mov", 0.42}, {"foc", 0.8125}, {"luz", 1.25}, {"exi", 1.0}}}, {"corto", false},
                         {"exento", false}, {"sc", nullptr}, {"m", nullptr}, {"provisorio", true}});
      prov[ruta] = filas;
      // The entry must exist before the next line, which takes the proxy's name from its `clave`.
      Json e = medios::entrada_nueva(medios::clave(ruta, 0));
      e["proxy"] = "proxies/" + e["clave"].get<std::string>() + ".mp4";
      // The first number advances by 4000 per file, the same as the second, so no two files share
      // a piece: file 2 gets "#8000-4000".
      e["onda"] = "ondas/pack.bin#" + std::to_string(k * 4000) + "-4000";
      e["tec"] = {{"codec", "h264"}, {"ancho", 3840}, {"alto", 2160}, {"fps", 25.0}, {"bits", 8},
                  {"modelo", "Modelo " + std::to_string(c)}, {"duracion", 30.0}, {"canales", 2}};
      idx[ruta] = e;
      // The first 50 files give one speech each, which names its file twice, by index in
      // `archivos` and by path in `vfs`.
      if (k < kDiscursos)
        discursos.push_back({{"id", "d" + std::to_string(k)}, {"archivos", {k}}, {"vfs", {ruta}}, {"estado", "si"},
                             {"strong", true}, {"mic", "gris"}, {"mics", {{ruta, "gris"}}}, {"inicio", 1.7e9 + k},
                             {"dur", 95.5}, {"miniatura", nullptr}, {"cita", "Queridos amigos, gracias por venir"},
                             {"evidencia", Json::array()}, {"potente", nullptr}, {"angulos", Json::array()},
                             {"sin_audio_s", 0.0}});
    }
    herramientas::escribir_json(d / "footage_analysis.json", fa, herramientas::kFormaIndent2);
    herramientas::escribir_json(d / "provisorios.json", prov);
    herramientas::escribir_json(d / "discursos_bench.json", discursos);
    medios::guardar_indice(d, idx);
    Json relojes = {{"version", 1}, {"camara_hora", 0}, {"motivo", "mas_filmo"}, {"camaras", Json::array()}};
    // One clock entry per camera, pushed in camera order.
    for (int c = 0; c < kCamaras; ++c)
      relojes["camaras"].push_back({{"metodo", "propio"}, {"corr", 0.0}, {"confianza", 1.0}, {"revisar", false}});
    herramientas::escribir_json(d / "relojes.json", relojes, herramientas::kFormaIndent2Utf8);
    // The speeches come through the table's slot, read from their own file as the real step does.
    servicios.discursos = [](const fs::path& d, const mesa::Indice&, const Json&, const Json&, const mesa::Servicios&) {
      // `d` is the lambda's own parameter and not the member: nothing is captured, so the slot
      // reads from whichever folder it is called with.
      return mesa::json_de(d / "discursos_bench.json", Json::array());
    };
    // Comes last because it needs every file above and the speech slot. Keeping the result lets
    // serialising and writing be timed without building.
    doc = mesa::generar(d, servicios);
  }
  // The error-code overload is used so that a failed removal does not throw from a destructor. The
  // object is static, so this runs when the program exits.
  ~Boda() {
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }
};

Boda& boda() {
  static Boda b;
  return b;
}

// The baseline: parsing the files the builder reads, nothing else.
void BM_LeerEntradas(benchmark::State& st) {
  const fs::path d = boda().d;
  for (auto _ : st) {
    // An input added to the builder belongs in this list too, or the baseline becomes too small
    // and every ratio grows.
    for (const char* f : {"proyecto.json", "footage_analysis.json", "provisorios.json", "medios.json", "relojes.json",
                          "discursos_bench.json"})
      benchmark::DoNotOptimize(herramientas::leer_json(d / f));
  }
}
BENCHMARK(BM_LeerEntradas)->Unit(benchmark::kMillisecond);

void BM_Generar(benchmark::State& st) {
  const fs::path d = boda().d;
  // Each iteration builds the table again from the folder, so reading the inputs is part of this
  // time.
  for (auto _ : st) benchmark::DoNotOptimize(mesa::generar(d, boda().servicios));
}
BENCHMARK(BM_Generar)->Unit(benchmark::kMillisecond);

void BM_Volcar(benchmark::State& st) {
  const Json& doc = boda().doc;
  // Text in memory only, in the same form BM_Escribir uses, so the gap between the two is roughly
  // the cost of the file itself.
  for (auto _ : st) benchmark::DoNotOptimize(herramientas::volcar(doc, herramientas::kFormaUtf8));
}
BENCHMARK(BM_Volcar)->Unit(benchmark::kMillisecond);

void BM_Escribir(benchmark::State& st) {
  const Json& doc = boda().doc;
  // A file name of its own, so the timed writes do not replace any of the inputs listed in the
  // baseline.
  const fs::path f = boda().d / "mesa_bench.json";
  for (auto _ : st) herramientas::escribir_json(f, doc, herramientas::kFormaUtf8);
}
BENCHMARK(BM_Escribir)->Unit(benchmark::kMillisecond);

void BM_Publicar(benchmark::State& st) {
  const fs::path d = boda().d;
  for (auto _ : st) benchmark::DoNotOptimize(mesa::publicar(d, boda().servicios));
}
BENCHMARK(BM_Publicar)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Creates the 3,000 files and the first table before timing starts.
  boda();
  mesa_bench::ConRazones informe("BM_LeerEntradas", "leer las entradas");
  benchmark::RunSpecifiedBenchmarks(&informe);
  benchmark::Shutdown();
  return 0;
}
