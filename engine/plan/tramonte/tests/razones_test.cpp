// Control ratios of a window, the Recommended limit of a discard, the ratio pass over a plan, and
// the nothing-lost bookkeeping (interval subtraction, short spans after joining, out-of-span).
#include <gtest/gtest.h>

#include "calidad_prueba.h"
#include "config/video.h"
#include "quibrano/tablas_perfil.h"
#include "tramonte/gates_razones.h"

namespace tramonte {
namespace {

using tramonte_prueba::ConServicios;

// Exercises the ratio functions and the interval bookkeeping directly on hand-made JSON, with no
// media files. A ratio compares a measure with its Recommended limit, so 1 is the border and a
// larger value lies outside it. Fixtures built on ConServicios replace single limits through S()
// before the call, which is how a test tells which limit was consulted. The bookkeeping functions
// edit their JSON in place, so those tests check the mutated clip or discard list, and
// _agregar_razones likewise consumes each shot's r_ventana and leaves r, prot and rs on the plan.
// Many expectations compare dumped text, which also fixes the number type.
class Razones : public ConServicios {};

// One row of the ratio table. An empty optional means the measure or limit is absent, which is
// different from zero: a score of 0 is a real, worst-case score.
struct CasoRazones {
  const char* nombre;
  Json perfil;  // null: no profile
  std::optional<double> motion, score, lim;
  Json esperado;
};

// The default limits can be read back from the rows: scene motion 15 gives 15/30 = 0.5, shake 3
// gives 3/12 = 0.25, and a score equal to the base of 25 gives 1.0. Sharpness and score work
// inversely, limit over value, so sharpness 500 gives 380/500 = 0.76.
TEST_F(Razones, CadaGrupoContraSuLimiteRecomendado) {
  // Rows worth care: shake 0.49 counts as a still camera and sharpness is then held to 700
  // (700/500 = 1.4), while 0.5 already uses 380. Sharpness 0 and scores of 0 or less give 9
  // instead of dividing. When several measures feed one group the worst wins: zoom 1.4/0.7 = 2.0
  // beats shake 1/12, and the focus on people gives 2.0 over the frame's 380/760 = 0.5.
  const std::vector<CasoRazones> casos = {
      {"nada", nullptr, {}, {}, {}, {{"mov", 0.0}, {"foc", 0.0}, {"luz", 0.0}, {"exi", 9}}},
      {"escena sin limite", nullptr, 15.0, {}, {}, {{"mov", 0.5}, {"foc", 0.0}, {"luz", 0.0}, {"exi", 9}}},
      {"escena con limite", nullptr, 15.0, {}, 10.0, {{"mov", 1.5}, {"foc", 0.0}, {"luz", 0.0}, {"exi", 9}}},
      {"puntaje igual a la base", nullptr, {}, 25.0, {}, {{"mov", 0.0}, {"foc", 0.0}, {"luz", 0.0}, {"exi", 1.0}}},
      {"puntaje doble", nullptr, {}, 50.0, {}, {{"mov", 0.0}, {"foc", 0.0}, {"luz", 0.0}, {"exi", 0.5}}},
      {"puntaje cero", nullptr, {}, 0.0, {}, {{"mov", 0.0}, {"foc", 0.0}, {"luz", 0.0}, {"exi", 9}}},
      {"puntaje negativo", nullptr, {}, -4.0, {}, {{"mov", 0.0}, {"foc", 0.0}, {"luz", 0.0}, {"exi", 9}}},
      {"temblor en el borde de quieta", {{"shake", 0.5}, {"sharpness", 500.0}}, {}, {}, {},
       {{"mov", 0.042}, {"foc", 0.76}, {"luz", 0.0}, {"exi", 9}}},
      {"camara quieta", {{"shake", 0.49}, {"sharpness", 500.0}}, {}, {}, {},
       {{"mov", 0.041}, {"foc", 1.4}, {"luz", 0.0}, {"exi", 9}}},
      {"nitidez cero", {{"shake", 3.0}, {"sharpness", 0.0}}, {}, {}, {}, {{"mov", 0.25}, {"foc", 9.0}, {"luz", 0.0}, {"exi", 9}}},
      {"exposicion antigua", {{"shake", 3.0}, {"sharpness", 760.0}, {"exposure_bad", 0.25}}, {}, {}, {},
       {{"mov", 0.25}, {"foc", 0.5}, {"luz", 0.5}, {"exi", 9}}},
      {"foco en personas", {{"shake", 3.0}, {"sharpness", 760.0}, {"foco_persona", 0.055}}, {}, {}, {},
       {{"mov", 0.25}, {"foc", 2.0}, {"luz", 0.0}, {"exi", 9}}},
      {"zoom y luz", {{"shake", 1.0}, {"sharpness", 760.0}, {"zoom_max", 1.4}, {"aplastado", 0.3}, {"bright_std", 90.0}}, {}, {}, {},
       {{"mov", 2.0}, {"foc", 0.5}, {"luz", 2.0}, {"exi", 9}}},
  };
  for (const auto& c : casos) {
    const Json p = c.perfil;
    // A null entry in the table must reach the function as a null pointer, not as a pointer to a
    // JSON null, because the pointer is what says there is no profile.
    const Json r = razones(p.is_null() ? nullptr : &p, "a.mp4", c.motion, c.score, c.lim);
    // Text is compared because JSON equality treats 9 and 9.0 as the same number. The dump keeps
    // them apart: exi is the integer 9 when there is no usable score, while foc is 9.0.
    EXPECT_EQ(r.dump(), c.esperado.dump()) << c.nombre;
  }
}

// The run's own base replaces the default one: 40/50 = 0.8, where the default base of 25 would
// give 0.5.
TEST_F(Razones, ElPuntajeSeMideContraLaBaseDeLaCorrida) {
  EstadoCorrida st;
  st.min_score_base = 40;
  EXPECT_EQ(razones(nullptr, "a.mp4", {}, 50.0, {}, &st)["exi"], Json(0.8));
}

// Both profiles shake by 18, but the straight one (rectitud 0.95) is allowed 36, so shake gives
// only 0.5 and motion decides. The other is allowed 12, so shake decides over motion 1/2 = 0.5.
TEST_F(Razones, LimitesDeArchivoVienenDeLosServicios) {
  S().mov_rec = [](const std::string&) { return 2.0; };
  // The profile pointer may be null, so it is tested before its straightness is read.
  S().lim_temblor = [](const std::string&, const Perfil* p) { return p && p->value("rectitud", 0.0) >= 0.9 ? 36.0 : 12.0; };
  const Json recto = {{"shake", 18.0}, {"motion_med", 3.0}, {"rectitud", 0.95}};
  EXPECT_EQ(razones(&recto, "a.mp4", {}, {}, {}, nullptr, &S())["mov"], Json(1.5));  // motion 3 / 2
  const Json torcido = {{"shake", 18.0}, {"motion_med", 1.0}, {"rectitud", 0.5}};
  EXPECT_EQ(razones(&torcido, "a.mp4", {}, {}, {}, nullptr, &S())["mov"], Json(1.5));  // shake 18 / 12
}

// Each limit has a distinct value, so the number returned shows where it came from: a service, a
// fixed table value, or the limite of 1.7 stored in the discard itself.
TEST_F(Razones, LimiteRecomendadoDeCadaMedida) {
  S().mov_rec = [](const std::string&) { return 2.0; };
  S().lim_temblor = [](const std::string&, const Perfil*) { return 14.0; };
  S().ctx_umbral = [](const std::string&, const std::string&) { return 50.0; };
  // Builds a discard whose stored limit is 1.7. The detail key is left out when null, so a discard
  // without detail is tested as such and not as one holding a null.
  auto con = [](const char* medida, const char* reason, Json detail = nullptr) {
    Json x = {{"reason", reason}, {"section", "fiesta"}, {"exceso", {{"medida", medida}, {"valor", 3.0}, {"limite", 1.7}}}};
    if (!detail.is_null()) x["detail"] = detail;
    return x;
  };
  // Only the section "fiesta" has a scene limit here, which is the section that con() writes.
  const LimEscena lim = [](const std::string&, const std::string& s) -> std::optional<double> {
    return s == "fiesta" ? std::optional<double>(40.0) : std::nullopt;
  };
  // The detail text selects between the two sharpness limits: a resting, defocused camera is held
  // to 700, plain blur to 380.
  EXPECT_EQ(_limite_rec(S(), con("nitidez", "ventana_mala", "cámara apoyada y desenfocada, no muestra nada"), "a", nullptr, {}), 700.0);
  EXPECT_EQ(_limite_rec(S(), con("nitidez", "ventana_mala", "desenfocado"), "a", nullptr, {}), 380.0);
  EXPECT_EQ(_limite_rec(S(), con("duracion", "corto_tras_unir"), "a", nullptr, {}), 1.7);
  // Movement has two scales. A quality_or_motion discard was measured on the scene, so it takes
  // the section's limit of 40, or its stored 1.7 when no scene limits are given. A ventana_mala
  // discard was measured on the window and takes the file's limit of 2.0, even with scene limits
  // at hand.
  EXPECT_EQ(_limite_rec(S(), con("movimiento", "quality_or_motion"), "a", nullptr, lim), 40.0);
  EXPECT_EQ(_limite_rec(S(), con("movimiento", "quality_or_motion"), "a", nullptr, {}), 1.7);
  EXPECT_EQ(_limite_rec(S(), con("movimiento", "ventana_mala"), "a", nullptr, lim), 2.0);
  EXPECT_EQ(_limite_rec(S(), con("temblor", "ventana_mala"), "a", nullptr, {}), 14.0);
  EXPECT_EQ(_limite_rec(S(), con("luz_variable", "ventana_mala"), "a", nullptr, {}), 50.0);
  EXPECT_EQ(_limite_rec(S(), con("quemado", "ventana_mala"), "a", nullptr, {}), 0.5);
  EXPECT_EQ(_limite_rec(S(), con("zoom", "ventana_mala"), "a", nullptr, {}), 0.7);
}

// Subtracting cuts from a span returns the pieces left, in time order, even when the cuts arrive
// unsorted.
TEST(Restar, TablaDeCortes) {
  struct Caso {
    double a, b;
    std::vector<Span> cortes, esperado;
  };
  // The edges matter to callers: a cut that starts where the span ends removes nothing, a leftover
  // of 0.000001 s is dropped while 0.000002 s is kept, and an empty span with no cuts comes back
  // as itself, so a result can hold a piece of zero length.
  const std::vector<Caso> casos = {
      {0, 10, {{2, 4}}, {{0, 2}, {4, 10}}},
      {2, 4, {{0, 10}}, {}},
      {0, 10, {{10, 12}}, {{0, 10}}},
      {0, 10, {{6, 8}, {1, 3}}, {{0, 1}, {3, 6}, {8, 10}}},
      {0, 10, {{0.000001, 10}}, {}},
      {0, 10, {{0.000002, 10}}, {{0, 0.000002}}},
      {5, 5, {}, {{5, 5}}},
  };
  for (const auto& c : casos) EXPECT_EQ(_restar(c.a, c.b, c.cortes), c.esperado) << c.a << "-" << c.b;
}

// The minimum is inclusive: 11.5 - 10.0 = 1.5 stays. The second segment lasts 13.6224 - 12.1234 =
// 1.499 and leaves the clip, returning as a discard that carries its measure and limit so that a
// later pass can explain it.
TEST(CortosTrasUnir, ElMinimoExactoQuedaYElCortoSaleConSuRegistro) {
  Json clip = {{"video_file", "a.mp4"},
               {"scene_index", 4},
               {"segments", Json::array({{{"start", 10.0}, {"end", 11.5}}, {{"start", 12.1234}, {"end", 13.6224}}})}};
  const Json r = _cortos_tras_unir(clip, 1.5);
  EXPECT_EQ(clip["segments"], Json::array({{{"start", 10.0}, {"end", 11.5}}}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].dump(), Json({{"video_file", "a.mp4"},
                               {"scene_index", 4},
                               {"section", ""},
                               {"reason", "corto_tras_unir"},
                               {"start", 12.1234},
                               {"end", 13.6224},
                               {"duration", 1.499},
                               {"falla", {{"medida", "duracion"}, {"valor", 1.499}, {"limite", 1.5}, {"sentido", "menor"}}}})
                             .dump());
  // A clip without segments is valid input: nothing is discarded and the clip gains an empty list.
  Json sin = {{"video_file", "b.mp4"}};
  EXPECT_TRUE(_cortos_tras_unir(sin, 1.5).empty());
  EXPECT_EQ(sin["segments"], Json::array());
}

// A cut row over clip/segment records kept alive by the test.
struct Corte {
  std::vector<Json> clips, segs;
  // The rows point into the two vectors, so they hold only while this object lives and until the
  // next poner(), which may reallocate. Call it after the last shot has been added.
  std::vector<FilaPlano> filas() const {
    std::vector<FilaPlano> r;
    for (std::size_t i = 0; i < clips.size(); ++i) r.push_back({&clips[i], &segs[i]});
    return r;
  }
  // Adds to both vectors together, because filas() pairs them by index.
  void poner(const std::string& vf, Json seg) {
    clips.push_back({{"video_file", vf}});
    segs.push_back(std::move(seg));
  }
};

// Only the shot marked rescatado takes time away from discards. It swallows 3-5 whole and cuts
// 5-8.0004 down to 6-8 with a new duration. The unmarked shot at 12-14 leaves the overlapping
// 13-15 discard as it was.
TEST(FueraDeTramo, LoRescatadoSaleDeLosDescartesYLoQueNadaCubreSeAnota) {
  // Besides the scene under test, the entries cover what must add no record: a photo, a file
  // listed as without coverage, a scene without times and a value that is not an object.
  const Json fa = {
      {"a.mp4", {{"type", "video"}, {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 20.0}, {"scene_index", 0}}})}}},
      {"foto.jpg", {{"type", "photo"}, {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 5.0}}})}}},
      {"sin.mp4", {{"type", "video"}, {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 9.0}}})}}},
      {"nada.mp4",
       {{"type", "video"},
        {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 3.0}, {"scene_type", "baile"}, {"quality", "dark"}},
                                {{"scene_index", 1}}})}}},
      {"roto", 7}};
  Corte c;
  c.poner("a.mp4", {{"start", 2.0}, {"end", 6.0}, {"rescatado", true}});
  c.poner("a.mp4", {{"start", 12.0}, {"end", 14.0}});
  Json discards = Json::array({
      {{"video_file", "a.mp4"}, {"reason", "ventana_mala"}, {"start", 3.0}, {"end", 5.0}, {"duration", 2.0}},
      {{"video_file", "a.mp4"}, {"reason", "low_score"}, {"start", 5.0}, {"end", 8.0004}},
      {{"video_file", "a.mp4"}, {"reason", "limite_por_clip"}, {"start", 13.0}, {"end", 15.0}, {"duration", 2.0}},
      {{"video_file", "a.mp4"}, {"reason", "sin_tramo"}},
  });
  const Json sin_cobertura = Json::array({{{"video_file", "sin.mp4"}}});
  _fuera_de_tramo(fa, c.filas(), discards, sin_cobertura);
  // After the trimming, shots and discards cover 2-8 and 12-15 of the 0-20 scene, so three new
  // records fill 0-2, 8-12 and 15-20. They come after the surviving discards, take their section
  // from scene_type and default quality to "good". The discard without a span is kept and covers
  // nothing.
  const Json esperado = Json::array({
      {{"video_file", "a.mp4"}, {"reason", "low_score"}, {"start", 6.0}, {"end", 8.0}, {"duration", 2.0}},
      {{"video_file", "a.mp4"}, {"reason", "limite_por_clip"}, {"start", 13.0}, {"end", 15.0}, {"duration", 2.0}},
      {{"video_file", "a.mp4"}, {"reason", "sin_tramo"}},
      {{"video_file", "a.mp4"}, {"scene_index", 0}, {"section", ""}, {"reason", "fuera_de_tramo"}, {"start", 0.0}, {"end", 2.0},
       {"duration", 2.0}, {"quality", "good"}},
      {{"video_file", "a.mp4"}, {"scene_index", 0}, {"section", ""}, {"reason", "fuera_de_tramo"}, {"start", 8.0},
       {"end", 12.0}, {"duration", 4.0}, {"quality", "good"}},
      {{"video_file", "a.mp4"}, {"scene_index", 0}, {"section", ""}, {"reason", "fuera_de_tramo"}, {"start", 15.0},
       {"end", 20.0}, {"duration", 5.0}, {"quality", "good"}},
      {{"video_file", "nada.mp4"}, {"scene_index", 0}, {"section", "baile"}, {"reason", "fuera_de_tramo"}, {"start", 0.0},
       {"end", 3.0}, {"duration", 3.0}, {"quality", "dark"}},
  });
  EXPECT_EQ(discards.dump(1), esperado.dump(1));
}

// A shot whose reason is full_clip claims its time as a rescued one does, without the flag. The
// 5-8 discard disappears, and 18-21 keeps only the second that lies past the shot, 20-21.
TEST(FueraDeTramo, LoQueUnaTomaEnteraJuegaDejaDeSerDescarte) {
  const Json fa = {{"a.mp4", {{"type", "video"}, {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 20.0}}})}}}};
  Corte c;
  c.poner("a.mp4", {{"start", 0.0}, {"end", 20.0}, {"reason", "full_clip"}});
  Json discards = Json::array({
      {{"video_file", "a.mp4"}, {"reason", "quality_or_motion"}, {"start", 5.0}, {"end", 8.0}, {"duration", 3.0}},
      {{"video_file", "a.mp4"}, {"reason", "too_short"}, {"start", 18.0}, {"end", 21.0}, {"duration", 3.0}},
  });
  _fuera_de_tramo(fa, c.filas(), discards, Json::array());
  const Json esperado = Json::array(
      {{{"video_file", "a.mp4"}, {"reason", "too_short"}, {"start", 20.0}, {"end", 21.0}, {"duration", 1.0}}});
  EXPECT_EQ(discards.dump(1), esperado.dump(1));
}

// The shot ends at 10, so a scene ending at 10.5 leaves exactly 0.5 s, which is recorded, while
// 10.499 leaves less and is not. If the shot says its end was moved, the same gap gets the reason
// separado_del_plano.
TEST(FueraDeTramo, MedioSegundoSeAnotaYUnBordeMovidoEsSeparado) {
  struct Caso {
    double fin_escena;
    std::optional<std::string> separado;
    std::string esperado;  // "" none
  };
  const std::vector<Caso> casos = {
      {10.5, {}, "fuera_de_tramo"},
      {10.499, {}, ""},
      {10.5, "end", "separado_del_plano"},
  };
  for (const auto& k : casos) {
    const Json fa = {{"a.mp4", {{"scenes", Json::array({{{"start_time", 2.0}, {"end_time", k.fin_escena}}})}}}};
    Json seg = {{"start", 2.0}, {"end", 10.0}};
    if (k.separado) seg["separado"] = Json::array({*k.separado});
    Corte c;
    c.poner("a.mp4", seg);
    Json d = Json::array();
    _fuera_de_tramo(fa, c.filas(), d, Json::array());
    if (k.esperado.empty()) {
      EXPECT_TRUE(d.empty()) << k.fin_escena;
    } else {
      ASSERT_EQ(d.size(), 1u);
      EXPECT_EQ(d[0]["reason"], Json(k.esperado));
      EXPECT_EQ(d[0]["start"], Json(10.0));
    }
  }
}

// Only the first scene of a.mp4 has a motion score. Shots placed at 40 s or later fall in the
// second scene, so their ratios come from their window alone, and shots before 30 s also bring in
// the scene's motion of 45.
class AgregarRazones : public ConServicios {
 protected:
  Json fa_ = {{"a.mp4",
               {{"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 30.0}, {"motion_score", 45.0}, {"scene_type", "fiesta"}},
                                        {{"start_time", 30.0}, {"end_time", 60.0}}})}}},
              {"h.mp4", {{"scenes", Json::array({{{"start_time", 0.0}, {"end_time", 60.0}}})}}}};
  EstadoCorrida st_;
  // Keys in extra are written last, so they can override the basic ones.
  Json plano(const char* vf, double a, double b, Json extra = Json::object()) {
    Json p = {{"video_file", vf}, {"start", a}, {"end", b}};
    for (auto& [k, v] : extra.items()) p[k] = v;
    return p;
  }
};

// The first two shots differ only in rescatado_usuario: plain speech is protected, has its ratios
// of 2.0 brought to 0.5 and gets no slices, while the one the user rescued loses the protection
// and is sliced like other shots.
TEST_F(AgregarRazones, PlanosProtegidosTopadosYPorSegundo) {
  st_.habla.insert("h.mp4");
  const Json alto = {{"mov", 2.0}, {"foc", 2.0}, {"luz", 2.0}};
  Json plan = {{"timeline", Json::array({
                                plano("h.mp4", 40, 42.5, {{"is_speech", true}, {"r_ventana", alto}}),
                                plano("h.mp4", 40, 42.5, {{"is_speech", true}, {"rescatado_usuario", true}, {"r_ventana", alto}}),
                                plano("a.mp4", 40, 41, {{"r_ventana", alto}}),
                                plano("a.mp4", 40, 43.5, {{"r_ventana", {{"mov", 0.4}, {"foc", 1.3}, {"luz", 0.2}}}}),
                                plano("a.mp4", 10, 10.3, {{"r_ventana", {{"mov", 0.4}, {"foc", 1.3}, {"luz", 0.2}}}}),
                            })},
               {"discard_log", Json::array()}};
  // Slices of the 2.5 s shot: 40-41.25 and 41.25-42.5, the second one zooming.
  quibrano::wp_cache_guardar(quibrano::clave_ventana("h.mp4", 41.25, 42.5),
                             std::make_shared<const Json>(Json{{"shake", 0.0}, {"sharpness", 760.0}, {"zoom_max", 1.4}}), false);
  const LimEscena lim = [](const std::string&, const std::string& s) -> std::optional<double> {
    return s == "fiesta" ? std::optional<double>(30.0) : std::nullopt;
  };
  _agregar_razones(S(), plan, fa_, {"a.mp4"}, st_, lim);
  const Json& t = plan["timeline"];
  EXPECT_EQ(t[0]["r"].dump(), Json({{"mov", 0.5}, {"foc", 0.5}, {"luz", 0.5}, {"exi", 1.0}}).dump());
  EXPECT_EQ(t[0]["prot"], Json(true));
  EXPECT_FALSE(t[0].contains("rs"));
  EXPECT_FALSE(t[0].contains("r_ventana"));
  EXPECT_EQ(t[1]["prot"], Json(false));
  // The first slice has no cached profile and gives zeros. The second has zoom 1.4/0.7 = 2.0 and,
  // with shake 0 counting as a still camera, sharpness 700/760 = 0.921.
  EXPECT_EQ(t[1]["rs"], Json::array({Json::array({0.0, 0.0, 0.0}), Json::array({2.0, 0.921, 0.0})}));
  EXPECT_EQ(t[2]["prot"], Json(true));  // a file the user confirmed as speech
  EXPECT_EQ(t[3]["prot"], Json(true));
  // Scene motion 45 against 30 lifts mov to 1.5, then the caps at factor 1.
  EXPECT_EQ(t[4]["r"].dump(), Json({{"mov", 1.0}, {"foc", 1.0}, {"luz", 0.2}, {"exi", 1.0}}).dump());
}

// The cap is the file's factor truncated to three decimals: 1.2345 gives 1.234, since 1.235 would
// lie above the factor. The slice count is the duration rounded half to even, with at least one:
// 2.5 s gives 2, 3.5 s gives 4 and 0.3 s gives 1.
TEST_F(AgregarRazones, TopeTruncadoYRebanadas) {
  struct Caso {
    double factor, dur;
    double mov;
    std::size_t rebanadas;
  };
  for (const Caso k : {Caso{1.0, 2.5, 1.0, 2}, Caso{1.2345, 3.5, 1.234, 4}, Caso{1.0, 0.3, 1.0, 1}}) {
    // The case is captured by value, so the service does not depend on the loop variable's
    // lifetime.
    S().fac_mov = [k](const std::string&) { return k.factor; };
    Json plan = {{"timeline", Json::array({plano("a.mp4", 40, 40 + k.dur, {{"r_ventana", {{"mov", 2.3}, {"foc", 0.1}, {"luz", 0.1}}}})})}};
    _agregar_razones(S(), plan, fa_, {}, st_);
    EXPECT_EQ(plan["timeline"][0]["r"]["mov"], Json(k.mov)) << k.factor;
    EXPECT_EQ(plan["timeline"][0]["rs"].size(), k.rebanadas) << k.dur;
  }
}

// A listed discard must read as outside the control that removed it, or a plan at the current
// factors would seem to admit it. A ratio that falls short is therefore raised to just above the
// factor, and one already beyond it is kept.
TEST_F(AgregarRazones, DescartesListadosQuedanJustoFueraDeSuControl) {
  S().lim_temblor = [](const std::string&, const Perfil*) { return 12.0; };
  auto descartes = [&] {
    return Json::array({
        plano("a.mp4", 40, 42, {{"reason", "low_score"}, {"score", 31.25}}),
        plano("a.mp4", 40, 42,
              {{"reason", "ventana_mala"}, {"detail", "movimiento brusco"},
               {"exceso", {{"medida", "temblor"}, {"valor", 30.0}, {"limite", 12.0}, {"sentido", "mayor"}}}}),
        plano("a.mp4", 40, 42, {{"reason", "quality_or_motion"}, {"quality", "blurry"}}),
        plano("a.mp4", 40, 42, {{"reason", "corto_tras_unir"}, {"r_ventana", {{"mov", 0.1}}}}),
        plano("a.mp4", 50, 52, {{"reason", "limite_por_clip"}, {"r_ventana", {{"mov", 0.1}, {"foc", 0.1}, {"luz", 0.1}}}}),
        plano("a.mp4", 3, 4, {{"reason", "ventana_mala"}, {"detail", "movimiento brusco"}}),
    });
  };
  Json plan = {{"timeline", Json::array({plano("a.mp4", 49, 60, {{"drone", true}})})}, {"discard_log", descartes()}};
  _agregar_razones(S(), plan, fa_, {}, st_);
  const Json& d = plan["discard_log"];
  // The score alone gives 25/31.25 = 0.8, inside the factor of 1, so it is lifted to 1.001.
  EXPECT_EQ(d[0]["r"]["exi"], Json(1.001));
  EXPECT_EQ(d[0]["prot"], Json(false));
  // Shake 30 against 12 is already 2.5, so nothing needs lifting.
  EXPECT_GE(d[1]["r"]["mov"].get<double>(), 2.5);
  EXPECT_EQ(d[2]["r"]["exi"], Json(9));
  EXPECT_FALSE(d[2].contains("corto"));
  // A shot too short after joining is flagged with corto, and its window ratio of 0.1 is dropped
  // instead of being carried into r.
  EXPECT_EQ(d[3]["corto"], Json(true));
  EXPECT_FALSE(d[3].contains("r_ventana"));
  EXPECT_EQ(d[3]["r"]["mov"], Json(0.0));
  // More than half inside the drone shot: not listed, keeps its window ratios.
  EXPECT_FALSE(d[4].contains("r"));
  EXPECT_TRUE(d[4].contains("r_ventana"));
  // A scene-motion discard of the moving scene: motion 45 / 30 is above the factor already.
  EXPECT_EQ(d[5]["r"]["mov"], Json(1.5));

  // With the score factor at 0.5 the same 0.8 is already outside and stays as computed. This plan
  // also has no timeline, which the pass accepts.
  st_.fac_exi = 0.5;
  Json plan2 = {{"discard_log", Json::array({plano("a.mp4", 40, 42, {{"reason", "low_score"}, {"score", 31.25}})})}};
  _agregar_razones(S(), plan2, fa_, {}, st_);
  EXPECT_EQ(plan2["discard_log"][0]["r"]["exi"], Json(0.8));
}

// Shots that passed every control and left by a later rule of the cut: one whose moment another
// camera shows keeps its own ratios, capped as a chosen shot's; one that would cut a phrase or that
// its full section leaves over comes back by no control. None is raised past the movement limit.
TEST_F(AgregarRazones, LoQueDejanLasReglasDelCorteNoPasaPorMovido) {
  const Json ventana = {{"mov", 0.3}, {"foc", 2.0}, {"luz", 0.1}};
  // The window's foc of 2.0 is capped at 1.0, and exi is the base over the score, 25/50 = 0.5. A
  // mov of 0.3 stays put, as movement did not remove these shots.
  const Json propias = {{"mov", 0.3}, {"foc", 1.0}, {"luz", 0.1}, {"exi", 0.5}};
  const std::vector<std::pair<const char*, Json>> casos = {
      {"mismo_momento", propias},
      {"limite_por_clip", propias},
      {"sobra_en_seccion", Json({{"mov", 0.0}, {"foc", 0.0}, {"luz", 0.0}, {"exi", 9}})},
      {"corta_una_frase", Json({{"mov", 0.0}, {"foc", 0.0}, {"luz", 0.0}, {"exi", 9}})},
  };
  for (const auto& [motivo, r] : casos) {
    Json plan = {{"timeline", Json::array()},
                 {"discard_log", Json::array({plano("a.mp4", 40, 45, {{"reason", motivo}, {"score", 50.0}, {"r_ventana", ventana}})})}};
    _agregar_razones(S(), plan, fa_, {}, st_);
    const Json& d = plan["discard_log"][0];
    EXPECT_EQ(d["r"].dump(), r.dump()) << motivo;
    EXPECT_EQ(d["prot"], Json(false)) << motivo;
    EXPECT_FALSE(d.contains("r_ventana")) << motivo;
  }
}

// The pass must neither add missing lists to a plan nor open a video to fill in ratios.
TEST_F(AgregarRazones, UnPlanSinListasQuedaIgualYNadaSeAbre) {
  Json plan = {{"metadata", {{"x", 1}}}};
  const Json antes = plan;
  // The count of opened files is kept outside the test, so it is reset before the calls whose
  // openings are checked.
  config::reiniciar_aperturas();
  _agregar_razones(S(), plan, fa_, {}, st_);
  EXPECT_EQ(plan, antes);

  // The default profiler with no curves and nothing cached: every lookup comes back empty, no video
  // is opened.
  S() = servicios_neutros();
  Json plan2 = {{"timeline", Json::array({plano("/nada/a.mp4", 0, 6.0)})},
                {"discard_log", Json::array({plano("/nada/a.mp4", 10, 12, {{"reason", "low_score"}, {"score", 10}})})}};
  _agregar_razones(S(), plan2, fa_, {}, st_, {}, std::string("/nada"));
  // Six seconds still give six slices although no profile is found for them.
  EXPECT_EQ(plan2["timeline"][0]["rs"].size(), 6u);
  // The position is compared, not just the presence: the zero video count must come straight after
  // the prefix, and a missing match gives npos, which fails too.
  EXPECT_EQ(config::aperturas_texto().find("video: 0 "), std::string("[Aperturas] ").size()) << config::aperturas_texto();
}

}  // namespace
}  // namespace tramonte
