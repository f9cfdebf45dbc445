// The timeline document of a large event: 2,000 shots (speech blocks with stacked angles among
// them), 10,000 discards and 1,000 source files, with every sequence drawn. Its build (written to
// disk) is timed against libxml2 parsing the written file in the same run; ends with the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "filas/plan.h"
#include "lurdeco/documento.h"
#include "prueba/carpeta.h"
#include "prueba/banco.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

struct Evento {
  prueba::Carpeta c;
  Json timeline = Json::array();
  lurdeco::OpcionesXml o;
  fs::path salida = c / "timeline.xml";

  Evento() {
    std::vector<std::string> fuentes;
    for (int i = 0; i < 1000; ++i) {
      const fs::path f = c / ("cam" + std::to_string(i % 6)) / ("C" + std::to_string(1000 + i) + ".MP4");
      fs::create_directories(f.parent_path());
      std::ofstream(f) << "";  // the discards count only for files on disk
      fuentes.push_back(f.string());
      o.info_archivos[f.string()] = Json::array({1800, 29.97});
    }
    for (int k = 0; k < 2000; ++k) {
      const std::string& f = fuentes[k % 1000];
      Json p = {{filas::kVideo, f}, {"start", 1.0 + (k / 1000) * 20}, {"end", 5.5 + (k / 1000) * 20},
                {"camera_id", "cam" + std::to_string(k % 6)}, {"section", k % 10 < 2 ? "speech" : "party"}};
      if (k % 10 == 1) {  // an angle over the previous shot's block
        p["track"] = 1 + k % 3;
        p["stack_ref"] = fuentes[(k - 1) % 1000];
        p["timeline_start_delta_s"] = 0.5;
      }
      if (k % 10 == 0) p["block_span_s"] = 5.0;
      timeline.push_back(std::move(p));
    }
    o.rejected_clips = Json::array();
    for (int k = 0; k < 10000; ++k) {
      o.rejected_clips.push_back({{filas::kVideo, fuentes[k % 1000]}, {"start", 30.0 + (k / 1000) * 2},
                                  {"end", 31.5 + (k / 1000) * 2}, {"reason", "movido & fuera de foco"}});
    }
    o.completa = Json::array();
    o.cambios = Json::array();
    for (int i = 0; i < 1000; ++i) {
      o.completa->push_back({{filas::kVideo, fuentes[i]}, {"dur", 60.0}, {"elegidos", {{1.0, 5.5}, {21.0, 25.5}}}});
      if (i % 4 == 0)
        o.cambios->push_back({{filas::kVideo, fuentes[i]}, {"start", 40.0}, {"end", 44.0}, {"estado", i % 8 ? "dentro" : "fuera"}});
    }
    o.secuencias = {"seleccionados", "rechazados", "completa", "cambios"};
  }

  void construir() {
    std::streambuf* antes = std::cout.rdbuf(nullptr);  // the console summary is not measured
    lurdeco::build_xml(timeline, salida, o);
    std::cout.rdbuf(antes);
  }
  void leer() const {
    xmlDocPtr d = xmlReadFile(salida.c_str(), "UTF-8", XML_PARSE_NONET);
    if (!d) std::abort();
    xmlFreeDoc(d);
  }
};

Evento& evento() {
  static Evento e;
  return e;
}

void BM_build_xml(benchmark::State& st) {
  for (auto _ : st) evento().construir();
  st.SetBytesProcessed(static_cast<int64_t>(fs::file_size(evento().salida)) * st.iterations());
}
BENCHMARK(BM_build_xml)->Unit(benchmark::kMillisecond);

void BM_libxml2_lee(benchmark::State& st) {
  evento().construir();
  for (auto _ : st) evento().leer();
  st.SetBytesProcessed(static_cast<int64_t>(fs::file_size(evento().salida)) * st.iterations());
}
BENCHMARK(BM_libxml2_lee)->Unit(benchmark::kMillisecond);

using prueba::mediana_ms;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  evento();  // the inputs are made once, outside every measurement
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  evento().construir();
  const double construir = mediana_ms([] { evento().construir(); }, 7);
  const double leer = mediana_ms([] { evento().leer(); }, 7);
  std::printf("document: %.1f MB\n", static_cast<double>(fs::file_size(evento().salida)) / 1e6);
  std::printf("build_xml %.1f ms, libxml2 parse %.1f ms: ratio build/parse %.2f\n", construir, leer, construir / leer);
  return 0;
}
