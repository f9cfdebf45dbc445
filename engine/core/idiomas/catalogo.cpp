/*
 * Holds the language tables and answers questions about them: whether a code is known, its shown
 * name, the sorted list, and the index from written names to codes. The index keys are normalised
 * with `_plano`, so text to be looked up must pass through it too. The tables are built on first
 * use and not changed afterwards.
 */
#include "idiomas/catalogo.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "idiomas/texto.h"

namespace idiomas {

const std::vector<EntradaNombres>& NOMBRES() {
  static const std::vector<EntradaNombres> t = {
      {"es", {"español", "castellano"}, {"spanish"}},
      {"en", {"inglés"}, {"english"}},
      {"he", {"hebreo"}, {"hebrew"}},
      {"yi", {"ídish", "idish", "yidish", "yiddish"}, {"yiddish"}},
      {"pt", {"portugués"}, {"portuguese"}},
      {"it", {"italiano"}, {"italian"}},
      {"fr", {"francés"}, {"french"}},
      {"de", {"alemán"}, {"german"}},
      {"ru", {"ruso"}, {"russian"}},
      {"ar", {"árabe"}, {"arabic"}},
      {"pl", {"polaco"}, {"polish"}},
      {"uk", {"ucraniano"}, {"ukrainian"}},
      {"zh", {"chino", "mandarín"}, {"chinese", "mandarin"}},
      {"ja", {"japonés"}, {"japanese"}},
      {"ko", {"coreano"}, {"korean"}},
      {"nl", {"neerlandés", "holandés"}, {"dutch"}},
  };
  return t;
}

// Keyed by the same codes as `NOMBRES()`. `_indice` tolerates a code without a native name, so a
// language can be added there first.
const std::map<std::string, std::vector<std::string>>& NATIVOS() {
  static const std::map<std::string, std::vector<std::string>> t = {
      {"es", {"español"}},   {"en", {"english"}},    {"he", {"עברית"}},     {"yi", {"ייִדיש"}},
      {"pt", {"português"}}, {"it", {"italiano"}},   {"fr", {"français"}},  {"de", {"deutsch"}},
      {"ru", {"русский"}},   {"ar", {"العربية"}},    {"pl", {"polski"}},    {"uk", {"українська"}},
      {"zh", {"中文"}},      {"ja", {"日本語"}},     {"ko", {"한국어"}},    {"nl", {"nederlands"}},
  };
  return t;
}

// Exact comparison: `EN` also becomes `es`.
std::string ui_valida(std::string_view ui) { return ui == "en" ? "en" : "es"; }

bool en_catalogo(std::string_view codigo) {
  const auto& t = NOMBRES();
  return std::any_of(t.begin(), t.end(), [&](const EntradaNombres& e) { return e.codigo == codigo; });
}

std::string _plano(std::string_view texto) {
  UErrorCode estado = U_ZERO_ERROR;
  // The instance belongs to ICU and must not be deleted.
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(estado);
  const icu::UnicodeString entrada =
      icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
  // If ICU's normaliser is unavailable or fails, the text continues undecomposed: precomposed
  // accents then stay, but the function still returns something.
  icu::UnicodeString descompuesto = U_SUCCESS(estado) ? nfd->normalize(entrada, estado) : entrada;
  if (U_FAILURE(estado)) descompuesto = entrada;
  icu::UnicodeString sin_marcas;
  for (int32_t i = 0; i < descompuesto.length();) {
    const UChar32 c = descompuesto.char32At(i);
    // Decomposition has split `é` into `e` and a mark, which is dropped here: ` Inglés ` ends up
    // as `ingles`, and `español` as `espanol`.
    if (u_charType(c) != U_NON_SPACING_MARK) sin_marcas.append(c);
    // A code point takes one or two UTF-16 units, so a fixed step of 1 would split surrogate
    // pairs.
    i += U16_LENGTH(c);
  }
  icu::UnicodeString limpio = recortar(sin_marcas);
  // The root locale keeps the result independent of the system's language; under Turkish rules `I`
  // would become a dotless `ı`.
  limpio.toLower(icu::Locale::getRoot());
  std::string salida;
  limpio.toUTF8String(salida);
  return salida;
}

std::map<std::string, std::string> _indice(std::string_view ui) {
  const std::string columna = ui_valida(ui);
  std::map<std::string, std::string> indice;
  for (const EntradaNombres& e : NOMBRES()) {
    // For `es`, both `espanol` and `castellano` lead to `es`, but `spanish` does not, since only
    // the chosen interface's names and the native ones enter. Should two languages share a key,
    // the later one in the table wins.
    for (const std::string& n : columna == "en" ? e.en : e.es) indice[_plano(n)] = e.codigo;
    const auto nativos = NATIVOS().find(e.codigo);
    if (nativos != NATIVOS().end())
      for (const std::string& n : nativos->second) indice[_plano(n)] = e.codigo;
    // The code itself is an accepted form too.
    indice[e.codigo] = e.codigo;
  }
  return indice;
}

std::vector<std::pair<std::string, std::string>> catalogo(std::string_view ui) {
  const std::string columna = ui_valida(ui);
  std::vector<std::pair<std::string, std::string>> lista;
  // `front()` needs at least one name per language in each column. The sort below is not
  // alphabetical for accented initials: in Spanish `árabe` and `ídish` come last, after
  // `ucraniano`.
  for (const EntradaNombres& e : NOMBRES()) lista.emplace_back(e.codigo, (columna == "en" ? e.en : e.es).front());
  // UTF-8 byte order is code point order.
  std::stable_sort(lista.begin(), lista.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return lista;
}

std::string nombre(std::string_view codigo, std::string_view ui) {
  const std::string columna = ui_valida(ui);
  for (const EntradaNombres& e : NOMBRES())
    if (e.codigo == codigo) return (columna == "en" ? e.en : e.es).front();
  return std::string(codigo);
}

}  // namespace idiomas
