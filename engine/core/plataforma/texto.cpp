/*
 * Checks, builds and cleans text one byte at a time, without regard to the locale. Each function
 * works on its arguments alone and returns a new string, a flag, or bytes appended to the caller's
 * string, so no call order is needed between them. Percent-decoding is the one chain: the escapes
 * are first turned into raw bytes, and those bytes then pass through the replacing UTF-8 reader.
 * Input bytes are widened as unsigned char before they are compared with UTF-8 ranges, because a
 * plain char may be negative.
 */
#include "plataforma/texto.h"

#include <algorithm>
#include <cstddef>

namespace plataforma {

bool utf8_valido(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t largo;
    char32_t cp, minimo;
    if ((c & 0xE0) == 0xC0) {
      largo = 2, cp = c & 0x1F, minimo = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      largo = 3, cp = c & 0x0F, minimo = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      largo = 4, cp = c & 0x07, minimo = 0x10000;
    } else {
      return false;
    }
    // A lead byte that promises more bytes than are left fails here, before the loop below could
    // read past the end.
    if (i + largo > n) return false;
    for (std::size_t k = 1; k < largo; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // `minimo` is the smallest value that needs this length, which rejects overlong forms: C0 80
    // decodes to 0, below 0x80.
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += largo;
  }
  return true;
}

// The caller must pass a code point no greater than 0x10FFFF, as the range is not checked here.
// For example 0x20AC takes the three-byte branch and appends E2 82 AC.
void poner_utf8(std::string& s, char32_t cp) {
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string lineas_universales(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      r += '\n';
      // The "\n" of a "\r\n" pair is skipped because the "\r" has already produced the line end;
      // "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::string recortar(std::string_view texto) {
  constexpr std::string_view blancos = " \t\n\r\f\v";
  const size_t a = texto.find_first_not_of(blancos);
  if (a == std::string_view::npos) return "";
  const size_t b = texto.find_last_not_of(blancos);
  return std::string(texto.substr(a, b - a + 1));
}

std::string primeros_caracteres(std::string_view texto, std::size_t n) {
  size_t i = 0, vistos = 0;
  while (i < texto.size() && vistos < n) {
    const auto c = static_cast<unsigned char>(texto[i]);
    // The step comes from the lead byte alone, so the text should already be valid UTF-8. A
    // sequence cut off at the end can carry `i` past the size, hence the `min` below.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++vistos;
  }
  return std::string(texto.substr(0, std::min(i, texto.size())));
}

std::string minusculas_ascii(std::string texto) {
  for (char& c : texto)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return texto;
}

std::string utf8_con_reemplazo(std::string_view b) {
  static const std::string fffd = "\xEF\xBF\xBD";
  std::string r;
  r.reserve(b.size());
  const auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    if (i >= b.size()) return false;
    const auto c = static_cast<unsigned char>(b[i]);
    return c >= lo && c <= hi;
  };
  size_t i = 0;
  while (i < b.size()) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      r += static_cast<char>(c);
      ++i;
      continue;
    }
    int largo = 0;
    // These bounds apply to the second byte only. Narrowing them after E0, ED, F0 and F4 shuts out
    // overlong forms, surrogates and values above 0x10FFFF without decoding the code point.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      largo = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      largo = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      largo = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (largo == 0) {
      r += fffd;
      ++i;
      continue;
    }
    // The longest well-formed start of the sequence; a cut one is one replacement.
    size_t j = i + 1;
    bool entero = true;
    for (int k = 1; k < largo; ++k, ++j) {
      if (!(k == 1 ? cont(j, lo, hi) : cont(j))) {
        entero = false;
        break;
      }
    }
    if (entero) {
      r.append(b.substr(i, static_cast<size_t>(largo)));
    } else {
      r += fffd;
    }
    // `j` stands on the first byte that did not fit, which is then read afresh: F0 9F 41 gives one
    // U+FFFD followed by "A".
    i = j;
  }
  return r;
}

std::string bytes_desde_por_ciento(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs both digits inside the text. In "%%41" the first "%" is copied and the
    // second starts an escape, giving "%A".
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      r.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      r.push_back(s[i]);
    }
  }
  return r;
}

std::string desde_por_ciento(std::string_view s) { return utf8_con_reemplazo(bytes_desde_por_ciento(s)); }

std::string por_ciento(std::string_view bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
        c == '.' || c == '-' || c == '~') {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 0xF];
    }
  }
  return r;
}

}  // namespace plataforma
