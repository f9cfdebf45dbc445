/*
 * Cuts a UTF-8 text into sentences and labels each with the first category that has a keyword in
 * it. The text is trimmed, split into views at marks followed by white space, and each piece is
 * lower-cased only for the search. The helpers decode code points, so multi-byte blanks count as
 * white space too.
 */
#include "zumbrate/zumbrate.h"

#include "idiomas/texto.h"

namespace zumbrate {

namespace {

// Python's white space: the ASCII controls \t-\r and \x1c-\x1f, the blank, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool es_blanco(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point at `i` of UTF-8 text and its length in bytes (a stray byte reads as itself).
std::pair<char32_t, std::size_t> punto(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > s.size()) return {b, 1};
  // The mask keeps the lead byte's payload bits: for C2 A0, n is 2 and the mask 0x1F, so 0x02
  // shifted by 6 plus 0x20 gives U+00A0.
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, n};
}

std::string_view sin_blancos(std::string_view s) {
  std::size_t a = 0;
  while (a < s.size()) {
    const auto [c, n] = punto(s, a);
    if (!es_blanco(c)) break;
    a += n;
  }
  // Scans forward, since code points are decoded from their lead byte; `fin` stays just past the
  // last non-blank one. All-blank input leaves it equal to `a`, giving an empty view.
  std::size_t fin = a, b = a;
  while (b < s.size()) {
    const auto [c, n] = punto(s, b);
    b += n;
    if (!es_blanco(c)) fin = b;
  }
  return s.substr(a, fin - a);
}

}  // namespace

const std::vector<Categoria>& KEYWORDS() {
  static const std::vector<Categoria> k = {
      {"love", {"love", "amazing", "beautiful", "worth it", "incredible", "recommend", "best decision", "perfect",
                "so happy", "glad we"}},
      {"hate", {"hate", "awful", "regret", "waste", "disappointed", "worst", "terrible", "bad", "scam", "rip off",
                "overpriced", "unprofessional", "ruined"}},
      {"wish", {"wish", "wanted", "should offer", "would be nice", "missing", "need", "if only", "why don't", "wished",
                "hope", "future couples"}},
  };
  return k;
}

std::vector<std::pair<std::string, std::string>> classify_sentences(std::string_view text) {
  const std::string_view t = sin_blancos(text);
  std::vector<std::string_view> frases;
  std::size_t inicio = 0, i = 0;
  while (i < t.size()) {
    const char m = t[i];
    ++i;
    if (m != '.' && m != '!' && m != '?') continue;
    std::size_t j = i;
    while (j < t.size()) {
      const auto [c, n] = punto(t, j);
      if (!es_blanco(c)) break;
      j += n;
    }
    // No white space after the mark, so no cut: in "It was... fine" only the third dot ends the
    // sentence.
    if (j == i) continue;
    frases.push_back(t.substr(inicio, i - inicio));
    inicio = i = j;
  }
  // The trimmed text ends in a non-blank, so this tail is never empty.
  if (!t.empty()) frases.push_back(t.substr(inicio));
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto f : frases) {
    const std::string bajo = idiomas::minusculas(f);
    for (const auto& cat : KEYWORDS()) {
      bool hay = false;
      for (const auto p : cat.palabras) hay = hay || bajo.find(p) != std::string::npos;
      if (!hay) continue;
      r.emplace_back(std::string(sin_blancos(f)), std::string(cat.nombre));
      // One pair per sentence: the first matching category wins.
      break;
    }
  }
  return r;
}

}  // namespace zumbrate
