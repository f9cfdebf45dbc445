// Key phrases: the phrase file with its fallbacks, the word tokens and the moments of a phrase,
// of laughter and of an audience reaction.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "prueba/carpeta.h"
#include "velandra/frases.h"

namespace {

namespace fs = std::filesystem;
using Textos = std::vector<std::string>;
using velandra::Momento;
using velandra::Segmento;

// Reads in binary mode so the comparisons see the exact bytes, line ends included; a file that
// cannot be opened gives an empty string.
std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The suggested list must begin with the defaults in the same order: 9 defaults plus the 3 checked
// at the end make 12. The size assertions come first because the three-iterator std::equal and
// `end() - 3` both rely on those lengths.
TEST(FrasesClave, ListasFijas) {
  ASSERT_EQ(velandra::frases_por_defecto().size(), 9u);
  const auto& s = velandra::frases_sugeridas();
  ASSERT_EQ(s.size(), 12u);
  EXPECT_TRUE(std::equal(velandra::frases_por_defecto().begin(), velandra::frases_por_defecto().end(), s.begin()));
  EXPECT_EQ(Textos(s.end() - 3, s.end()), (Textos{"mazal tov", "at mekudeshet li", "lejaim"}));
}

// Each row gets a fresh folder, so no phrase file is left over from the row before.
TEST(FrasesClave, LecturaDelArchivo) {
  struct Caso {
    const char* contenido;  // nullptr: no file
    Textos esperado;        // {"<defecto>"}: the defaults
  };
  // A marker no phrase file contains, so a fallback to the defaults can be told apart from a list
  // read as empty.
  const Textos defecto{"<defecto>"};
  // An object whose `frases` is absent, null or empty means no phrases, while broken JSON, a
  // top-level array, an object as `frases` or invalid UTF-8 fall back to the defaults. Entries are
  // trimmed and blank ones dropped; other scalars become text, so 42 gives "42" and true gives
  // "True". A lone string counts as a list of one.
  const std::vector<Caso> casos = {
      {nullptr, defecto},
      {R"({"frases": []})", {}},
      {R"({})", {}},
      {R"({"frases": null})", {}},
      {R"({"frases": [" Salud ", "", "   ", 42]})", {"Salud", "42"}},
      {R"({"frases": ["olé", 2.5, true]})", {"olé", "2.5", "True"}},
      {R"({"frases": " un brindis "})", {"un brindis"}},
      {"{no json", defecto},
      {R"(["salud"])", defecto},
      {R"({"frases": {"a": 1}})", defecto},
      {"\xff\xfe", defecto},
  };
  for (const auto& c : casos) {
    prueba::Carpeta d;
    if (c.contenido) d.escribir(velandra::ARCHIVO_FRASES, c.contenido);
    EXPECT_EQ(velandra::leer_frases_clave(d.ruta(), defecto), c.esperado) << (c.contenido ? c.contenido : "(nada)");
    if (c.contenido) { EXPECT_EQ(leer(d / velandra::ARCHIVO_FRASES), c.contenido) << "never rewritten"; }
  }
  prueba::Carpeta d;
  // With no file and no second argument, the fallback is the built-in list.
  EXPECT_EQ(velandra::leer_frases_clave(d.ruta()), velandra::frases_por_defecto());
}

TEST(FrasesClave, GuardarCreaLaCarpetaYEscribeElTextoExacto) {
  prueba::Carpeta d;
  const fs::path dir = d / "nuevo" / "proyecto";
  // Neither `nuevo` nor `proyecto` exists yet, so saving has to create both levels.
  const fs::path ruta = velandra::guardar_frases_clave(dir, {" Un brindis ", "", "¡Mazal Tov!"});
  EXPECT_EQ(ruta, dir / "frases_clave.json");
  // The text is pinned byte by byte: trimmed phrases, the blank one gone, two-space indent,
  // accents as plain UTF-8 and no final newline.
  EXPECT_EQ(leer(ruta), "{\n  \"frases\": [\n    \"Un brindis\",\n    \"¡Mazal Tov!\"\n  ]\n}");
  EXPECT_EQ(velandra::leer_frases_clave(dir), (Textos{"Un brindis", "¡Mazal Tov!"}));
  velandra::guardar_frases_clave(dir, {});
  EXPECT_EQ(velandra::leer_frases_clave(dir), Textos{}) << "a declared empty list is not refilled";
  EXPECT_FALSE(fs::exists(dir / "frases_clave.json.tmp"));
}

// Digits and the underscore belong to a word, so "Ñandú_2" stays one token, "nandu_2". Letters
// outside the Latin alphabet are kept, and text with only punctuation gives no tokens.
TEST(Tokens, PalabrasSinAcentosNiMayusculas) {
  struct Caso {
    const char* texto;
    Textos esperado;
  };
  const std::vector<Caso> casos = {
      {"¡Mazal Tov!", {"mazal", "tov"}},
      {"…y ahora, un BRINDIS!", {"y", "ahora", "un", "brindis"}},
      {"Ñandú_2 café", {"nandu_2", "cafe"}},
      {"שלום עולם", {"שלום", "עולם"}},
      {"  ¿? -- !! ", {}},
      {"", {}},
      {"ΣΟΦΙΑ", {"σοφια"}},
  };
  for (const auto& c : casos) EXPECT_EQ(velandra::_tokens(c.texto), c.esperado) << c.texto;
}

// Phrases match as whole consecutive tokens: "mazaltov", "saludos" and the reversed "brindis un"
// give nothing. Three uses of "salud" at 7.5 collapse into one moment. Results are ordered by
// time, then by phrase, and carry the normalised phrase; phrases without tokens match nothing.
TEST(Momentos, PorFrase) {
  const std::vector<std::string> frases{"¡Mazal Tov!", "salud", "un brindis", "  ", "¿?"};
  const std::vector<Segmento> seg = {
      {12.0, "mazal tov a todos"}, {3.0, "mazaltov"},         {5.0, "saludos"},
      {7.5, "…y ahora, un brindis! salud, salud"}, {7.5, "salud otra vez"}, {1.0, "brindis un"},
  };
  EXPECT_EQ(velandra::momentos_por_frase(seg, frases),
            (std::vector<Momento>{{7.5, "salud"}, {7.5, "un brindis"}, {12.0, "mazal tov"}}));
  EXPECT_TRUE(velandra::momentos_por_frase(seg, {"  ", "¡!"}).empty());
  EXPECT_TRUE(velandra::momentos_por_frase(seg, {}).empty());
}

// The two laughs at 4.0 give one moment. Talking about laughter, as in "una risa" or "carcajada",
// does not count.
TEST(Momentos, PorRisa) {
  const std::vector<Segmento> seg = {{4.0, "(Risas)"}, {2.0, "jajajá qué bueno"}, {9.0, "hahaha"}, {4.0, "jeje"},
                                     {6.0, "una risa"},  {7.0, "carcajada"}};
  EXPECT_EQ(velandra::momentos_por_risa(seg), (std::vector<Momento>{{2.0, "risa"}, {4.0, "risa"}, {9.0, "risa"}}));
}

TEST(Momentos, SegmentosDeJson) {
  using herramientas::Json;
  // The integer 3 is accepted as a time and becomes 3.0.
  EXPECT_EQ(velandra::segmentos_de_json(Json::parse(R"([[1.5, "hola"], [3, "chau"]])")),
            (std::vector<Segmento>{{1.5, "hola"}, {3.0, "chau"}}));
  EXPECT_TRUE(velandra::segmentos_de_json(Json()).empty());
  for (const char* malo : {R"([[1.5]])", R"([["x", "hola"]])", R"([1, 2])", R"({"a": 1})"})
    EXPECT_THROW(velandra::segmentos_de_json(Json::parse(malo)), std::invalid_argument) << malo;
}

// Unlike phrases and laughs, equal reactions are kept: both at 20.0 survive the sort. A reaction
// without time or label becomes {0.0, "reaccion"}, and a detector that throws yields an empty list
// instead of passing the exception on.
TEST(Momentos, PorReaccionAtraviesaElDetector) {
  EXPECT_TRUE(velandra::momentos_por_reaccion("/x.wav", {}).empty()) << "no detector";
  const velandra::DetectorReacciones detector = [](const std::string& ruta) -> std::vector<velandra::Reaccion> {
    if (ruta == "/malo.wav") throw std::runtime_error("no decodifica");
    return {{20.0, "aplauso"}, {std::nullopt, std::nullopt}, {20.0, "aplauso"}, {5.0, "reaccion"}};
  };
  EXPECT_EQ(velandra::momentos_por_reaccion("/x.wav", detector),
            (std::vector<Momento>{{0.0, "reaccion"}, {5.0, "reaccion"}, {20.0, "aplauso"}, {20.0, "aplauso"}}));
  EXPECT_TRUE(velandra::momentos_por_reaccion("/malo.wav", detector).empty());
}

}  // namespace
