/*
 * Checks the listing that joins a project's cut plan, its footage analysis and its thumbnails into
 * one row per shot. Chosen shots come first in timeline order, then the listed discards, and the
 * two kinds share some members and differ in the rest. The first test fills the folder with plan,
 * analysis, one packed and one loose thumbnail and compares the whole result at once. The second
 * goes from no plan to a broken analysis, separating input that gives an empty listing from input
 * that throws.
 */
#include "hoja/planos.h"

#include <gtest/gtest.h>

#include "herramientas/archivos.h"
#include "hoja/hoja.h"
#include "hoja/paquete.h"
#include "prueba/carpeta.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;

struct Listado : ::testing::Test {
  prueba::Carpeta c;
};

TEST_F(Listado, TresElegidosYDosDescartesConSusMiniaturas) {
  const std::string a = "/v/A001.mp4", b = "/v/B002.mp4";
  // The second shot has an empty camera and no is_speech, so its row must take cam_b from the
  // analysis and count as speech through the user's rescue. The third discard, 13 to 19, lies
  // inside the first shot of the same file and gets no row.
  herramientas::escribir_json(
      c / "edit_plan.json",
      Json{{"timeline",
            {{{"video_file", a}, {"start", 12.345}, {"end", 20}, {"camera_id", "cam_a"}, {"order", 0}, {"is_speech", true}},
             {{"video_file", b}, {"start", 1}, {"end", 4}, {"camera_id", ""}, {"order", 1}, {"rescatado_usuario", true}},
             {{"video_file", a}, {"start", 30}, {"end", 33}, {"camera_id", "cam_x"}, {"order", 2}}}},
           {"discard_log",
            {{{"video_file", b}, {"start", 10}, {"end", 12}, {"reason", "ventana_mala"}, {"detail", "movimiento brusco"},
              {"quality", "good"}},
             {{"video_file", a}, {"start", 40}, {"end", 42}, {"reason", "quality_or_motion"}, {"quality", "blurry"},
              {"exceso", {{"medida", "movimiento"}, {"valor", 50.04}, {"limite", 50.0}, {"sentido", "mayor"}}}},
             {{"video_file", a}, {"start", 13}, {"end", 19}, {"reason", "quality_or_motion"}, {"quality", "good"}}}}});
  // The second clip has a start time that is not a number and a null rotation, which must come out
  // as a null "cuando" and a "giro" of 0 instead of an error.
  herramientas::escribir_json(c / "footage_analysis.json",
                              Json{{a, {{"camera_id", "cam_a"}, {"recording_start_time", 1000}, {"metadata", {{"video_rotation", 90}}}}},
                                   {b, {{"camera_id", "cam_b"}, {"recording_start_time", "no"}, {"metadata", {{"video_rotation", nullptr}}}}}});
  // One thumbnail packed (the first shot), one loose (the first discard).
  hoja::Paquete p(c.ruta());
  // The key is made from the raw bounds in the plan, as the listing does, and the writer is closed
  // so that the index names the slice before planos looks it up.
  const std::string r0 = p.agregar(hoja::clave(a, 12.345, 20), "\xFF\xD8 jpeg \xFF\xD9");
  p.cerrar();
  const std::string suelta = hoja::clave(b, 10, 12) + "-360.jpg";
  c.escribir("miniaturas/" + suelta, "j");

  const Json l = hoja::planos(c.ruta(), Json{{"cam_a", "Escenario"}}, {b});
  const std::string d = c.ruta().string();
  // Times are rounded to two decimals: 1000 + 12.345 gives 1012.35. Camera names come from the
  // given map, with the plain id where it has none, as for cam_x. Of the discards, the first shows
  // its detail as "motivo" and the second, having none, its quality.
  const Json esperado = Json::array(
      {{{"clave", hoja::clave(a, 12.345, 20)}, {"ruta", a}, {"archivo", "A001.mp4"}, {"camara", "Escenario"},
        {"cuando", 1012.35}, {"inicio", 12.35}, {"fin", 20.0}, {"giro", 90}, {"miniatura", d + "/" + r0},
        {"elegido", true}, {"orden", 0}, {"discurso", true}, {"rescatado_usuario", false}},
       {{"clave", hoja::clave(b, 1, 4)}, {"ruta", b}, {"archivo", "B002.mp4"}, {"camara", "cam_b"}, {"cuando", nullptr},
        {"inicio", 1.0}, {"fin", 4.0}, {"giro", 0}, {"miniatura", nullptr},
        {"elegido", true}, {"orden", 1}, {"discurso", true}, {"rescatado_usuario", true}},
       {{"clave", hoja::clave(a, 30, 33)}, {"ruta", a}, {"archivo", "A001.mp4"}, {"camara", "cam_x"}, {"cuando", 1030.0},
        {"inicio", 30.0}, {"fin", 33.0}, {"giro", 90}, {"miniatura", nullptr},
        {"elegido", true}, {"orden", 2}, {"discurso", false}, {"rescatado_usuario", false}},
       {{"clave", hoja::clave(b, 10, 12)}, {"ruta", b}, {"archivo", "B002.mp4"}, {"camara", "cam_b"}, {"cuando", nullptr},
        {"inicio", 10.0}, {"fin", 12.0}, {"giro", 0}, {"miniatura", d + "/miniaturas/" + suelta},
        {"elegido", false}, {"grupo", "movido"}, {"motivo", "movimiento brusco"}, {"exceso", nullptr}},
       {{"clave", hoja::clave(a, 40, 42)}, {"ruta", a}, {"archivo", "A001.mp4"}, {"camara", "Escenario"},
        {"cuando", 1040.0}, {"inicio", 40.0}, {"fin", 42.0}, {"giro", 90}, {"miniatura", nullptr},
        {"elegido", false}, {"grupo", "desenfocado"}, {"motivo", "blurry"},
        {"exceso", {{"medida", "movimiento"}, {"valor", 50.04}, {"limite", 50.0}, {"sentido", "mayor"}}}}});
  EXPECT_EQ(l, esperado) << l.dump(1);
  // The key of an item's own rounded values is its key.
  EXPECT_EQ(hoja::clave(l[0]["ruta"], l[0]["inicio"], l[0]["fin"]), l[0]["clave"]);
}

TEST_F(Listado, SinCorteNadaYUnAnalisisRotoFalla) {
  c.escribir("footage_analysis.json", "{}");
  EXPECT_EQ(hoja::planos(c.ruta(), Json::object(), {}), Json::array());
  // A timeline that is an object instead of a list counts as no cut, not as an error.
  c.escribir("edit_plan.json", R"({"timeline": {}})");
  EXPECT_EQ(hoja::planos(c.ruta(), Json::object(), {}), Json::array());
  c.escribir("edit_plan.json", R"({"timeline": [{"video_file": "/v/a.mp4", "start": 0, "end": 1}]})");
  EXPECT_EQ(hoja::planos(c.ruta(), Json::object(), {}).size(), 1u);
  // The plan left by the step above is valid and gave one row with an empty analysis, so the
  // exception can only come from the analysis.
  for (const char* roto : {"{no es json", "[1, 2]"}) {
    c.escribir("footage_analysis.json", roto);
    EXPECT_ANY_THROW(hoja::planos(c.ruta(), Json::object(), {})) << roto;
  }
}

}  // namespace
