// Gate limits of a file under the run's factors, groups and speech files, and the window gate's
// first failing check with its excess record.
#include <gtest/gtest.h>

#include <cmath>

#include "tramonte/gates.h"

namespace tramonte {
namespace {

// Hand-built run states and measure profiles go into the gate functions, and the answers are
// compared with fixed limits. A limit starts from a factory value; the file's group, the run's
// factors and the speech set can then change it, though not every function takes all of these into
// account. The window tests lay changed measures over a clean profile, so a failure comes from the
// change. No EstadoCorrida is shared between tests, but within one test later expectations rely on
// fields set earlier.
TEST(Limites, BeforeAnyBuildGiveFactoryValues) {
  const EstadoCorrida st;
  EXPECT_DOUBLE_EQ(_shake_max(st), 12.0);
  EXPECT_DOUBLE_EQ(_ctx_umbral(st, "/a.mp4", "level1_max_bright_std"), 45.0);
  EXPECT_DOUBLE_EQ(_mov_rec(st, "/a.mp4"), 0.83);
  EXPECT_DOUBLE_EQ(_ctx_min_dur(st, "/a.mp4", 2.0), 2.0);
  EXPECT_EQ(_tope_largo(st, "level1_max_fusion"), std::optional<double>(25.0));
  EXPECT_THROW(_ctx_umbral(st, "/a.mp4", "no_such_key"), std::out_of_range);
}

TEST(Limites, FactorsGroupsAndSpeechFiles) {
  struct Caso {
    double factor;
    bool habla;
    double shake_max;
  };
  // The factor scales the base 12, but for a speech file it can only raise it: 0.5 gives 6 for a
  // plain file and keeps 12 for a speech file, while 2.0 gives 24 for both.
  for (const Caso& c : std::vector<Caso>{{0.5, false, 6.0}, {0.5, true, 12.0}, {2.0, false, 24.0}, {2.0, true, 24.0}}) {
    EstadoCorrida st;
    st.shake_factor = c.factor;
    if (c.habla) st.habla.insert("/a.mp4");
    EXPECT_DOUBLE_EQ(_shake_max(st, "/a.mp4"), c.shake_max) << c.factor << " " << c.habla;
  }
  EstadoCorrida st;
  st.shake_factor = 1.5;
  st.ctx_grupo.poner("/a.mp4", 3);
  st.ctx_umbral[3] = Json{{"level1_max_shake", 8.0}, {"level1_max_bright_std", 60.0}};
  st.fac_luz = 2.0;
  // The group's 8 replaces the base and is then scaled, 8 × 1.5 = 12. _shake_max ignores the group
  // and scales the base, 12 × 1.5 = 18, while _shake_rec gives 8, equal to the group's unscaled
  // value.
  EXPECT_DOUBLE_EQ(_ctx_umbral(st, "/a.mp4", "level1_max_shake"), 12.0);
  EXPECT_DOUBLE_EQ(_shake_rec(st, "/a.mp4"), 8.0);
  EXPECT_DOUBLE_EQ(_shake_max(st, "/a.mp4"), 18.0);
  EXPECT_DOUBLE_EQ(_ctx_umbral(st, "/a.mp4", "level1_max_bright_std"), 60.0);  // no light factor here
}

TEST(Limites, MotionStraightMovesLengthsAndCaps) {
  EstadoCorrida st;
  st.file_motion.poner("/mueve.mp4", 1.0);
  st.file_motion.poner("/quieto.mp4", 0.5);
  EXPECT_DOUBLE_EQ(_mov_rec(st, "/mueve.mp4"), 1.25);
  EXPECT_DOUBLE_EQ(_mov_rec(st, "/quieto.mp4"), 0.83);
  const Json recto = {{"rectitud", 0.9}}, casi = {{"rectitud", 0.89}};
  // Straightness triples the limit from 0.9 on, that value included: 3 × 12 = 36. At 0.89, or with
  // a null profile, it stays at 12.
  EXPECT_DOUBLE_EQ(_lim_temblor(st, "/x", &recto), 36.0);
  EXPECT_DOUBLE_EQ(_lim_temblor(st, "/x", &casi), 12.0);
  EXPECT_DOUBLE_EQ(_lim_temblor(st, "/x", nullptr), 12.0);

  st.file_dur.poner("/corto.mp4", 1.5);
  st.file_dur.poner("/justo.mp4", 2.0);
  // A known length below the requested 2.0 s drops the minimum to 0.8. At exactly 2.0, or with no
  // recorded length, the request stands.
  EXPECT_DOUBLE_EQ(_ctx_min_dur(st, "/corto.mp4", 2.0), 0.8);
  EXPECT_DOUBLE_EQ(_ctx_min_dur(st, "/justo.mp4", 2.0), 2.0);
  EXPECT_DOUBLE_EQ(_ctx_min_dur(st, "/sin_dur.mp4", 2.0), 2.0);
  st.habla.insert("/discurso.mp4");
  st.ctx_grupo.poner("/discurso.mp4", 1);
  st.ctx_mindur[1] = 3.0;
  st.min_dur_base = 1.0;
  // For this speech file a non-zero min_dur_base wins over both the group's 3.0 and the requested
  // 2.0; 0 counts as not set and lets the group's value through.
  EXPECT_DOUBLE_EQ(_ctx_min_dur(st, "/discurso.mp4", 2.0), 1.0);
  st.min_dur_base = 0.0;
  EXPECT_DOUBLE_EQ(_ctx_min_dur(st, "/discurso.mp4", 2.0), 3.0);

  EXPECT_DOUBLE_EQ(_div(1, 0), 9.0);
  EXPECT_DOUBLE_EQ(_div(1, -2), 9.0);
  EXPECT_DOUBLE_EQ(_div(0, 2), 0.0);

  st.continuidad = true;
  st.tope_cont = 40.0;
  EXPECT_EQ(_tope_largo(st, "level1_max_fusion"), std::optional<double>(40.0));
  // An engaged 0 means no cap, not a cap of zero length, so a caller must read nullopt as
  // unlimited.
  st.tope_cont = 0.0;
  EXPECT_EQ(_tope_largo(st, "level1_max_fusion"), std::nullopt);
  st.tope_cont.reset();
  EXPECT_EQ(_tope_largo(st, "level1_extend_max_dur"), std::nullopt);
}

// A clean window; each case changes some measures.
Json limpio(Json cambios) {
  Json p = {{"sharpness", 900.0}, {"shake", 2.0}, {"motion_med", 0.2}, {"bright_std", 5.0}};
  for (const auto& [k, v] : cambios.items()) p[k] = v;
  return p;
}

TEST(Ventana, FirstFailingCheckAndItsExcess) {
  struct Caso {
    Json cambios;
    OpcionesVentana o;
    double fac_foc, file_motion;
    std::optional<std::string> razon;
    Json exceso;  // [medida, valor, limite, sentido]
  };
  // Where several measures fail, the order decides: quemado comes before aplastado, and sharpness
  // before shake. The sharpness limit depends on shake: 650 fails against 700 at shake 0.3 but
  // passes at 0.5. At shake 40 and rectitud 0.95 the tripled limit of 36 is crossed, yet the
  // record carries the plain 12.
  const std::vector<Caso> casos = {
      {{{"quemado", 0.6}, {"aplastado", 0.7}}, {}, 1, 0, "quemado", {"quemado", 0.6, 0.5, "mayor"}},
      {{{"quemado", 0.1}, {"aplastado", 0.7}}, {}, 1, 0, "todo negro", {"aplastado", 0.7, 0.6, "mayor"}},
      {{{"exposure_bad", 0.6}}, {}, 1, 0, "quemado", {"quemado", 0.6, 0.5, "mayor"}},
      {{{"sharpness", 379}}, {}, 1, 0, "desenfocado", {"nitidez", 379.0, 380.0, "menor"}},
      {{{"sharpness", 379}}, {}, 2, 0, std::nullopt, nullptr},
      {{{"foco_persona", 0.1}}, {}, 1, 0, "desenfocado", {"foco_persona", 0.1, 0.11, "menor"}},
      {{{"foco_persona", nullptr}}, {}, 1, 0, std::nullopt, nullptr},
      {{{"sharpness", 650}, {"shake", 0.3}}, {}, 1, 0, "cámara apoyada y desenfocada, no muestra nada",
       {"nitidez", 650.0, 700.0, "menor"}},
      {{{"sharpness", 650}, {"shake", 0.5}}, {}, 1, 0, std::nullopt, nullptr},
      {{{"zoom_max", 2.0}, {"motion_med", 5.0}, {"shake", 50}}, {true, "", false}, 1, 0, std::nullopt, nullptr},
      {{{"zoom_max", 0.71}}, {}, 1, 0, "movimiento brusco", {"zoom", 0.71, 0.7, "mayor"}},
      {{{"motion_med", 1.2}}, {false, "/v.mp4", false}, 1, 1.0, std::nullopt, nullptr},
      {{{"motion_med", 1.3}}, {false, "/v.mp4", false}, 1, 1.0, "plano de transición (la cámara viaja)",
       {"movimiento", 1.3, 1.25, "mayor"}},
      {{{"bright_std", 46}}, {}, 1, 0, "la luz cambia demasiado", {"luz_variable", 46.0, 45.0, "mayor"}},
      {{{"shake", 20}, {"rectitud", 0.95}}, {}, 1, 0, std::nullopt, nullptr},
      {{{"shake", 40}, {"rectitud", 0.95}}, {}, 1, 0, "cámara en movimiento", {"temblor", 40.0, 12.0, "mayor"}},
      {{{"shake", 20}, {"rectitud", 0.5}}, {}, 1, 0, "cámara en movimiento", {"temblor", 20.0, 12.0, "mayor"}},
      {{{"sharpness", 100}, {"shake", 40}}, {}, 1, 0, "desenfocado", {"nitidez", 100.0, 380.0, "menor"}},
  };
  for (const Caso& c : casos) {
    EstadoCorrida st;
    st.fac_foc = c.fac_foc;
    if (c.file_motion) st.file_motion.poner("/v.mp4", c.file_motion);
    const Json p = limpio(c.cambios);
    const auto m = _bad_window_medida(st, &p, c.o);
    SCOPED_TRACE(c.cambios.dump());
    // This must be an ASSERT: m and razon are dereferenced below, and a mismatch has to end the
    // test before that.
    ASSERT_EQ(m.has_value(), c.razon.has_value());
    if (!m) continue;
    EXPECT_EQ(m->razon, *c.razon);
    EXPECT_EQ(m->exceso, _exceso(c.exceso[0], c.exceso[1], c.exceso[2], c.exceso[3]));
  }
}

TEST(Ventana, LightLimitWithoutFactorsIgnoresTheGroup) {
  EstadoCorrida st;
  st.ctx_grupo.poner("/v.mp4", 1);
  st.ctx_umbral[1] = Json{{"level1_max_bright_std", 60.0}};
  const Json p = limpio({{"bright_std", 46}});
  // 46 passes under the group's 60. With the third option set, the factory 45 applies again and
  // the same window fails.
  EXPECT_FALSE(_bad_window_medida(st, &p, {false, "/v.mp4", false}));
  const auto m = _bad_window_medida(st, &p, {false, "/v.mp4", true});
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m->exceso["limite"].get<double>(), 45.0);
}

TEST(Ventana, EmptyProfilePassesExceptOnTheMainRoad) {
  const EstadoCorrida st;
  const Json vacio = Json::object();
  EXPECT_FALSE(_bad_window_medida(st, &vacio));
  EXPECT_FALSE(_bad_window(st, nullptr));
  // The window gate lets missing measures pass, but _gate_medida refuses a profile with nothing in
  // it. No measure crossed a limit, so exceso is null and a reader must test for that before
  // indexing.
  const auto g = _gate_medida(st, &vacio);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->razon, "no se pudo medir el tramo");
  EXPECT_TRUE(g->exceso.is_null());
  const Json dos = limpio({{"sharpness", 100}, {"shake", 40}});
  // These are the measures of the last table case, which reports sharpness alone; here both
  // failures are collected.
  EXPECT_EQ(_motivos_ventana(st, &dos).size(), 2u);
}

TEST(Exceso, RoundsAndReadsNumericTextsStrictly) {
  const Json e = _exceso("nitidez", 379.12345, 380, "menor");
  EXPECT_EQ(herramientas::volcar(e), R"({"medida": "nitidez", "valor": 379.123, "limite": 380.0, "sentido": "menor"})");
  EXPECT_EQ(_exceso("zoom", 1.0, 0.7)["sentido"], "mayor");
  // A blank in front of the digits is accepted, but a trailing unit, as in 1.5s below, is not.
  EXPECT_DOUBLE_EQ(_exceso("duracion", " 1.5", "2")["valor"].get<double>(), 1.5);
  EXPECT_DOUBLE_EQ(_exceso("x", 0.0625, 1)["valor"].get<double>(), 0.062);  // half to even
  for (const Json& malo : {Json("1.5s"), Json("nan"), Json("inf"), Json(""), Json(nullptr), Json::array({1}),
                           Json(std::nan(""))})
    EXPECT_THROW(_exceso("x", malo, 1), std::invalid_argument) << malo.dump();
}

TEST(Prefiltro, QualityLabelOrTheFlag) {
  EXPECT_TRUE(_descarta_calidad("blurry", false));
  EXPECT_TRUE(_descarta_calidad("good", true));
  EXPECT_FALSE(_descarta_calidad("good", false));
}

}  // namespace
}  // namespace tramonte
