// The review list: every code, in group order, with the recorder functions faked.
#include "ayuda.h"

namespace {

using namespace prueba;
using Mesa = prueba::Mesa;

// Each clip and recorder file is built to trigger one rule, or to stay silent where a rule must
// not fire. The result is compared whole, so an extra row, a missing one or a changed order all
// fail.
TEST_F(Mesa, CadaCodigoEnSuGrupo) {
  crear("Boda", {{"A", "camA"}});
  const std::string ilegible = clip("camA/a_ilegible.MP4");
  const std::string entera = clip("camA/b_entera.MP4");
  const std::string ambos = clip("camA/c_ambos.MP4");
  const std::string otro = clip("camA/d_otro.MP4");
  const std::string marcado = clip("camA/e_marcado.MP4");
  // Left out of the index on purpose, so its row must carry a null "a".
  const std::string fuera_tabla = clip("camA/f_fuera.MP4");
  const std::string voz1 = clip("camA/g_voz1.MP4");
  const std::string voz2 = clip("camA/h_voz2.MP4");
  mesa::Indice idx;
  // The size is taken before the insertion, so the clips are numbered from 0 in list order:
  // a_ilegible is 0, b_entera 1 and h_voz2 6.
  for (const auto& v : {ilegible, entera, ambos, otro, marcado, voz1, voz2}) idx.emplace(v, static_cast<long long>(idx.size()));
  idx.emplace("/gone/borrado.MP4", 99);  // listed but deleted
  Json fa = Json::object();
  // The unsplit clip goes in first, yet the unreadable ones must come out before it, so the order
  // of the codes decides between groups. c_ambos has both flags and gives only the unreadable
  // notice.
  fa[entera] = {{"metadata", {{"sin_escenas", true}}}};
  fa[ilegible] = {{"metadata", {{"ilegible", true}}}};
  fa[ambos] = {{"metadata", {{"ilegible", true}, {"sin_escenas", true}}}};
  // Null metadata, and below it an entry that is not an object, must be passed over without an
  // exception.
  fa[otro] = {{"metadata", nullptr}};
  fa["/x/no_mapa"] = Json::array();
  // A clock set by hand needs no notice, so B stays silent, while C has no method at all and still
  // gets one. "cam" is the position in this array, hence 0 and 2.
  const Json camaras = Json::array({{{"nombre", "A"}, {"reloj", {{"revisar", true}, {"metodo", "red"}}}},
                                    {{"nombre", "B"}, {"reloj", {{"revisar", true}, {"metodo", "manual"}}}},
                                    {{"nombre", "C"}, {"reloj", {{"revisar", true}}}}});
  // The timeline positions are 0 and 2 for g_voz1, 1 and 3 for h_voz2, which the microphone
  // notices below refer to. d_otro is discarded twice but gives one row, and being reported there
  // it is not repeated for "sin_angulo", which leaves only e_marcado. The "movido" discard gives
  // nothing here.
  const Json plan = {
      {"timeline", Json::array({{{"video_file", voz1}, {"velandra", {{"x", 1}}}},
                                {{"video_file", voz2}},
                                {{"video_file", voz1}},
                                {{"video_file", voz2}}})},
      {"discard_log", Json::array({{{"video_file", otro}, {"reason", "discurso_otro_angulo"}},
                                   {{"video_file", otro}, {"reason", "discurso_otro_angulo"}},
                                   {{"video_file", entera}, {"reason", "movido"}}})},
      {"firolento", {{"sin_angulo", Json::array({{{"video_file", otro}}, {{"video_file", marcado}}})}}}};

  mesa::Servicios s;
  // Two broken entries still make a single "discursos_ilegibles" row, as that notice is about the
  // file.
  s.firolento_rotos = [](const fs::path&) { return 2; };
  // Missing pieces are reported one by one, so the deleted clip used twice gives two rows, both
  // with its number 99. g_voz1 is in the index and on disk and gives none.
  s.firolento_leer = [&](const fs::path&) {
    return Json::array({{{"id", "h1"},
                         {"piezas", Json::array({{{"video_file", fuera_tabla}}, {{"video_file", "/gone/borrado.MP4"}},
                                                 {{"video_file", "/gone/borrado.MP4"}}, {{"video_file", voz1}}})}}});
  };
  // Recorder files in path order; each takes the first rule that matches.
  const Json fichas = {
      {"/aud/09_copia.wav", {{"duplicado_de", "/aud/05_sincro.wav"}, {"clase", "ruido"}, {"audio_corregido", "/c/09.wav"}}},
      {"/aud/01_musica.wav", {{"clase", "musica"}, {"copia_fallo", "sin_espacio"}}},
      {"/aud/02_lleno.wav", {{"clase", "voz"}, {"copia_fallo", "sin_espacio"}}},
      {"/aud/03_vieja.wav", {{"clase", "voz"}}},
      {"/aud/04_pend.wav", {{"clase", "voz"}, {"sincronia", {{"por_clip", {{voz2, {{"pendiente", true}}}}}}}}},
      {"/aud/04b_sinmedir.wav", {{"clase", "voz"}, {"sincronia", {{"estado", "grueso"}}}}},
      {"/aud/05_sincro.wav", {{"clase", "voz"}, {"audio_corregido", "/c/05.wav"}}},
      {"/aud/06_usado.wav", {{"clase", "voz"}, {"audio_corregido", "/c/06.wav"}}},
      {"/aud/07_suelto.wav", {{"clase", "voz"}, {"anclaje", {{"estado", "no"}, {"motivo", "sin reloj"}}}}},
      {"/aud/08_sinvideo.wav", {{"clase", "voz"}, {"anclaje", {{"estado", "anclado"}}},
                                {"sincronia", {{"estado", "sin_medir"}, {"camaras", Json::array()}}}}},
      {"/aud/08b_dudoso.wav", {{"clase", "voz"}, {"anclaje", {{"estado", "anclado"}, {"motivo", "anc"}}},
                               {"sincronia", {{"estado", "grueso"}, {"motivo", "sin pico"}}}}}};
  // What each record proves: 09 is a duplicate and is skipped despite its class; 01 has no voice,
  // which wins over its failed copy; 02 has voice, so the failed copy is reported. 08 has no
  // cameras to compare with, hence "mic_sin_video". 08b takes its detail from the synchrony, "sin
  // pico", and not from the anchoring, "anc".
  s.velandra_leer = [&](const fs::path&) { return fichas; };
  s.velandra_para_reemplazar = [](const Json&) { return Json{{"/aud/05_sincro.wav", 1}}; };
  // Only 06 counts as synced to a clip, recognized by the path of its corrected copy.
  s.velandra_clips_sincronizados = [](const Json& f) {
    return f.value("audio_corregido", "") == "/c/06.wav" ? Json{{"clip", 1}} : Json::object();
  };
  bool con_enlaces = false;
  s.enlaces_con_enlaces = [&](const Json& f, const fs::path&) {
    con_enlaces = true;
    return f;
  };
  s.velandra_audios_usables = [](const Json&) { return Json::array({1}); };
  // The cut plays the copy of 06 and the backup twin of 05, never 05 itself.
  s.velandra_piezas_vigentes = [](const Json&, const Json&) {
    return Json::array({{{"archivo", "/c/06.wav"}}, {{"archivo", "/c/09.wav"}}});
  };
  bool con_voz = false;
  s.velandra_voz_sin_musica = [](const fs::path&, const Json&) { return mesa::VozDelPlano([](const Json&) { return true; }); };
  // The lists are timeline positions. For 03, {1, 0, 3} means h_voz2, g_voz1, h_voz2: the detail
  // names each clip once in that order, and "a" is the first one. An empty list, as for 06, gives
  // no notice.
  s.velandra_planos_sin_micro = [&](const Json& tl, const Json&, const mesa::VozDelPlano& voz) {
    con_voz = static_cast<bool>(voz);
    // Also guards the last call of the test: were this function asked about a plan without a
    // timeline, the size would not be 4.
    EXPECT_EQ(tl.size(), 4u);
    return Json{{"/aud/03_vieja.wav", {1, 0, 3}}, {"/aud/04_pend.wav", {1}}, {"/aud/04b_sinmedir.wav", {2}},
                {"/aud/06_usado.wav", Json::array()}};
  };
  s.velandra_version_medida = [](const fs::path&) { return 4; };
  // Only 03 was placed by its position under the old results.
  s.velandra_por_posicion = [](const Json& f) { return !f.contains("sincronia") && f.size() == 1; };
  servicios_ = s;

  // Without velandra.json no microphone notice at all.
  Json sin = mesa::lista_revisar(d_, fa, plan, camaras, idx, servicios_);
  // A code starts with "mic_" exactly when rfind from position 0 returns 0.
  for (const auto& a : sin) EXPECT_NE(a["c"].get<std::string>().rfind("mic_", 0), 0u) << a;
  EXPECT_FALSE(con_enlaces);

  // An empty object is enough because the records come from the fake reader. It is the presence of
  // the file that switches the microphone notices on.
  escribir(d_ / "velandra.json", "{}");
  const Json r = mesa::lista_revisar(d_, fa, plan, camaras, idx, servicios_);
  // at() throws for a clip missing from the index, so a slip in the expected rows cannot pass as a
  // null.
  const auto a = [&](const std::string& v) { return Json(idx.at(v)); };
  const Json esperado = Json::array({
      {{"c", "video_ilegible"}, {"n", "a_ilegible.MP4"}, {"a", a(ilegible)}},
      {{"c", "video_ilegible"}, {"n", "c_ambos.MP4"}, {"a", a(ambos)}},
      {{"c", "escenas_sin_detectar"}, {"n", "b_entera.MP4"}, {"a", a(entera)}},
      {{"c", "hora_dudosa"}, {"n", "A"}, {"cam", 0}},
      {{"c", "hora_dudosa"}, {"n", "C"}, {"cam", 2}},
      {{"c", "angulo_sin_sincronia"}, {"n", "d_otro.MP4"}, {"a", a(otro)}},
      {{"c", "angulo_marcado_sin_sincronia"}, {"n", "e_marcado.MP4"}, {"a", a(marcado)}},
      {{"c", "discursos_ilegibles"}, {"n", "firolento.json"}},
      {{"c", "discurso_pieza_falta"}, {"n", "f_fuera.MP4"}, {"a", nullptr}},
      {{"c", "discurso_pieza_falta"}, {"n", "borrado.MP4"}, {"a", 99}},
      {{"c", "discurso_pieza_falta"}, {"n", "borrado.MP4"}, {"a", 99}},
      {{"c", "mic_sin_voz"}, {"n", "01_musica.wav"}},
      {{"c", "mic_sin_espacio"}, {"n", "02_lleno.wav"}},
      {{"c", "mic_volver_a_analizar"}, {"n", "03_vieja.wav"}, {"a", a(voz2)}, {"detalle", "h_voz2.MP4, g_voz1.MP4"}},
      {{"c", "mic_plano_reanalizar"}, {"n", "04_pend.wav"}, {"a", a(voz2)}, {"detalle", "h_voz2.MP4"}},
      {{"c", "mic_plano_sin_medir"}, {"n", "04b_sinmedir.wav"}, {"a", a(voz1)}, {"detalle", "g_voz1.MP4"}},
      {{"c", "mic_sin_ubicar"}, {"n", "07_suelto.wav"}, {"detalle", "sin reloj"}},
      {{"c", "mic_sin_video"}, {"n", "08_sinvideo.wav"}, {"detalle", ""}},
      {{"c", "mic_sin_confirmar"}, {"n", "08b_dudoso.wav"}, {"detalle", "sin pico"}},
  });
  EXPECT_EQ(r, esperado) << r.dump(1);
  EXPECT_TRUE(con_enlaces);
  EXPECT_TRUE(con_voz);

  // Synced, and neither it nor its twin plays in the cut: "mic_sin_usar"; with no timeline, nothing.
  s.velandra_piezas_vigentes = [](const Json&, const Json&) { return Json::array({{{"archivo", "/c/06.wav"}}}); };
  servicios_ = s;
  Json r2 = mesa::lista_revisar(d_, fa, plan, camaras, idx, servicios_);
  // The copy of 09, twin of 05, no longer plays, so 05 loses what kept it silent in the first
  // list.
  EXPECT_NE(std::find(r2.begin(), r2.end(), Json{{"c", "mic_sin_usar"}, {"n", "05_sincro.wav"}}), r2.end());
  // Works on a copy, since the plan is const and only the timeline has to go.
  Json sin_corte = plan;
  sin_corte.erase("timeline");
  for (const auto& x : mesa::lista_revisar(d_, fa, sin_corte, camaras, idx, servicios_)) EXPECT_NE(x["c"], "mic_sin_usar");
}

}  // namespace
