// Blank handling shared by the catalogue and the list parser: trimming and splitting at the
// characters the engine counts as white space (Unicode White_Space and the ASCII separators
// 0x1C-0x1F), on ICU strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

namespace idiomas {

bool es_blanco(UChar32 c);
icu::UnicodeString recortar(const icu::UnicodeString& s);
// Trims a UTF-8 text.
std::string recortar(std::string_view texto);
// Splits a UTF-8 text at runs of blanks; no empty words.
std::vector<std::string> palabras(std::string_view texto);

// Word characters: any script's letters and digits, and "_".
bool es_de_palabra(UChar32 c);
// Non-overlapping occurrences of `frase` in `texto` with no word character on either side;
// case-sensitive, nothing folded.
long long apariciones_enteras(const icu::UnicodeString& texto, const icu::UnicodeString& frase);
// A UTF-8 text in lower case (ICU's root rules).
std::string minusculas(std::string_view texto);

}  // namespace idiomas
