// The report record from project folders whose files their owners wrote: the reduced record, the
// manifest's errors, the three-camera example as a golden record, the headline, and neighbours'
// values of an unexpected type read as absent.
#include <gtest/gtest.h>

#include <limits>

#include "eventos/error_motor.h"
#include "fixtura.h"
#include "proyecto/camaras.h"

namespace {

using namespace confianza_prueba;

Json plan_simple() {
  return Json{{"timeline", Json::array({Json{{"video_file", "/m/A/a1.MP4"}, {"start", 0.0}, {"end", 10.0}}})},
              {"discard_log", Json::array()}};
}

TEST(Generar, SinCorteValidoDaElRegistroReducidoYUnManifiestoRotoSuError) {
  Proyecto pr({{"Cámara A", "a"}});
  const std::string reducido = R"({"version": 1, "sin_corte": true})";
  EXPECT_EQ(herramientas::volcar(confianza::generar(pr.d)), reducido);
  pr.escribir("edit_plan.json", R"({"metadata": {}})");  // half-written: no timeline list
  EXPECT_EQ(herramientas::volcar(confianza::generar(pr.d)), reducido);
  pr.escribir("edit_plan.json", R"({"timeline": {}})");
  EXPECT_EQ(herramientas::volcar(confianza::generar(pr.d)), reducido);

  pr.escribir("proyecto.json", "{roto");
  try {
    confianza::generar(pr.d);
    FAIL() << "sin error";
  } catch (const eventos::ErrorMotor& e) {
    EXPECT_EQ(e.codigo(), "proyecto_danado");
  }
  fs::remove(pr.d / "proyecto.json");
  try {
    confianza::generar(pr.d);
    FAIL() << "sin error";
  } catch (const eventos::ErrorMotor& e) {
    EXPECT_EQ(e.codigo(), "proyecto_inexistente");
  }
}

// The pins and the discards' folder come from the rules the caller hands in, down to the left-out
// section.
TEST(Generar, ElApartadoDeAfueraLeeLasReglasQueRecibe) {
  Proyecto pr({{"Cámara A", "a"}});
  Json plan = plan_simple();
  plan["discard_log"] = Json::array({{{"video_file", "/m/A/a1.MP4"}, {"start", 20.0}, {"end", 22.0}, {"reason", "luz"}}});
  pr.plan(plan);
  confianza::Servicios s;
  s.rescates_leer = [](const fs::path&) {
    return Json::array({{{"video_file", "/m/A/a1.MP4"}, {"start", 1}, {"end", 2}}});
  };
  s.carpeta = [](const Json&) { return std::string("rechazados"); };
  s.distancia = [](const Json&) -> std::optional<double> { return 0.1; };
  const Json datos = confianza::generar(pr.d, reloj_fijo(), s)["datos"]["afuera"];
  EXPECT_EQ(datos["sumados"], 1);
  EXPECT_EQ(datos["casi"], 1);
  // The owners' own rules: no pins file, and a discard without a measured distance.
  const Json propios = confianza::generar(pr.d, reloj_fijo())["datos"]["afuera"];
  EXPECT_EQ(propios["sumados"], 0);
  EXPECT_EQ(propios["casi"], 0);
}

// Three cameras a, b, c: a gives the time (it filmed the most), b is synced by audio to the frame,
// c only by its time zone.
TEST(Generar, TresCamarasDanElRegistroDeReferencia) {
  Proyecto pr({{"Cámara A", "a"}, {"Cámara B", "b"}, {"Cámara C", "c"}});
  const auto ids = proyecto::ids_camaras(pr.manifiesto());
  ASSERT_EQ(ids.size(), 3u);
  pr.sincronia(Json{{"camara_hora", ids[0]},
                    {"motivo", "mas_filmo"},
                    {"camaras",
                     {{ids[0], {{"metodo", "referencia"}, {"corr", 0}, {"confianza", 1.0}, {"revisar", false}}},
                      {ids[1], {{"metodo", "audio"}, {"precision", "fina"}, {"mediciones", 5}, {"confianza", 1.0}, {"corr", 12.5},
                             {"ventanas", 14}, {"revisar", false}, {"otra", 1}}},
                      {ids[2], {{"metodo", "zona"}, {"corr", -3600.0}, {"confianza", 0.0}, {"revisar", false}}}}}});
  pr.plan(plan_simple());
  pr.analisis(Json{{"/m/A/a1.MP4", {{"type", "video"}, {"scenes", Json::array({{{"end_time", 65.2}}})}}},
                   {"/m/A/foto.JPG", {{"type", "photo"}}},
                   {"/m/B/b1.MP4", {{"metadata", {{"duration_seconds", 60.0}}}}}});
  pr.corridas(Json::array({Json{{"fin", "2024-03-04T21:10:00"}, {"motor", "2.1.0"}, {"salteadas", Json::array()}}}));
  const Json inf = confianza::generar(pr.d, reloj_fijo());

  const Json cams = seccion(inf, "camaras");
  ASSERT_EQ(cams["filas"].size(), 3u);
  EXPECT_EQ(cams["filas"][0]["estado"], "neutro");
  EXPECT_EQ(cams["filas"][0]["texto"]["en"], "Camera A: this is the time camera. Chosen because it shot the most.");
  EXPECT_EQ(cams["filas"][1]["estado"], "ok");
  EXPECT_EQ(cams["filas"][1]["texto"]["en"], "Camera B: synced by audio. Confirmed at 5 of 5 points in the event.");
  EXPECT_EQ(cams["filas"][1]["detalle"]["en"],
            "Correction of 12.5000 s. 5 of 5 independent measurements agree within 40 ms.");
  EXPECT_EQ(cams["filas"][2]["estado"], "atento");
  EXPECT_EQ(cams["filas"][2]["texto"]["en"], "Camera C: corrected by time zone only, no shared audio. Worth a look.");
  EXPECT_EQ(cams["filas"][2]["detalle"]["en"], "Correction of -3600.0000 s.");
  EXPECT_EQ(inf["datos"]["camaras"]["sincronizadas"], 2);
  EXPECT_EQ(inf["datos"]["camaras"]["total"], 3);
  EXPECT_EQ(inf["titular"][0]["estado"], "atento");
  EXPECT_EQ(inf["titular"][0]["texto"]["en"], "2 of 3 cameras synced by audio");

  const std::string golden = leer(fs::path(RUVO_SOURCE_DIR) / "engine/table/confianza/tests/golden/tres_camaras.json");
  EXPECT_EQ(herramientas::volcar(inf, herramientas::kFormaIndent2Utf8) + "\n", golden)
      << herramientas::volcar(inf, herramientas::kFormaIndent2Utf8);
}

TEST(Generar, CabeceraTitularYMaterialSegunLoQueHay) {
  Proyecto pr({{"Cámara A", "a"}, {"Cámara B", "b"}});
  pr.plan(plan_simple());
  // No sellos.json: the header takes the manifest's creation date and no version.
  Json inf = confianza::generar(pr.d, reloj_fijo());
  EXPECT_EQ(inf["generado"], "2024-03-05T09:07:00");
  EXPECT_EQ(confianza::generar(pr.d, {reloj_fijo().ahora, "America/Argentina/Buenos_Aires"})["generado"],
            "2024-03-05T06:07:00");
  EXPECT_EQ(inf["analizado"], pr.manifiesto()["creado"]);
  EXPECT_EQ(inf["app"], sellos::version_app());
  EXPECT_EQ(inf["cabecera"]["en"], "Boda. Analyzed on " + confianza::_fecha(inf["analizado"], "en") + ".");
  EXPECT_FALSE(inf.contains("en_curso"));
  // Two cameras, no clock result: the row says so and the headline counts 0 of 2.
  EXPECT_EQ(seccion(inf, "camaras")["filas"][0]["texto"]["es"], "No hay datos de sincronía entre cámaras en este proyecto.");
  EXPECT_EQ(inf["titular"][0]["texto"]["es"], "0 de 2 cámaras sincronizadas por el audio");
  // No recorder: no microphones section and no headline row for it; nothing to review.
  EXPECT_TRUE(seccion(inf, "microfonos").is_null());
  EXPECT_EQ(inf["datos"]["microfonos"], Json::object());
  ASSERT_EQ(inf["titular"].size(), 3u);
  EXPECT_EQ(inf["titular"][2], (Json{{"estado", "ok"}, {"texto", {{"es", "Nada para revisar"}, {"en", "Nothing to review"}}}}));
  EXPECT_EQ(seccion(inf, "material")["filas"].size(), 1u);
  EXPECT_EQ(inf["datos"]["material"]["analisis_s"], nullptr);
  EXPECT_EQ(seccion(inf, "limites")["filas"].size(), 4u);

  // A running job, a time of 0 for the analysis, a last run whose version is unknown.
  proyecto::anotar(pr.d, Json{{"trabajo", {{"estado", "corriendo"}}}, {"tiempos", {{"analizar", 0}}}});
  pr.corridas(Json::array({Json{{"fin", "2025-03-05T14:22:11"}, {"motor", "?"}}}));
  inf = confianza::generar(pr.d, reloj_fijo());
  EXPECT_EQ(inf["en_curso"]["en"], "A change is in progress: the report shows the previous cut.");
  EXPECT_EQ(seccion(inf, "material")["filas"][1]["texto"]["es"], "El análisis tardó 0 s.");
  EXPECT_EQ(inf["cabecera"]["es"], "Boda. Analizado el 5 de marzo de 2025.");
  EXPECT_EQ(inf["app"], sellos::version_app());
  proyecto::anotar(pr.d, Json{{"trabajo", {{"estado", "pausado"}}}});
  EXPECT_FALSE(confianza::generar(pr.d, reloj_fijo()).contains("en_curso"));

  // The keys and their order.
  std::vector<std::string> claves;
  for (const auto& [k, v] : inf.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"version", "proyecto", "generado", "analizado", "app", "cabecera", "local",
                                              "en_curso", "titular", "secciones", "datos"}));
  claves.clear();
  for (const auto& [k, v] : inf["datos"].items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"material", "camaras", "angulos", "microfonos", "discursos", "afuera",
                                              "transcripcion", "revisar"}));
}

// Values of another type than their writers' are absent; a non-finite number too.
TEST(Generar, ValoresDeOtroTipoCuentanComoAusentes) {
  Proyecto pr({{"Cámara A", "a"}, {"Cámara B", "b"}});
  pr.plan(plan_simple());
  const auto ids = proyecto::ids_camaras(pr.manifiesto());
  // A hand-broken sincronia.json (the clock correction never writes these types).
  auto sincronia = [&](const Json& s) {
    herramientas::escribir_json(pr.d / relojes::RESULTADO, s, herramientas::kFormaIndent2Utf8);
  };
  sincronia(Json{{"camara_hora", ids[0]}, {"camaras", Json::array({ids[0], ids[1]})}});
  Json inf = confianza::generar(pr.d, reloj_fijo());
  EXPECT_EQ(seccion(inf, "camaras")["filas"][0]["estado"], "atento");
  EXPECT_EQ(inf["datos"]["camaras"]["detalle"], Json::object());

  const double nan = std::numeric_limits<double>::quiet_NaN();
  sincronia(Json{{"camara_hora", ids[0]},
                    {"motivo", 3},
                    {"camaras",
                     {{ids[0], {{"metodo", "referencia"}}},
                      {ids[1], {{"metodo", "audio"}, {"precision", "fina"}, {"corr", "12"}, {"mediciones", 4}, {"confianza", nan}}}}}});
  pr.mesa(Json{{"revisar", Json::object({{"c", "video_ilegible"}})}, {"discursos", "x"}});
  pr.escribir("sellos.json", R"({"corridas": {"fin": "2024-01-01T00:00:00"}})");
  pr.analisis(Json::array({1, 2}));
  inf = confianza::generar(pr.d, reloj_fijo());
  const Json fila_b = seccion(inf, "camaras")["filas"][1];
  EXPECT_EQ(fila_b["detalle"]["en"], "Correction of 0.0000 s. 0 of 4 independent measurements agree within 40 ms.");
  EXPECT_EQ(seccion(inf, "camaras")["filas"][0]["texto"]["en"],
            "Camera A: this is the time camera. Chosen because it shot the most.");
  EXPECT_EQ(inf["datos"]["revisar"], 0);
  EXPECT_EQ(inf["datos"]["discursos"], Json::object());
  EXPECT_EQ(inf["datos"]["material"]["videos"], 0);
  EXPECT_EQ(inf["analizado"], pr.manifiesto()["creado"]);

  // A length that is not a number counts as none; the analysis time likewise.
  pr.analisis(Json{{"/m/a.MP4", {{"scenes", Json::array({{{"end_time", nan}}})}}},
                   {"/m/b.MP4", {{"metadata", {{"duration_seconds", 30.0}}}}}});
  proyecto::anotar(pr.d, Json{{"tiempos", {{"analizar", nan}}}});
  inf = confianza::generar(pr.d, reloj_fijo());
  EXPECT_EQ(inf["datos"]["material"],
            (Json{{"videos", 2}, {"filmado_s", 30.0}, {"camaras", 2}, {"audios", 0}, {"analisis_s", nullptr}}));
  EXPECT_EQ(seccion(inf, "material")["filas"], Json::array({{{"estado", "neutro"},
                                                              {"texto",
                                                               {{"es", "2 videos, 30 s filmados, 2 cámaras."},
                                                                {"en", "2 videos, 30 s shot, 2 cameras."}}}}}));
}

}  // namespace
