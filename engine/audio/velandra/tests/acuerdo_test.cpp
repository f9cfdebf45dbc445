/*
 * Checks how per-camera results become one epoch for a recorder file, and the two checks that back
 * up a camera with no other to cross with. The helpers fino, aproximado and fino_solo build result
 * objects by hand, so the tables can put single fields on either side of a limit. Only TomaComun
 * works on sound: it embeds seeded noise at a known second and asks for that position to be
 * confirmed. Reasons are compared as whole strings, so wording, rounding and the order of joined
 * reasons are part of what is tested.
 */
#include "velandra/acuerdo.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace velandra {
namespace {

using herramientas::Json;

// A negative inliers means that all the windows fall on the line: fino(20) has 20 of 20.
Json fino(long long de, Json residuo = 0.001, long long inliers = -1) {
  return {{"desfase_s", 0.1}, {"deriva_ppm", 0.0},  {"residuo_s", residuo}, {"ventanas", de},
          {"inliers", inliers < 0 ? de : inliers}, {"de", de}, {"dispersion_s", 0.001}, {"estado", "fino"},
          {"motivo", ""}, {"confirmable", false}};
}

Json aproximado(long long inliers, Json dispersion, Json desfase = 0.2) {
  return {{"desfase_s", desfase}, {"inliers", inliers}, {"dispersion_s", dispersion}, {"estado", "aproximado"}};
}

std::vector<std::string> claves(const Json& j) {
  std::vector<std::string> k;
  // Keys come out in the object's own order, so the comparisons below also fix the order in which
  // fields are written, not just which exist.
  for (const auto& [c, v] : j.items()) k.push_back(c);
  return k;
}

TEST(Consolidar, NingunaFina) {
  const Json vacio = consolidar({});
  EXPECT_EQ(claves(vacio), (std::vector<std::string>{"estado", "epoch", "camaras", "desacuerdo_s", "motivo"}));
  EXPECT_EQ(vacio["estado"], "sin_anclar");
  EXPECT_TRUE(vacio["epoch"].is_null());
  EXPECT_EQ(vacio["camaras"], Json::array());
  EXPECT_EQ(vacio["motivo"], "ninguna cámara cerró la recta");

  // epoch_esperado is Json rather than a double so that a row can expect null.
  struct Caso {
    Json resultado;
    std::optional<double> epoch;
    const char* estado;
    Json epoch_esperado;
  };
  const std::vector<Caso> casos = {
      {aproximado(3, 0.1), 1000.0, "aproximado", 1000.0},  // exactly 10 × MAX_DISPERSION_S
      {aproximado(2, 0.1), 1000.0, "sin_anclar", nullptr},
      {aproximado(3, 0.0), 1000.0, "sin_anclar", nullptr},  // a zero spread counts as 9 s
      {aproximado(3, nullptr), 1000.0, "sin_anclar", nullptr},
      {aproximado(3, 0.05, nullptr), 1000.0, "sin_anclar", nullptr},
      {fino(5), std::nullopt, "aproximado", nullptr},  // fine without an epoch does not count as fine
  };
  for (const Caso& c : casos) {
    // Camera b has a single inlier and each tested result has at least two, so a is the one
    // judged; an epoch of 900.0 would show that b was taken. The cameras are listed in the order
    // given, b before a, not sorted.
    const Json r = consolidar({{"b", aproximado(1, 0.01), 900.0}, {"a", c.resultado, c.epoch}});
    EXPECT_EQ(r["estado"], c.estado) << c.resultado.dump();
    EXPECT_EQ(r["epoch"], c.epoch_esperado) << c.resultado.dump();
    EXPECT_EQ(r["camaras"], Json::array({"b", "a"}));
    EXPECT_TRUE(r["desacuerdo_s"].is_null());
  }
  // Equal inliers: the first in map order decides.
  const Json e = consolidar({{"x", aproximado(4, 0.05), 10.0}, {"y", aproximado(4, 0.05), 20.0}});
  EXPECT_EQ(e["epoch"], 10.0);
}

TEST(Consolidar, VariasFinas) {
  const double cuadro = CUADRO_S;
  // Epochs exactly one frame apart still agree, and the result is their midpoint, so the limit is
  // inclusive.
  const Json dentro = consolidar({{"a", fino(6), 0.0}, {"b", fino(5), cuadro}});
  EXPECT_EQ(dentro["estado"], "fino");
  EXPECT_DOUBLE_EQ(dentro["epoch"].get<double>(), cuadro / 2);
  EXPECT_DOUBLE_EQ(dentro["desacuerdo_s"].get<double>(), cuadro);
  EXPECT_EQ(dentro["motivo"], "");

  // 0.231 s at 30 frames a second is 6.93 frames, printed as 6.9. The epoch expected is that of
  // temprano although tarde has more windows, and nada, being only approximate, is neither listed
  // nor compared.
  const Json lejos = consolidar({{"tarde", fino(6), 100.231}, {"temprano", fino(5), 100.0}, {"nada", aproximado(3, 0.1), 50.0}});
  EXPECT_EQ(lejos["estado"], "aproximado");
  EXPECT_EQ(lejos["epoch"], 100.0);
  EXPECT_NEAR(lejos["desacuerdo_s"].get<double>(), 0.231, 1e-9);
  EXPECT_EQ(lejos["camaras"], Json::array({"tarde", "temprano"}));
  EXPECT_EQ(lejos["motivo"], "las cámaras no coinciden: 231 ms (6.9 cuadros) entre temprano y tarde");

  // With three cameras the disagreement is the widest gap, 10.5 - 10.0 = 0.5 s or 15 frames, and
  // the reason names the two at its ends; b, 10 ms from a, is not mentioned.
  const Json tres = consolidar({{"a", fino(6), 10.0}, {"b", fino(6), 10.01}, {"c", fino(6), 10.5}});
  EXPECT_NEAR(tres["desacuerdo_s"].get<double>(), 0.5, 1e-12);
  EXPECT_EQ(tres["motivo"], "las cámaras no coinciden: 500 ms (15.0 cuadros) entre a y c");
}

TEST(Consolidar, UnaSolaCamara) {
  struct Caso {
    Json resultado;
    const char* estado;
    std::string motivo;
    Json modo;
  };
  // Eight windows are below the 20 a lone camera needs, so only the confirmation can make this row
  // fine.
  Json conf_ok = fino(8);
  conf_ok["confirmacion"] = {{"ok", true}, {"motivo", ""}};
  // An explicit entrevista of false turns the expected modo from "entrevista" into "confirmado";
  // when the field is absent, "entrevista" is expected.
  Json conf_no_entrevista = fino(8);
  conf_no_entrevista["confirmacion"] = {{"ok", true}, {"motivo", ""}, {"entrevista", false}};
  // The residue of 3.4 ms would fail by itself, yet the expected reason is the confirmation's:
  // when there is one, it decides and its motivo is passed on.
  Json conf_mala = fino(25, 0.0034);
  conf_mala["confirmacion"] = {{"ok", false}, {"motivo", "la toma entera tiene un pico flojo (9, hace falta 15)"}};
  const std::vector<Caso> casos = {
      {fino(20, 0.002), "fino", "", nullptr},
      {fino(20, 0.0), "aproximado", "una sola cámara: residuo 0.0 ms, sin otra con qué cruzar el máximo es 2", nullptr},
      {fino(20, nullptr), "aproximado", "una sola cámara: residuo 0.0 ms, sin otra con qué cruzar el máximo es 2", nullptr},
      {fino(25, 0.0034), "aproximado", "una sola cámara: residuo 3.4 ms, sin otra con qué cruzar el máximo es 2", nullptr},
      {fino(12), "aproximado", "una sola cámara con 12 ventanas: sin otra con qué cruzar hacen falta 20", nullptr},
      {conf_ok, "fino", "", "entrevista"},
      {conf_no_entrevista, "fino", "", "confirmado"},
      {conf_mala, "aproximado", "la toma entera tiene un pico flojo (9, hace falta 15)", nullptr},
  };
  for (const Caso& c : casos) {
    // The approximate camera is there to be ignored: even in the rows that drop to "aproximado",
    // the epoch stays at 500.0 and the list holds cam alone.
    const Json r = consolidar({{"cam", c.resultado, 500.0}, {"otra", aproximado(9, 0.01), 400.0}});
    EXPECT_EQ(r["estado"], c.estado) << c.resultado.dump();
    EXPECT_EQ(r["motivo"], c.motivo) << c.resultado.dump();
    EXPECT_EQ(r["epoch"], 500.0);
    EXPECT_EQ(r["camaras"], Json::array({"cam"}));
    // The key has to be absent, not null, when no confirmation made the result fine.
    if (c.modo.is_null()) EXPECT_FALSE(r.contains("modo")) << r.dump();
    else EXPECT_EQ(r["modo"], c.modo);
  }
}

TEST(Confirmacion, TablaDeDiferencias) {
  // A null correccion means that the result must not carry correccion_s at all.
  struct Caso {
    double nitidez, dr, dm;
    bool ok;
    Json correccion;
    std::string motivo;
  };
  const std::vector<Caso> casos = {
      {30.0, 0.002, 0.0, true, nullptr, ""},
      {30.0, 0.006, 0.001, true, 0.006, ""},
      {30.0, -0.006, 0.001, true, -0.006, ""},
      {30.0, 0.012, 0.001, false, nullptr, "la toma entera y las ventanas difieren 12.0 ms"},
      {30.0, 0.006, 0.003, false, nullptr,
       "la toma entera y las ventanas difieren 6.0 ms; la envolvente de la voz difiere 3.0 ms"},
      {30.0, 0.001, 0.0025, false, nullptr, "la envolvente de la voz difiere 2.5 ms"},
      {14.9, 0.005, 0.001, false, 0.005, "la toma entera tiene un pico flojo (15, hace falta 15)"},
  };
  for (const Caso& c : casos) {
    // With the expected delay at 0, tau_g is itself the difference from the line, and adding dm
    // makes the two methods differ by exactly dm. Each column of the table thus drives one
    // measured difference.
    const double esperado = 0.0, tau_g = c.dr, tau_e = tau_g + c.dm;
    const Json r = confirmacion_de(c.nitidez, tau_g, tau_e, esperado, 42.04);
    EXPECT_EQ(r["ok"], c.ok) << r.dump();
    EXPECT_EQ(r["motivo"], c.motivo) << r.dump();
    // The correction does not depend on ok: the row with sharpness 14.9 is refused and still
    // reports its 0.005. That row also shows rounding in the reason, where 14.9 prints as 15
    // beside a required 15.
    if (c.correccion.is_null()) {
      EXPECT_FALSE(r.contains("correccion_s")) << r.dump();
      EXPECT_EQ(claves(r), (std::vector<std::string>{"nitidez", "dif_recta_s", "dif_metodos_s", "toma_s", "ok", "motivo"}));
    } else {
      EXPECT_EQ(r["correccion_s"], c.correccion) << r.dump();
      EXPECT_EQ(claves(r), (std::vector<std::string>{"nitidez", "dif_recta_s", "dif_metodos_s", "toma_s", "correccion_s",
                                                     "ok", "motivo"}));
    }
    // The 42.04 s passed in are reported with one decimal.
    EXPECT_EQ(r["toma_s"], 42.0);
    EXPECT_EQ(r["nitidez"], herramientas::redondear(c.nitidez, 1));
  }
}

Muestras ruido(std::size_t n, unsigned semilla) {
  // A fixed seed makes the noise the same on each run; white noise matches itself at one shift
  // only, which gives the correlation a single clear peak.
  std::mt19937 g(semilla);
  std::normal_distribution<float> d(0.0f, 0.2f);
  Muestras x(n);
  for (float& v : x) v = d(g);
  return x;
}

TEST(Confirmacion, TomaComun) {
  // The recorder holds the camera audio from its second 7.25; the line says off0 7 + 0.25.
  const Muestras cam = ruido(400 * FS, 21);
  // 7.25 s of silence, the 400 s of camera sound and 5 s more of silence: the true position is
  // known by construction.
  Muestras pro(static_cast<std::size_t>(7.25 * FS), 0.0f);
  pro.insert(pro.end(), cam.begin(), cam.end());
  pro.resize(pro.size() + 5 * FS, 0.0f);
  const Json linea = {{"desfase_s", 0.25}, {"deriva_ppm", 0.0}};
  const Json r = confirmar_una_camara(cam, pro, 7.0, linea);
  // The two recordings share 400 s, so a value of 180 shows that the compared stretch is capped.
  EXPECT_EQ(r["toma_s"], 180.0) << r.dump();
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_NEAR(r["dif_recta_s"].get<double>(), 0.0, 1e-6);

  // Only the camera side is shortened here, which makes it the limit of the common stretch.
  const Json corta = confirmar_una_camara(Vista(cam).subspan(0, static_cast<std::size_t>(9.6 * FS)), pro, 7.0, linea);
  EXPECT_EQ(claves(corta), (std::vector<std::string>{"ok", "motivo"}));
  EXPECT_EQ(corta["motivo"], "la toma común dura 10 s, hacen falta 10");  // 9.6 s shown as 10
  // Three seconds of recorder end before the camera begins at 7.25, so nothing is shared and the
  // length is 0, not negative.
  const Json nada = confirmar_una_camara(cam, Vista(pro).subspan(0, 3 * FS), 7.0, linea);
  EXPECT_EQ(nada["motivo"], "la toma común dura 0 s, hacen falta 10");
  // A line without a numeric offset is a caller's error and throws, unlike a short stretch, which
  // returns ok false with a reason.
  EXPECT_THROW(confirmar_una_camara(cam, pro, 7.0, Json{{"desfase_s", nullptr}}), std::invalid_argument);
}

Json fino_solo(long long de, long long inliers, Json dif_mitades) {
  // The drift of 10 ppm at t_medio_s 100 moves the line by 0.001 s; the position arithmetic in
  // Consistencia relies on these two values.
  return {{"desfase_s", 0.1}, {"deriva_ppm", 10.0}, {"inliers", inliers}, {"de", de}, {"t_medio_s", 100.0},
          {"dif_mitades_s", dif_mitades}, {"estado", "fino"}};
}

TEST(Consistencia, Filas) {
  const Json clip_ok = {{"pos_s", 50.0}, {"ok", true}, {"motivo", ""}};
  struct Caso {
    Json r;
    std::optional<Json> medido;
    bool ok;
    std::string motivo;
    Json dif_clip;
  };
  Json no_fino = fino_solo(30, 30, 0.001);
  no_fino["estado"] = "aproximado";
  Json conf_floja = fino_solo(20, 20, 0.001);
  // A sharpness of 14.9 is just under the limit, so the 50 ms distance from the line is not held
  // against the clip; at 15.0, in the next object, it is.
  conf_floja["confirmacion"] = {{"nitidez", 14.9}, {"dif_recta_s", 0.05}};
  Json conf_nitida = fino_solo(20, 20, 0.001);
  // The negative sign checks that the size of the difference is what counts; the reason prints 50
  // ms.
  conf_nitida["confirmacion"] = {{"nitidez", 15.0}, {"dif_recta_s", -0.05}};
  Json con_tramos = clip_ok;
  // Even a single stretch in tramos marks lost audio, and then no difference from the clip is
  // expected.
  con_tramos["tramos"] = Json::array({Json::array({0.0, 10.0, 50.0})});
  Json clip_deriva = {{"pos_s", 50.0}, {"ok", true}, {"motivo", ""}, {"deriva_ppm", 10.0}};
  // The line puts camera second 100 5 ms before the clip measured apart.
  const std::vector<Caso> casos = {
      {no_fino, clip_ok, false, "", nullptr},
      {fino_solo(19, 19, 0.0), clip_ok, false, "19 ventanas: sin otra cámara con qué cruzar hacen falta 20", nullptr},
      {fino_solo(20, 18, 0.001), clip_ok, true, "", 0.005},
      {fino_solo(20, 17, 0.001), clip_ok, false, "sólo 17 de 20 ventanas caen en la recta", 0.005},
      {fino_solo(20, 20, nullptr), clip_ok, false, "las dos mitades del clip no cierran por separado", 0.005},
      {fino_solo(20, 20, -0.02), clip_ok, false, "las dos mitades del clip difieren 20 ms", 0.005},
      {fino_solo(20, 20, 0.001), std::nullopt, false, "el clip no se pudo medir aparte", nullptr},
      {fino_solo(20, 20, 0.001), con_tramos, false, "el aparato perdió audio dentro del clip", nullptr},
      {fino_solo(20, 20, 0.001), clip_deriva, true, "", 0.005},
      {conf_floja, clip_ok, true, "", 0.005},
      {conf_nitida, clip_ok, false, "la toma entera cae a 50 ms de la recta", 0.005},
      {fino_solo(20, 10, nullptr), std::nullopt, false,
       "sólo 10 de 20 ventanas caen en la recta; las dos mitades del clip no cierran por separado; el clip no se pudo "
       "medir aparte",
       nullptr},
  };
  for (const Caso& c : casos) {
    // The difference is taken at camera second 100. Without drift in the clip, 49.994 plus the
    // line's 0.001 gives 49.995 against 50.0. With 10 ppm in the clip both sides gain 0.001, so
    // the start must be 49.995 to leave the same 5 ms.
    const double pos_recta = c.medido && c.medido->contains("deriva_ppm") ? 49.995 : 49.995 - 10.0 * 100 / 1e6;
    const Json r = confirmar_por_consistencia(c.r, pos_recta, c.medido);
    EXPECT_EQ(claves(r), (std::vector<std::string>{"ok", "motivo", "dif_mitades_s", "dif_clip_s"}));
    EXPECT_EQ(r["ok"], c.ok) << c.r.dump();
    // Reasons that fail together are joined with "; " in a fixed order, as the last row shows with
    // three of them.
    EXPECT_EQ(r["motivo"], c.motivo) << c.r.dump();
    EXPECT_EQ(r["dif_mitades_s"], c.r["dif_mitades_s"]);
    if (c.dif_clip.is_null()) EXPECT_TRUE(r["dif_clip_s"].is_null()) << r.dump();
    else EXPECT_NEAR(r["dif_clip_s"].get<double>(), c.dif_clip.get<double>(), 1e-9) << r.dump();
  }
}

}  // namespace
}  // namespace velandra
