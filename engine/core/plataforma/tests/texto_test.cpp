/*
 * Checks the text helpers on fixed inputs: strict UTF-8 validation and encoding, line endings,
 * trimming, lower case and percent-encoding. The cases sit on the edges, such as empty text, null
 * bytes and the last code point.
 */
#include "plataforma/texto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CasoUtf8 {
  const char* nombre;
  // A std::string with its own length, so that a null byte can stand inside a case.
  std::string bytes;
  bool valido;
};

TEST(TextoTest, Utf8Estricto) {
  const CasoUtf8 casos[] = {
      {"vacio", "", true},
      {"ascii", "abc\n", true},
      {"dos bytes", "\xC3\xB1", true},
      {"tres bytes", "\xE2\x82\xAC", true},
      {"cuatro bytes", "\xF0\x9F\x98\x80", true},
      {"ultimo punto", "\xF4\x8F\xBF\xBF", true},
      {"nulo interior", std::string("a\0b", 3), true},
      {"continuacion suelta", "\x80", false},
      {"sobrelargo de dos", "\xC0\xAF", false},
      {"sobrelargo de tres", "\xE0\x80\xAF", false},
      {"sobrelargo de cuatro", "\xF0\x80\x80\xAF", false},
      {"suplente", "\xED\xA0\x80", false},
      {"mas alla de U+10FFFF", "\xF4\x90\x80\x80", false},
      {"byte F5", "\xF5\x80\x80\x80", false},
      {"byte FF", "\xFF", false},
      {"cortado", "\xE2\x82", false},
      {"continuacion mala", "\xC3\x28", false},
  };
  for (const auto& c : casos) EXPECT_EQ(plataforma::utf8_valido(c.bytes), c.valido) << c.nombre;
}

TEST(TextoTest, PonerUtf8EnCadaLargo) {
  std::string s;
  // Each call appends to s: one code point for each length from one to four bytes, then the last
  // valid one, 14 bytes in all.
  for (char32_t cp : {U'A', U'\u00F1', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) plataforma::poner_utf8(s, cp);
  EXPECT_EQ(s, "A\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_TRUE(plataforma::utf8_valido(s));
}

TEST(TextoTest, LineasUniversales) {
  // "\r\n" counts as one line end and a lone "\r" as another, so "\n\r\r\n" after c becomes three
  // newlines. A missing final newline is not added.
  EXPECT_EQ(plataforma::lineas_universales("a\r\nb\rc\n\r\r\nd\r"), "a\nb\nc\n\n\nd\n");
  EXPECT_EQ(plataforma::lineas_universales(""), "");
  EXPECT_EQ(plataforma::lineas_universales("sin fin"), "sin fin");
}

}  // namespace

TEST(Texto, RecortarYMinusculasAscii) {
  EXPECT_EQ(plataforma::recortar(" \t\r\n a b \f\v"), "a b");
  EXPECT_EQ(plataforma::recortar(" \t "), "");
  EXPECT_EQ(plataforma::recortar(""), "");
  EXPECT_EQ(plataforma::recortar("\xc2\xa0x"), "\xc2\xa0x");  // only ASCII white space goes
  // Ñ keeps its case because only ASCII letters change.
  EXPECT_EQ(plataforma::minusculas_ascii("Sony ILCE-7M3 ÑU"), "sony ilce-7m3 Ñu");
}

TEST(Texto, PorCiento) {
  // The slash stays as it is, and a space becomes %20, not a plus sign.
  EXPECT_EQ(plataforma::por_ciento("artist:\"A B\" / x~y_z.-"), "artist%3A%22A%20B%22%20/%20x~y_z.-");
  // Encoding goes byte by byte, so é, two bytes in UTF-8, gives two escapes.
  EXPECT_EQ(plataforma::por_ciento("Beyoncé&q=1"), "Beyonc%C3%A9%26q%3D1");
  EXPECT_EQ(plataforma::por_ciento(std::string("\x00\xff", 2)), "%00%FF");
}
