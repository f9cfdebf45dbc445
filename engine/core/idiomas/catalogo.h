// The catalogue of the sixteen languages an event's speech can be declared in: names per
// interface language ("es", "en"), native names, the normalisation every comparison of names
// goes through, and the index of accepted written forms. Constant tables, no state.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace idiomas {

inline constexpr const char* UI_POR_DEFECTO = "es";

struct EntradaNombres {
  std::string codigo;
  std::vector<std::string> es;  // names for interface "es"; the first is the shown one
  std::vector<std::string> en;  // names for interface "en"
};

// In table order. Names are lower case, NFC.
const std::vector<EntradaNombres>& NOMBRES();
// Native names by code.
const std::map<std::string, std::vector<std::string>>& NATIVOS();

// "es" or "en"; anything else becomes "es".
std::string ui_valida(std::string_view ui);
// True when `codigo` is one of the sixteen catalogue codes (exact match).
bool en_catalogo(std::string_view codigo);

// NFD, non-spacing marks dropped, blanks trimmed at both ends, full lower-casing.
std::string _plano(std::string_view texto);
// Normalised accepted name -> code, for interface `ui`.
std::map<std::string, std::string> _indice(std::string_view ui);
// (code, shown name) for every language, sorted by shown name code point by code point.
std::vector<std::pair<std::string, std::string>> catalogo(std::string_view ui = UI_POR_DEFECTO);
// Shown name of `codigo`, or `codigo` itself when it is not in the catalogue.
std::string nombre(std::string_view codigo, std::string_view ui = UI_POR_DEFECTO);

}  // namespace idiomas
