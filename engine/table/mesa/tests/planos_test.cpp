// The fragment rows of a cut and the controls it was built with.
#include <cmath>
#include <limits>

#include "ajustes/ajustes.h"
#include "ayuda.h"
#include "herramientas/archivos.h"
#include "hoja/hoja.h"
#include "proyecto/camaras.h"
#include "rechazos/rechazos.h"

namespace {

using namespace prueba;
using Mesa = prueba::Mesa;

// A discard as the plan builder writes it: the record with its label merged in.
Json descarte(Json r) {
  const Json etiqueta = rechazos::rotulo(r);
  for (const auto& [k, v] : etiqueta.items()) r[k] = v;
  return r;
}

Json comp(const char* medida, double valor, double limite, const char* sentido) {
  return Json{{"medida", medida}, {"valor", valor}, {"limite", limite}, {"sentido", sentido}};
}

// Every kind of row the plan holds: scores present, absent and zero, a hand-marked speech, an old
// ratios record, each motive rule, the short rule on both sides, the user's removals, a file the
// table no longer lists and a discard the cut took back.
Json plan_de_prueba() {
  Json tl = Json::array({
      {{"video_file", "/c/A.mp4"}, {"start", 12.34567}, {"end", 15}, {"order", 1}, {"puntaje", 0}, {"prot", true},
       {"r", {{"mov", 0.8}, {"nit", 1.2}, {"exi", 0.5}}}, {"rs", {{0.1, 0.2, 0.3}}}},
      {{"video_file", "/c/A.mp4"}, {"start", 20.0}, {"end", 25.5}, {"order", 2}, {"score", 37.5}, {"is_speech", false}},
      {{"video_file", "/c/B.mp4"}, {"start", 0.0}, {"end", 4.0}, {"order", 3}, {"puntaje", nullptr},
       {"discurso_usuario", "d3"}, {"is_speech", false}},
      {{"video_file", "/c/B.mp4"}, {"start", 5.0}, {"end", 8.0}, {"order", 4}, {"discurso_usuario", nullptr},
       {"is_speech", true}, {"prot", 0}},
      {{"video_file", "/c/fuera.mp4"}, {"start", 0.0}, {"end", 1.0}, {"order", 5}},
  });
  Json log = Json::array({
      descarte({{"video_file", "/c/A.mp4"}, {"start", 30.0}, {"end", 34.0}, {"reason", "ventana_mala"},
                {"detail", "movimiento brusco"}, {"quality", "blurry"}, {"exceso", comp("zoom", 3.1, 1.0, "mayor")},
                {"puntaje", 41.5}}),
      descarte({{"video_file", "/c/A.mp4"}, {"start", 40.0}, {"end", 44.0}, {"reason", "quality_or_motion"},
                {"quality", "good"}}),
      descarte({{"video_file", "/c/A.mp4"}, {"start", 50.0}, {"end", 54.0}, {"reason", "quality_or_motion"},
                {"quality", "blurry"}, {"exceso", comp("nitidez", 41, 50, "menor")}}),
      descarte({{"video_file", "/c/B.mp4"}, {"start", 10.0}, {"end", 11.5}, {"reason", "quality_or_motion"},
                {"quality", "too_short"}, {"falla", comp("duracion", 1.5, 2.0, "menor")}}),
      descarte({{"video_file", "/c/B.mp4"}, {"start", 20.0}, {"end", 22.5}, {"reason", "quality_or_motion"},
                {"quality", "too_short"}, {"falla", comp("duracion", 2.5, 2.0, "menor")}}),
      descarte({{"video_file", "/c/B.mp4"}, {"start", 30.0}, {"end", 32.5}, {"reason", "quality_or_motion"},
                {"quality", "too_short"}, {"corto", true}}),
      descarte({{"video_file", "/c/B.mp4"}, {"start", 40.0}, {"end", 45.0}, {"reason", "quitado_usuario"},
                {"puntaje", 55}}),
      descarte({{"video_file", "/c/B.mp4"}, {"start", 50.0}, {"end", 55.0}, {"reason", "quitado_usuario"}}),
      descarte({{"video_file", "/c/B.mp4"}, {"start", 60.0}, {"end", 61.0}}),
      descarte({{"video_file", "/c/A.mp4"}, {"start", 70.0}, {"end", 75.0}, {"reason", "low_score"},
                {"exceso", comp("puntaje", 30, 40, "menor")}, {"r", {{"nit", 2.0}, {"mov", 0.1}}}, {"score", 30}}),
      descarte({{"video_file", "/c/fuera.mp4"}, {"start", 0.0}, {"end", 5.0}, {"reason", "low_score"}}),
      // Lies inside the second placed shot: the cut took it back, the table does not list it.
      descarte({{"video_file", "/c/A.mp4"}, {"start", 21.0}, {"end", 24.0}, {"reason", "low_score"}}),
  });
  return Json{{"timeline", tl}, {"discard_log", log}};
}

TEST(Planos, FilasDeUnPlanIgualAlArchivoDeReferencia) {
  const mesa::Indice idx = {{"/c/A.mp4", 0}, {"/c/B.mp4", 1}};
  const Json plan = plan_de_prueba();
  const Json copia = plan;
  const Json filas = mesa::planos_del_plan_de(plan, {"/c/B.mp4"}, idx, 2.0);
  EXPECT_EQ(plan, copia);  // nothing changed in the plan
  const Json esperado = herramientas::leer_json(fs::path(MESA_DATOS) / "planos_del_plan.json");
  ASSERT_EQ(filas.size(), esperado.size());
  for (std::size_t k = 0; k < filas.size(); ++k) {
    EXPECT_EQ(filas[k], esperado[k]) << k;
    EXPECT_EQ(claves_de(filas[k]), claves_de(esperado[k])) << k;
  }
  // The id takes the unrounded bounds; an integer end stays an integer.
  EXPECT_EQ(filas[0]["id"], hoja::clave("/c/A.mp4", 12.34567, 15.0));
  EXPECT_EQ(filas[0]["i"], 12.346);
  EXPECT_TRUE(filas[0]["f"].is_number_integer());
}

// A shot left out because another camera shows its moment names the chosen shots of other files
// that overlap it on the day clock; nothing else gets the list.
TEST(Planos, UnMismoMomentoNombraLosPlanosQueLoMuestran) {
  const mesa::Indice idx = {{"/c/A.mp4", 0}, {"/c/B.mp4", 1}, {"/c/C.mp4", 2}};
  const Json plan = {
      {"timeline", Json::array({{{"video_file", "/c/A.mp4"}, {"start", 10.0}, {"end", 15.0}, {"order", 1}, {"puntaje", 40}},
                                {{"video_file", "/c/B.mp4"}, {"start", 30.0}, {"end", 35.0}, {"order", 2}, {"puntaje", 30}}})},
      {"discard_log",
       Json::array({descarte({{"video_file", "/c/B.mp4"}, {"start", 3.0}, {"end", 8.0}, {"reason", "mismo_momento"}, {"score", 60}}),
                    descarte({{"video_file", "/c/B.mp4"}, {"start", 8.0}, {"end", 9.0}, {"reason", "mismo_momento"}, {"score", 60}}),
                    descarte({{"video_file", "/c/B.mp4"}, {"start", 50.0}, {"end", 55.0}, {"reason", "mismo_momento"}}),
                    descarte({{"video_file", "/c/C.mp4"}, {"start", 0.0}, {"end", 5.0}, {"reason", "mismo_momento"}}),
                    descarte({{"video_file", "/c/B.mp4"}, {"start", 4.0}, {"end", 9.0}, {"reason", "low_score"}, {"score", 10}})})}};
  // A starts at 1000 on the day clock, B 7 s later: B 3-8 is A 10-15. C has no start.
  const Json archivos = Json::array({{{"t", 1000.0}}, {{"t", 1007.0}}, {{"t", nullptr}}});
  Json filas = mesa::planos_del_plan_de(plan, {}, idx, 2.0);
  mesa::momentos_vistos(filas, archivos);
  ASSERT_EQ(filas.size(), 7u);
  const Json a = filas[0]["id"];
  struct Caso {
    std::size_t fila;
    Json mm;  // null: no list
  };
  for (const Caso& k : {Caso{0, nullptr}, Caso{1, nullptr}, Caso{2, Json::array({a})},
                        Caso{3, Json::array()},  // touches A's end by less than a frame
                        Caso{4, Json::array()}, Caso{5, Json::array()}, Caso{6, nullptr}}) {
    if (k.mm.is_null()) EXPECT_FALSE(filas[k.fila].contains("mm")) << k.fila;
    else EXPECT_EQ(filas[k.fila]["mm"], k.mm) << k.fila;
  }
}

TEST(Planos, SinLineaNiDescartesNoHayFilas) {
  EXPECT_EQ(mesa::planos_del_plan_de(Json::object(), {}, {}, 2.0), Json::array());
  EXPECT_EQ(mesa::planos_del_plan_de(Json{{"timeline", Json::array()}, {"discard_log", Json::array()}}, {}, {}, 2.0),
            Json::array());
}

TEST(Planos, UnaEntradaMalFormadaNoDaListaParcial) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const mesa::Indice idx = {{"/c/A.mp4", 0}};
  const auto con = [](Json entrada) {
    return Json{{"timeline", Json::array({{{"video_file", "/c/A.mp4"}, {"start", 0.0}, {"end", 2.0}}, entrada})}};
  };
  EXPECT_THROW(mesa::planos_del_plan_de(con({{"video_file", "/c/A.mp4"}, {"end", 4.0}}), {}, idx, 2.0), std::out_of_range);
  EXPECT_THROW(mesa::planos_del_plan_de(con({{"start", 1.0}, {"end", 4.0}}), {}, idx, 2.0), std::out_of_range);
  for (const Json& malo : {Json("3"), Json(nullptr), Json(nan), Json(std::numeric_limits<double>::infinity())}) {
    EXPECT_THROW(mesa::planos_del_plan_de(con({{"video_file", "/c/A.mp4"}, {"start", malo}, {"end", 4.0}}), {}, idx, 2.0),
                 std::invalid_argument)
        << malo.dump();
  }
  // A file the table does not list is skipped before its bounds are read.
  EXPECT_EQ(mesa::planos_del_plan_de(con({{"video_file", "/c/otro.mp4"}}), {}, idx, 2.0).size(), 1u);
}

TEST_F(Mesa, UnPlanMalFormadoNoPublicaYDejaLaTablaAnterior) {
  crear("Boda", {{"A", "camA"}});
  const auto ids = proyecto::ids_camaras(proyecto::leer(d_));
  const std::string v = clip("camA/V1.MP4");
  escribir_json(d_ / "footage_analysis.json", {{v, {{"type", "video"}, {"camera_id", ids[0]}}}});
  cambiar_servicios([&](mesa::Servicios& sv) {
    sv.planos_del_plan = mesa::planos_del_plan_de;
  });
  escribir_json(d_ / "edit_plan.json", Json{{"timeline", Json::array({{{"video_file", v}, {"start", 1.0}, {"end", 4.0}}})}});
  mesa::publicar(d_, servicios_);
  ASSERT_EQ(tabla()["planos"].size(), 1u);
  const std::string antes = leer(d_ / "mesa.json");
  for (const Json& entrada : {Json{{"video_file", v}, {"end", 4.0}},
                              Json{{"video_file", v}, {"start", std::numeric_limits<double>::quiet_NaN()}, {"end", 4.0}}}) {
    herramientas::escribir_json(d_ / "edit_plan.json", Json{{"timeline", Json::array({entrada})}}, herramientas::kFormaIndent2);
    EXPECT_ANY_THROW(mesa::publicar(d_, servicios_)) << entrada.dump();
    EXPECT_EQ(leer(d_ / "mesa.json"), antes);
  }
}

TEST_F(Mesa, ControlesDelArmado) {
  crear("Boda", {{"A", "camA"}});
  cambiar_servicios([&](mesa::Servicios& sv) {
    sv.controles_del_armado = mesa::controles_del_armado_de;
  });
  ajustes::guardar(d_, ajustes::PRESETS()["estricto"]);
  const Json con_mov = [](double m) {
    Json c = ajustes::RECOMENDADO();
    c["mov"] = m;
    return c;
  }(0.3);

  // The plan's own controls, completed; they go into the published table.
  escribir_json(d_ / "edit_plan.json", {{"timeline", Json::array()}, {"controles", {{"mov", 0.3}}}});
  const Json sello = mesa::_sello(d_);
  EXPECT_EQ(mesa::controles_del_armado_de(d_, Json{{"controles", {{"mov", 0.3}}}}, sello, servicios_), con_mov);
  mesa::publicar(d_, servicios_);
  EXPECT_EQ(tabla()["ajustes"], con_mov);
  EXPECT_EQ(tabla()["armado_de"], sello);

  // A plan value out of range, or no block: the previous table's while it describes this plan.
  for (const Json& plan : {Json{{"controles", {{"mov", 7}}}}, Json{{"timeline", Json::array()}}, Json("no"),
                           Json{{"controles", {{"cont", 2.0}}}}}) {
    EXPECT_EQ(mesa::controles_del_armado_de(d_, plan, sello, servicios_), con_mov) << plan.dump();
    // Another plan file, or none known: the saved controls.
    EXPECT_EQ(mesa::controles_del_armado_de(d_, plan, Json::array({1, 2}), servicios_), ajustes::PRESETS()["estricto"]);
    EXPECT_EQ(mesa::controles_del_armado_de(d_, plan, nullptr, servicios_), ajustes::PRESETS()["estricto"]);
  }
  // A previous table whose controls no longer validate gives way to the saved ones.
  Json m = tabla();
  m["ajustes"] = {{"frag", 9}};
  herramientas::escribir_json(d_ / "mesa.json", m, herramientas::kFormaUtf8);
  EXPECT_EQ(mesa::controles_del_armado_de(d_, Json::object(), sello, servicios_), ajustes::PRESETS()["estricto"]);
}

// The stretch a discard was cut from, through the sharpness excess the gate measured over it:
// the focus ratio over the larger plain limit (700) in place of the row's, whichever limit failed.
TEST(Planos, RazonesDelTramoDeUnDescarte) {
  const Json r = {{"mov", 1.6}, {"foc", 1.15}, {"luz", 1.7}, {"exi", 0.4}};
  struct Caso {
    const char* nombre;
    Json ex, esperado;
  };
  const std::vector<Caso> casos = {
      {"cámara apoyada", comp("nitidez", 614.6, 700, "menor"), Json::array({1.6, 1.139, 1.7})},
      // A stricter build's limit carries its factor; the ratio is over the plain one.
      {"límite de un armado estricto", comp("nitidez", 614.6, 804, "menor"), Json::array({1.6, 1.139, 1.7})},
      // A plain focus failure says nothing of the stretch's standing: the larger limit counts.
      {"desenfocado", comp("nitidez", 614.6, 380, "menor"), Json::array({1.6, 1.139, 1.7})},
      {"el tramo no mide mejor que la fila", comp("nitidez", 600, 700, "menor"), nullptr},
      {"otra medida del foco", comp("foco_persona", 0.2, 0.3, "menor"), nullptr},
      {"otra medida", comp("temblor", 3.0, 4.0, "mayor"), nullptr},
      {"sin exceso", nullptr, nullptr},
      {"un valor nulo", comp("nitidez", 0, 700, "menor"), nullptr},
  };
  for (const auto& c : casos) EXPECT_EQ(mesa::razones_del_tramo({{"r", r}, {"ex", c.ex}}), c.esperado) << c.nombre;
  EXPECT_EQ(mesa::razones_del_tramo({{"r", nullptr}, {"ex", comp("nitidez", 614.6, 700, "menor")}}), nullptr);
}

}  // namespace
