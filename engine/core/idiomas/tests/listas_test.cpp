/*
 * Checks the two list functions with tables of cases, one row per rule. The first table feeds
 * typed text to interpretar and compares codes and unrecognised parts separately, since a row can
 * yield both. The second gives elegir_idioma a detection and a declared list, and checks the
 * reason as well as the code, because the same code can be reached by different rules.
 */
#include "idiomas/listas.h"

#include <gtest/gtest.h>

namespace idiomas {
namespace {

using V = std::vector<std::string>;

struct CasoLista {
  // Null and "" are separate inputs that must give the same empty result.
  std::optional<std::string> texto;
  const char* ui;
  V codigos;
  V raros;
};

TEST(Interpretar, TypedLists) {
  // Each separator gets its own row, and a row of nothing but separators and blanks yields
  // nothing. "he, hebreo, HEBREO" gives he once, while "Élfico, Élfico" is reported twice: only
  // codes are merged.
  const CasoLista casos[] = {
      {std::nullopt, "es", {}, {}},
      {"", "es", {}, {}},
      {" ,;/\n\t| , ", "es", {}, {}},
      {"español, hebreo", "es", {"es", "he"}, {}},
      {"español\nhebreo", "es", {"es", "he"}, {}},
      {"español\thebreo", "es", {"es", "he"}, {}},
      {"español/hebreo", "es", {"es", "he"}, {}},
      {"español;hebreo", "es", {"es", "he"}, {}},
      {"español|hebreo", "es", {"es", "he"}, {}},
      {"español\r\nhebreo\r\n", "es", {"es", "he"}, {}},          // CR trimmed at the end of an entry
      {"Hebrew", "es", {}, {"Hebrew"}},
      {"Hebrew", "en", {"he"}, {}},
      {"Hebrew", "fr", {}, {"Hebrew"}},
      {"he, hebreo, HEBREO", "es", {"he"}, {}},
      {"chino mandarín", "es", {"zh"}, {}},
      {"hebreo y inglés", "es", {"he", "en"}, {"y"}},
      {"hebrew and English", "en", {"he", "en"}, {"and"}},        // "and" is no separator
      {"lengua rara", "es", {}, {"lengua rara"}},
      {"  Klingon  ", "es", {}, {"Klingon"}},
      {"Élfico, Élfico", "es", {}, {"Élfico", "Élfico"}},        // repeats of unrecognised kept
      {"fa", "es", {}, {"fa"}},                                   // only catalogue codes
      {"ESPAÑOL", "es", {"es"}, {}},
      {"עברית, ייִדיש", "en", {"he", "yi"}, {}},                  // native names in any interface
      {"inglés y", "es", {"en"}, {"y"}},
  };
  for (const CasoLista& c : casos) {
    // The view points into the case's own string, which lives for the whole loop.
    const auto r = interpretar(c.texto ? std::optional<std::string_view>(*c.texto) : std::nullopt, c.ui);
    EXPECT_EQ(r.codigos, c.codigos) << (c.texto ? *c.texto : "<none>") << " ui=" << c.ui;
    EXPECT_EQ(r.raros, c.raros) << (c.texto ? *c.texto : "<none>") << " ui=" << c.ui;
  }
}

// `todas` may be null or simply lack the declared languages; both lead to the first entry of
// `permitidos`.
struct CasoEleccion {
  const char* nombre;
  std::string detectado;
  std::optional<double> probabilidad;
  std::optional<Probabilidades> todas;
  V permitidos;
  std::string codigo;
  std::string razon;
};

TEST(ElegirIdioma, Rules) {
  // Persian leads with 0.28 but is not declared and stays far below 0.85. Of the declared he and
  // es only he appears here, so 0.21 is enough for it to win.
  const Probabilidades persa = {{"fa", 0.28}, {"he", 0.21}, {"ar", 0.10}};
  // The rows at 0.85 and 0.84 fix the threshold as inclusive. 0.996 shows that the reason rounds
  // and does not cut, giving "1.00". In the tie, he wins by coming first in `todas` although es is
  // declared first.
  const CasoEleccion casos[] = {
      {"persian misread as declared hebrew", "fa", 0.28, persa, {"he", "es"}, "he", "de tu lista"},
      {"no list keeps detected", "fa", 0.01, persa, {}, "fa", "detectado"},
      {"detected declared", "es", 0.10, persa, {"he", "es"}, "es", "detectado"},
      {"confidence at threshold", "fa", 0.85, std::nullopt, {"he"}, "fa", "detectado con confianza 0.85"},
      {"confidence below threshold", "fa", 0.84, std::nullopt, {"he"}, "he", "de tu lista"},
      {"two decimals", "fa", 0.9, std::nullopt, {"he"}, "fa", "detectado con confianza 0.90"},
      {"rounds to nearest", "fa", 0.996, std::nullopt, {"he"}, "fa", "detectado con confianza 1.00"},
      {"tie goes to order of all", "fa", 0.2, Probabilidades{{"he", 0.3}, {"es", 0.3}}, {"es", "he"}, "he",
       "de tu lista"},
      {"highest declared wins", "fa", 0.2, Probabilidades{{"es", 0.1}, {"he", 0.3}}, {"es", "he"}, "he",
       "de tu lista"},
      {"nothing declared among all", "fa", 0.2, Probabilidades{{"ar", 0.5}}, {"pt", "he"}, "pt", "de tu lista"},
      {"all absent", "fa", std::nullopt, std::nullopt, {"pt", "he"}, "pt", "de tu lista"},
  };
  for (const CasoEleccion& c : casos) {
    // Leaves out the threshold so that the default one is what gets tested.
    const Eleccion e = elegir_idioma(c.detectado, c.probabilidad, c.todas, c.permitidos);
    EXPECT_EQ(e.codigo, c.codigo) << c.nombre;
    EXPECT_EQ(e.razon, c.razon) << c.nombre;
  }
}

// A probability equal to the caller's threshold keeps the detected language; under the default
// 0.85 the same input would give "he" from the list.
TEST(ElegirIdioma, OwnThreshold) {
  const Eleccion e = elegir_idioma("fa", 0.5, std::nullopt, {"he"}, 0.5);
  EXPECT_EQ(e.codigo, "fa");
  EXPECT_EQ(e.razon, "detectado con confianza 0.50");
}

}  // namespace
}  // namespace idiomas
