// The per-clip trimming against measured windows, the live view's request, the quality tally, and
// the measurement, trimming and joining stages on fake profiles and a fake assembly.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "calidad_prueba.h"
#include "config/tablas.h"
#include "prueba/captura.h"
#include "prueba/entorno.h"
#include "tramonte/calidad.h"

namespace tramonte {
namespace {

using tramonte_prueba::ConServicios;

// Every file and time answers with the same person box, the middle 40% of the frame's width at
// full height, so what differs between these tests comes from the profiles and the gate, not from
// the people in the picture.
class CalidadClip : public ConServicios {
 protected:
  void SetUp() override {
    // The base set-up has to run first: it creates the profile table and hooks it to
    // `window_profile`. Without it `perfiles()` would dereference a null pointer.
    ConServicios::SetUp();
    gate_por_marca();
    S().person_boxes = [](const std::string&, double) {
      quibrano::CajasPersonas p;
      p.cajas = {{{0.3, 0.0, 0.7, 1.0}}};
      return p;
    };
  }
  // Handed to each `_calidad_clip` call. The framework builds a new fixture for each test, so
  // nothing stored here passes from one test to the next.
  EstadoCorrida st_;
};

// No profile is loaded, so a photo or a speech that was measured would find nothing. The clip is
// compared whole with a copy taken before, so even one added key such as `r_ventana` would fail
// the test.
TEST_F(CalidadClip, FotosYDiscursosNoSeTocan) {
  for (const char* k : {"is_photo", "is_speech"}) {
    Json clip = {{"video_file", "a"}, {k, true}, {"segments", Json::array({{{"start", 0.0}, {"end", 3.0}}})}};
    const Json antes = clip;
    const auto [d, cae] = _calidad_clip(S(), clip, 2.0, st_);
    EXPECT_EQ(d, Json::array());
    EXPECT_FALSE(cae);
    EXPECT_EQ(clip, antes);
  }
  // A clip without a segment list falls. The check on the key guards against a non-const
  // `operator[]` lookup, which would insert a null `segments` just by reading it.
  Json sin = {{"video_file", "a"}};
  EXPECT_TRUE(_calidad_clip(S(), sin, 2.0, st_).second);
  EXPECT_FALSE(sin.contains("segments"));
}

// Neither profile carries `falla`, so both segments pass, and the spans around them have no
// profile to grow into. The in and out points stay as they were, while each segment still receives
// its `r_ventana` ratios.
TEST_F(CalidadClip, TodoPasaYNadaCreceNoReescribeElClip) {
  perfiles().poner("a", 0, 3, {{"shake", 6.0}, {"sharpness", 760.0}});
  perfiles().poner("a", 10, 13, {{"shake", 1.0}, {"sharpness", 190.0}});
  Json clip = {{"video_file", "a"}, {"in_point", 0.0}, {"out_point", 13.0}, {"estimated_duration", 13.0},
               {"segments", Json::array({{{"start", 0.0}, {"end", 3.0}}, {{"start", 10.0}, {"end", 13.0}}})}};
  const auto [d, cae] = _calidad_clip(S(), clip, 2.0, st_);
  EXPECT_TRUE(d.empty());
  EXPECT_FALSE(cae);
  EXPECT_EQ(clip["out_point"], Json(13.0));
  EXPECT_EQ(clip["estimated_duration"], Json(13.0));
  // Each ratio sets a measure against its limit, and here they can be traced: shake 6 against the
  // tolerated 12 gives 0.5, and sharpness 760 gives 380/760 = 0.5. With no `bright_std` the light
  // ratio is 0.0. Comparing the dump also fixes the order of the keys.
  EXPECT_EQ(clip["segments"][0]["r_ventana"].dump(), R"({"mov":0.5,"foc":0.5,"luz":0.0})");
  // The same sums on the second segment: 1/12 rounds to 0.083, and 380/190 gives 2.0. Lower
  // sharpness raises the ratio, so a higher figure is worse for all three.
  EXPECT_EQ(clip["segments"][1]["r_ventana"].dump(), R"({"mov":0.083,"foc":2.0,"luz":0.0})");
}

// A jolted segment 5-9 of a scene 0-20: the same-length window 8-12 fails everything, the 3 s
// window 8.5-11.5 fails on camera movement only.
void escena_sacudida(tramonte_prueba::PerfilesFalsos& p, const char* razon) {
  // The scene's middle is 10, and both candidate windows are centred on it: 8-12 keeps the
  // segment's 4 s and 8.5-11.5 is the shorter try. Only the latter carries `solo_movimiento`, so
  // the gate lets it through only when asked for the physical checks alone.
  p.poner("a", 5, 9, {{"shake", 30.0}, {"falla", razon}});
  p.poner("a", 0, 20, {{"shake", 1.0}});
  p.poner("a", 8, 12, {{"shake", 30.0}, {"falla", razon}});
  p.poner("a", 8.5, 11.5, {{"shake", 30.0}, {"zoom_max", 1.4}, {"falla", razon}, {"solo_movimiento", true}});
}

// Follows the whole rescue ladder: 5-9 fails, the same-length window 8-12 fails under both forms
// of the gate, and 8.5-11.5 passes the lax one. The clip's in point, out point and duration must
// then be recomputed from the moved segment: 11.5 - 8.5 = 3.0.
TEST_F(CalidadClip, RescateLaxoYLosPuntosSiguenAlSegmentoMovido) {
  escena_sacudida(perfiles(), "movimiento brusco");
  Json clip = {{"video_file", "a"}, {"scene_start", 0.0}, {"scene_end", 20.0}, {"in_point", 5.0}, {"out_point", 9.0},
               {"estimated_duration", 4.0}, {"segments", Json::array({{{"start", 5.0}, {"end", 9.0}, {"reason", "x"}}})}};
  const auto [d, cae] = _calidad_clip(S(), clip, 2.0, st_);
  EXPECT_TRUE(d.empty());
  EXPECT_FALSE(cae);
  const Json& s = clip["segments"][0];
  EXPECT_EQ(s["start"], Json(8.5));
  EXPECT_EQ(s["end"], Json(11.5));
  EXPECT_EQ(s["reason"], Json("rescatado"));
  EXPECT_EQ(s["rescatado"], Json(true));
  // The window's shake of 30 against 12 would give 2.5, but a window accepted by the lax rescue is
  // expected to carry a movement ratio of 0.0.
  EXPECT_EQ(s["r_ventana"]["mov"], Json(0.0));
  EXPECT_EQ(clip["in_point"], Json(8.5));
  EXPECT_EQ(clip["out_point"], Json(11.5));
  EXPECT_EQ(clip["estimated_duration"], Json(3.0));
}

// The failure text names a transition, and the same-length window 8-12 passes the full gate. The
// segment is therefore marked as reframed with `rescatado` false, and the later steps treat it
// like an ordinary one: it still grows, from 12 to 13.5.
TEST_F(CalidadClip, TransicionReencuadradaSigueLosPasosSiguientes) {
  perfiles().poner("a", 5, 9, {{"shake", 30.0}, {"falla", "plano de transición (la cámara viaja)"}});
  perfiles().poner("a", 0, 20, {{"shake", 1.0}});
  perfiles().poner("a", 8, 12, {{"shake", 1.0}});
  // The reframed window grows by one step at its end.
  perfiles().poner("a", 12, 13.5, {{"shake", 1.0}});
  Json clip = {{"video_file", "a"}, {"scene_start", 0.0}, {"scene_end", 20.0},
               {"segments", Json::array({{{"start", 5.0}, {"end", 9.0}}})}};
  _calidad_clip(S(), clip, 2.0, st_);
  const Json& s = clip["segments"][0];
  EXPECT_EQ(s["reason"], Json("reencuadrado"));
  EXPECT_EQ(s["rescatado"], Json(false));
  EXPECT_EQ(s["start"], Json(8.0));
  EXPECT_EQ(s["end"], Json(13.5));
}

// A segment that fails for its light is replaced by the useful parts found inside it, and the
// piece between them becomes a discard. The second part, 5-7.5, has no profile and is kept all the
// same.
TEST_F(CalidadClip, DosPartesUtilesYSusDescartes) {
  perfiles().poner("a", 0, 8, {{"shake", 1.0}, {"falla", "la luz cambia demasiado"}});
  perfiles().poner("a", 1, 3, {{"shake", 1.0}, {"bright_std", 90.0}});
  // The fake also checks that the minimum duration given to `_calidad_clip` arrives unchanged.
  S().partes_utiles = [](const std::string&, const Json&, double md) {
    EXPECT_EQ(md, 2.0);
    return std::make_pair(std::vector<Span>{{1, 3}, {5, 7.5}},
                          std::vector<PiezaRechazada>{{3, 5, "la luz cambia demasiado", {{"medida", "luz_variable"}}}});
  };
  // Echoes its arguments into the record, so the test can see which scene, section and score the
  // trimming passes on.
  S().descartes_de_partes = [](const std::string& vf, const std::vector<PiezaRechazada>& p, const Json& si, const Json& sec,
                               const Json& score) {
    Json r = Json::array();
    for (const auto& x : p) r.push_back({{"video_file", vf}, {"scene_index", si}, {"section", sec}, {"score", score}, {"start", x.start}});
    return r;
  };
  Json clip = {{"video_file", "a"}, {"scene_index", 3},
               {"segments", Json::array({{{"start", 0.0}, {"end", 8.0}, {"score", 40}, {"reason", "pico"}}})}};
  const auto [d, cae] = _calidad_clip(S(), clip, 2.0, st_);
  EXPECT_FALSE(cae);
  // Section and score are read from the clip, not from the segment. This clip has neither, so they
  // come out as an empty text and 0 even though the segment scores 40.
  EXPECT_EQ(d.dump(), R"([{"video_file":"a","scene_index":3,"section":"","score":0,"start":3.0}])");
  ASSERT_EQ(clip["segments"].size(), 2u);
  // The part inherits the segment's score of 40 but gets its own reason. Its ratios come from the
  // profile of 1-3, not from that of 0-8: shake 1/12 = 0.083 and brightness spread 90/45 = 2.0.
  EXPECT_EQ(clip["segments"][0].dump(),
            R"({"start":1.0,"end":3.0,"score":40,"reason":"parte útil","rescatado":false,"r_ventana":{"mov":0.083,"foc":0.0,"luz":2.0}})");
  EXPECT_EQ(clip["segments"][1]["end"], Json(7.5));
  EXPECT_EQ(clip["in_point"], Json(1.0));
  EXPECT_EQ(clip["out_point"], Json(7.5));
  // The duration runs from the first start to the last end, gaps included: 7.5 - 1.0 = 6.5, though
  // the two parts add up to 4.5.
  EXPECT_EQ(clip["estimated_duration"], Json(6.5));
}

// A drone segment goes through the gate with both the physical-only and the no-factors flags set,
// and a failure drops it whole. It yields one record carrying the measures, with null for those
// the profile lacks.
TEST_F(CalidadClip, DronQueFallaDaUnSoloRegistro) {
  perfiles().poner("a", 2, 6.1234, {{"shake", 3.0}, {"zoom_max", 0.2}, {"falla", "quemado"}, {"exceso", {{"medida", "quemado"}}}});
  bool fisico = false, sin_factores = false;
  // Copied before the service is replaced, and captured by value below. A wrapper that read
  // `S().gate_medida` when called would call itself without end.
  auto gate = S().gate_medida;
  S().gate_medida = [&, gate](const Json& p, bool f, const std::string& vf, bool sf) {
    fisico = f;
    sin_factores = sf;
    return gate(p, f, vf, sf);
  };
  S().partes_utiles = [](const std::string&, const Json&, double) -> std::pair<std::vector<Span>, std::vector<PiezaRechazada>> {
    ADD_FAILURE() << "a drone segment is never cut to useful parts";
    return {};
  };
  Json clip = {{"video_file", "a"}, {"scene_type", "fiesta"}, {"score", 55},
               {"segments", Json::array({{{"start", 2.0}, {"end", 6.1234}, {"drone", true}}})}};
  const Json antes = clip;
  const auto [d, cae] = _calidad_clip(S(), clip, 2.0, st_);
  EXPECT_TRUE(cae);
  EXPECT_TRUE(fisico && sin_factores);
  EXPECT_EQ(clip, antes);
  // The span keeps its exact end of 6.1234 while the duration, 4.1234, is rounded to 4.123. The
  // section falls back to the clip's `scene_type` and the score to the clip's 55, as the segment
  // has none.
  EXPECT_EQ(d.dump(),
            R"([{"video_file":"a","scene_index":0,"section":"fiesta","reason":"ventana_mala","detail":"quemado",)"
            R"("exceso":{"medida":"quemado"},"start":2.0,"end":6.1234,"drone":true,"score":55,"duration":4.123,)"
            R"("shake":3.0,"exposure_bad":null,"zoom_max":0.2,"bright_std":null,"motion_med":null}])");
}

// The window passes the gate as a whole, with a shake of 2, yet its curve has two spikes. At 0.5 s
// a sample, index 6 is second 3.0 and index 13 is second 6.5. Each piece ends at a spike and the
// next starts 1.5 s after it: 0-3, 4.5-6.5 and 8-10. None is shorter than the 2 s minimum.
TEST_F(CalidadClip, PartidoEnTresPorDosTirones) {
  Json sh = Json::array(), mo = Json::array();
  for (int i = 0; i < 20; ++i) {
    sh.push_back(i == 6 || i == 13 ? 50.0 : 1.0);
    mo.push_back(0.0);
  }
  perfiles().poner("a", 0, 10, {{"shake", 2.0}, {"sample_step", 0.5}, {"shake_curve", sh}, {"motion", mo}});
  Json clip = {{"video_file", "a"}, {"segments", Json::array({{{"start", 0.0}, {"end", 10.0}, {"reason", "pico"}}})}};
  _calidad_clip(S(), clip, 2.0, st_);
  const Json& s = clip["segments"];
  ASSERT_EQ(s.size(), 3u);
  const std::vector<std::tuple<double, double, std::string>> esperado = {
      {0.0, 3.0, "pico"}, {4.5, 6.5, "partido en el tirón"}, {8.0, 10.0, "partido en el tirón"}};
  // The first piece keeps the original reason; the later ones say that they come from a split.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s[i]["start"], Json(std::get<0>(esperado[i])));
    EXPECT_EQ(s[i]["end"], Json(std::get<1>(esperado[i])));
    EXPECT_EQ(s[i]["reason"], Json(std::get<2>(esperado[i])));
  }
  EXPECT_EQ(clip["out_point"], Json(10.0));
}

// Both segments fail and nothing can rescue them, so the clip falls with two discards and is left
// as it was. What matters is the span requested for the second search: it begins 1.5 s after the
// first segment's end, 3 + 1.5 = 4.5, and reaches the scene's end at 20, even though the first
// segment was dropped.
TEST_F(CalidadClip, ElSegundoBuscaDesdeElFinDelPrimeroAunqueSeCaiga) {
  perfiles().poner("a", 0, 3, {{"shake", 1.0}, {"falla", "la luz cambia demasiado"}});
  perfiles().poner("a", 10, 14, {{"shake", 30.0}, {"falla", "movimiento brusco"}});
  Json clip = {{"video_file", "a"}, {"scene_end", 20.0},
               {"segments", Json::array({{{"start", 0.0}, {"end", 3.0}}, {{"start", 10.0}, {"end", 14.0}}})}};
  const Json antes = clip;
  const auto [d, cae] = _calidad_clip(S(), clip, 2.0, st_);
  EXPECT_TRUE(cae);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(clip, antes);
  // `pedidos()` returns a copy, so it is held in one variable. Calling it separately for `begin`
  // and `end` would give iterators into two different vectors.
  const auto p = perfiles().pedidos();
  EXPECT_NE(std::find(p.begin(), p.end(), std::make_pair(4.5, 20.0)), p.end());
}

// One decision makes at most one request to the live view. For a chosen clip the moment is the
// middle of its first segment; for a fallen one it is the middle of the first discard that has a
// span.
TEST_F(CalidadClip, VistaDeLaDecision) {
  std::vector<std::tuple<std::string, double, Json>> pedidos;
  S().plano = [&](const std::string& vf, double t, const Json& e) { pedidos.emplace_back(vf, t, e); };
  const Json elegido = {{"video_file", "a"}, {"scene_start", 10.0}, {"scene_end", 30.0},
                        {"segments", Json::array({{{"start", 12.3456}, {"end", 15.0}}, {{"start", 20.0}, {"end", 22.0}}})}};
  _vista_decision(S(), elegido, Json::array({{{"start", 16.0}, {"end", 19.0}}, {{"reason", "x"}}}), false);
  ASSERT_EQ(pedidos.size(), 1u);
  // (12.3456 + 15) / 2 = 13.6728. The moment keeps its full precision, while the entry shown in
  // the label is rounded to 12.35. The discard without start and end is left out of `afuera`.
  EXPECT_DOUBLE_EQ(std::get<1>(pedidos[0]), 13.6728);
  EXPECT_EQ(std::get<2>(pedidos[0]).dump(),
            R"({"decision":"elegido","entra":12.35,"sale":15.0,"desde":10.0,"hasta":30.0,"afuera":[[16.0,19.0]]})");
  pedidos.clear();
  const Json caido = {{"video_file", "a"}, {"segments", Json::array()}};
  _vista_decision(S(), caido, Json::array({{{"reason", "y"}}, {{"start", 2.0}, {"end", 4.0}, {"detail", ""}, {"reason", "movido"}}}), false);
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(std::get<1>(pedidos[0]), 3.0);
  // An empty detail gives way to the reason, and scene limits the clip does not carry are shown as
  // 0.0.
  EXPECT_EQ(std::get<2>(pedidos[0]).dump(),
            R"({"decision":"afuera","motivo":"movido","desde":0.0,"hasta":0.0,"afuera":[[2.0,4.0]]})");
  pedidos.clear();
  // With no discard that has a span there is no moment to show, and a photo is skipped, so neither
  // call makes a request.
  _vista_decision(S(), caido, Json::array({{{"reason", "y"}}}), true);
  _vista_decision(S(), {{"video_file", "a"}, {"is_photo", true}}, Json::array(), false);
  EXPECT_TRUE(pedidos.empty());
}

// Only `ventana_mala` records are counted, so the low score is ignored and the total is 4. The
// second argument is printed as the number of emptied clips, but without a single counted segment
// the line is empty, whatever that number is.
TEST(LineaCalidad, CuentaLosDetallesDeMasAMenos) {
  const Json d = Json::array({{{"reason", "ventana_mala"}, {"detail", "quemado"}},
                              {{"reason", "low_score"}},
                              {{"reason", "ventana_mala"}, {"detail", "movimiento brusco"}},
                              {{"reason", "ventana_mala"}, {"detail", "movimiento brusco"}},
                              {{"reason", "ventana_mala"}, {"detail", "todo negro"}}});
  EXPECT_EQ(_linea_calidad(d, 2),
            "  [Plan] Calidad de ventana: 4 segmento(s) fuera, 2 clip(s) vacíos (movimiento brusco: 2, quemado: 1, todo negro: 1)");
  EXPECT_EQ(_linea_calidad(Json::array({{{"reason", "low_score"}}}), 3), "");
}

// The two checks treat an unmeasurable window in opposite ways: joining accepts it, while keeping
// a whole take requires a profile.
TEST_F(CalidadClip, PruebasDeVentanaDeTomaEnteraYDeUnion) {
  perfiles().poner("a", 0, 4, {{"shake", 30.0}, {"falla", "movimiento brusco"}});
  perfiles().poner("a", 10, 14, {{"shake", 1.0}, {"sucia", true}});
  perfiles().poner("a", 20, 24, {{"shake", 1.0}});
  int limpias = 0;
  S().toma_limpia = [&](const Json& p, const std::string&) {
    ++limpias;
    return !p.contains("sucia");
  };
  EXPECT_FALSE(_ventana_union_ok(S(), "a", 0, 4));
  EXPECT_TRUE(_ventana_union_ok(S(), "a", 5, 9));  // no profile
  EXPECT_FALSE(_ventana_toma_entera_ok(S(), "a", 5, 9));
  EXPECT_FALSE(_ventana_toma_entera_ok(S(), "a", 0, 4));
  // The cleanliness check comes last. Neither the window without a profile nor the one that fails
  // the gate has reached it; only the next two calls do.
  EXPECT_EQ(limpias, 0);
  EXPECT_FALSE(_ventana_toma_entera_ok(S(), "a", 10, 14));
  EXPECT_TRUE(_ventana_toma_entera_ok(S(), "a", 20, 24));
}

// The flag is looked up in the second element of each tuple. The third may be an object or null
// without changing the count, and a count of zero gives no line.
TEST(CuentaDeTomasEnteras, CuentaYLinea) {
  const std::vector<std::tuple<std::string, Json, Json>> pool = {
      {"a", {{"_toma_entera", true}}, Json::object()}, {"b", Json::object(), Json::object()}, {"c", {{"_toma_entera", true}}, Json()}};
  EXPECT_EQ(_tomas_enteras(pool), 2);
  EXPECT_EQ(_linea_tomas_enteras(2), "  [Plan] Tomas cortas enteras: 2 (hasta 6s, un solo plano)");
  EXPECT_EQ(_linea_tomas_enteras(0), "");
}

// The run holds pointers to members of the fixture, so a test may change `fa_`, `st_` or the
// services after the set-up and the stage will see it. The marked gate is not installed here;
// tests that need it call `gate_por_marca()` themselves.
class Etapas : public ConServicios {
 protected:
  void SetUp() override {
    ConServicios::SetUp();
    c_.footage_analysis = &fa_;
    c_.estado = &st_;
    c_.servicios = &corte_;
  }
  Json clip(const std::string& vf, std::vector<Span> segs, Json extra = Json::object()) {
    Json c = {{"video_file", vf}, {"segments", Json::array()}};
    for (const auto& [a, b] : segs) c["segments"].push_back({{"start", a}, {"end", b}});
    // The extras are copied last, so they can replace the video file or the segments as well as
    // add keys.
    for (auto& [k, v] : extra.items()) c[k] = v;
    return c;
  }
  Json fa_ = Json::object();
  EstadoCorrida st_;
  Corrida c_;
};

// Measures three files in three contexts. File `a` is split over two clips to show that its
// segments are gathered by file, and `h` is a speech.
TEST_F(Etapas, MedicionMedianasYUmbralesDeContexto) {
  perfiles().resto(nullptr);
  for (int i = 0; i < 4; ++i)
    perfiles().poner("a", 10.0 * i, 10.0 * i + 2, {{"motion_med", 4.0 - i}, {"shake", 10.0 * (i + 1)}, {"bright_std", 10.0}});
  perfiles().poner("b", 0, 2, {{"motion_med", 1.0}, {"shake", 9.0}});
  perfiles().poner("b", 5, 7, {{"motion_med", 2.0}, {"shake", 9.0}});
  perfiles().poner("b", 9, 11, {{"motion_med", 3.0}, {"shake", 9.0}});
  perfiles().poner("h", 0, 2, {{"motion_med", 50.0}, {"shake", 9.0}});
  c_.all_selected = Json::array({clip("a", {{0, 2}, {10, 12}}), clip("a", {{20, 22}, {30, 32}}), clip("b", {{0, 2}, {5, 7}, {9, 11}}),
                                 clip("h", {{0, 2}}, {{"is_speech", true}})});
  for (const char* vf : {"a", "b", "h"}) fa_[vf] = {{"scenes", Json::array()}};
  st_.ctx_grupo.poner("a", 0);
  st_.ctx_grupo.poner("b", 20);
  st_.ctx_grupo.poner("h", 40);
  // A leftover from an earlier run: the stage has to rebuild the table, so this entry must be gone
  // afterwards.
  st_.file_motion.poner("viejo", 1.0);
  S().profile_many = [](const std::vector<std::tuple<std::string, double, double>>& t) {
    // Two and two for `a`, three for `b` and one for `h`: speech segments are profiled too.
    // Returning 0 keeps the profiling line out of the expected log.
    EXPECT_EQ(t.size(), 8u);
    return 0LL;
  };
  const std::string out = prueba::salida_de([&] { _etapa_medicion(c_); });
  ASSERT_EQ(st_.file_motion.size(), 2u);
  // The motions of `a` are 4, 3, 2 and 1. With an even count the upper of the two middle values is
  // taken, 3.0, not their mean of 2.5. The speech file gets no entry, hence the size of 2.
  EXPECT_EQ(*st_.file_motion.buscar("a"), 3.0);
  EXPECT_EQ(*st_.file_motion.buscar("b"), 2.0);
  // The shakes of `a` are 10, 20, 30 and 40, and 25.0 lies midway between the two central ones.
  // The light limit stays at 45 because the spread measured is only 10. Contexts whose shake is 9
  // keep the base of 12.
  EXPECT_EQ(st_.ctx_umbral.at(0).dump(), R"({"level1_max_shake":25.0,"level1_max_bright_std":45.0})");
  EXPECT_EQ(st_.ctx_umbral.at(20)["level1_max_shake"], Json(12.0));
  EXPECT_EQ(st_.ctx_umbral.at(40)["level1_max_shake"], Json(12.0));  // the speech clip counts for its context
  EXPECT_EQ(out, "  [Contexto] temblor tolerado 12.0 → 25.0-25.0 en 1 de 3 archivos\n");
}

TEST_F(Etapas, MedicionToleraLuzVariableEnUnContextoMovido) {
  fa_ = {{"a", {{"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 9.0}, {"motion_score", 20.0}}})}}}};
  perfiles().poner("a", 0, 2, {{"motion_med", 1.0}, {"shake", 3.0}, {"bright_std", 80.0}});
  c_.all_selected = Json::array({clip("a", {{0, 2}})});
  st_.ctx_grupo.poner("a", 0);
  const std::string out = prueba::salida_de([&] { _etapa_medicion(c_); });
  // The outcome depends on the light criterion in the loaded configuration, so the test accepts
  // both settings. When it is on, the limit rises to 45 x 1.5 = 67.5, not to the measured 80.
  if (herramientas::verdadero(config::CRITERIO()["luz"])) {
    EXPECT_EQ(st_.ctx_umbral.at(0)["level1_max_bright_std"], Json(67.5));
    EXPECT_EQ(out, "  [Contexto] luz variable tolerada 45.0 → 67.5-67.5 en 1 de 1 archivos\n");
  } else {
    EXPECT_EQ(st_.ctx_umbral.at(0)["level1_max_bright_std"], Json(45.0));
  }
}

// Measuring in parallel ahead of time is optional: an exception from either service becomes a log
// line and the stage goes on. No context group or profile is set up, so no thresholds appear.
TEST_F(Etapas, MedicionAvisaCuandoElParaleloFalla) {
  c_.all_selected = Json::array({clip("a", {{0, 2}})});
  S().profile_many = [](const std::vector<std::tuple<std::string, double, double>>&) -> long long {
    throw std::runtime_error("sin procesos");
  };
  S().medir_personas = [](const Json&) -> long long { throw std::runtime_error("sin modelo"); };
  EXPECT_EQ(prueba::salida_de([&] { _etapa_medicion(c_); }),
            "  [Calidad] perfilado en paralelo no disponible (sin procesos)\n"
            "  [Personas] detección en paralelo no disponible (sin modelo)\n");
  EXPECT_TRUE(st_.ctx_umbral.empty());

  // Sets the variable for the rest of the test, so the process count in the log does not depend on
  // the machine's environment.
  prueba::Entorno w("RUVO_WORKERS", "");
  S().profile_many = [](const std::vector<std::tuple<std::string, double, double>>&) { return 7LL; };
  // Leaves the service empty. The stage must test for that before calling it, or the log would
  // gain a line about people detection.
  S().medir_personas = {};
  EXPECT_EQ(prueba::salida_de([&] { _etapa_medicion(c_); }), "  [Calidad] 7 tramo(s) perfilados en paralelo (auto procesos)\n");
}

// The first clip takes 60 ms to measure, so clips measured in parallel would finish out of order.
// Discards, views and indexes must still follow the order of the clips.
TEST_F(Etapas, RecorteEnOrdenDeClipsConAvanceCadaCinco) {
  // Every clip falls; the first one is measured slowest.
  S().window_profile = [](const std::string& vf, double, double) -> PerfilPtr {
    if (vf == "c0") std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return std::make_shared<const Json>(Json{{"shake", 1.0}, {"falla", "todo negro"}});
  };
  gate_por_marca();
  std::vector<std::string> vistos;
  // The list has no lock, so the stage has to make these calls one at a time.
  S().plano = [&](const std::string& vf, double, const Json&) { vistos.push_back(vf); };
  for (int i = 0; i < 12; ++i) c_.all_selected.push_back(clip("c" + std::to_string(i), {{0, 3}}));
  c_.all_discards = Json::array({{{"reason", "low_score"}}});
  EXPECT_EQ(prueba::salida_de([&] { _etapa_recorte(c_); }), "    [Calidad] 5/12\n    [Calidad] 10/12\n    [Calidad] 12/12\n");
  ASSERT_EQ(c_.all_discards.size(), 13u);
  ASSERT_EQ(vistos.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    // Shifted by one because the low-score record was already in the list: the stage appends and
    // does not replace.
    EXPECT_EQ(c_.all_discards[i + 1]["video_file"], Json("c" + std::to_string(i)));
    EXPECT_EQ(vistos[i], "c" + std::to_string(i));
    // Fallen clips stay in the selection with a mark, and `q_discards` keeps their positions. The
    // cutting stage removes them later, so the indexes remain valid until then.
    EXPECT_EQ(c_.all_selected[i]["_cae"], Json(true));
    EXPECT_EQ(c_.q_discards[i], static_cast<std::size_t>(i));
  }
  // Shipped cap: the good-parts pass does not run.
  EXPECT_EQ(c_.all_selected.size(), 12u);
}

// With no length cap the good-parts pass runs, and the readers are closed, even when there is no
// clip to trim.
TEST_F(Etapas, RecorteSinClipsYSinTopeSumaLoBueno) {
  bool sumo = false, cerro = false;
  S().tope_largo = [](const std::string&) -> std::optional<double> { return std::nullopt; };
  S().sumar_lo_bueno = [&](Json&, Json&, const Json&, double) { sumo = true; };
  S().cerrar_lectores = [&] { cerro = true; };
  EXPECT_EQ(prueba::salida_de([&] { _etapa_recorte(c_); }), "");
  EXPECT_TRUE(sumo && cerro);
}

// The error from `c1` surfaces only when its turn comes: `c0` has been shown by then, and `c2` and
// `c3` are not shown, even if they were already measured.
TEST_F(Etapas, RecorteUnErrorSaleEnSuTurno) {
  S().window_profile = [](const std::string& vf, double, double) -> PerfilPtr {
    if (vf == "c1") throw std::runtime_error("archivo roto");
    return std::make_shared<const Json>(Json{{"shake", 1.0}});
  };
  for (int i = 0; i < 4; ++i) c_.all_selected.push_back(clip("c" + std::to_string(i), {{0, 3}}));
  int vistos = 0;
  S().plano = [&](const std::string&, double, const Json&) { ++vistos; };
  EXPECT_THROW(prueba::salida_de([&] { _etapa_recorte(c_); }), std::runtime_error);
  EXPECT_EQ(vistos, 1);
}

// Segments shorter than the 1.5 s given by the context minimum are discarded, clips left empty are
// removed, and the last chance then works on the three survivors, A, C and D.
TEST_F(Etapas, CortesUneDescartaCortosYDaUltimaOportunidad) {
  S().ctx_min_dur = [](const std::string&, double) { return 1.5; };
  c_.all_selected = Json::array({
      clip("f", {{4.0, 6.0}}, {{"in_point", 4.0}, {"out_point", 6.0}}),            // A: fused with B
      clip("f", {{6.2, 8.0}}),                                                     // B: loses its only segment
      clip("g", {{10.0, 10.9}, {12.0, 15.0}}),                                     // C
      clip("g", {{30.0, 32.0}, {32.5, 32.9}, {40.0, 42.0}}),                       // D
      clip("h", {{1.0, 2.0}}),                                                     // E: all short
      clip("k", {{0.0, 5.0}}, {{"_cae", true}}),                                   // F: fell while trimming
      clip("p", {{0.0, 0.5}}, {{"is_photo", true}}),                               // G: photo, short
  });
  // The state the trimming stage leaves behind: clip F, at index 5, already fell and has its
  // discard recorded.
  c_.q_discards = {5};
  c_.all_discards = Json::array({{{"reason", "ventana_mala"}, {"detail", "movimiento brusco"}}});
  std::size_t filas = 0;
  S().cortes_invisibles = [&](PorArchivo& por, double md, std::optional<double> tope, const auto& ventana_ok) {
    EXPECT_EQ(md, 2.0);
    EXPECT_EQ(tope, std::optional<double>(25.0));
    for (auto& [vf, f] : por) filas += f.size();
    ASSERT_EQ(por[0].first, "f");
    Json& a = *por[0].second[0].second;
    // The end is copied before the other clip's segments are cleared. Clearing them destroys the
    // segment this pointer refers to, so the reverse order would read freed memory.
    a["end"] = (*por[0].second[1].second)["end"];
    (*por[0].second[1].first)["segments"] = Json::array();
  };
  std::size_t descartes_al_rescate = 0;
  S().ultima_oportunidad = [&](const Json&, const Json& sel, const Json& d, double max_dur, const Json&) {
    EXPECT_EQ(max_dur, 5.0);
    // Recorded to show what the rescue is given: only the discard from the trimming, not the four
    // short segments that are in the log by the end.
    descartes_al_rescate = d.size();
    EXPECT_EQ(sel.size(), 3u);
    return Json::array({{{"video_file", "z"}, {"segments", Json::array()}}});
  };
  const std::string out = prueba::salida_de([&] { _etapa_cortes(c_); });
  // One row each for A, B, E and F, two for C and three for D.
  EXPECT_EQ(filas, 9u);  // the fallen clip's rows too; no photo rows
  ASSERT_EQ(c_.all_selected.size(), 4u);
  const Json& a = c_.all_selected[0];
  EXPECT_EQ(a["segments"].size(), 1u);
  EXPECT_EQ(a["out_point"], Json(8.0));
  EXPECT_EQ(a["estimated_duration"], Json(4.0));
  const Json& cc = c_.all_selected[1];
  EXPECT_EQ(cc["in_point"], Json(12.0));
  EXPECT_EQ(cc["out_point"], Json(15.0));
  EXPECT_EQ(cc["estimated_duration"], Json(3.0));
  const Json& dd = c_.all_selected[2];
  EXPECT_EQ(dd["in_point"], Json(30.0));
  EXPECT_EQ(dd["out_point"], Json(42.0));
  // 42 - 30 = 12 although the two remaining segments last 4 s: the duration spans the gaps,
  // including the place of the dropped 0.4 s piece.
  EXPECT_EQ(dd["estimated_duration"], Json(12.0));
  EXPECT_EQ(c_.all_selected[3]["video_file"], Json("z"));
  // Index 5 was there before; B was emptied by the fusion, and E and G by the minimum duration,
  // which applies to photos too.
  EXPECT_EQ(c_.q_discards, (std::vector<std::size_t>{5, 1, 4, 6}));
  EXPECT_EQ(descartes_al_rescate, 1u);
  ASSERT_EQ(c_.all_discards.size(), 5u);
  EXPECT_EQ(c_.all_discards[1]["video_file"], Json("g"));
  EXPECT_EQ(c_.all_discards[1]["duration"], Json(0.9));
  EXPECT_EQ(c_.all_discards[1]["section"], Json(""));
  // The tally says one segment because the short ones have another reason, while the four emptied
  // clips are the entries of `q_discards`.
  EXPECT_EQ(out,
            "  [Plan] Uniendo los pedazos de una misma toma…\n"
            "  [Plan] Calidad de ventana: 1 segmento(s) fuera, 4 clip(s) vacíos (movimiento brusco: 1)\n");
}

// The row uses 2-8 of a 0-10 scene, so the two leftovers, 0-2 and 8-10, are recorded as discards
// in order of time.
TEST_F(Etapas, FueraDeTramoSobreLasFilasDelCorte) {
  fa_ = {{"a", {{"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 10.0}}})}}}};
  c_.filas = {{{{"video_file", "a"}}, {{"start", 2.0}, {"end", 8.0}}}};
  Json sin = Json::array();
  etapa_fuera_de_tramo(c_, sin);
  ASSERT_EQ(c_.all_discards.size(), 2u);
  EXPECT_EQ(c_.all_discards[0]["end"], Json(2.0));
  EXPECT_EQ(c_.all_discards[1]["start"], Json(8.0));
}

}  // namespace
}  // namespace tramonte
