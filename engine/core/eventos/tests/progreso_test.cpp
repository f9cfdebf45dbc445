// Progress: the global fraction of the worked examples, the half-second throttle on the fake
// clock, the remaining-time range and the resumed floor.
#include "ayuda.h"

namespace {

using herramientas::Json;
using prueba::CanalPrueba;
using prueba::t_falso;

// The global fraction is base + share × f, with f = previo + (1 - previo) × (hecho + parcial) /
// total and the quotient capped at 1. For `curvas` the base is 0.2459 and the share 0.1721. With 5
// of 20, f = 0.25 gives 0.2889; a previo of 0.4 makes f = 0.4 + 0.6 × 0.25 = 0.55 and gives
// 0.3406; a parcial of 2.5 makes f = 7.5 / 20 = 0.375 and gives 0.3105.
TEST_F(CanalPrueba, FraccionGlobalDeUnaEtapa) {
  struct Caso {
    long long hecho, total;
    double previo, parcial;
    double global;
  };
  // The last two cases overshoot the total, 25 / 20 and (19 + 5) / 20, and must stop at the end of
  // the stage, 0.418, without spilling into the next one.
  const std::vector<Caso> casos = {
      {5, 20, 0.0, 0.0, 0.2889}, {5, 20, 0.4, 0.0, 0.3406}, {5, 20, 0.0, 2.5, 0.3105},
      {20, 20, 0.0, 0.0, 0.418}, {25, 20, 0.0, 0.0, 0.418},  {19, 20, 0.0, 5.0, 0.418},
  };
  for (const auto& c : casos) {
    // Each case needs its own activation. The global never falls within a run, so the 0.3406 of
    // the second case would otherwise hide the 0.3105 of the third, and the clock stands still
    // here, so the throttle would also be in the way.
    eventos::activar(canal_);
    vaciar();
    eventos::configurar("analizar");
    eventos::etapa("analizar", "curvas");
    eventos::progreso(c.hecho, c.total, "clips", c.previo, c.parcial);
    auto p = de_tipo("progreso");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]["global"], c.global) << c.hecho << " " << c.previo << " " << c.parcial;
  }
  // The text left over is that of the last case. Its `hecho` is the 19 that was passed in: the
  // partial work counts in the fraction but is not added to the reported count.
  EXPECT_EQ(herramientas::volcar(de_tipo("progreso")[0], herramientas::kFormaUtf8),
            R"({"v": 1, "tipo": "progreso", "etapa": "curvas", "hecho": 19, "total": 20, "unidad": "clips", "global": 0.418, "restante_s": null})");
}

// The first report reaches 0.2459 + 0.1721 × 0.5 = 0.332. The second alone would give about 0.263,
// so the line is written but repeats the earlier fraction.
TEST_F(CanalPrueba, UnInformeMasChicoNoBajaElGlobal) {
  eventos::configurar("analizar");
  eventos::etapa("analizar", "curvas");
  eventos::progreso(10, 20, "clips");
  // Past the half-second throttle, so that the smaller report is really written and can be
  // compared.
  t_falso += 1;
  eventos::progreso(2, 20, "clips");
  auto p = de_tipo("progreso");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1]["global"], p[0]["global"]);
}

// The times of the six reports are 0, 0.2, 0.3, 0.4, 0.5 and 1.1 s. Two of them skip the wait: the
// one that completes its stage at 0.4 s and the first one of a new stage at 0.5 s. The others need
// half a second since the last written line.
TEST_F(CanalPrueba, MedioSegundoEntreInformes) {
  eventos::configurar("analizar");
  eventos::etapa("analizar", "curvas");
  eventos::progreso(1, 20, "clips");  // first of the stage: written
  t_falso += 0.2;
  eventos::progreso(10, 20, "clips");  // dropped, but the fraction moves
  // Read now, before the completing report lifts the fraction anyway; this is what proves that a
  // dropped report still counts.
  const double tras_descartado = eventos::global();
  t_falso += 0.1;
  eventos::progreso(3, 20, "clips");  // dropped
  t_falso += 0.1;
  eventos::progreso(20, 20, "clips");  // completes the stage: written at once
  t_falso += 0.1;
  eventos::etapa("analizar", "audio");
  eventos::progreso(0, 5, "clips");  // first of the new stage: written
  t_falso += 0.6;
  eventos::progreso(1, 5, "clips");  // half a second later: written
  auto p = de_tipo("progreso");
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0]["hecho"], 1);
  EXPECT_EQ(p[1]["hecho"], 20);
  EXPECT_EQ(p[2]["etapa"], "audio");
  EXPECT_EQ(p[3]["hecho"], 1);
  EXPECT_GT(tras_descartado, p[0]["global"].get<double>());
}

// The 40 of 100 falls inside the throttle and writes nothing, but the fraction keeps its 0.4. The
// next written line carries it, although that report alone is worth 0.02.
TEST_F(CanalPrueba, InformeDescartadoSeVeEnElSiguiente) {
  eventos::configurar("_espera");
  eventos::etapa("_espera", "pasos");
  eventos::progreso(1, 100, "pasos");
  t_falso += 0.2;
  eventos::progreso(40, 100, "pasos");
  t_falso += 0.5;
  eventos::progreso(2, 100, "pasos");
  auto p = de_tipo("progreso");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1]["global"], 0.4);
}

// The estimate is est = transcurrido × (1 - global) / (global - desde), and the range runs from
// 0.85 × est to 1.25 × est. First case: 600 × 0.5 / 0.4 = 750, which gives 637.5 and 937.5, so 638
// and 938. A missing `desde` counts as 0: 600 × 0.5 / 0.5 = 600 gives 510 and 750.
TEST_F(CanalPrueba, RangoRestante) {
  struct Caso {
    double global, transcurrido;
    std::optional<double> desde;
    std::optional<std::pair<long long, long long>> rango;
  };
  // The 20 s and 19.9 s cases sit on both sides of the shortest elapsed time that gets an
  // estimate. A finished run gives 0 to 0, not an empty range.
  const std::vector<Caso> casos = {
      {0.5, 600, 0.1, std::make_pair(638LL, 938LL)},
      {0.75, 20, 0.25, std::make_pair(8LL, 12LL)},  // 8.5 and 12.5 go to the even number
      {0.12, 600, 0.1, std::nullopt},              // 2 % of progress
      {0.5, 19.9, 0.0, std::nullopt},
      {1.0, 100, 0.5, std::make_pair(0LL, 0LL)},
      {0.5, 600, std::nullopt, std::make_pair(510LL, 750LL)},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(eventos::restante(c.global, c.transcurrido, c.desde), c.rango) << c.global << " " << c.transcurrido;
  }
}

TEST_F(CanalPrueba, ReanudadoDesdeElPiso) {
  // The clock has to be set before `activar`, because elapsed time runs from the activation and
  // not from the plan: the last report comes at 1102, which is 102 s in.
  t_falso = 1000;
  eventos::activar(canal_);
  t_falso = 1100;  // 100 s after the start
  // The floor also becomes the point the pace is measured from. Progress inherited from an earlier
  // run took no time in this one, and counting it would make the estimate far too short.
  eventos::configurar("_espera", {}, 0.6);
  eventos::etapa("_espera", "pasos");
  eventos::progreso(10, 100, "pasos");  // 0.1 of the stage: the global stays at the floor
  t_falso += 1;
  eventos::progreso(62, 100, "pasos");  // 0.62: only 0.02 past the pace's start
  t_falso += 1;
  eventos::progreso(64, 100, "pasos");  // 0.64: 0.04 past it
  auto p = de_tipo("progreso");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0]["global"], 0.6);
  EXPECT_TRUE(p[0]["restante_s"].is_null());
  EXPECT_TRUE(p[1]["restante_s"].is_null());
  ASSERT_TRUE(p[2]["restante_s"].is_array());
  // est = 102 × 0.36 / 0.04, a hair under 918 in binary: [780.3, 1147.49...]
  EXPECT_EQ(p[2]["restante_s"], Json::array({780, 1147}));
}

// A report with a total of zero has no fraction, so it writes no line and leaves the global alone.
// After `fin` the same holds for a well-formed report: 3 of 4 does not move the fraction.
TEST_F(CanalPrueba, InformesQueNoCuentan) {
  eventos::configurar("_espera");
  eventos::etapa("_espera", "pasos");
  vaciar();
  eventos::progreso(3, 0, "pasos");
  EXPECT_EQ(texto(), "");
  EXPECT_EQ(eventos::global(), 0.0);
  eventos::fin("ok");
  eventos::progreso(3, 4, "pasos");
  EXPECT_EQ(eventos::global(), 0.0);
}

// Without a stage there is no base or share to place the 5 of 10 in, so the line is still written
// but the global stays at the floor of 0.3.
TEST_F(CanalPrueba, SinEtapaElGlobalQuedaYLaEtapaEsNull) {
  eventos::configurar("analizar", {}, 0.3);
  eventos::progreso(5, 10, "clips");
  auto p = de_tipo("progreso");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p[0]["etapa"].is_null());
  EXPECT_EQ(p[0]["global"], 0.3);
}

// The key is left out when there is no detail, rather than written empty. The first text is set
// before the stage and is wiped by its start, so the first line has no detail either.
TEST_F(CanalPrueba, DetalleSoloCuandoHayTexto) {
  eventos::configurar("_espera");
  eventos::detalle("antes de la etapa");
  eventos::etapa("_espera", "pasos");
  eventos::progreso(1, 10, "pasos");
  eventos::detalle("clip 2");
  t_falso += 1;
  eventos::progreso(2, 10, "pasos");
  eventos::detalle("");
  t_falso += 1;
  eventos::progreso(3, 10, "pasos");
  auto p = de_tipo("progreso");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_FALSE(p[0].contains("detalle"));
  EXPECT_EQ(p[1]["detalle"], "clip 2");
  EXPECT_FALSE(p[2].contains("detalle"));
}

}  // namespace
