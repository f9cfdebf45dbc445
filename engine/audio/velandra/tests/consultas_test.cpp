/*
 * Checks the queries that read the per-recording records: which recordings are ready to use, where
 * clips lie, which clock drift applies, what needs review, and what text own microphones give to a
 * take. Records are small Json objects keyed by audio path, with a class, an anchoring state and a
 * synchronisation state. Some tests pass them straight to a query, others store them with
 * `guardar_velandra` in a temporary folder and let the query read them back. Many expectations
 * compare `dump()` text, so key order and the difference between 0 and 0.0 are part of what is
 * tested.
 */
#include "velandra/consultas.h"

#include <gtest/gtest.h>

#include "prueba/carpeta.h"
#include "velandra/resultados.h"

namespace velandra {
namespace {

// A null pointer leaves the field out entirely, which is a different case from a field that is
// present with a null value.
Json ficha(const char* clase, const char* anclaje, const char* sincronia) {
  Json f = Json::object();
  if (clase) f["clase"] = clase;
  if (anclaje) f["anclaje"] = {{"estado", anclaje}};
  if (sincronia) f["sincronia"] = {{"estado", sincronia}};
  return f;
}

TEST(Consultas, ParaReemplazarPideVozAnclajeYSincroniaFina) {
  // The first key sorts after the others on purpose: a result ordered by path would put
  // "/b/ok.wav" first and fail. Each "/a" record breaks at least one of the three conditions.
  const Json fichas = {{"/z/ok.wav", ficha("voz", "anclado", "fino")},
                       {"/a/aprox.wav", ficha("voz", "anclado", "aproximado")},
                       {"/a/sin_anclar.wav", ficha("voz", "sin_anclar", "fino")},
                       {"/a/sin_voz.wav", ficha("sin_voz", "anclado", "fino")},
                       {"/a/nada.wav", Json::object()},
                       {"/a/nulos.wav", {{"clase", "voz"}, {"anclaje", nullptr}, {"sincronia", nullptr}}},
                       {"/b/ok.wav", ficha("voz", "anclado", "fino")}};
  const Json r = para_reemplazar(fichas);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.begin().key(), "/z/ok.wav");  // the input's order
  EXPECT_EQ(r.items().begin().value(), fichas["/z/ok.wav"]);
  EXPECT_EQ(para_reemplazar(Json::object()), Json::object());
}

TEST(Consultas, ClipsSincronizadosYEnlazados) {
  Json f = ficha("voz", "anclado", "aproximado");
  // `ok` has to be present and true, so C2 and C4 drop out even though they carry a position. C1
  // stays, because 0 is a real position and not a missing one.
  f["sincronia"]["por_clip"] = {{"/v/C3.MP4", {{"ok", true}, {"pos_s", 12.5}}},
                                {"/v/C1.MP4", {{"ok", true}, {"pos_s", 0}}},
                                {"/v/C2.MP4", {{"ok", false}, {"pos_s", 99.0}}},
                                {"/v/C4.MP4", {{"pos_s", 5.0}}},
                                {"/v/C5.MP4", {{"ok", true}, {"pos_s", 7.0}, {"por", "usuario"}}}};
  const Json r = clips_sincronizados(f);
  EXPECT_EQ(r.dump(), R"({"/v/C3.MP4":12.5,"/v/C1.MP4":0,"/v/C5.MP4":7.0})");
  EXPECT_TRUE(clips_sincronizados(Json::object()).empty());
  EXPECT_TRUE(clips_sincronizados(Json{{"sincronia", nullptr}}).empty());

  // A clip marked as confirmed but lacking `pos_s` is an error for this query, not an entry to
  // skip.
  Json roto = f;
  roto["sincronia"]["por_clip"]["/v/C6.MP4"] = {{"ok", true}};
  EXPECT_THROW(clips_sincronizados(roto), std::invalid_argument);

  Json g = ficha("voz", "anclado", "fino");
  // Of the confirmed clips, those with `por` equal to "usuario" are linked. C5 appears in both
  // recordings and comes out once, since the result is a set.
  g["sincronia"]["por_clip"] = {{"/v/C5.MP4", {{"ok", true}, {"pos_s", 1.0}, {"por", "usuario"}}},
                                {"/v/C9.MP4", {{"ok", true}, {"pos_s", 1.0}, {"por", "medida"}}}};
  EXPECT_EQ(enlazados(Json{{"/a", f}, {"/b", g}}), (std::set<std::string>{"/v/C5.MP4"}));
  EXPECT_TRUE(enlazados(Json::object()).empty());
}

TEST(Continuidad, FinoYPosiciones) {
  // A fine state is not enough without an epoch, and an epoch is not enough without the fine
  // state.
  EXPECT_FALSE(_fino(Json{{"sincronia", {{"estado", "fino"}, {"epoch", nullptr}}}}));
  EXPECT_FALSE(_fino(Json{{"sincronia", {{"estado", "aproximado"}, {"epoch", 1700000000.0}}}}));
  EXPECT_FALSE(_fino(Json::object()));

  Json f = {{"sincronia", {{"estado", "fino"}, {"epoch", 1000.0}, {"camaras", {"C0007"}}}}};
  // A position is the clip's start time less the epoch, to six decimals: 1012.3456789 - 1000 gives
  // 12.345679. Clips match a camera entry by file name without extension, so C0008 is left out,
  // and a null start time gives no position.
  const Json footage = {{"/v/A/C0008.MP4", {{"recording_start_time", 1020.0}}},
                        {"/v/A/C0007.MP4", {{"recording_start_time", 1012.3456789}}},
                        {"/v/B/C0007.MOV", {{"recording_start_time", nullptr}}},
                        {"/v/C/C0007.MXF", {{"recording_start_time", 1013.0}}}};
  EXPECT_TRUE(_fino(f));
  EXPECT_EQ(_posiciones(f, footage).dump(), R"({"/v/A/C0007.MP4":12.345679,"/v/C/C0007.MXF":13.0})");

  // A clip confirmed one by one keeps its place and gives its own position; others follow.
  f["sincronia"]["por_clip"] = {{"/v/Z.MP4", {{"ok", true}, {"pos_s", 40.0}}},
                                {"/v/A/C0007.MP4", {{"ok", true}, {"pos_s", 12.5}}}};
  EXPECT_EQ(_posiciones(f, footage).dump(), R"({"/v/A/C0007.MP4":12.5,"/v/C/C0007.MXF":13.0,"/v/Z.MP4":40.0})");

  // Not closed: only the clips confirmed one by one.
  f["sincronia"]["epoch"] = nullptr;
  // Without an epoch nothing can be derived from start times, so the individually confirmed clips
  // remain, in the order in which they are stored.
  EXPECT_EQ(_posiciones(f, footage).dump(), R"({"/v/Z.MP4":40.0,"/v/A/C0007.MP4":12.5})");
}

TEST(Continuidad, PosicionesEnOrdenDeRutaSeaCualSeaElDeLasFilas) {
  // The expected text is the same for the three row orders, so the result has to be ordered by
  // path and not by arrival.
  const Json f = {{"sincronia", {{"estado", "fino"}, {"epoch", 1000.0}, {"camaras", {"C0007", "C0008"}}}}};
  const Json a = {{"recording_start_time", 1012.0}}, b = {{"recording_start_time", 1020.0}},
             c = {{"recording_start_time", 1013.0}};
  // The footage rows in the order the analysis finished them: any of these.
  const Json filas[] = {{{"/v/A/C0007.MP4", a}, {"/v/A/C0008.MP4", b}, {"/v/C/C0007.MXF", c}},
                        {{"/v/C/C0007.MXF", c}, {"/v/A/C0008.MP4", b}, {"/v/A/C0007.MP4", a}},
                        {{"/v/A/C0008.MP4", b}, {"/v/C/C0007.MXF", c}, {"/v/A/C0007.MP4", a}}};
  for (const Json& footage : filas)
    EXPECT_EQ(_posiciones(f, footage).dump(), R"({"/v/A/C0007.MP4":12.0,"/v/A/C0008.MP4":20.0,"/v/C/C0007.MXF":13.0})")
        << footage.dump();
}

TEST(Continuidad, DerivaDeSigueSusReglasEnOrden) {
  // The sources are tried in turn: the file's own drift if its state is fine, the first fine
  // camera with a drift, the median of the confirmed clips, the inherited value, then 0. In the
  // camera case 77.0 is passed over because the file is not fine, B is not fine, C has no value,
  // and D's 12.0 wins over A by stored order. In the median case only 10 and 20 count, giving 15;
  // including the clip with drift 0 would give 10.
  const struct {
    const char* caso;
    Json sincronia;
    double deriva;
  } casos[] = {
      {"la del archivo cerrado, aunque sea 0",
       {{"estado", "fino"}, {"deriva_ppm", 0}, {"detalle", {{"A", {{"estado", "fino"}, {"deriva_ppm", 9.0}}}}}},
       0.0},
      {"sin epoch también vale", {{"estado", "fino"}, {"epoch", nullptr}, {"deriva_ppm", 3.5}}, 3.5},
      {"la primera cámara cerrada, en su orden",
       {{"estado", "aproximado"},
        {"deriva_ppm", 77.0},
        {"detalle",
         {{"B", {{"estado", "aproximado"}, {"deriva_ppm", 1.0}}},
          {"C", {{"estado", "fino"}, {"deriva_ppm", nullptr}}},
          {"D", {{"estado", "fino"}, {"deriva_ppm", 12.0}}},
          {"A", {{"estado", "fino"}, {"deriva_ppm", 14.0}}}}}},
       12.0},
      {"archivo fino sin deriva pasa a las cámaras",
       {{"estado", "fino"}, {"deriva_ppm", nullptr}, {"detalle", {{"A", {{"estado", "fino"}, {"deriva_ppm", -1.5}}}}}},
       -1.5},
      {"mediana de los clips confirmados con deriva",
       {{"estado", "aproximado"},
        {"por_clip",
         {{"a", {{"ok", true}, {"deriva_ppm", 10.0}}},
          {"b", {{"ok", true}, {"deriva_ppm", 20.0}}},
          {"c", {{"ok", true}, {"deriva_ppm", 0}}},
          {"d", {{"ok", false}, {"deriva_ppm", 99.0}}},
          {"e", {{"ok", true}}}}},
        {"deriva_heredada_ppm", 8.5}},
       15.0},
      {"la heredada", {{"estado", "aproximado"}, {"deriva_heredada_ppm", 8.5}}, 8.5},
      {"ninguna", {{"estado", "aproximado"}, {"deriva_heredada_ppm", 0}}, 0.0},
  };
  for (const auto& c : casos) EXPECT_EQ(deriva_de(Json{{"sincronia", c.sincronia}}), c.deriva) << c.caso;
  EXPECT_EQ(deriva_de(Json::object()), 0.0);
  EXPECT_EQ(deriva_de(Json{{"sincronia", nullptr}}), 0.0);
}

TEST(Resumen, CodigosYPorPosicion) {
  // Anchoring is judged first: without an anchored state the code is "mic_sin_ubicar", even if the
  // synchronisation is fine. An anchored recording that was not measured and has no cameras,
  // whether the list is empty or absent, lacks video. The remaining cases still need confirming.
  const struct {
    Json f;
    const char* codigo;
  } codigos[] = {
      {{{"clase", "voz"}, {"sincronia", {{"estado", "fino"}}}}, "mic_sin_ubicar"},
      {{{"anclaje", {{"estado", "dudoso"}}}}, "mic_sin_ubicar"},
      {{{"anclaje", {{"estado", "anclado"}}}, {"sincronia", {{"estado", "sin_medir"}, {"camaras", Json::array()}}}},
       "mic_sin_video"},
      {{{"anclaje", {{"estado", "anclado"}}}, {"sincronia", {{"estado", "sin_medir"}}}}, "mic_sin_video"},
      {{{"anclaje", {{"estado", "anclado"}}}, {"sincronia", {{"estado", "sin_medir"}, {"camaras", {"C1"}}}}},
       "mic_sin_confirmar"},
      {{{"anclaje", {{"estado", "anclado"}}}, {"sincronia", {{"estado", "aproximado"}}}}, "mic_sin_confirmar"},
      {{{"anclaje", {{"estado", "anclado"}}}}, "mic_sin_confirmar"},
  };
  for (const auto& c : codigos) EXPECT_EQ(codigo_revisar(c.f), c.codigo) << c.f.dump();

  // Placement by position needs a voice recording in fine state with no jumps. The modes
  // "entrevista" and "confirmado" rule it out, while an unknown mode or an empty jump list does
  // not.
  const struct {
    Json sincronia;
    bool por_posicion;
  } posiciones[] = {
      {{{"estado", "fino"}}, true},
      {{{"estado", "fino"}, {"saltos", Json::array()}, {"modo", "otro"}}, true},
      {{{"estado", "fino"}, {"modo", "entrevista"}}, false},
      {{{"estado", "fino"}, {"modo", "confirmado"}}, false},
      {{{"estado", "fino"}, {"saltos", {{10.0, 0.5}}}}, false},
      {{{"estado", "aproximado"}}, false},
  };
  for (const auto& c : posiciones)
    EXPECT_EQ(por_posicion(Json{{"clase", "voz"}, {"sincronia", c.sincronia}}), c.por_posicion) << c.sincronia.dump();
  EXPECT_FALSE(por_posicion(Json{{"clase", "sin_voz"}, {"sincronia", {{"estado", "fino"}}}}));
}

TEST(Resumen, DelArchivoDeResultados) {
  prueba::Carpeta d;
  EXPECT_EQ(resumen(d.ruta()).dump(),
            R"({"medido":false,"sincronizados":[],"revisar":[],"sin_voz":0,"soundbites":0})");

  // Its state is only approximate, yet one confirmed clip is enough to list it as synchronised and
  // keep it out of the review list.
  Json uno_a_uno = ficha("voz", "anclado", "aproximado");
  uno_a_uno["sincronia"]["por_clip"] = {{"/v/C1.MP4", {{"ok", true}, {"pos_s", 3.0}}}};
  Json sin_video = ficha("voz", "anclado", "sin_medir");
  // An empty reason counts as none, so the summary must fall back to the anchoring reason, "ya
  // ubicado".
  sin_video["sincronia"]["motivo"] = "";
  sin_video["anclaje"]["motivo"] = "ya ubicado";
  Json sin_ubicar = ficha("voz", "sin_anclar", nullptr);
  Json respaldo = ficha("voz", "anclado", "aproximado");
  // Marked as a duplicate, this recording must show up neither as synchronised nor for review,
  // although its state alone would send it to review.
  respaldo["duplicado_de"] = "/a/B/001.WAV";
  Json vacio = ficha("vacio", nullptr, nullptr);
  vacio["soundbites"] = {{{"inicio", 1.0}}, {{"inicio", 2.0}}};
  Json fino = ficha("voz", "anclado", "fino");
  fino["soundbites"] = {{{"inicio", 5.0}}};
  Json aprox = ficha("voz", "anclado", "aproximado");
  aprox["sincronia"]["motivo"] = "ninguna cámara cerró la recta";
  // Stored out of order, while the review list must come out as 002, 003, 004. "001.WAV" is
  // expected twice because names are shown without their folders. The two under "sin_voz" are
  // vacio.WAV and the record with no class, and the three soundbites are vacio.WAV's two plus one
  // from the fine recording.
  const Json fichas = {{"/a/B/003.WAV", sin_ubicar}, {"/a/A/001.WAV", fino},       {"/a/B/001.WAV", uno_a_uno},
                       {"/a/B/001_D.WAV", respaldo}, {"/a/C/vacio.WAV", vacio},     {"/a/B/002.WAV", sin_video},
                       {"/a/B/004.WAV", aprox},      {"/a/C/sin_clase.WAV", Json::object()}};
  guardar_velandra(d.ruta(), fichas, "/a");
  EXPECT_EQ(resumen(d.ruta()).dump(),
            Json({{"medido", true},
                  {"sincronizados", {"001.WAV", "001.WAV"}},
                  {"revisar",
                   {{{"nombre", "002.WAV"}, {"c", "mic_sin_video"}, {"motivo", "ya ubicado"}},
                    {{"nombre", "003.WAV"}, {"c", "mic_sin_ubicar"}, {"motivo", "sin ubicar"}},
                    {{"nombre", "004.WAV"}, {"c", "mic_sin_confirmar"}, {"motivo", "ninguna cámara cerró la recta"}}}},
                  {"sin_voz", 2},
                  {"soundbites", 3}})
                .dump());
}

TEST(Resumen, UnClipConfirmadoSinPosicionNoLoRompe) {
  // A confirmed entry without pos_s breaks the record; the summary reads past it.
  prueba::Carpeta d;
  // `clips_sincronizados` throws on such a record. The summary instead treats 1.WAV as having no
  // confirmed clip and sends it to review, while 2.WAV still counts through its C2 entry.
  Json roto = ficha("voz", "anclado", "aproximado");
  roto["sincronia"]["por_clip"] = {{"/v/C1.MP4", {{"ok", true}}}};
  Json medio = ficha("voz", "anclado", "aproximado");
  medio["sincronia"]["por_clip"] = {{"/v/C1.MP4", {{"ok", true}}}, {"/v/C2.MP4", {{"ok", true}, {"pos_s", 4.0}}}};
  guardar_velandra(d.ruta(), Json{{"/a/1.WAV", roto}, {"/a/2.WAV", medio}}, "/a");
  Json r;
  ASSERT_NO_THROW(r = resumen(d.ruta()));
  EXPECT_EQ(r["sincronizados"], Json::array({"2.WAV"}));
  EXPECT_EQ(r["revisar"], Json::array({{{"nombre", "1.WAV"}, {"c", "mic_sin_confirmar"}, {"motivo", "sin ubicar"}}}));
}

// One own-microphone recording of take C0007 placed at second 100, with phrases around it.
Json entrevista(const Json& segmentos, const char* modo = "entrevista", const char* estado = "fino") {
  // C0009 has a valid position but is not listed in `camaras`, and C0008 has no position, so
  // neither may appear as a take.
  return {{"clase", "voz"},
          {"sincronia",
           {{"estado", estado},
            {"modo", modo},
            {"camaras", {"C0007"}},
            {"por_clip",
             {{"/v/C0007.MP4", {{"ok", true}, {"pos_s", 100.0}}},
              {"/v/C0009.MP4", {{"ok", true}, {"pos_s", 100.0}}},
              {"/v/C0008.MP4", {{"ok", true}, {"pos_s", nullptr}}}}}}},
          {"segmentos", segmentos}};
}

TEST(MicrofonoPropio, TomasYSuTexto) {
  prueba::Carpeta d;
  EXPECT_TRUE(tomas_con_microfono(d.ruta()).empty());
  EXPECT_TRUE(texto_de_tomas_con_microfono(d.ruta(), {{"C0007", 10.0}}).empty());

  // Each segment is a start second and a text. With a 10 s take at second 100, the phrases at 99.9
  // and 110.0 fall outside and the other two join, trimmed, into "ñandú en la tarima".
  const Json segs = {{99.9, "antes"}, {100.0, " ñandú en la"}, {105.0, "tarima"}, {110.0, "al final"}};
  // The second and third texts are longer than the joined phrase and would win if they counted.
  // They must not, one because of its mode and the other because of its state.
  const Json fichas = {{"/a/lav.wav", entrevista(segs)},
                       {"/a/conf.wav", entrevista({{100.0, "confirmado dice mucho más"}}, "confirmado")},
                       {"/a/aprox.wav", entrevista({{100.0, "aproximado dice mucho más"}}, "entrevista", "aproximado")},
                       {"/a/lav_D.wav", entrevista({{101.0, "otra cosa distinta"}})}};
  guardar_velandra(d.ruta(), fichas, "/a");
  EXPECT_EQ(tomas_con_microfono(d.ruta()), (std::set<std::string>{"C0007"}));
  // Start at pos included, end excluded; C0009 is not among the takes; the backup copy's text of
  // as many characters (fewer bytes) comes later and wins.
  EXPECT_EQ(texto_de_tomas_con_microfono(d.ruta(), {{"C0007", 10.0}}).dump(), R"({"C0007":"otra cosa distinta"})");
  // Half a second more takes in the phrase at 110.0. The text grows to 27 characters and now beats
  // the 18 of the other copy.
  EXPECT_EQ(texto_de_tomas_con_microfono(d.ruta(), {{"C0007", 10.5}}), Json({{"C0007", "ñandú en la tarima al final"}}));
  // A take without a duration has an empty span, and is still listed.
  EXPECT_EQ(texto_de_tomas_con_microfono(d.ruta(), {}).dump(), R"({"C0007":""})");

  // A segment with three elements instead of two is rejected with an exception, not cut down.
  guardar_velandra(d.ruta(), Json{{"/a/lav.wav", entrevista({{100.0, "a", "b"}})}}, "/a");
  EXPECT_THROW(texto_de_tomas_con_microfono(d.ruta(), {{"C0007", 10.0}}), std::invalid_argument);
}

TEST(MicrofonoPropio, Claridad) {
  EXPECT_EQ(_claridad(Json::object()), Json::array());
  EXPECT_EQ(_claridad(Json{{"claridad", nullptr}}), Json::array());
  // Values are rounded to three decimals and written as floating point, so 2 becomes 2.0. -0.0625
  // is exact in binary and the tie goes to the even digit, -0.062. 1.0005 and 1.0015 are not
  // exact, so their stored values decide: down to 1.0, up to 1.002.
  EXPECT_EQ(_claridad(Json{{"claridad", {{0.12345, 2, -0.0625}, {1.0005, 1.0015, -1.2345}}}}).dump(),
            "[[0.123,2.0,-0.062],[1.0,1.002,-1.234]]");
  // A row needs three numbers, and one with two is an error.
  EXPECT_THROW(_claridad(Json{{"claridad", {{1.0, 2.0}}}}), std::invalid_argument);
}

}  // namespace
}  // namespace velandra
