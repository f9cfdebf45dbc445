// The order for Resolve of a large send: a timeline document written by the timeline writer for
// 1,500 source files, five sequences and some 5,000 clip items, with an ffprobe that answers at
// once. `paquete` (probes, fixes, per-sequence documents, record) is timed against one libxml2
// parse and serialisation of the same document in the same run; ends with the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "filas/plan.h"
#include "lurdeco/documento.h"
#include "lurdeco/rechazados.h"
#include "mandoval/internos.h"
#include "mandoval/mandoval.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "prueba/banco.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// Input shared by both timed operations: a temporary folder, a stand-alone ffprobe script and one
// large timeline document. The order of the members matters, since C++ initialises them as
// declared and both `ffmpeg` and `xml` are built from the path of `c`.
struct Envio {
  prueba::Carpeta c{"mandoval-banco"};
  prueba::Entorno ffmpeg{"RUVO_FFMPEG_DIR", c.ruta().string()};
  fs::path xml = c / "salida" / "timeline.xml";
  size_t archivos = 0, secuencias = 0, items = 0;

  Envio() {
    // The script prints an empty JSON object and ends, so the probing cost is that of starting a
    // process. Without the execute permission set next it could not be started.
    std::ofstream(c / "ffprobe") << "#!/bin/sh\necho '{}'\n";
    fs::permissions(c / "ffprobe", fs::perms::owner_all);
    fs::create_directories(xml.parent_path());
    std::vector<std::string> fuentes;
    lurdeco::OpcionesXml o;
    for (int i = 0; i < 1500; ++i) {
      // Six camera folders in rotation: i = 7 gives cam1/C1007.MP4. The files stay empty, because
      // duration and rate are passed through `info_archivos`.
      const fs::path f = c / ("cam" + std::to_string(i % 6)) / ("C" + std::to_string(1000 + i) + ".MP4");
      fs::create_directories(f.parent_path());
      std::ofstream(f) << "";
      fuentes.push_back(f.string());
      o.info_archivos[f.string()] = Json::array({1800, 29.97});
    }
    Json timeline = Json::array();
    for (int k = 0; k < 1000; ++k)
      timeline.push_back({{filas::kVideo, fuentes[static_cast<size_t>(k)]}, {"start", 1.0}, {"end", 4.0},
                          {"camera_id", "cam" + std::to_string(k % 6)}, {"section", "party"}});
    o.rejected_clips = Json::array();
    // Rejected clips use sources 800 to 1499, so 800 to 999 are also in the main timeline and
    // their file elements are shared between sequences.
    for (int k = 0; k < 700; ++k)
      o.rejected_clips.push_back({{filas::kVideo, fuentes[static_cast<size_t>(800 + k)]}, {"start", 10.0}, {"end", 11.0},
                                  {"reason", "movido"}, {"grupo", k % 2 ? "luz" : "movido"}, {"lejos", k % 3 == 0}});
    lurdeco::Rechazos& r = o.rechazos;
    // Picks the sequence of a rejected clip. `lejos` holds for k = 0, 3, ... 699, so 234 clips go
    // to `sin_usar` and 466 to `rechazados`.
    r.carpeta = [](const Json& d) { return d.value("lejos", false) ? std::string("sin_usar") : std::string("rechazados"); };
    r.grupo = [](const Json& d) { return d.value("grupo", std::string()); };
    o.completa = Json::array();
    for (int i = 0; i < 300; ++i)
      o.completa->push_back({{filas::kVideo, fuentes[static_cast<size_t>(i)]}, {"dur", 60.0}, {"elegidos", {{1.0, 4.0}}}});
    o.cambios = Json::array();
    for (int i = 0; i < 200; ++i)
      o.cambios->push_back({{filas::kVideo, fuentes[static_cast<size_t>(i)]}, {"start", 20.0}, {"end", 22.0}, {"estado", "dentro"}});
    o.secuencias = {"seleccionados", "rechazados", "sin_usar", "completa", "cambios"};
    // A null buffer drops what is written to std::cout while the document is built; putting the
    // old buffer back also clears the stream's error state.
    std::streambuf* antes = std::cout.rdbuf(nullptr);
    lurdeco::build_xml(timeline, xml, o);
    std::cout.rdbuf(antes);
    mandoval::Doc d = mandoval::leer_xml(xml);
    // Only definitions count: a file element without `pathurl` is a reference to one given
    // elsewhere by its id.
    archivos = 0;
    for (mandoval::Nodo f : mandoval::todos(xmlDocGetRootElement(d.get()), "file"))
      if (mandoval::hijo(f, "pathurl")) ++archivos;
    secuencias = mandoval::todos(xmlDocGetRootElement(d.get()), "sequence").size();
    for (mandoval::Nodo s : mandoval::todos(xmlDocGetRootElement(d.get()), "sequence"))
      items += mandoval::todos(s, "clipitem").size();
  }

  // Every run uses the same order folder, so after the first one the documents are overwritten in
  // place instead of piling up.
  void paquete() const {
    mandoval::paquete(xml, c / "pedidos" / "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef",
                      "Quelmora · Banco", "Seleccionados 01");
  }
  // The baseline of the ratio: the same document read and written back, with no fixes, probes or
  // files written. DoNotOptimize keeps the serialised text from being discarded as unused.
  void leer_y_escribir() const {
    mandoval::Doc d = mandoval::leer_xml(xml);
    const std::string t = mandoval::serializar(xmlDocGetRootElement(d.get()));
    benchmark::DoNotOptimize(t.data());
  }
};

// Built on the first call and kept until the program ends; `main` makes that call before the
// benchmarks start.
Envio& envio() {
  static Envio e;
  return e;
}

void BM_paquete(benchmark::State& st) {
  for (auto _ : st) envio().paquete();
}
BENCHMARK(BM_paquete)->Unit(benchmark::kMillisecond);

void BM_libxml2_lee_y_escribe(benchmark::State& st) {
  for (auto _ : st) envio().leer_y_escribir();
}
BENCHMARK(BM_libxml2_lee_y_escribe)->Unit(benchmark::kMillisecond);

using prueba::mediana_ms;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  envio();  // the input is made once, outside every measurement
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Measured again apart from the registered benchmarks, with the same count for both, so the
  // ratio does not depend on the command line filters. With p = 200 and l = 50 it prints 4.00.
  const double p = mediana_ms([] { envio().paquete(); }, 5);
  const double l = mediana_ms([] { envio().leer_y_escribir(); }, 5);
  std::printf("document: %.1f MB, %zu files, %zu sequences, %zu clip items\n",
              static_cast<double>(fs::file_size(envio().xml)) / 1e6, envio().archivos, envio().secuencias, envio().items);
  std::printf("paquete %.1f ms, libxml2 parse and serialisation %.1f ms: ratio %.2f\n", p, l, p / l);
  return 0;
}
