// `ruvo medios` on an analysed project whose table exists: the media run republishes the table.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "herramientas/json.h"
#include "media/generador.h"
#include "mesa/mesa.h"
#include "plataforma/subproceso.h"
#include "proyecto/camaras.h"
#include "proyecto/manifiesto.h"
#include "prueba/carpeta.h"
#include "rechazos/rechazos.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

// An analysed project "evento" over one generated clip of camera folder camA.
struct Evento {
  fs::path raiz = ::prueba::carpeta("mesa");
  fs::path clip = raiz / "camA" / "C0001.MP4";
  fs::path d = raiz / "evento";
  Evento() {
    fs::create_directories(raiz / "camA");
    medios_prueba::Video v;
    v.duracion = 0.8;
    fs::copy_file(medios_prueba::video(v), clip);
    proyecto::crear(d, "Boda", {{"A", (raiz / "camA").string()}});
    Json fa = Json::object();
    fa[clip.string()] = Json{{"type", "video"}, {"camera_id", proyecto::ids_camaras(proyecto::leer(d))[0]},
                             {"metadata", {{"duration_seconds", 0.8}}}, {"scenes", Json::array()}};
    std::ofstream(d / "footage_analysis.json") << herramientas::volcar(fa);
  }
};

TEST(ComandoMedios, PublicaLaRevisionSiguiente) {
  const Evento e;
  const fs::path &raiz = e.raiz, &clip = e.clip, &d = e.d;
  ASSERT_EQ(mesa::publicar(d, {}), 1);

  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar({RUVO_PROGRAMA, "medios", "--proyecto", d.string()}, op);
  ASSERT_EQ(r.codigo, 0) << r.error;
  std::vector<Json> mesas;
  std::istringstream lineas(r.salida);
  for (std::string l; std::getline(lineas, l);) {
    Json e = herramientas::cargar(l);
    if (e["tipo"] == "mesa") mesas.push_back(e);
  }
  ASSERT_FALSE(mesas.empty()) << r.salida;
  EXPECT_EQ(mesas.back(), (Json{{"v", 1}, {"tipo", "mesa"}, {"rev", 2}}));
  for (const auto& e : mesas) EXPECT_FALSE(e.contains("motivo")) << e;
  const Json m = herramientas::leer_json(d / "mesa.json");
  EXPECT_EQ(m["rev"], 2);
  EXPECT_EQ(m["archivos"].at(0)["ruta"], clip.string());
  EXPECT_TRUE(m["archivos"].at(0)["proxy"].is_string());  // the new viewer copy is in the table
  fs::remove_all(raiz);
}

// The engine wires the rows of a cut, their labels and the cut's controls into the table.
TEST(ComandoMedios, LaTablaDeUnCorteLlevaRotulosYControles) {
  const Evento e;
  const fs::path &raiz = e.raiz, &clip = e.clip, &d = e.d;
  // A discard as the plan builder writes it, its label merged in.
  Json descarte = {{"video_file", clip.string()}, {"start", 0.4}, {"end", 0.8}, {"reason", "ventana_mala"},
                   {"detail", "desenfocado"},
                   {"exceso", {{"medida", "nitidez"}, {"valor", 41}, {"limite", 50}, {"sentido", "menor"}}}};
  const Json etiqueta = rechazos::rotulo(descarte);
  for (const auto& [k, x] : etiqueta.items()) descarte[k] = x;
  const Json plan = {{"timeline", Json::array({{{"video_file", clip.string()}, {"start", 0.0}, {"end", 0.4}, {"order", 1}}})},
                     {"discard_log", Json::array({descarte})},
                     {"controles", {{"nit", 0.35}, {"mov", 0.35}, {"exi", 0.35}}}};
  std::ofstream(d / "edit_plan.json") << herramientas::volcar(plan);
  // This process has no rows of a cut wired in; the engine's media run republishes with them.
  ASSERT_EQ(mesa::publicar(d, {}), 1);
  ASSERT_TRUE(herramientas::leer_json(d / "mesa.json")["planos"].empty());

  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar({RUVO_PROGRAMA, "medios", "--proyecto", d.string()}, op);
  ASSERT_EQ(r.codigo, 0) << r.error;
  const Json m = herramientas::leer_json(d / "mesa.json");
  ASSERT_EQ(m["planos"].size(), 2u) << m["planos"].dump();
  EXPECT_EQ(m["planos"][0]["e"], true);
  const Json& fila = m["planos"][1];
  EXPECT_EQ(fila["e"], false);
  EXPECT_EQ(fila["g"], "desenfocado");
  EXPECT_EQ(fila["carpeta"], "rechazados");
  EXPECT_EQ(fila["frase"], "desenfocado: le faltó 18 % de foco");
  EXPECT_EQ(fila["frase_en"], "out of focus: 18% short of focus");
  EXPECT_EQ(fila["distancia"], 0.18);
  EXPECT_EQ(m["ajustes"], (Json{{"mov", 0.35}, {"foc", 0.35}, {"luz", 0.35}, {"exi", 0.35}, {"dur", 0.5}, {"frag", 3},
                                {"cont", 1}}));
  fs::remove_all(raiz);
}

}  // namespace
