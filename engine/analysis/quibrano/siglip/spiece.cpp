/*
 * Reads a sentence-piece model file into a piece table and cuts text into piece ids with it. The
 * constructor walks the protocol-buffer bytes once and fills the table, the blank settings and the
 * character map; the other methods are const and only read that state. Encoding first normalises
 * the text, rule by rule through the character map, then finds the best-scoring chain of pieces
 * over byte positions and walks it back from the end. Pieces and text must share one form for
 * blanks, "▁", or nothing after a space would match.
 */
#include "quibrano/siglip/spiece.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace quibrano {

namespace {

// A reader of protocol-buffer wire format: varints, 32-bit words and length-delimited fields.
class Lector {
 public:
  // Holds a view, not a copy: the bytes must outlive the reader and each block taken from it.
  explicit Lector(std::string_view b) : b_(b) {}
  bool fin() const { return i_ >= b_.size(); }
  // Seven bits per byte, lowest group first, the top bit meaning "more follows". AC 02 gives 0x2C
  // + (2 << 7) = 300. The loop allows ten bytes, enough for 64 bits.
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int s = 0; s < 64; s += 7) {
      if (i_ >= b_.size()) throw std::runtime_error("spiece.model cortado");
      const auto c = static_cast<unsigned char>(b_[i_++]);
      v |= static_cast<std::uint64_t>(c & 0x7F) << s;
      if (!(c & 0x80)) return v;
    }
    throw std::runtime_error("spiece.model: entero demasiado largo");
  }
  std::string_view bloque() {
    const std::uint64_t n = varint();
    // Compared with the bytes left, not as `i_ + n`, so that a huge length cannot wrap round and
    // pass.
    if (n > b_.size() - i_) throw std::runtime_error("spiece.model cortado");
    const auto r = b_.substr(i_, n);
    i_ += n;
    return r;
  }
  float flotante() {
    if (b_.size() - i_ < 4) throw std::runtime_error("spiece.model cortado");
    float f;
    std::memcpy(&f, b_.data() + i_, 4);
    i_ += 4;
    return f;
  }
  // Steps over a field by its wire type, which is what lets unknown fields be ignored. Types
  // outside these four have no known length here, so they stop the reading.
  void saltar(int tipo) {
    switch (tipo) {
      case 0: varint(); break;
      case 1: avanzar(8); break;
      case 2: bloque(); break;
      case 5: avanzar(4); break;
      default: throw std::runtime_error("spiece.model: campo de tipo desconocido");
    }
  }

 private:
  void avanzar(size_t n) {
    if (b_.size() - i_ < n) throw std::runtime_error("spiece.model cortado");
    i_ += n;
  }
  std::string_view b_;
  size_t i_ = 0;
};

// Piece classes as the file numbers them. Normal and user-defined pieces can match text; the rest
// are kept by name.
constexpr int kNormal = 1, kDesconocido = 2, kDelUsuario = 4;
const std::string kBlanco = "\xE2\x96\x81";  // ▁

// Judged by the lead byte alone: 0xE2 >> 4 is 0xE, so 3. A stray continuation byte counts as 1, so
// a caller stepping by this length moves forward on broken text too.
size_t largo_utf8(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c >> 5) == 0x6) return 2;
  if ((c >> 4) == 0xE) return 3;
  if ((c >> 3) == 0x1E) return 4;
  return 1;
}

// The length of the well-formed UTF-8 character at the start of `s`, or 0.
size_t caracter_valido(std::string_view s) {
  // `s` must not be empty.
  const auto c = static_cast<unsigned char>(s[0]);
  const size_t n = largo_utf8(c);
  if (n == 1) return c < 0x80 ? 1 : 0;
  if (s.size() < n) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

// The longest rule of the model's character map at the start of `s`: (its replacement, bytes
// taken). The map is a double-array trie over the bytes; each leaf's value is the offset of a
// NUL-terminated replacement in the string block after the trie.
std::pair<std::string_view, size_t> SentencePiece::prefijo_normal(std::string_view s) const {
  size_t largo = 0;
  std::uint32_t valor = 0;
  if (!trie_.empty()) {
    // The offset from a unit to its children: bits 10 and up, shifted 8 further when bit 9 is set
    // (512 >> 6 = 8).
    const auto oferta = [](std::uint32_t u) { return (u >> 10) << ((u & (1U << 9)) >> 6); };
    std::size_t nodo = 0;
    nodo ^= oferta(trie_[0]);
    for (size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      nodo ^= c;
      if (nodo >= trie_.size()) break;
      const std::uint32_t u = trie_[nodo];
      // The low byte is the unit's label. Bit 31 is kept in the comparison so that a value unit,
      // which has it set, can never pass for a byte.
      if ((u & ((1U << 31) | 0xFF)) != c) break;
      nodo ^= oferta(u);
      if (nodo >= trie_.size()) break;
      // Bit 8 says a rule ends here, with its value in the unit just reached. The walk goes on, so
      // a longer rule replaces this one.
      if ((u >> 8) & 1) {
        largo = i + 1;
        valor = trie_[nodo] & ((1U << 31) - 1);
      }
    }
  }
  // A replacement may be empty: the view is then empty but the length is not, and the caller drops
  // those bytes.
  if (largo > 0 && valor < reemplazos_.size()) {
    const std::string_view r = std::string_view(reemplazos_).substr(valor);
    return {r.substr(0, std::min(r.find('\0'), r.size())), largo};
  }
  const size_t n = caracter_valido(s);
  if (n == 0) return {"\xEF\xBF\xBD", 1};  // a malformed byte reads as U+FFFD
  return {s.substr(0, n), n};
}

// With the default flags and no rule that applies, "  a  b " becomes "▁a▁b": leading blanks go
// first, the second inner blank is dropped because one precedes it, and the last is trimmed at the
// end.
std::string SentencePiece::normalizar(const std::string& texto) const {
  std::string_view resto = texto;
  if (blancos_)
    while (!resto.empty()) {
      const auto [r, n] = prefijo_normal(resto);
      if (r != " ") break;
      resto.remove_prefix(n);
    }
  // Text of blanks alone ends here when blanks are collapsed, before the prefix is added, so it
  // yields no pieces.
  if (resto.empty()) return {};
  std::string s;
  if (prefijo_) s = kBlanco;
  bool tras_blanco = blancos_;
  while (!resto.empty()) {
    auto [r, n] = prefijo_normal(resto);
    // A replacement can itself begin with spaces, so they are cut from `r`, not from the source.
    // If nothing is left, `tras_blanco` stays set for the next character.
    if (tras_blanco && blancos_)
      while (!r.empty() && r.front() == ' ') r.remove_prefix(1);
    if (!r.empty()) {
      for (char c : r) {
        if (c == ' ' && escapar_) s += kBlanco;
        else s += c;
      }
      tras_blanco = r.back() == ' ';
    }
    resto.remove_prefix(n);
    if (!blancos_) tras_blanco = false;
  }
  if (blancos_) {
    const std::string blanco = escapar_ ? kBlanco : " ";
    while (s.size() >= blanco.size() && s.compare(s.size() - blanco.size(), blanco.size(), blanco) == 0)
      s.resize(s.size() - blanco.size());
  }
  return s;
}

SentencePiece::SentencePiece(const std::filesystem::path& modelo) {
  std::ifstream f(modelo, std::ios::binary);
  if (!f) throw std::runtime_error("no se puede leer " + modelo.string());
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Lector l(bytes);
  int siguiente = 0, tipo_modelo = 1;
  // A view into `bytes`, which dies with the constructor; the trie and strings are therefore
  // copied out below.
  std::string_view mapa;  // the normaliser's precompiled character map
  std::optional<int> unk;
  float minimo = std::numeric_limits<float>::max();
  while (!l.fin()) {
    // A field key packs number and wire type: 0x0A is field 1, type 2.
    const std::uint64_t clave = l.varint();
    const int campo = static_cast<int>(clave >> 3), tipo = static_cast<int>(clave & 7);
    if (campo == 1 && tipo == 2) {  // a piece
      Lector p(l.bloque());
      std::string texto;
      float puntaje = 0;
      int clase = kNormal;
      while (!p.fin()) {
        const std::uint64_t k = p.varint();
        const int c = static_cast<int>(k >> 3), t = static_cast<int>(k & 7);
        if (c == 1 && t == 2) texto = std::string(p.bloque());
        else if (c == 2 && t == 5) puntaje = p.flotante();
        else if (c == 3 && t == 0) clase = static_cast<int>(p.varint());
        else p.saltar(t);
      }
      // The id is the piece's position in the file, so pieces of every class must take one,
      // matched or not.
      const int id = siguiente++;
      if (clase == kDesconocido) unk = id;
      if (clase == kNormal || clase == kDelUsuario) {
        // On a repeated text the first piece stays. User pieces score 0 and are kept out of the
        // minimum.
        piezas_.emplace(texto, Pieza{id, clase == kDelUsuario ? 0.0f : puntaje});
        largo_max_ = std::max(largo_max_, texto.size());
        if (clase == kNormal) minimo = std::min(minimo, puntaje);
      } else {
        // The negative form marks the piece as unmatchable while keeping its id: 0 is stored as
        // -1, 2 as -3. `id` undoes it with the same formula.
        piezas_.emplace(texto, Pieza{-1 - id, 0});  // known by name, never matched in text
      }
    } else if (campo == 2 && tipo == 2) {  // training settings
      Lector t(l.bloque());
      while (!t.fin()) {
        const std::uint64_t k = t.varint();
        if ((k >> 3) == 3 && (k & 7) == 0) tipo_modelo = static_cast<int>(t.varint());
        else t.saltar(static_cast<int>(k & 7));
      }
    } else if (campo == 3 && tipo == 2) {  // normalisation settings
      Lector n(l.bloque());
      while (!n.fin()) {
        const std::uint64_t k = n.varint();
        const int c = static_cast<int>(k >> 3), t = static_cast<int>(k & 7);
        if (c == 2 && t == 2) mapa = n.bloque();
        else if (c == 3 && t == 0) prefijo_ = n.varint() != 0;
        else if (c == 4 && t == 0) blancos_ = n.varint() != 0;
        else if (c == 5 && t == 0) escapar_ = n.varint() != 0;
        else n.saltar(t);
      }
    } else {
      l.saltar(tipo);
    }
  }
  if (tipo_modelo != 1) {
    static const char* const kTipos[] = {"unigram", "bpe", "word", "char"};
    const std::string nombre = tipo_modelo >= 1 && tipo_modelo <= 4 ? kTipos[tipo_modelo - 1] : std::to_string(tipo_modelo);
    throw std::runtime_error("modelo sentencepiece de tipo " + nombre + ": solo se lee unigram");
  }
  if (!unk) throw std::runtime_error("spiece.model sin pieza desconocida");
  if (piezas_.empty()) throw std::runtime_error("spiece.model sin piezas");
  if (!mapa.empty()) {
    // <trie bytes: uint32 LE><trie: uint32 LE units><replacement strings>
    if (mapa.size() <= 4) throw std::runtime_error("spiece.model: mapa de normalización cortado");
    std::uint32_t largo = 0;
    for (int k = 3; k >= 0; --k) largo = (largo << 8) | static_cast<unsigned char>(mapa[k]);
    // The trie must be whole 4-byte units, not empty, and leave at least one byte for the strings.
    if (largo >= mapa.size() - 4 || largo % 4 != 0 || largo == 0)
      throw std::runtime_error("spiece.model: mapa de normalización sin forma válida");
    trie_.resize(largo / 4);
    for (size_t u = 0; u < trie_.size(); ++u) {
      std::uint32_t v = 0;
      for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(mapa[4 + 4 * u + k]);
      trie_[u] = v;
    }
    reemplazos_ = std::string(mapa.substr(4 + largo));
  }
  unk_ = *unk;
  // Ten below the lowest normal score, so one unknown character scores less than any one normal
  // piece. A minimum of -14 gives -24; without normal pieces it is -10.
  puntaje_unk_ = (minimo == std::numeric_limits<float>::max() ? 0.0f : minimo) - 10.0f;
}

int SentencePiece::id(const std::string& pieza) const {
  auto it = piezas_.find(pieza);
  if (it == piezas_.end()) return -1;
  return it->second.id >= 0 ? it->second.id : -1 - it->second.id;
}

std::vector<int> SentencePiece::codificar(const std::string& texto) const {
  std::string s;
  if (!trie_.empty()) {
    s = normalizar(texto);
  } else {
    // No character map of its own: NFKC, then the same blanks.
    UErrorCode e = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(e);
    std::string norm;
    if (U_SUCCESS(e)) {
      icu::UnicodeString u = nfkc->normalize(icu::UnicodeString::fromUTF8(texto), e);
      if (U_SUCCESS(e)) u.toUTF8String(norm);
    }
    if (!U_SUCCESS(e)) norm = texto;
    // `normalizar` takes just ' ' as a blank, and with no character map nothing else would turn
    // these into one.
    std::replace_if(norm.begin(), norm.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    s = normalizar(norm);
  }
  if (s.empty()) return {};

  // Best total score to each byte position that starts a character; unknown characters cost the
  // unknown score and consecutive ones merge.
  const size_t n = s.size();
  constexpr double kNada = -std::numeric_limits<double>::infinity();
  // For each end position: the best score, where its last piece starts, and that piece's id. With
  // a = -2, b = -3, ab = -4, "ab" first gets -4 at position 2 as one piece; the path a, b totals
  // -5 and does not replace it.
  std::vector<double> mejor(n + 1, kNada);
  std::vector<size_t> desde(n + 1, 0);
  std::vector<int> cual(n + 1, -1);
  mejor[0] = 0;
  // The step is a whole character, added at the foot of the loop, so no piece starts inside one.
  for (size_t i = 0; i < n; i += 0) {
    const size_t paso = std::min(largo_utf8(static_cast<unsigned char>(s[i])), n - i);
    if (mejor[i] != kNada) {
      bool alguno = false;
      for (size_t len = 1; len <= largo_max_ && i + len <= n; ++len) {
        auto it = piezas_.find(s.substr(i, len));
        if (it == piezas_.end() || it->second.id < 0) continue;
        if (len == paso) alguno = true;
        const double v = mejor[i] + it->second.puntaje;
        // Strictly greater: on a tie the earlier start stays, which means the longer last piece.
        if (v > mejor[i + len]) {
          mejor[i + len] = v;
          desde[i + len] = i;
          cual[i + len] = it->second.id;
        }
      }
      // Used when no piece covers exactly this character, so the next one can still be reached and
      // the walk back has a path.
      if (!alguno) {
        const double v = mejor[i] + puntaje_unk_;
        if (v > mejor[i + paso]) {
          mejor[i + paso] = v;
          desde[i + paso] = i;
          cual[i + paso] = unk_;
        }
      }
    }
    i += paso;
  }
  std::vector<int> r;
  // Follows the starts from the end of the text, so the ids come out last first.
  for (size_t j = n; j > 0; j = desde[j]) r.push_back(cual[j]);
  std::reverse(r.begin(), r.end());
  std::vector<int> unidos;
  // 5, unknown, unknown, 7 becomes 5, unknown, 7.
  for (int id : r)
    if (!(id == unk_ && !unidos.empty() && unidos.back() == unk_)) unidos.push_back(id);
  return unidos;
}

}  // namespace quibrano
