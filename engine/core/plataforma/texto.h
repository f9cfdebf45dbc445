// Byte-level text helpers: strict UTF-8 checks, code point encoding and line ends.
#pragma once

#include <string>
#include <string_view>

namespace plataforma {

// Whether `texto` is strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool utf8_valido(std::string_view texto);

// Appends the UTF-8 bytes of code point `cp` to `s`.
void poner_utf8(std::string& s, char32_t cp);

// `texto` without the ASCII white space (blank, \t, \n, \r, \f, \v) at either end.
std::string recortar(std::string_view texto);

// The first `n` code points of UTF-8 text (lead bytes counted; a cut sequence stays whole).
std::string primeros_caracteres(std::string_view texto, std::size_t n);

// `texto` with the ASCII letters A-Z in lower case; other bytes unchanged.
std::string minusculas_ascii(std::string texto);

// Bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD (one per maximal ill-formed
// part, as Python's "replace" decoding does).
std::string utf8_con_reemplazo(std::string_view bytes);

// Percent-encoding of bytes for a URL: every byte but the ASCII letters and digits and
// "_", ".", "-", "~" and "/" as "%" and two upper-case hex digits (a space is "%20").
std::string por_ciento(std::string_view bytes);
// The other way: each "%" followed by two hex digits becomes that byte (any other "%" and a "+"
// stay as they are), the bytes then read as utf8_con_reemplazo reads them.
std::string desde_por_ciento(std::string_view texto);
// The same bytes, kept as they are (a file name that is not UTF-8 stays that name).
std::string bytes_desde_por_ciento(std::string_view texto);

// `texto` with "\r\n" and a lone "\r" turned into "\n".
std::string lineas_universales(std::string_view texto);

}  // namespace plataforma
