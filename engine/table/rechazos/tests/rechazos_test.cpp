/*
 * Checks that a discard record gets one consistent label across its group, distance, phrase,
 * folder and the `rotulo` object that gathers them. Two small builders make records, and a table
 * sends its rows through those functions in Spanish and English. The remaining tests take one rule
 * at a time: the cutoff between folders, values copied with their type, languages without tables,
 * number rounding, sort order and integer template keys. Phrases are compared whole, so a change
 * to a text table has to be matched here.
 */
#include "rechazos/rechazos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using rechazos::Json;

// `valor` and `limite` stay Json so that a case can pass an integer, a NaN or an infinity
// unchanged. `sentido` is "mayor" when a maximum was passed and "menor" when a minimum was not
// reached.
Json comp(const char* medida, Json valor, Json limite, const char* sentido) {
  return Json{{"medida", medida}, {"valor", valor}, {"limite", limite}, {"sentido", sentido}};
}

// The limit is fixed at 1.0, so the distance is simply `valor` - 1: 2.02 gives 1.02.
Json temblor(double valor) {
  return Json{{"reason", "ventana_mala"}, {"detail", "cámara en movimiento"},
              {"exceso", comp("temblor", valor, 1.0, "mayor")}};
}

// One row of the table: a record and what each function must return for it. `titulo` is checked
// against the label's `motivo`, not against the phrase, because a phrase may open with another
// title.
struct Caso {
  const char* nombre;
  Json d;
  const char* grupo;
  const char* titulo;
  // The raw distance must match this within 1e-6 and the label's copy must equal it, so pick
  // inputs whose distance ends within three decimals. A third would fail the first check.
  Json distancia;  // rounded to 3 places, or null
  const char* es;
  const char* en;
  const char* carpeta;
};

TEST(Rechazos, CadaDescarteConSuGrupoDistanciaFraseYCarpeta) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Json corto = {{"reason", "quality_or_motion"}, {"quality", "too_short"}};
  Json corto_medido = corto, corto_falso = corto, exceso_y_falla = corto;
  // (4 - 3.24) / 4 = 0.19, while the phrase shows the measured seconds, rounded to 3,2.
  corto_medido["falla"] = comp("duracion", 3.24, 4.0, "menor");
  // 49.5 s is not under the 2 s limit, so the "too short" is false: no comparison is used and the
  // group becomes "calidad" instead of "muy_corto".
  corto_falso["falla"] = comp("duracion", 49.5, 2.0, "menor");
  // `exceso` must win: it gives (50 - 45) / 50 = 0.1, filed as close, where `falla` would give (4
  // - 1) / 4 = 0.75 and the other folder. The title still comes from the quality.
  exceso_y_falla["exceso"] = comp("nitidez", 45, 50, "menor");
  exceso_y_falla["falla"] = comp("duracion", 1.0, 4.0, "menor");
  // The shake rows surround the wording thresholds: 2.02 and 3.04 read as double and triple, 2.4
  // and 2.9 keep their figure, 1.3 becomes a percentage and 1.004 is "just over". Rows with a
  // zero, NaN or infinite limit or value must lose their distance and keep the bare title. Without
  // a distance the folder is "rechazados", unless the reason itself is one of the always unused.
  const std::vector<Caso> casos = {
      {"foco", {{"reason", "ventana_mala"}, {"detail", "desenfocado"}, {"exceso", comp("nitidez", 41, 50, "menor")}},
       "desenfocado", "desenfocado", 0.18, "desenfocado: le faltó 18 % de foco", "out of focus: 18% short of focus",
       "rechazados"},
      {"corto", corto_medido, "muy_corto", "muy corto", 0.19, "muy corto: dura 3,2 s, el mínimo es 4 s",
       "too short: lasts 3.2 s, the minimum is 4 s", "rechazados"},
      {"corto falso", corto_falso, "calidad", "calidad de la escena", nullptr, "calidad de la escena",
       "scene quality", "rechazados"},
      {"corto falso de escena oscura",
       {{"reason", "quality_or_motion"}, {"quality", "too_dark"}, {"falla", comp("duracion", 49.5, 2.0, "menor")}},
       "luz", "muy oscuro", nullptr, "muy oscuro", "too dark", "rechazados"},
      {"temblor doble", temblor(2.02), "movido", "movido", 1.02, "movido: tembló el doble de lo permitido",
       "shaky: shook twice the allowed amount", "sin_usar"},
      {"temblor 2,4", temblor(2.4), "movido", "movido", 1.4, "movido: tembló 2,4 veces lo permitido",
       "shaky: shook 2.4 times the allowed amount", "sin_usar"},
      {"temblor 2,9", temblor(2.9), "movido", "movido", 1.9, "movido: tembló 2,9 veces lo permitido",
       "shaky: shook 2.9 times the allowed amount", "sin_usar"},
      {"temblor triple", temblor(3.04), "movido", "movido", 2.04, "movido: tembló el triple de lo permitido",
       "shaky: shook three times the allowed amount", "sin_usar"},
      {"temblor 1,3", temblor(1.3), "movido", "movido", 0.3, "movido: tembló 30 % más de lo permitido",
       "shaky: shook 30% over the allowed amount", "sin_usar"},
      {"temblor justo", temblor(1.004), "movido", "movido", 0.004, "movido: tembló apenas sobre el límite",
       "shaky: shook just over the limit", "rechazados"},
      {"aplastado bajo muy oscuro",
       {{"reason", "quality_or_motion"}, {"quality", "too_dark"}, {"exceso", comp("aplastado", 0.62, 0.5, "mayor")}},
       "luz", "muy oscuro", 0.24, "todo negro: 62 % de la imagen en negro, el límite es 50 %",
       "all black: 62% of the image black, the limit is 50%", "rechazados"},
      {"justo 0,25", {{"reason", "low_score"}, {"exceso", comp("puntaje", 30, 40, "menor")}}, "menos_interesante",
       "menos interesante", 0.25, "menos interesante: le faltó 25 % de puntaje",
       "less interesting: 25% short of the score", "rechazados"},
      {"límite por clip cercano", {{"reason", "limite_por_clip"}, {"exceso", comp("puntaje", 45, 50, "menor")}},
       "limite_por_clip", "sobraba: límite de fragmentos por video", 0.1,
       "sobraba: límite de fragmentos por video: le faltó 10 % de puntaje",
       "over the per-video limit: 10% short of the score", "sin_usar"},
      {"motivo desconocido", {{"reason", "otra_cosa"}}, "movido", "movido", nullptr, "movido", "shaky", "rechazados"},
      {"detalle desconocido", {{"reason", "ventana_mala"}, {"detail", "raro"}}, "movido", "movido", nullptr, "movido",
       "shaky", "rechazados"},
      {"calidad desconocida con movimiento",
       {{"reason", "quality_or_motion"}, {"quality", "rara"}, {"exceso", comp("movimiento", 30, 10, "mayor")}}, "movido",
       "movido", 2.0, "movido: se movió el triple de lo permitido", "shaky: moved three times the allowed amount",
       "sin_usar"},
      {"calidad desconocida sin medida", {{"reason", "quality_or_motion"}, {"quality", "rara"}}, "muy_corto",
       "muy corto", nullptr, "muy corto", "too short", "rechazados"},
      {"algo desenfocado", {{"reason", "low_score"}, {"quality", "slightly_blurry"}}, "desenfocado",
       "algo desenfocado", nullptr, "algo desenfocado", "slightly out of focus", "rechazados"},
      {"exceso sobre falla", exceso_y_falla, "muy_corto", "muy corto", 0.1, "muy corto: le faltó 10 % de foco",
       "too short: 10% short of focus", "rechazados"},
      {"límite cero", {{"reason", "low_score"}, {"exceso", comp("puntaje", 3, 0, "menor")}}, "menos_interesante",
       "menos interesante", nullptr, "menos interesante", "less interesting", "rechazados"},
      {"valor NaN", {{"reason", "low_score"}, {"exceso", comp("puntaje", nan, 40, "menor")}}, "menos_interesante",
       "menos interesante", nullptr, "menos interesante", "less interesting", "rechazados"},
      {"límite infinito", {{"reason", "low_score"}, {"exceso", comp("puntaje", 3, inf, "menor")}}, "menos_interesante",
       "menos interesante", nullptr, "menos interesante", "less interesting", "rechazados"},
      {"sin medida del tramo", {{"reason", "ventana_mala"}, {"detail", std::string(rechazos::NO_MEDIDO)}},
       "no_se_pudo_leer", "no se pudo medir el tramo", nullptr, "no se pudo medir el tramo",
       "the clip could not be measured", "rechazados"},
      {"mismo momento", {{"reason", "mismo_momento"}}, "fuera_de_tramo", "ese momento ya se ve desde otra cámara",
       nullptr, "ese momento ya se ve desde otra cámara", "that moment already plays from another camera", "sin_usar"},
      {"sobra en la sección", {{"reason", "sobra_en_seccion"}}, "menos_interesante",
       "sobraba: su sección ya llega a su duración", nullptr, "sobraba: su sección ya llega a su duración",
       "left over: its section already reaches its length", "sin_usar"},
      {"otro ángulo", {{"reason", "discurso_otro_angulo"}}, "ya_en_discurso",
       "otro ángulo del mismo discurso, sin sincronía confiable", nullptr,
       "otro ángulo del mismo discurso, sin sincronía confiable",
       "another angle of the same speech, without reliable sync", "sin_usar"},
  };
  for (const Caso& c : casos) {
    // Names the row in a failure message, since the rows share the same assertions.
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(rechazos::grupo(c.d), c.grupo);
    const auto x = rechazos::distancia(c.d);
    if (c.distancia.is_null()) {
      EXPECT_FALSE(x.has_value());
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the optional. A failure here
      // ends the whole test, so later rows are not run.
      ASSERT_TRUE(x.has_value());
      EXPECT_NEAR(*x, c.distancia.get<double>(), 1e-6);
    }
    EXPECT_EQ(rechazos::frase(c.d), c.es);
    EXPECT_EQ(rechazos::frase(c.d, "en"), c.en);
    EXPECT_EQ(rechazos::carpeta(c.d), c.carpeta);
    const Json r = rechazos::rotulo(c.d);
    std::vector<std::string> claves;
    // Keys are collected in iteration order, so the comparison below also fails when a key is
    // moved, not just when one is added or lost.
    for (const auto& [k, v] : r.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"grupo", "motivo", "valor", "limite", "distancia", "frase", "carpeta"}));
    EXPECT_EQ(r["grupo"], c.grupo);
    EXPECT_EQ(r["motivo"], c.titulo);
    EXPECT_EQ(r["frase"], c.es);
    EXPECT_EQ(r["carpeta"], c.carpeta);
    // Exact equality works because the label holds the rounded distance; with no distance both
    // sides are null.
    EXPECT_EQ(r["distancia"], c.distancia);
    // The label never carries a number the plan's writer cannot write.
    for (const char* k : {"valor", "limite"})
      if (r[k].is_number()) { EXPECT_TRUE(std::isfinite(r[k].get<double>())); }
  }
}

TEST(Rechazos, DistanciaJustoEnElLimiteDeCercania) {
  // 0.25 exactly is close; a hair past it is not, unless the reason is always unused.
  const Json justo = {{"reason", "low_score"}, {"exceso", comp("movimiento", 1.25, 1.0, "mayor")}};
  // The excess over 0.25 is about 1e-7 and would vanish at three decimals, so the folder has to be
  // chosen from the unrounded distance.
  const Json pasado = {{"reason", "low_score"}, {"exceso", comp("movimiento", 1.2500001, 1.0, "mayor")}};
  EXPECT_EQ(rechazos::carpeta(justo), "rechazados");
  EXPECT_EQ(rechazos::carpeta(pasado), "sin_usar");
  // There is no comparison in this record, so the folder can come from the reason alone.
  const Json sin_usar = {{"reason", "limite_por_clip"}};
  EXPECT_EQ(rechazos::carpeta(sin_usar), "sin_usar");
}

TEST(Rechazos, RotuloCopiaLaComparacionComoLlego) {
  const Json d = {{"reason", "ventana_mala"}, {"detail", "desenfocado"}, {"exceso", comp("nitidez", 41, 50, "menor")}};
  const Json r = rechazos::rotulo(d);
  // (50 - 41) / 50 = 0.18, written as 18 % in the phrase.
  EXPECT_EQ(r, (Json{{"grupo", "desenfocado"}, {"motivo", "desenfocado"}, {"valor", 41}, {"limite", 50},
                     {"distancia", 0.18}, {"frase", "desenfocado: le faltó 18 % de foco"}, {"carpeta", "rechazados"}}));
  // JSON equality takes 41 and 41.0 as the same number, so the check above would miss a conversion
  // to floating point.
  EXPECT_TRUE(r["valor"].is_number_integer());
  // The exposure title replaces the phrase's title, never the label's motive.
  const Json oscuro = {{"reason", "quality_or_motion"}, {"quality", "too_dark"}, {"exceso", comp("aplastado", 0.62, 0.5, "mayor")}};
  EXPECT_EQ(rechazos::rotulo(oscuro)["motivo"], "muy oscuro");
}

TEST(Rechazos, OtroIdiomaTomaLasPlantillasEspanolasConPuntoDecimal) {
  // "fr" borrows the Spanish words, but the decimal comma belongs to "es" only, hence 2.4 with a
  // point.
  EXPECT_EQ(rechazos::frase(temblor(2.4), "fr"), "movido: tembló 2.4 veces lo permitido");
  const Json corto = {{"reason", "quality_or_motion"}, {"quality", "too_short"}, {"exceso", comp("duracion", 1.5, 2.0, "menor")}};
  // Durations are phrased with the measured value and the limit instead of a percentage; 2.0 loses
  // its decimal and prints as 2.
  EXPECT_EQ(rechazos::frase(corto), "muy corto: dura 1,5 s, el mínimo es 2 s");
  EXPECT_EQ(rechazos::frase(corto, "fr"), "muy corto: dura 1.5 s, el mínimo es 2 s");
  // A measure without a verb takes the Spanish one of movement, in every language.
  const Json sin_verbo = {{"reason", "low_score"}, {"exceso", comp("brillo", 1.5, 1.0, "mayor")}};
  // "brillo" has no verb, so the Spanish "se movió" lands inside the English template. The amount
  // is (1.5 - 1) / 1 = 50%.
  EXPECT_EQ(rechazos::frase(sin_verbo, "en"), "less interesting: se movió 50% over the allowed amount");
}

// 1.25 is an exact tie and goes to the even digit, 1.2, while 1.35 goes to 1.4. 0.04 rounds to a
// plain 0, and a large value falls into exponent form with six significant digits. Between the two
// languages the separator alone changes.
TEST(Rechazos, NumeroParaLaFrase) {
  const struct {
    double v;
    const char* es;
    const char* fr;
  } casos[] = {{4.0, "4", "4"}, {1.25, "1,2", "1.2"}, {1.35, "1,4", "1.4"}, {3.24, "3,2", "3.2"},
               {1234567.0, "1,23457e+06", "1.23457e+06"}, {0.04, "0", "0"}, {-2.5, "-2,5", "-2.5"}};
  for (const auto& c : casos) {
    EXPECT_EQ(rechazos::_num(c.v), c.es) << c.v;
    EXPECT_EQ(rechazos::_num(c.v, "fr"), c.fr) << c.v;
  }
}

TEST(Rechazos, OrdenPoneLosMedidosPorDistanciaYLosSinMedidaAlFinal) {
  // A null `valor` leaves `exceso` out, which makes the record unmeasured. With the limit at 100,
  // a value of 90 is at distance 0.1.
  auto d = [](const char* vf, double start, Json valor) {
    Json r = {{"reason", "low_score"}, {"video_file", vf}, {"start", start}};
    if (!valor.is_null()) r["exceso"] = comp("puntaje", valor, 100, "menor");
    return r;
  };
  // The distances are none, 0.5, none, 0.1, 0.5 and 0. The two at 0.5 share a file, so their start
  // decides (2 before 9), and the two unmeasured ones go last, by file.
  std::vector<Json> lista = {d("/b.mp4", 3, nullptr), d("/a.mp4", 9, 50), d("/a.mp4", 1, nullptr),
                             d("/c.mp4", 0, 90),      d("/a.mp4", 2, 50), d("/z.mp4", 0, 100)};
  std::stable_sort(lista.begin(), lista.end(),
                   [](const Json& a, const Json& b) { return rechazos::orden(a) < rechazos::orden(b); });
  std::vector<std::pair<std::string, double>> vistos;
  for (const Json& x : lista) vistos.emplace_back(x["video_file"], x["start"]);
  EXPECT_EQ(vistos, (std::vector<std::pair<std::string, double>>{
                        {"/z.mp4", 0}, {"/c.mp4", 0}, {"/a.mp4", 2}, {"/a.mp4", 9}, {"/a.mp4", 1}, {"/b.mp4", 3}}));
  // A record with none of the fields still gets a full key: unmeasured, distance 0, empty file and
  // start 0.
  EXPECT_EQ(rechazos::orden(Json{{"reason", "x"}}), (rechazos::Orden{true, 0.0, "", 0.0}));
  // A NaN inside the key would compare false both ways and break the strict ordering that sorting
  // needs, so it becomes 0.
  EXPECT_EQ(rechazos::orden(Json{{"start", std::numeric_limits<double>::quiet_NaN()}, {"video_file", "/a"}}),
            (rechazos::Orden{true, 0.0, "/a", 0.0}));
}

TEST(Rechazos, LasPlantillasDosYTresTienenClaveEntera) {
  for (const char* idioma : {"es", "en"}) {
    const auto& t = rechazos::TEXTOS_MOTIVOS().at(idioma);
    // The int argument selects the integer alternative of the variant key. The text "2" is a
    // different key, so a table written with it would not be found by an integer lookup.
    EXPECT_TRUE(t.count(2) && t.count(3));
    EXPECT_FALSE(t.count(std::string("2")));
  }
}

}  // namespace
