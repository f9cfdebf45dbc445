/*
 * Checks the catalogue through its four views: the sorted list shown to the user, the name of one
 * code, the plain form used for comparing, and the index of accepted spellings. The interface
 * language changes names, order and accepted spellings but not the set of codes. The last test
 * ties the two underlying tables together, since a code present in only one of them would lack
 * either its shown names or its native ones.
 */
#include "idiomas/catalogo.h"

#include <gtest/gtest.h>

#include <set>

namespace idiomas {
namespace {

using Lista = std::vector<std::pair<std::string, std::string>>;

// "á" (U+00E1) and "í" (U+00ED) lie above "z" (U+007A), so árabe and ídish follow ucraniano.
// Sorting by a Spanish locale would move them and break this order.
TEST(Catalogo, SpanishListSortsByCodePointSoAccentedNamesComeLast) {
  const Lista esperado = {{"de", "alemán"},     {"zh", "chino"},   {"ko", "coreano"},   {"es", "español"},
                          {"fr", "francés"},    {"he", "hebreo"},  {"en", "inglés"},    {"it", "italiano"},
                          {"ja", "japonés"},    {"nl", "neerlandés"}, {"pl", "polaco"}, {"pt", "portugués"},
                          {"ru", "ruso"},       {"uk", "ucraniano"}, {"ar", "árabe"},   {"yi", "ídish"}};
  EXPECT_EQ(catalogo("es"), esperado);
  // Anything but exactly "es" or "en" shows the Spanish list.
  for (const char* ui : {"fr", "", "ES", "En"}) EXPECT_EQ(catalogo(ui), esperado) << ui;
}

// The same sixteen codes as in Spanish, now ordered by their English names: de falls from first to
// sixth place.
TEST(Catalogo, EnglishList) {
  const Lista esperado = {{"ar", "arabic"},  {"zh", "chinese"},   {"nl", "dutch"},     {"en", "english"},
                          {"fr", "french"},  {"de", "german"},    {"he", "hebrew"},    {"it", "italian"},
                          {"ja", "japanese"}, {"ko", "korean"},   {"pl", "polish"},    {"pt", "portuguese"},
                          {"ru", "russian"}, {"es", "spanish"},   {"uk", "ukrainian"}, {"yi", "yiddish"}};
  EXPECT_EQ(catalogo("en"), esperado);
}

// A code the catalogue lacks comes back unchanged, and codes are matched with their case, so "HE"
// is unknown. An unknown interface falls back to Spanish names.
TEST(Catalogo, ShownName) {
  struct Caso {
    const char* codigo;
    const char* ui;
    const char* esperado;
  } casos[] = {{"zh", "es", "chino"}, {"zh", "en", "chinese"}, {"zh", "xx", "chino"},
               {"fa", "es", "fa"},    {"HE", "es", "HE"},      {"", "en", ""}};
  for (const Caso& c : casos) EXPECT_EQ(nombre(c.codigo, c.ui), c.esperado) << c.codigo << "/" << c.ui;
}

// Only marks, case and outer blanks go. The two blanks inside "chino  mandarín" stay, so that
// spelling differs from the one with a single blank.
TEST(Catalogo, PlainFormDropsMarksTrimsAndLowerCases) {
  struct Caso {
    const char* texto;
    const char* esperado;
  } casos[] = {
      {"Inglés", "ingles"},
      {"  INGLÉS \t", "ingles"},
      {"ingles", "ingles"},
      {"chino  mandarín", "chino  mandarin"},    // inner blanks kept
      {"ייִדיש", "יידיש"},                       // Hebrew point gone
      {"Русский", "русскии"},                    // breve gone
      {"українська", "украінська"},              // diaeresis gone
      {"\u00a0español\u2003", "espanol"},        // Unicode blanks trimmed
      {"", ""},
  };
  for (const Caso& c : casos) EXPECT_EQ(_plano(c.texto), c.esperado) << c.texto;
  // Hangul stays, decomposed into its letters.
  EXPECT_FALSE(_plano("한국어").empty());
  // Compares two results instead of a literal, because the decomposed letters look the same as the
  // composed ones in source text.
  EXPECT_EQ(_plano("한국어"), _plano(" 한국어 "));
}

TEST(Catalogo, AcceptanceIndexHoldsNamesOfItsInterfaceNativeNamesAndCodes) {
  const auto es = _indice("es");
  const auto en = _indice("en");
  // The sizes count distinct keys, so adding a spelling that folds to an existing key leaves them
  // as they are.
  EXPECT_EQ(es.size(), 50u);
  EXPECT_EQ(en.size(), 48u);
  EXPECT_EQ(_indice("de"), es);

  // Keys are written in plain form, as the index holds them. Native names such as "deutsch" and
  // "polski" are found in both indexes, while "aleman" and "german" are each found only under
  // their own interface.
  struct Caso {
    const char* nombre;
    const char* en_es;  // code in the "es" index, "" when absent
    const char* en_en;
  } casos[] = {
      {"castellano", "es", ""}, {"mandarin", "zh", "zh"}, {"holandes", "nl", ""},  {"yidish", "yi", ""},
      {"english", "en", "en"},  {"deutsch", "de", "de"},  {"italiano", "it", "it"}, {"polski", "pl", "pl"},
      {"german", "", "de"},     {"spanish", "", "es"},    {"hebrew", "", "he"},    {"espanol", "es", "es"},
      {"francais", "fr", "fr"}, {"aleman", "de", ""},     {"hebreo", "he", ""},    {"русскии", "ru", "ru"},
  };
  // Uses find because the maps are const, and turns an absent key into the "" that the table
  // expects.
  const auto buscar = [](const std::map<std::string, std::string>& m, const char* k) {
    const auto it = m.find(k);
    return it == m.end() ? std::string() : it->second;
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(buscar(es, c.nombre), c.en_es) << c.nombre;
    EXPECT_EQ(buscar(en, c.nombre), c.en_en) << c.nombre;
  }
  // Each code is also its own key under both interfaces, so typing "he" works whatever the
  // language shown.
  for (const EntradaNombres& e : NOMBRES()) {
    EXPECT_EQ(buscar(es, e.codigo.c_str()), e.codigo);
    EXPECT_EQ(buscar(en, e.codigo.c_str()), e.codigo);
  }
}

// Sets make the comparison independent of the order in which each table lists its codes.
TEST(Catalogo, BothTablesHoldTheSameSixteenCodes) {
  std::set<std::string> nombres, nativos;
  for (const EntradaNombres& e : NOMBRES()) nombres.insert(e.codigo);
  for (const auto& [codigo, lista] : NATIVOS()) nativos.insert(codigo);
  EXPECT_EQ(nombres.size(), 16u);
  EXPECT_EQ(nombres, nativos);
}

}  // namespace
}  // namespace idiomas
