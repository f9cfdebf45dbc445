// `ruvo analizar` on generated clips with cuts writes the same footage_analysis.json (analysis
// times masked) and the same curvas.npz members, byte for byte (the archive's own entry dates
// are the time of writing), whether the single read's graph runs in
// this process (a small source read whole, a large one halved first) or all in one ffmpeg child.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../../ostrival/tests/analisis_igual.h"
#include "herramientas/json.h"
#include "herramientas/npz.h"
#include "plataforma/subproceso.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"
#include "prueba/programa.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

using prueba::programa;

// Every member of an archive as its name and .npy bytes, in stored order.
std::vector<std::pair<std::string, std::string>> miembros(const fs::path& p) {
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& [nombre, a] : herramientas::npz::leer(p)) r.emplace_back(nombre, herramientas::npz::a_npy(a));
  return r;
}

struct Resultado {
  std::string analisis;  // footage_analysis.json, times masked
  std::vector<std::pair<std::string, std::string>> curvas;  // curvas.npz's members
};

// A fresh project over `camara` at `proyecto`, analysed with RUVO_LECTURA_GRAFO at `grafo`
// (empty: unset).
Resultado analizar(const fs::path& camara, const fs::path& proyecto, const fs::path& casa, const std::string& grafo) {
  fs::remove_all(proyecto);
  proyecto::OpcionesCrear o;
  o.transcribir = false;
  proyecto::crear(proyecto, "Igual", {{"C\xc3\xa1mara A", camara.string()}}, o);
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  // One clip at a time: the rows and curves are stored in the order the reads end.
  op.entorno = {{"RUVO_WORKERS", "1"}, {"RUVO_VISTA", "0"}, {"HOME", casa.string()}};
  if (!grafo.empty()) op.entorno.emplace_back("RUVO_LECTURA_GRAFO", grafo);
  const auto r = plataforma::ejecutar({programa(), "analizar", "--proyecto", proyecto.string()}, op);
  EXPECT_EQ(r.codigo, 0) << r.salida << r.error;
  Resultado x;
  Json fa = herramientas::leer_json(proyecto / "footage_analysis.json");
  for (auto& [ruta, fila] : fa.items()) fila["analyzed_at"] = "<ahora>";
  x.analisis = herramientas::volcar(fa, herramientas::kFormaIndent2);
  x.curvas = miembros(proyecto / "curvas.npz");
  return x;
}

TEST(LecturaIgual, AnalysisAndCurvesDoNotDependOnWhereTheGraphRuns) {
  if (!fs::exists(programa())) GTEST_SKIP() << "no ruvo program";
  const fs::path raiz = prueba::carpeta("lectura-igual");
  fs::remove_all(raiz);
  const fs::path cam = raiz / "cam";
  // Hard cuts between different pictures: a small clip (read whole) and a 720p one (halved).
  analisis_prueba::generar(cam, {{"a.mp4", "25", {{"testsrc2", 1.5}, {"mandelbrot", 1.5}, {"smptebars", 1.0}}},
                                {"b.mp4", "30", {{"testsrc", 1.5}, {"testsrc2", 1.5}}, 1280, 720}});
  const Resultado uno = analizar(cam, raiz / "proyecto", raiz, "0");
  const Json fa = herramientas::cargar(uno.analisis);
  ASSERT_EQ(fa.size(), 2u);
  for (const auto& [ruta, fila] : fa.items()) EXPECT_GE(fila["scenes"].size(), 2u) << ruta;
  ASSERT_GE(uno.curvas.size(), 2u * 10);
  const Resultado aqui = analizar(cam, raiz / "proyecto", raiz, "");
  EXPECT_EQ(aqui.analisis, uno.analisis);
  ASSERT_EQ(aqui.curvas.size(), uno.curvas.size());
  for (std::size_t k = 0; k < uno.curvas.size(); ++k) {
    EXPECT_EQ(aqui.curvas[k].first, uno.curvas[k].first);
    EXPECT_TRUE(aqui.curvas[k].second == uno.curvas[k].second) << uno.curvas[k].first;
  }
  std::error_code ec;
  fs::remove_all(raiz, ec);
}

}  // namespace
