// The section builders on the cases that decide their rows: stacked angles by audio and by clock,
// the microphone lines and drift, the speeches' decisions and colours, the reasons and near misses
// of what was left out, the clear-phrase bounds and language order, the review list.
#include <gtest/gtest.h>

#include "enlaces/aplicar.h"
#include "fixtura.h"
#include "proyecto/camaras.h"
#include "proyecto/mantenimiento.h"
#include "proyecto/resumen.h"

namespace {

using namespace confianza_prueba;

// Takes one language out of every row, so a whole section can be compared in one go, including the
// number and order of its rows.
Json textos(const Json& filas, const char* idioma) {
  Json r = Json::array();
  for (const auto& f : filas) r.push_back(f["texto"][idioma]);
  return r;
}

TEST(Angulos, ApiladosPorElAudioYPorElRelojEnElOrdenDelCorte) {
  // A null argument leaves the key out altogether, so these entries test missing fields and not
  // fields holding null.
  auto entrada = [](const char* vf, const Json& ref, const Json& metodo, const Json& c) {
    Json e = {{"video_file", vf}, {"start", 0.0}, {"end", 5.0}};
    if (!ref.is_null()) e["stack_ref"] = ref;
    if (!metodo.is_null()) e["sync_metodo"] = metodo;
    if (!c.is_null()) e["sync_confianza"] = c;
    return e;
  };
  // Two groups share a stack_ref. The b9 group has one stacked angle without method or score, and
  // the a1 group has two audio angles scored 0.91 and 0.74. The entry for a1 itself comes before
  // them and has no stack_ref.
  Json plan = {{"timeline", Json::array({entrada("/v/B/b9.MP4", "/v/B/b9.MP4_principal", nullptr, nullptr),
                                         entrada("/v/A/a1.MP4", nullptr, nullptr, nullptr),
                                         entrada("/v/B/b1.MP4", "/v/A/a1.MP4", "audio_fino", 0.91),
                                         entrada("/v/C/c1.MP4", "/v/A/a1.MP4", "audio_fino", 0.74)})},
               {"discard_log", Json::array({{{"reason", "discurso_otro_angulo"}, {"video_file", "/v/C/c7.MP4"}},
                                            {{"reason", "discurso_otro_angulo"}, {"video_file", "/v/C/c7.MP4"}},
                                            {{"reason", "discurso_otro_angulo"}, {"video_file", "/v/B/b7.MP4"}},
                                            {{"reason", "movido"}, {"video_file", "/v/B/b8.MP4"}}})}};
  // The four discards make two angles left out: c7 appears twice but counts once, b7 counts, and
  // b8 has another reason.
  auto [filas, datos] = confianza::_angulos(plan);
  ASSERT_EQ(filas.size(), 3u);
  // The first stacked angle in the cut decides the order, not the main angle.
  EXPECT_EQ(filas[0]["estado"], "atento");
  // The count includes the main angle, so one stacked entry reads as 2 angles. An entry without
  // sync_metodo is taken as placed by clock, which turns the row to "atento".
  EXPECT_EQ(filas[0]["texto"]["en"],
            "Speech in b9.MP4_principal: 2 angles stacked, 1 of them by clock because the audio didn't match enough.");
  EXPECT_EQ(filas[1]["estado"], "ok");
  EXPECT_EQ(filas[1]["texto"]["es"], "Discurso en a1.MP4: 3 ángulos apilados por el audio.");
  // The lowest of 0.91 and 0.74 is shown, with three decimals and a decimal comma in Spanish. The
  // limit keeps its short form.
  EXPECT_EQ(filas[1]["detalle"]["es"], "Coincidencia mínima 0,740; hace falta 0,5.");
  EXPECT_EQ(filas[1]["detalle"]["en"], "Lowest match 0.740; 0.5 is needed.");
  EXPECT_EQ(filas[2]["texto"]["en"], "2 speech angles could not be synced and are in Unused.");
  EXPECT_EQ(datos, (Json{{"discursos_apilados", 2}, {"angulos_fuera", 2}}));

  // One of the two angles marked "reloj"; one audio angle without a score makes the lowest 0.
  plan["timeline"][3]["sync_metodo"] = "reloj";
  EXPECT_EQ(confianza::_angulos(plan).first[1]["texto"]["en"],
            "Speech in a1.MP4: 3 angles stacked, 1 of them by clock because the audio didn't match enough.");
  // The audio method is put back first, so the missing score is the only difference from the plan
  // checked at the start.
  plan["timeline"][3]["sync_metodo"] = "audio_fino";
  plan["timeline"][3].erase("sync_confianza");
  EXPECT_EQ(confianza::_angulos(plan).first[1]["detalle"]["en"], "Lowest match 0.000; 0.5 is needed.");

  // With no entries there are no rows, but the data still carries both counters at zero.
  EXPECT_EQ(confianza::_angulos(Json{{"timeline", Json::array()}}),
            (confianza::Seccion{Json::array(), Json{{"discursos_apilados", 0}, {"angulos_fuera", 0}}}));
  // A timeline or discard log of the wrong type reads as empty instead of throwing.
  EXPECT_EQ(confianza::_angulos(Json{{"timeline", "x"}, {"discard_log", 3}}).second["angulos_fuera"], 0);
}

TEST(Camaras, CadaMetodoDaSuFilaYSuDetalle) {
  Proyecto pr({{"Cámara A", "a"}, {"Principal", "b"}});
  const auto ids = proyecto::ids_camaras(pr.manifiesto());
  // Builds a camera record from defaults: audio, a 0.5 s correction, full confidence and no
  // review. Keys in extra replace those of the same name, so each case below states just what
  // makes it different.
  auto registro = [](Json extra) {
    Json r = {{"metodo", "audio"}, {"corr", 0.5}, {"confianza", 1.0}, {"revisar", false}};
    for (const auto& [k, v] : extra.items()) r[k] = v;
    return r;
  };
  struct Caso {
    Json b;
    // These are the expected results for the second camera's row; the first camera stays the same
    // in every case.
    std::string estado, texto_es, detalle_en;  // detalle_en "" for none
  };
  // The confirmed points come from mediciones times confianza: 5 x 0.5 is 2.5 and shows as 2,
  // while 3 x 1.0 shows as 3. With revisar set the row is "atento" even when 3 of 3 agree, and
  // with 0 measurements that sentence is left out. An automatic correction of 0 is still a value
  // and gets printed, unlike a missing one. A camera on its own clock shows no correction,
  // although its record has one.
  const std::vector<Caso> casos = {
      {registro({{"precision", "fina"}, {"mediciones", 5}, {"confianza", 0.5}}), "ok",
       "Cámara B, Principal: sincronizada por el audio. Confirmada en 2 de 5 puntos del evento.",
       "Correction of 0.5000 s. 2 of 5 independent measurements agree within 40 ms."},
      {registro({{"precision", "fina"}, {"revisar", true}, {"mediciones", 3}}), "atento",
       "Cámara B, Principal: ubicada por el audio sin confirmar. Conviene mirarla.",
       "Correction of 0.5000 s. 3 of 3 independent measurements agree within 40 ms."},
      {registro({{"precision", "fina"}, {"mediciones", 0}}), "ok", "Cámara B, Principal: sincronizada por el audio.",
       "Correction of 0.5000 s."},
      {registro({{"precision", "segundo"}}), "neutro",
       "Cámara B, Principal: ubicada por el audio con precisión de un segundo. Alcanza para el orden, no para apilar ángulos.",
       "Correction of 0.5000 s."},
      {registro({}), "neutro", "Cámara B, Principal: ubicada por el audio.", "Correction of 0.5000 s."},
      {registro({{"metodo", "manual"}, {"auto", {{"corr", 0}}}}), "neutro", "Cámara B, Principal: corregida a mano.",
       "Correction of 0.5000 s. The automatic correction was 0.0000 s."},
      {registro({{"metodo", "manual"}}), "neutro", "Cámara B, Principal: corregida a mano.",
       "Correction of 0.5000 s."},
      {registro({{"metodo", "red"}, {"revisar", true}}), "atento",
       "Cámara B, Principal: corregida por la hora de la red, sin audio en común.", "Correction of 0.5000 s."},
      {registro({{"metodo", "red"}}), "neutro", "Cámara B, Principal: corregida por la hora de la red, sin audio en común.",
       "Correction of 0.5000 s."},
      {registro({{"metodo", "propio"}, {"secuencia", true}}), "atento",
       "Cámara B, Principal: no se pudo sincronizar por el audio. Sus clips van en secuencia. Conviene mirarla.", ""},
      {registro({{"metodo", "propio"}}), "atento",
       "Cámara B, Principal: no se pudo sincronizar por el audio. Queda con su propio reloj. Conviene mirarla.", ""},
  };
  for (const auto& c : casos) {
    pr.sincronia(Json{{"camara_hora", ids[0]},
                      {"motivo", "red"},
                      {"camaras", {{ids[0], registro({{"metodo", "referencia"}, {"corr", 0}})}, {ids[1], c.b}}}});
    // The builder writes its rows and data under "camaras" in the objects it is given, so each
    // case starts with empty ones.
    Json filas = Json::object(), datos = Json::object();
    confianza::_camaras(pr.d, pr.manifiesto(), relojes::leer_resultado(pr.d), filas, datos);
    ASSERT_EQ(filas["camaras"].size(), 2u) << c.b.dump();
    EXPECT_EQ(filas["camaras"][0]["texto"]["es"], "Cámara A: es la cámara de hora. Se eligió porque tiene la hora de la red.");
    const Json& f = filas["camaras"][1];
    EXPECT_EQ(f["estado"], c.estado) << c.b.dump();
    EXPECT_EQ(f["texto"]["es"], c.texto_es) << c.b.dump();
    // A row without detail has no "detalle" key at all; it is compared as an empty string to match
    // the table.
    EXPECT_EQ(f.contains("detalle") ? f["detalle"]["en"].get<std::string>() : "", c.detalle_en) << c.b.dump();
    // The time camera counts as synced by itself, so the total is 2 when the other row is "ok" and
    // 1 for "neutro" or "atento".
    EXPECT_EQ(datos["camaras"]["sincronizadas"], c.estado == "ok" ? 2 : 1) << c.b.dump();
  }

  // A time camera that is not in the project: "?" and its id; the project's reference camera is
  // then a camera of its own clock.
  pr.sincronia(Json{{"camara_hora", "otra"},
                    {"motivo", "desconocido"},
                    {"camaras", {{"otra", registro({{"metodo", "referencia"}})}, {ids[0], registro({{"metodo", "referencia"}})}}}});
  Json filas = Json::object(), datos = Json::object();
  confianza::_camaras(pr.d, pr.manifiesto(), relojes::leer_resultado(pr.d), filas, datos);
  // The second project camera has no record in this result and gets no row. The motive
  // "desconocido" is worded as having shot the most, while the data below keeps the raw code.
  EXPECT_EQ(textos(filas["camaras"], "en"),
            Json::array({"Camera ?, otra: this is the time camera. Chosen because it shot the most.",
                         "Camera A: could not be synced by audio. It keeps its own clock. Worth a look."}));
  EXPECT_EQ(datos["camaras"]["motivo"], "desconocido");
  EXPECT_EQ(datos["camaras"]["total"], 2);
}

// A placed recorder file: voice, anchored by agreement, its line closed.
Json ficha_colocada(const Json& detalle, double deriva_ppm, bool corregido) {
  // The detail holds one fitted line per camera, from which the report picks the one to show. The
  // drift belongs to the file as a whole.
  Json f = {{"clase", "voz"},
            {"anclaje", {{"estado", "anclado"}}},
            {"sincronia", {{"estado", "fino"}, {"deriva_ppm", deriva_ppm}, {"detalle", detalle}}}};
  // The key exists only when there is a corrected copy, and its presence decides whether the drift
  // is mentioned.
  if (corregido) f["audio_corregido"] = "/p/velandra/MIC_01.corregido.wav";
  return f;
}

TEST(Microfonos, LaMejorRectaLaDerivaYLosNoColocados) {
  Proyecto pr({{"Cámara A", "a"}});
  // Line B must win. It has the smallest residual among the "fino" lines, 0.00125 s against 0.0031
  // s; C is smaller still at 0.0001 s but is only "aproximado", so neither its residual nor its 30
  // of 30 windows count.
  const Json lineas = {{"A", {{"estado", "fino"}, {"residuo_s", 0.0031}, {"inliers", 8}, {"de", 9}}},
                       {"B", {{"estado", "fino"}, {"residuo_s", 0.00125}, {"inliers", 11}, {"de", 12}}},
                       {"C", {{"estado", "aproximado"}, {"residuo_s", 0.0001}, {"inliers", 30}, {"de", 30}}}};
  // Three files are placed. MIC_04 and MIC_06 are anchored but have no sync, MIC_05 has voice but
  // no anchor, MIC_07 has no voice, and MIC_07B is both empty and a duplicate.
  pr.velandra(Json{{"/audio/MIC_01.WAV", ficha_colocada(lineas, 0.5, true)},
                   {"/audio/MIC_02.WAV", ficha_colocada(lineas, 0.51, true)},
                   {"/audio/MIC_03.WAV", ficha_colocada(lineas, 3.0, false)},
                   {"/audio/MIC_04.WAV", {{"clase", "voz"}, {"anclaje", {{"estado", "anclado"}}}}},
                   {"/audio/MIC_05.WAV", {{"clase", "voz"}}},
                   {"/audio/MIC_06.WAV", {{"clase", "voz"}, {"anclaje", {{"estado", "anclado"}}}}},
                   {"/audio/MIC_07.WAV", {{"clase", "sin_voz"}}},
                   {"/audio/MIC_07B.WAV", {{"clase", "vacio"}, {"duplicado_de", "/audio/MIC_07.WAV"}}}});
  const Json plan = {{"timeline", Json::array()}};
  auto [filas, datos] = confianza::_microfonos(pr.d, pr.manifiesto(), plan, Json::object());
  // The checks below index three rows and build a range from the fourth on, so the test must stop
  // here if there are fewer.
  ASSERT_GE(filas.size(), 3u) << filas.dump(1);
  // 0.5 ppm rounds to 0: no drift sentence even with a corrected copy; 0.51 shows both.
  EXPECT_EQ(filas[0], (Json{{"estado", "ok"},
                            {"texto",
                             {{"es", "MIC_01.WAV: colocado al cuadro. Coincide al cuadro con el video."},
                              {"en", "MIC_01.WAV: placed to the frame. It matches the video to the frame."}}},
                            {"detalle",
                             {{"es", "Residuo de 1,2 ms (el límite es 5 ms). 11 de 12 ventanas sobre la misma recta."},
                              {"en", "Residual of 1.2 ms (the limit is 5 ms). 11 of 12 windows on the same line."}}},
                            {"a", "MIC_01.WAV"}}));
  EXPECT_EQ(filas[1]["texto"]["en"],
            "MIC_02.WAV: placed to the frame. It matches the video to the frame. Its clock didn't keep the same pace as "
            "the camera's: it was corrected in a copy. The original was not touched.");
  EXPECT_EQ(filas[1]["detalle"]["en"],
            "Residual of 1.2 ms (the limit is 5 ms). 11 of 12 windows on the same line. Its clock runs 1 ppm off the "
            "camera's.");
  // MIC_03 drifts 3 ppm, well above the rounding, but has no corrected copy, so the drift is not
  // mentioned.
  EXPECT_EQ(filas[2]["detalle"]["en"], "Residual of 1.2 ms (the limit is 5 ms). 11 of 12 windows on the same line.");
  // The three left out, by the reason velandra gives, in path order; then the classes.
  const Json resto = textos(Json(std::vector<Json>(filas.begin() + 3, filas.end())), "en");
  // The wording follows the count: "2 audios were" but "1 audio was". MIC_07B appears in two rows,
  // once as an empty audio and once as a backup copy.
  EXPECT_EQ(resto, (Json::array({"2 audios were not placed: it's known when they play, but they don't match the video to the "
                                 "frame.",
                                 "1 audio was not placed: it wasn't confirmed when in the event it plays.",
                                 "1 audio without voice: it isn't placed on its own.",
                                 "1 empty or very short audio.", "1 backup copy recognized: it goes to the cut on its own track."})))
      << filas.dump(1);
  // The detail lists bare file names without their folder, in path order.
  EXPECT_EQ(filas[3]["detalle"], (Json{{"es", "MIC_04.WAV, MIC_06.WAV"}, {"en", "MIC_04.WAV, MIC_06.WAV"}}));
  // Voice, no voice and empty add up to the total: 6 + 1 + 1 = 8. The 6 with voice split into 3
  // placed and 3 not placed. Copies overlap with those classes and must not be added on top.
  EXPECT_EQ(datos, (Json{{"audios", 8},
                         {"con_voz", 6},
                         {"colocados", 3},
                         {"planos_voz", 0},
                         {"planos_con_mic", 0},
                         {"planos_sin_micro", 0},
                         {"no_colocados", {{"mic_sin_confirmar", 2}, {"mic_sin_ubicar", 1}}},
                         {"sin_voz", 1},
                         {"vacios", 1},
                         {"copias", 1}}));
}

TEST(Microfonos, PlanosDeDiscursoSinLosAngulosApilados) {
  Proyecto pr({{"Cámara A", "a"}});
  pr.velandra(Json{{"/audio/MIC_01.WAV", ficha_colocada(Json::object(), 0.0, false)}});
  // A null pista leaves "track" out, which lets the plan cover a missing track as well as track 0.
  auto plano = [](const char* vf, bool discurso, const Json& pista) {
    Json e = {{"video_file", vf}, {"start", 0.0}, {"end", 5.0}, {"duration", 5.0}, {"is_speech", discurso}};
    if (!pista.is_null()) e["track"] = pista;
    return e;
  };
  // Three shots should count: a and e, which have no track, and b on track 0. Shots c and d sit on
  // tracks 1 and 2 as stacked angles of a speech, and f is not speech.
  const Json plan = {{"timeline", Json::array({plano("/v/a.MP4", true, nullptr), plano("/v/b.MP4", true, 0),
                                               plano("/v/c.MP4", true, 1), plano("/v/d.MP4", true, 2),
                                               plano("/v/e.MP4", true, nullptr), plano("/v/f.MP4", false, nullptr)})}};
  auto [filas, datos] = confianza::_microfonos(pr.d, pr.manifiesto(), plan, Json::object());
  EXPECT_EQ(datos["planos_voz"], 3);
  // A placed recording is not enough to count: no shot in this plan has the microphone playing, so
  // the result is 0 of 3.
  EXPECT_EQ(datos["planos_con_mic"], 0);
  // The first row belongs to the placed file MIC_01.WAV and the second to the speech shots.
  ASSERT_EQ(filas.size(), 2u) << filas.dump(1);
  EXPECT_EQ(filas[1], (Json{{"estado", "neutro"},
                            {"texto",
                             {{"es", "El micrófono suena en 0 de 3 planos de discurso del corte."},
                              {"en", "The microphone plays in 0 of 3 speech shots in the cut."}}}}));
}

TEST(Microfonos, CarpetaDesconectadaYVersionVieja) {
  proyecto::OpcionesCrear o;
  // The project names a recorder folder that doesn't exist on disk, which is what the report
  // describes as not connected.
  o.audio = "/no/existe/grabadora";
  Proyecto pr({{"Cámara A", "a"}}, o);
  const Json plan = {{"timeline", Json::array()}};
  auto [filas, datos] = confianza::_microfonos(pr.d, pr.manifiesto(), plan, Json::object());
  EXPECT_EQ(textos(filas, "en"), Json::array({"The microphones folder isn't connected."}));
  EXPECT_EQ(datos["audios"], 0);
  // The last argument writes the measurements with version 1. The file inside would otherwise read
  // as placed, but an older version gives a request to analyse again and no row of its own.
  pr.velandra(Json{{"/audio/MIC_01.WAV", ficha_colocada(Json::object(), 0.0, false)}}, 1);
  EXPECT_EQ(textos(confianza::_microfonos(pr.d, pr.manifiesto(), plan, Json::object()).first, "es"),
            Json::array({"La carpeta de micrófonos no está conectada.",
                         "Los micrófonos se midieron con una versión anterior: vuelve a analizar para ver su medición."}));
}

TEST(Discursos, DecisionesYColores) {
  // The last element is not an object and must be skipped, leaving three speeches. The second is
  // marked "no" yet has a green microphone, to check that rejected speeches stay out of the
  // microphone counts.
  const Json mesa = {{"discursos", Json::array({{{"estado", "si"}, {"mic", "verde"}},
                                                {{"estado", "no"}, {"mic", "verde"}},
                                                {{"estado", "dudoso"}, {"mic", "gris"}},
                                                "no es un discurso"})}};
  auto [filas, datos] = confianza::_discursos(mesa);
  ASSERT_EQ(filas.size(), 3u);
  // One speech still waiting for a decision is enough to make the summary row "atento".
  EXPECT_EQ(filas[0]["estado"], "atento");
  EXPECT_EQ(filas[0]["texto"]["es"],
            "3 discursos detectados: 1 entra entero, 1 marcado como no discurso, 1 espera tu decisión.");
  EXPECT_EQ(filas[1]["estado"], "ok");
  EXPECT_EQ(filas[1]["texto"]["en"], "1 speech with a synced microphone.");
  EXPECT_EQ(filas[2]["estado"], "neutro");
  EXPECT_EQ(filas[2]["texto"]["en"], "1 speech with camera audio, no separate microphone.");
  // The green count is 1 and not 2 because the rejected speech is left out. Amber stays in the
  // data at 0 although it gets no row.
  EXPECT_EQ(datos, (Json{{"detectados", 3}, {"enteros", 1}, {"no", 1}, {"sin_decidir", 1},
                         {"mic", {{"verde", 1}, {"ambar", 0}, {"gris", 1}}}}));
  // When every speech was rejected nothing is pending, so the row is neutral even with no speech
  // entering the cut.
  EXPECT_EQ(confianza::_discursos(Json{{"discursos", Json::array({{{"estado", "no"}}, {{"estado", "no"}}})}}).first[0]["estado"],
            "neutro");
  // Without a list of speeches the data is an empty object, not a set of zero counters.
  EXPECT_EQ(confianza::_discursos(Json::object()), (confianza::Seccion{Json::array(), Json::object()}));
}

class Afuera : public ::testing::Test {
 protected:
  // The reason group and distance of a discard come from the table's layers; these stand in for
  // them with the record's `reason` and a measured `distancia`.
  void SetUp() override {
    // The group is the discard's own reason, so the reasons written in the tests become the keys
    // of por_motivo.
    etiquetas.rechazos_grupo = [](const Json& r) { return r.value("reason", std::string()); };
    auto& s = servicios;
    s.carpeta = [](const Json& r) {
      const Json& d = herramientas::miembro(r, "distancia");
      // A distance of exactly 0.25 still belongs to "rechazados"; the 1e-9 keeps rounding from
      // pushing it out. A record without a numeric distance also lands there, which is why the
      // unmeasured ones are reported in that folder.
      return d.is_number() && d.get<double>() > 0.25 + 1e-9 ? std::string("sin_usar") : std::string("rechazados");
    };
    // No value means the discard was never measured, which differs from a distance of 0.0, the
    // nearest a fragment can be in these tests.
    s.distancia = [](const Json& r) -> std::optional<double> {
      const Json& d = herramientas::miembro(r, "distancia");
      if (d.is_number()) return d.get<double>();
      return std::nullopt;
    };
    // The path is ignored, so the tests can pass a folder that doesn't exist. The entry without
    // "estado" counts as added by hand and the one marked "fuera" as removed.
    s.rescates_leer = [](const fs::path&) {
      return Json::array({{{"video_file", "/v/a.MP4"}, {"start", 1}, {"end", 2}},
                          {{"video_file", "/v/a.MP4"}, {"start", 3}, {"end", 4}, {"estado", "fuera"}}});
    };
  }
  proyecto::ServiciosMantenimiento etiquetas;
  confianza::Servicios servicios;
};

TEST_F(Afuera, MotivosOrdenadosCasiYSinMedir) {
  Json descartes = Json::array();
  // Each discard lasts 2 seconds from its start. A null distance leaves the key out, which makes
  // the discard unmeasured.
  auto descarte = [&](const char* reason, double inicio, const Json& distancia) {
    Json r = {{"video_file", "/v/b.MP4"}, {"start", inicio}, {"end", inicio + 2.0}, {"reason", reason}};
    if (!distancia.is_null()) r["distancia"] = distancia;
    descartes.push_back(r);
  };
  // Of the four measured discards, 0.25 and 0.0 count as near misses, with the first right on the
  // limit; 0.3 and 0.9 fall beyond it.
  descarte("luz", 10, 0.25);
  descarte("luz", 20, 0.3);
  // The five starts run from 30 to 42 in steps of 3, so these 2-second fragments never overlap or
  // repeat.
  for (int i = 0; i < 5; ++i) descarte("movido", 30 + 3 * i, nullptr);
  descarte("sin_gente", 50, 0.0);
  descarte("sin_gente", 60, 0.9);
  const Json plan = {{"timeline", Json::array({{{"video_file", "/v/a.MP4"}, {"start", 0.0}, {"end", 4.0}}})},
                     {"discard_log", descartes}};
  // The summary uses the same grouping function as the fixture, and the report then reads its
  // counts from that summary.
  const Json res = proyecto::resumen_corte(plan, {}, etiquetas);
  auto [filas, datos] = confianza::_afuera("/no/usado", plan, res, servicios);
  // Reasons go from most to least frequent, so "movido" leads with 5 although "luz" was met first.
  // One chosen plus nine discards give the 10 reviewed.
  EXPECT_EQ(textos(filas, "es"),
            Json::array({"10 fragmentos revisados: 1 elegido, 9 afuera.", "Movido 5. Luz 2. Sin gente 2.",
                         "2 quedaron muy cerca de entrar: están en Rechazados, por si quieres rescatarlos.",
                         "5 no se pudieron medir: también están en Rechazados.", "A mano: sumaste 1 y quitaste 1.",
                         "Nada se borró: todo lo que quedó afuera sigue en el material."}));
  EXPECT_EQ(filas[1]["texto"]["en"], "Shaky 5. Lighting 2. No people 2.");
  EXPECT_EQ(filas[2]["detalle"]["en"], "They were within 25% of their limit.");
  EXPECT_EQ(datos, (Json{{"revisados", 10}, {"elegidos", 1}, {"afuera", 9},
                         {"por_motivo", {{"luz", 2}, {"movido", 5}, {"sin_gente", 2}}},
                         {"casi", 2}, {"sin_medir", 5}, {"sumados", 1}, {"quitados", 1}}));

  // A group the name table lacks is shown as its key.
  Json otro = plan;
  // The summary is worked out again for the changed plan, since the old one would still carry the
  // previous groups.
  otro["discard_log"] = Json::array({{{"video_file", "/v/b.MP4"}, {"start", 1.0}, {"end", 2.0}, {"reason", "raro"}}});
  EXPECT_EQ(confianza::_afuera("/no/usado", otro, proyecto::resumen_corte(otro, {}, etiquetas), servicios).first[1]["texto"],
            (Json{{"es", "raro 1."}, {"en", "raro 1."}}));
}

TEST(Transcripcion, LimitesDeUnaFraseClaraYOrdenDeIdiomas) {
  // Makes a transcript with a single phrase padded with spaces, so that just the language and the
  // two scores vary.
  auto video = [](const char* idioma, double nsp, double lp) {
    return Json{{"language", idioma},
                {"segments", Json::array({{{"text", "  hola  "}, {"no_speech_prob", nsp}, {"avg_logprob", lp}}})}};
  };
  // A phrase is clear when no_speech_prob is at most 0.6 and avg_logprob at least -1.0, both
  // limits included. Video 1 sits on both and counts; 6 at 0.61 and 7 at -1.01 just miss, so
  // French never appears. Video 8 is clear but has no language. Videos 9 to 11 have an error, a
  // blank phrase and a value that isn't an object.
  const Json tr = {{"/v/1.MP4", video("he", 0.6, -1.0)},  {"/v/2.MP4", video("es", 0.1, -0.2)},
                   {"/v/3.MP4", video("es", 0.6, -0.5)},  {"/v/4.MP4", video("he", 0.2, -1.0)},
                   {"/v/5.MP4", video("es", 0.0, 0.0)},   {"/v/6.MP4", video("fr", 0.61, -0.1)},
                   {"/v/7.MP4", video("fr", 0.1, -1.01)}, {"/v/8.MP4", video("", 0.1, -0.1)},
                   {"/v/9.MP4", {{"language", "unknown"}, {"full_text", ""}, {"segments", Json::array()}, {"error", "falló"}}},
                   {"/v/10.MP4", {{"language", "es"}, {"segments", Json::array({{{"text", "   "}}})}}},
                   {"/v/11.MP4", "roto"}};
  // Skipped videos are counted from the analysis rows, not from the transcripts. The row that is
  // just a number must be passed over.
  const Json fa = {{"/v/12.MP4", {{"transcribed", "skipped_low_quality"}}}, {"/v/13.MP4", 7}};
  auto [filas, datos] = confianza::_transcripcion(Json::object(), tr, fa);
  ASSERT_EQ(filas.size(), 2u);
  // All 11 transcript entries count as transcribed, even the broken one. Voice needs some phrase
  // text but not a clear one, so videos 1 to 8 count, including the two outside the limits.
  EXPECT_EQ(filas[0]["texto"]["en"], "11 videos transcribed, 8 with voice detected, 1 skipped for quality, 1 with errors.");
  // Spanish leads with 3 clear videos against 2 for Hebrew, although Hebrew was met first.
  EXPECT_EQ(filas[1]["texto"]["es"], "Idiomas detectados en las frases claras: español, hebreo.");
  EXPECT_EQ(filas[1]["texto"]["en"], "Languages detected in clear phrases: Spanish, Hebrew.");
  EXPECT_EQ(datos, (Json{{"transcribir", true}, {"transcritos", 11}, {"con_voz", 8}, {"omitidos", 1}, {"errores", 1},
                         {"idiomas", {{"he", 2}, {"es", 3}}}}));

  // Equal counts keep the order met; a code without a name is shown as itself.
  const Json dos = {{"/v/1.MP4", video("fr", 0, 0)}, {"/v/2.MP4", video("en", 0, 0)}, {"/v/3.MP4", video("xx", 0, 0)}};
  EXPECT_EQ(confianza::_transcripcion(Json::object(), dos, Json::object()).first[1]["texto"]["es"],
            "Idiomas detectados en las frases claras: francés, inglés, xx.");
  // The project's setting wins over the transcripts passed in: they are ignored, and the data
  // holds the flag without any counters.
  EXPECT_EQ(confianza::_transcripcion(Json{{"transcribir", false}}, tr, fa),
            (confianza::Seccion{Json::array({{{"estado", "neutro"},
                                              {"texto",
                                               {{"es", "No se transcribieron las cámaras: el proyecto se analizó sin discursos."},
                                                {"en", "The cameras were not transcribed: the project was analyzed without "
                                                       "speeches."}}}}}),
                                Json{{"transcribir", false}}}));
  // A transcript file that isn't an object counts as no transcripts, while the skipped count still
  // comes from the analysis. The part about errors is dropped when there are none.
  EXPECT_EQ(confianza::_transcripcion(Json::object(), Json::array({1}), fa).first[0]["texto"]["en"],
            "0 videos transcribed, 0 with voice detected, 1 skipped for quality.");
}

TEST(Revisar, SoloLosCodigosDelCatalogoEnSuOrden) {
  // The unknown code and the plain string must disappear. The notice without "n" stays, to show
  // what happens when the name is missing.
  const Json mesa = {{"revisar", Json::array({{{"c", "video_ilegible"}, {"n", "CAM_0001.MP4"}, {"a", "x"}},
                                              {{"c", "codigo_nuevo"}, {"n", "y"}},
                                              "no es un objeto",
                                              {{"c", "mic_sin_voz"}},
                                              {{"c", "hora_dudosa"}, {"n", "Cámara B"}}})}};
  auto [filas, n] = confianza::_revisar(mesa);
  // Only the notices that produce a row are counted, so five entries give 3.
  EXPECT_EQ(n, 3);
  // The rows keep the order of the list. A missing name is filled in as empty text, which is why
  // the second one starts with a colon.
  EXPECT_EQ(textos(filas, "en"),
            Json::array({"CAM_0001.MP4 couldn't be opened.", ": no voice was detected.", "Cámara B's time isn't reliable."}));
  // The row's "a" is taken from the notice's name; the "x" it carried under its own "a" is not
  // used.
  EXPECT_EQ(filas[0]["a"], "CAM_0001.MP4");
  // An empty name leaves the key out, so the row doesn't point to a file with no name.
  EXPECT_FALSE(filas[1].contains("a"));
  // The unusable links as the table lists them: one by name, then one with the count of all; a
  // count on a notice that takes none is not read.
  Json enlaces = Json::array();
  // Six unusable links give six notices: the first five by name and a last one with the total. The
  // reason for each link doesn't change how it is listed.
  for (const Json& e : enlaces::revisar_inutiles(Json::array(
           {{{"clip", "/v/C0001.MTS"}, {"audio", "/g/ZOOM0001.WAV"}, {"motivo", "audio no encontrado"}}, {{"clip", "/v/C2.MTS"}, {"audio", "b.wav"}, {"motivo", "ruta relativa"}},
            {{"clip", "/v/C3.MTS"}, {"audio", "/c.wav"}, {"motivo", "audio no encontrado"}}, {{"clip", "/v/C4.MTS"}, {"audio", "/d.wav"}, {"motivo", "audio no encontrado"}},
            {{"clip", "/v/C5.MTS"}, {"audio", "/e.wav"}, {"motivo", "audio no encontrado"}}, {{"clip", "/v/C6.MTS"}, {"audio", "/f.wav"}, {"motivo", "audio no encontrado"}}})))
    enlaces.push_back(e);
  enlaces.push_back({{"c", "video_ilegible"}, {"n", "CAM_0002.MP4"}, {"cuantos", 4}});
  const auto [de_enlaces, m] = confianza::_revisar(Json{{"revisar", enlaces}});
  // Five named links, the one with the total and the unreadable video added above make 7.
  EXPECT_EQ(m, 7);
  EXPECT_EQ(de_enlaces[0]["texto"]["en"], "ZOOM0001.WAV, an audio file you linked to a clip, can't be used in the cut.");
  // The number is the 6 links in all, not the one left after the five already named.
  EXPECT_EQ(de_enlaces[5]["texto"]["es"], "audios_enlazados.json: en total 6 audios enlazados no se pueden usar en el corte.");
  EXPECT_EQ(de_enlaces[6]["texto"]["en"], "CAM_0002.MP4 couldn't be opened.");
  // With nothing to review there is still one row saying so, but the count stays 0, since the
  // headline's state depends on it.
  EXPECT_EQ(confianza::_revisar(Json::object()),
            (std::pair<Json, long long>{Json::array({{{"estado", "ok"},
                                                      {"texto", {{"es", "Nada para revisar."}, {"en", "Nothing to review."}}}}}),
                                        0}));
}

TEST(Filas, FilaUnirYJson) {
  // An empty detail and an empty name must leave their keys out, so the row compares equal to one
  // with just state and text.
  EXPECT_EQ(confianza::_fila("ok", confianza::_t("titulo"), Json::object(), ""),
            (Json{{"estado", "ok"}, {"texto", confianza::_t("titulo")}}));
  const Json a = {{"es", "Uno."}, {"en", "One."}}, b = {{"es", "Dos."}, {"en", "Two."}};
  // Null parts are skipped and the rest is joined with a single space in each language, so
  // optional sentences can be passed without checks by the caller.
  EXPECT_EQ(confianza::_unir({nullptr, a, b}), (Json{{"es", "Uno. Dos."}, {"en", "One. Two."}}));
  // With no parts, or nothing but null ones, the result is null and not a pair of empty texts.
  EXPECT_EQ(confianza::_unir({}), nullptr);
  EXPECT_EQ(confianza::_unir({nullptr, nullptr}), nullptr);

  prueba::Carpeta tmp;
  tmp.escribir("lista.json", "[]");
  tmp.escribir("corto.json", R"({"a": [1,)");
  tmp.escribir("latin1.json", "\"\xE1\"");
  // Valid JSON is returned as it is, even when its type differs from the default, so the caller
  // still has to check for the type it needs.
  EXPECT_EQ(confianza::_json(tmp / "lista.json", Json::object()), Json::array());
  // A file cut off halfway gives the default instead of an exception, so one damaged file doesn't
  // stop the report.
  EXPECT_EQ(confianza::_json(tmp / "corto.json", Json::object()), Json::object());
  // The byte E1 alone is an accented letter in Latin-1 but not valid UTF-8, so the text is refused
  // and the default comes back.
  EXPECT_EQ(confianza::_json(tmp / "latin1.json", 7), 7);
  // When the caller names no default, a missing file reads as null.
  EXPECT_EQ(confianza::_json(tmp / "falta.json"), nullptr);
  // The path is a folder here: it exists but can't be read as a file, and the default comes back
  // as well.
  EXPECT_EQ(confianza::_json(tmp.ruta(), 3), 3);
}

}  // namespace
