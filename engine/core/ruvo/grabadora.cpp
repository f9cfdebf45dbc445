/*
 * Turns line ends and semicolons into commas, cuts the text at each comma and keeps the trimmed
 * pieces that are not empty.
 */
#include "ruvo/grabadora.h"

namespace ruvo {

namespace {

constexpr std::string_view kBlancos = " \t\r\n\v\f";

std::string recortar(std::string_view s) {
  const size_t i = s.find_first_not_of(kBlancos);
  if (i == std::string_view::npos) return "";
  const size_t j = s.find_last_not_of(kBlancos);
  return std::string(s.substr(i, j - i + 1));
}

}  // namespace

std::vector<std::string> _partir_frases(std::string_view texto) {
  std::string s(texto);
  for (auto& c : s) {
    if (c == '\n' || c == ';') c = ',';
  }
  std::vector<std::string> r;
  size_t i = 0;
  // An empty text still makes one pass, whose blank piece is dropped; after the last piece, i
  // becomes s.size() + 1 and the loop ends.
  while (i <= s.size()) {
    size_t j = s.find(',', i);
    if (j == std::string::npos) j = s.size();
    std::string pieza = recortar(std::string_view(s).substr(i, j - i));
    if (!pieza.empty()) r.push_back(std::move(pieza));
    i = j + 1;
  }
  return r;
}

}  // namespace ruvo
