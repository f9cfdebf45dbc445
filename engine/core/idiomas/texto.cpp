/*
 * Provides the text operations that the catalogue and the list parser build on. Functions taking
 * UTF-8 convert it to an ICU string, work by code point and convert the result back, so a
 * character outside the 16-bit range is never cut in half. Trimming and splitting share es_blanco,
 * which keeps their idea of a blank identical.
 */
#include "idiomas/texto.h"

#include <unicode/uchar.h>

namespace idiomas {

namespace {

// ICU puts U+FFFD in place of malformed bytes, so such input does not come back unchanged.
icu::UnicodeString desde_utf8(std::string_view t) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size())));
}

std::string a_utf8(const icu::UnicodeString& s) {
  std::string salida;
  s.toUTF8String(salida);
  return salida;
}

}  // namespace

bool es_blanco(UChar32 c) { return u_isUWhiteSpace(c) || (c >= 0x1c && c <= 0x1f); }

icu::UnicodeString recortar(const icu::UnicodeString& s) {
  int32_t inicio = 0;
  int32_t fin = s.length();
  while (inicio < fin && es_blanco(s.char32At(inicio))) inicio += U16_LENGTH(s.char32At(inicio));
  while (fin > inicio) {
    // Steps back a whole code point, which may take two units; `fin` stays just past the last
    // character kept.
    const int32_t previo = s.moveIndex32(fin, -1);
    if (!es_blanco(s.char32At(previo))) break;
    fin = previo;
  }
  return icu::UnicodeString(s, inicio, fin - inicio);
}

std::string recortar(std::string_view texto) { return a_utf8(recortar(desde_utf8(texto))); }

std::vector<std::string> palabras(std::string_view texto) {
  const icu::UnicodeString s = desde_utf8(texto);
  std::vector<std::string> salida;
  icu::UnicodeString actual;
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    if (es_blanco(c)) {
      if (!actual.isEmpty()) salida.push_back(a_utf8(actual));
      actual.remove();
    } else {
      actual.append(c);
    }
    i += U16_LENGTH(c);
  }
  // The last word has no blank after it to push it out of the loop.
  if (!actual.isEmpty()) salida.push_back(a_utf8(actual));
  return salida;
}

bool es_de_palabra(UChar32 c) { return u_isalnum(c) || c == '_'; }

long long apariciones_enteras(const icu::UnicodeString& texto, const icu::UnicodeString& frase) {
  long long n = 0;
  int32_t desde = 0;
  // An empty phrase would match at each position without moving `desde` on.
  if (frase.isEmpty()) return 0;
  while (true) {
    const int32_t i = texto.indexOf(frase, desde);
    if (i < 0) return n;
    const int32_t fin = i + frase.length();
    const bool antes = i > 0 && es_de_palabra(texto.char32At(texto.moveIndex32(i, -1)));
    const bool despues = fin < texto.length() && es_de_palabra(texto.char32At(fin));
    if (!antes && !despues) {
      ++n;
      desde = fin;
    } else {
      // A rejected match advances one character, not its full length, so an overlapping one is
      // still tried. For "no" in "nono no", the matches at 0 and 2 touch letters and only the one
      // at 5 counts.
      desde = texto.moveIndex32(i, 1);
    }
  }
}

std::string minusculas(std::string_view texto) { return a_utf8(desde_utf8(texto).toLower()); }

}  // namespace idiomas
