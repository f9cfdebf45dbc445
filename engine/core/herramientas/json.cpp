// Writer and reader of the engine's JSON text. The writer appends into one string and never
// allocates per value; the reader is a recursive-descent parser with a depth limit.
#include "herramientas/json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "plataforma/archivos.h"
#include "plataforma/texto.h"

namespace herramientas {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The text being written: one string grown by doubling, written through a plain index.
class Salida {
 public:
  Salida() { s_.resize(4096); }
  void push_back(char c) {
    asegurar(1);
    s_[n_++] = c;
  }
  void append(const char* p, std::size_t k) {
    asegurar(k);
    std::memcpy(s_.data() + n_, p, k);
    n_ += k;
  }
  void append(const char* a, const char* b) { append(a, static_cast<std::size_t>(b - a)); }
  void append(const std::string& t) { append(t.data(), t.size()); }
  // The range is not checked: pos + k must lie within t.
  void append(const std::string& t, std::size_t pos, std::size_t k) { append(t.data() + pos, k); }
  void append(std::size_t k, char c) {
    asegurar(k);
    std::memset(s_.data() + n_, c, k);
    n_ += k;
  }
  std::string terminar() {
    s_.resize(n_);
    return std::move(s_);
  }

 private:
  std::string s_;
  std::size_t n_ = 0;
  void asegurar(std::size_t k) {
    if (n_ + k > s_.size()) [[unlikely]]
      s_.resize(std::max(2 * s_.size(), n_ + k));
  }
};

// ---------------------------------------------------------------- writer

void poner_u4(Salida& out, unsigned v) {
  char b[6] = {'\\', 'u', kHex[(v >> 12) & 0xF], kHex[(v >> 8) & 0xF], kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
  out.append(b, 6);
}

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the bytes there are
// not a well-formed sequence (overlong, surrogate, above U+10FFFF, cut short).
std::size_t secuencia_utf8(const unsigned char* s, std::size_t n, std::size_t i, char32_t& cp) {
  unsigned char c = s[i];
  // Rejects stray continuation bytes and the leads C0 and C1, which could only begin overlong
  // forms. ASCII gives 0 as well, so the caller must deal with it first.
  if (c < 0xC2) return 0;
  if (c < 0xE0) {
    if (i + 1 >= n || (s[i + 1] & 0xC0) != 0x80) return 0;
    // The lead byte gives the high bits and each continuation byte six more: C3 A9 gives (3 << 6)
    // | 0x29 = 0xE9.
    cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
    return 2;
  }
  if (c < 0xF0) {
    if (i + 2 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && s[i + 1] < 0xA0) return 0;   // overlong
    if (c == 0xED && s[i + 1] >= 0xA0) return 0;  // UTF-16 surrogate
    cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
    return 3;
  }
  if (c < 0xF5) {
    if (i + 3 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80 || (s[i + 3] & 0xC0) != 0x80) return 0;
    if (c == 0xF0 && s[i + 1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && s[i + 1] >= 0x90) return 0;  // above U+10FFFF
    cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
    return 4;
  }
  return 0;
}

// Bytes copied as they are in either mode: printable ASCII but the quote and the backslash.
constexpr auto kLlano = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x7F; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

// A byte that is not part of valid UTF-8 is written as the lone surrogate U+DC00+byte (the
// form a file name with such bytes takes in the tools around us); the reader turns it back
// into the same byte, so nothing is lost.
void poner_texto(Salida& out, const std::string& s, bool ascii) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  out.push_back('"');
  // Bytes that need no change are not copied one by one: they pile up from `tramo`, and the run is
  // flushed just before an escape. For a"b the run a goes out, then the escaped quote, and a new
  // run starts at b. Each branch that writes an escape must move `tramo` past the source bytes, or
  // they would be written twice.
  std::size_t tramo = 0;  // start of the run of bytes copied unchanged
  for (std::size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (kLlano[c]) {
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out.append(s, tramo, i - tramo);
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      tramo = ++i;
      continue;
    }
    if (c < 0x80) {  // control characters and, with ascii, DEL
      if (c == 0x7F && !ascii) {
        ++i;
        continue;
      }
      out.append(s, tramo, i - tramo);
      switch (c) {
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\t': out.append("\\t", 2); break;
        case '\b': out.append("\\b", 2); break;
        case '\f': out.append("\\f", 2); break;
        default: poner_u4(out, c);
      }
      tramo = ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t largo = secuencia_utf8(p, n, i, cp);
    // Only one byte is consumed, so the next is judged afresh: a cut-off E2 82 becomes two
    // escapes, dce2 and dc82. Bytes reaching this point are 0x80 or more, which keeps the escapes
    // within DC80 to DCFF, the range that Lector::texto turns back into bytes.
    if (largo == 0) {
      out.append(s, tramo, i - tramo);
      poner_u4(out, 0xDC00u + c);
      tramo = ++i;
      continue;
    }
    if (ascii) {
      out.append(s, tramo, i - tramo);
      // Code points above 16 bits need a surrogate pair: U+1F600 leaves v = 0xF600, whose top bits
      // give D83D and whose low ten give DE00.
      if (cp >= 0x10000) {
        char32_t v = cp - 0x10000;
        poner_u4(out, 0xD800u + (v >> 10));
        poner_u4(out, 0xDC00u + (v & 0x3FF));
      } else {
        poner_u4(out, cp);
      }
      i += largo;
      tramo = i;
    } else {
      // Valid UTF-8 stays in the current run, so `tramo` does not move.
      i += largo;
    }
  }
  out.append(s, tramo, n - tramo);
  out.push_back('"');
}

template <typename T>
void poner_entero(Salida& out, T v) {
  // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
  // room.
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  out.append(b, r.ptr);
}

// Python's repr of a float: shortest round-trip digits, positional for decimal exponents
// -4..15 (always with a point and a digit after it), else d[.ddd]e±XX.
void poner_real(Salida& out, double v) {
  // These three words are not standard JSON, but Lector::valor accepts them, so such values can be
  // read back.
  if (std::isnan(v)) {
    out.append("NaN", 3);
    return;
  }
  if (std::isinf(v)) {
    if (v < 0)
      out.append("-Infinity", 9);
    else
      out.append("Infinity", 8);
    return;
  }
  char b[40];
  // Without a precision, to_chars gives the fewest digits that read back as the same double, at
  // most 17, so `dig` has room for them. The scientific form is used to get digits and exponent
  // apart, and the layout is then chosen below.
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::scientific);
  // b holds [-]d[.ddd]e±XX[X]
  const char* p = b;
  const char* fin = r.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<std::size_t>(fin - p)));
  int exp = 0;
  // from_chars does not accept a leading '+', so it is skipped; a '-' is accepted.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), fin, exp);
  // 1e16 goes out as 1e+16, while 1e15 is spelled out as 1000000000000000.0.
  if (exp < -4 || exp >= 16) {
    out.append(p, fin);
    return;
  }
  char dig[20];
  int nd = 0;
  for (const char* q = p; q < e; ++q)
    if (*q != '.') dig[nd++] = *q;
  // 0.00012 has digits 12 and exponent -4, so three zeros go between the point and the digits.
  if (exp < 0) {
    out.append("0.", 2);
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(dig, static_cast<std::size_t>(nd));
  } else if (nd <= exp + 1) {
    out.append(dig, static_cast<std::size_t>(nd));
    out.append(static_cast<std::size_t>(exp + 1 - nd), '0');
    out.append(".0", 2);
  } else {
    out.append(dig, static_cast<std::size_t>(exp + 1));
    out.push_back('.');
    out.append(dig + exp + 1, static_cast<std::size_t>(nd - exp - 1));
  }
}

struct Escritor {
  Salida& out;
  bool ascii;
  bool lineas;  // an indent was given: one item per line
  int indent;
  std::string sep_item;
  std::string sep_clave;

  std::string sangria;  // "\n" and blanks for the deepest level seen so far
  bool ordenar = false;  // keys by code point (UTF-8 byte order is code-point order)

  // Appends a line break and indent * nivel blanks. The prefix is kept and only grows, so a level
  // already reached costs a single copy; indent 2 at level 3 takes 7 characters. The first growth
  // fills it with blanks, hence the line break set at index 0.
  void salto(int nivel) {
    const std::size_t n = 1 + static_cast<std::size_t>(indent) * static_cast<std::size_t>(nivel);
    if (sangria.size() < n) sangria.resize(std::max(n, 2 * sangria.size()), ' ');
    sangria[0] = '\n';
    out.append(sangria.data(), n);
  }

  // `nivel` is the depth of v itself: its items are indented one level deeper and its closing
  // bracket returns to `nivel`. Empty containers are written as a bare pair of brackets, without
  // line breaks.
  void valor(const Json& v, int nivel) {
    switch (v.type()) {
      case Json::value_t::null: out.append("null", 4); break;
      case Json::value_t::boolean:
        if (v.get_ref<const Json::boolean_t&>())
          out.append("true", 4);
        else
          out.append("false", 5);
        break;
      case Json::value_t::number_integer: poner_entero(out, v.get_ref<const Json::number_integer_t&>()); break;
      case Json::value_t::number_unsigned: poner_entero(out, v.get_ref<const Json::number_unsigned_t&>()); break;
      case Json::value_t::number_float: poner_real(out, v.get_ref<const Json::number_float_t&>()); break;
      case Json::value_t::string: poner_texto(out, v.get_ref<const Json::string_t&>(), ascii); break;
      case Json::value_t::array: {
        const auto& a = v.get_ref<const Json::array_t&>();
        if (a.empty()) {
          out.append("[]", 2);
          break;
        }
        out.push_back('[');
        bool primero = true;
        for (const auto& x : a) {
          if (!primero) out.append(sep_item);
          primero = false;
          if (lineas) salto(nivel + 1);
          valor(x, nivel + 1);
        }
        if (lineas) salto(nivel);
        out.push_back(']');
        break;
      }
      case Json::value_t::object: {
        const auto& o = v.get_ref<const Json::object_t&>();
        if (o.empty()) {
          out.append("{}", 2);
          break;
        }
        out.push_back('{');
        bool primero = true;
        auto miembro = [&](const std::string& k, const Json& x) {
          if (!primero) out.append(sep_item);
          primero = false;
          if (lineas) salto(nivel + 1);
          poner_texto(out, k, ascii);
          out.append(sep_clave);
          valor(x, nivel + 1);
        };
        if (ordenar) {
          // Pointers are sorted instead of members, so the const document keeps its order and no
          // value is copied.
          std::vector<const Json::object_t::value_type*> orden;
          orden.reserve(o.size());
          for (const auto& par : o) orden.push_back(&par);
          std::sort(orden.begin(), orden.end(), [](auto* a, auto* b) { return a->first < b->first; });
          for (auto* par : orden) miembro(par->first, par->second);
        } else {
          for (const auto& [k, x] : o) miembro(k, x);
        }
        if (lineas) salto(nivel);
        out.push_back('}');
        break;
      }
      // These two kinds have no JSON text, so the whole write is abandoned by the exception and no
      // partial text is returned.
      case Json::value_t::binary: throw ErrorJson("Object of type bytes is not JSON serializable");
      case Json::value_t::discarded: throw ErrorJson("Object of type discarded is not JSON serializable");
    }
  }
};

// ---------------------------------------------------------------- reader

constexpr int kProfundidadMaxima = 512;

// Walks the text with one index, i_, which each reading method leaves just after what it took. It
// holds only a view, so the text must outlive the reader. Errors are thrown through fallar, and no
// partial value is returned.
class Lector {
 public:
  explicit Lector(std::string_view t) : t_(t) {}

  Json documento() {
    espacios();
    Json v = valor(0);
    espacios();
    if (i_ != t_.size()) fallar("Extra data", i_);
    return v;
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;

  [[noreturn]] void fallar(const char* que, std::size_t pos) const {
    // The line is counted only on failure, so normal reading does not pay for it. Columns count
    // bytes, so an accented letter before the fault adds two.
    std::size_t linea = 1, inicio = 0;
    for (std::size_t k = 0; k < pos && k < t_.size(); ++k)
      if (t_[k] == '\n') {
        ++linea;
        inicio = k + 1;
      }
    throw ErrorJson(std::string(que) + ": line " + std::to_string(linea) + " column " +
                    std::to_string(pos - inicio + 1) + " (char " + std::to_string(pos) + ")");
  }

  void espacios() {
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
  }

  // Near the end of the text the piece is shorter than the word and compares unequal, so no length
  // test is needed; i_ must not be past the end.
  bool sigue(std::string_view palabra) const { return t_.substr(i_, palabra.size()) == palabra; }

  Json valor(int nivel) {
    if (i_ >= t_.size()) fallar("Expecting value", i_);
    char c = t_[i_];
    switch (c) {
      case '{': return objeto(nivel + 1);
      case '[': return lista(nivel + 1);
      case '"': {
        std::string s;
        texto(s);
        return Json(std::move(s));
      }
      // A literal is matched by its own letters alone. In "nullx" the null is taken and the x is
      // left for the caller, which rejects it.
      case 'n':
        if (sigue("null")) {
          i_ += 4;
          return Json(nullptr);
        }
        break;
      case 't':
        if (sigue("true")) {
          i_ += 4;
          return Json(true);
        }
        break;
      case 'f':
        if (sigue("false")) {
          i_ += 5;
          return Json(false);
        }
        break;
      case 'N':
        if (sigue("NaN")) {
          i_ += 3;
          return Json(std::nan(""));
        }
        break;
      case 'I':
        if (sigue("Infinity")) {
          i_ += 8;
          return Json(HUGE_VAL);
        }
        break;
      case '-':
        if (sigue("-Infinity")) {
          i_ += 9;
          return Json(-HUGE_VAL);
        }
        return numero();
      default:
        if (c >= '0' && c <= '9') return numero();
    }
    fallar("Expecting value", i_);
  }

  Json numero() {
    const std::size_t ini = i_;
    const std::size_t n = t_.size();
    bool negativo = false;
    if (t_[i_] == '-') {
      negativo = true;
      ++i_;
    }
    if (i_ >= n || t_[i_] < '0' || t_[i_] > '9') fallar("Expecting value", ini);
    // A leading zero stands alone: "01" reads as 0 and the 1 is left over, which the caller
    // rejects.
    if (t_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < n && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    }
    bool real = false;
    // The point is taken only with a digit after it, so "1." yields 1 and leaves the point for the
    // caller to reject.
    if (i_ + 1 < n && t_[i_] == '.' && t_[i_ + 1] >= '0' && t_[i_ + 1] <= '9') {
      real = true;
      i_ += 2;
      while (i_ < n && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    }
    if (i_ < n && (t_[i_] == 'e' || t_[i_] == 'E')) {
      // The exponent is scanned with a separate index, and i_ moves only once a digit is found;
      // "1e+" therefore leaves the 'e' unread.
      std::size_t k = i_ + 1;
      if (k < n && (t_[k] == '+' || t_[k] == '-')) ++k;
      if (k < n && t_[k] >= '0' && t_[k] <= '9') {
        real = true;
        while (k < n && t_[k] >= '0' && t_[k] <= '9') ++k;
        i_ = k;
      }
    }
    const char* a = t_.data() + ini;
    const char* b = t_.data() + i_;
    if (!real) {
      if (negativo) {
        std::int64_t v = 0;
        auto r = std::from_chars(a, b, v);
        if (r.ec == std::errc() && r.ptr == b) return Json(v);
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(a, b, v);
        if (r.ec == std::errc() && r.ptr == b) {
          // Values that fit are stored as signed, so positive and negative integers share one
          // type; those from 2^63 to 2^64 - 1 stay unsigned and exact.
          if (v <= static_cast<std::uint64_t>(INT64_MAX)) return Json(static_cast<std::int64_t>(v));
          return Json(v);
        }
      }
      // Beyond 64 bits: kept as the nearest real.
    }
    double d = 0;
    auto r = std::from_chars(a, b, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Too large is an infinity, too small a zero, as the usual readers do.
      const char* e = a;
      while (e < b && *e != 'e' && *e != 'E') ++e;
      bool exp_negativo = e + 1 < b && e[1] == '-';
      if (e == b) exp_negativo = false;
      d = exp_negativo ? 0.0 : HUGE_VAL;
      if (negativo) d = -d;
    }
    return Json(d);
  }

  unsigned hex4(std::size_t pos) const {
    // `pos` is the first hex digit, so pos - 2 points the error at the backslash.
    if (pos + 4 > t_.size()) fallar("Invalid \\uXXXX escape", pos - 2);
    unsigned v = 0;
    for (std::size_t k = pos; k < pos + 4; ++k) {
      char c = t_[k];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<unsigned>(c - 'A' + 10);
      else
        fallar("Invalid \\uXXXX escape", pos - 2);
    }
    return v;
  }

  // At the opening quote; leaves i_ after the closing one.
  void texto(std::string& s) {
    const std::size_t ini = i_;
    ++i_;
    const std::size_t n = t_.size();
    std::size_t tramo = i_;
    while (true) {
      while (i_ < n) {
        // The cast matters: where char is signed, UTF-8 bytes would be negative and be taken for
        // control characters. Bytes of 0x80 and above are copied without checking that they form
        // valid UTF-8.
        unsigned char c = static_cast<unsigned char>(t_[i_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      if (i_ >= n) fallar("Unterminated string starting at", ini);
      s.append(t_.data() + tramo, i_ - tramo);
      char c = t_[i_];
      if (c == '"') {
        ++i_;
        return;
      }
      if (c != '\\') fallar("Invalid control character at", i_);
      if (i_ + 1 >= n) fallar("Unterminated string starting at", ini);
      char e = t_[i_ + 1];
      switch (e) {
        case '"': s.push_back('"'); break;
        case '\\': s.push_back('\\'); break;
        case '/': s.push_back('/'); break;
        case 'b': s.push_back('\b'); break;
        case 'f': s.push_back('\f'); break;
        case 'n': s.push_back('\n'); break;
        case 'r': s.push_back('\r'); break;
        case 't': s.push_back('\t'); break;
        case 'u': {
          unsigned u = hex4(i_ + 2);
          i_ += 6;
          // i_ is already past the first escape. A high surrogate joins the next escape only if
          // that one is a low surrogate: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // U+1F600. Otherwise i_ stays before the second escape, which the next round reads by
          // itself.
          if (u >= 0xD800 && u <= 0xDBFF && i_ + 6 <= n && t_[i_] == '\\' && t_[i_ + 1] == 'u') {
            unsigned u2 = hex4(i_ + 2);
            if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
              i_ += 6;
              plataforma::poner_utf8(s, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (u2 - 0xDC00));
              tramo = i_;
              continue;
            }
          }
          // 0xDCFF gives back byte 0xFF. The range starts at DC80 because poner_texto writes this
          // form only for bytes of 0x80 and above.
          if (u >= 0xDC80 && u <= 0xDCFF)
            s.push_back(static_cast<char>(u - 0xDC00));  // a raw byte written by the writer
          else if (u >= 0xD800 && u <= 0xDFFF)
            plataforma::poner_utf8(s, 0xFFFD);  // a lone surrogate has no UTF-8 form
          else
            plataforma::poner_utf8(s, u);
          tramo = i_;
          // Skips the i_ += 2 below, which is for the two-character escapes; here i_ has already
          // moved.
          continue;
        }
        default: fallar("Invalid \\escape", i_);
      }
      i_ += 2;
      tramo = i_;
    }
  }

  // The outermost container is level 1, so 512 nested ones are read and the next is refused. Each
  // level is a recursive call, and the limit keeps a deeply nested text from exhausting the stack.
  // It runs before the bracket is consumed, so the error points at it.
  void profundidad(int nivel) const {
    if (nivel > kProfundidadMaxima) fallar("Nesting too deep", i_);
  }

  Json lista(int nivel) {
    profundidad(nivel);
    ++i_;
    Json v = Json::array();
    auto& a = v.get_ref<Json::array_t&>();
    espacios();
    // The empty list is settled here, which lets the loop demand a value after each comma: "[1,]"
    // fails at char 3.
    if (i_ < t_.size() && t_[i_] == ']') {
      ++i_;
      return v;
    }
    while (true) {
      espacios();
      a.push_back(valor(nivel));
      espacios();
      if (i_ < t_.size() && t_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < t_.size() && t_[i_] == ']') {
        ++i_;
        return v;
      }
      fallar("Expecting ',' delimiter", i_);
    }
  }

  Json objeto(int nivel) {
    profundidad(nivel);
    ++i_;
    // Members are gathered first, so armar_objeto can check the keys for repeats once, with the
    // full count known.
    std::vector<std::pair<std::string, Json>> miembros;
    espacios();
    if (i_ < t_.size() && t_[i_] == '}') {
      ++i_;
      return Json::object();
    }
    while (true) {
      espacios();
      if (i_ >= t_.size() || t_[i_] != '"') fallar("Expecting property name enclosed in double quotes", i_);
      std::string clave;
      texto(clave);
      espacios();
      if (i_ >= t_.size() || t_[i_] != ':') fallar("Expecting ':' delimiter", i_);
      ++i_;
      espacios();
      miembros.emplace_back(std::move(clave), valor(nivel));
      espacios();
      if (i_ < t_.size() && t_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < t_.size() && t_[i_] == '}') {
        ++i_;
        break;
      }
      fallar("Expecting ',' delimiter", i_);
    }
    return armar_objeto(miembros);
  }

  // A repeated key keeps its first place and takes the last value.
  static Json armar_objeto(std::vector<std::pair<std::string, Json>>& miembros) {
    Json v = Json::object();
    auto& mapa = v.get_ref<Json::object_t&>();
    using Base = std::vector<std::pair<const std::string, Json>>;
    // The ordered map is a vector of pairs underneath. Appending to that base skips the map's
    // linear search for an existing key, which would make large objects quadratic; it is valid
    // only when the keys are known to be distinct.
    auto& base = static_cast<Base&>(mapa);
    base.reserve(miembros.size());
    bool repetidas = false;
    // Up to 16 members take at most 120 comparisons and no allocation; beyond that a hash set
    // keeps the check linear.
    if (miembros.size() <= 16) {
      for (std::size_t a = 0; a < miembros.size() && !repetidas; ++a)
        for (std::size_t b = a + 1; b < miembros.size(); ++b)
          if (miembros[a].first == miembros[b].first) {
            repetidas = true;
            break;
          }
    } else {
      // The set holds views of the keys in `miembros`, so it must be gone before they are moved
      // out below; this block ends its life.
      std::unordered_set<std::string_view> vistas;
      vistas.reserve(miembros.size());
      for (const auto& m : miembros)
        if (!vistas.insert(m.first).second) {
          repetidas = true;
          break;
        }
    }
    if (!repetidas) {
      for (auto& m : miembros) base.emplace_back(std::move(m.first), std::move(m.second));
    } else {
      // Here the map's own search is wanted: a:1, b:2, a:3 becomes a:3, b:2.
      for (auto& m : miembros) mapa[m.first] = std::move(m.second);
    }
    return v;
  }
};

}  // namespace

std::string volcar(const Json& valor, const FormaJson& forma) {
  Salida out;
  // A zero or negative indent still breaks lines, with no blanks in front.
  Escritor e{out, forma.ensure_ascii, forma.indent.has_value(), forma.indent ? std::max(0, *forma.indent) : 0, {}, {}, {}};
  if (forma.separators) {
    e.sep_item = forma.separators->first;
    e.sep_clave = forma.separators->second;
  } else {
    // With an indent, a line break follows the comma, so the blank is left out to avoid trailing
    // spaces.
    e.sep_item = forma.indent ? "," : ", ";
    e.sep_clave = ": ";
  }
  e.ordenar = forma.sort_keys;
  e.valor(valor, 0);
  return out.terminar();
}

// The reader is a temporary over the caller's text; the returned value owns its strings, so the
// text may go afterwards.
Json cargar(std::string_view texto) { return Lector(texto).documento(); }

Json leer_json(const std::filesystem::path& ruta, std::uint64_t tope) {
  const std::string contenido = plataforma::leer_bytes(ruta, tope);
  // A byte-order mark is not part of the document.
  std::string_view t(contenido);
  // Left in place, the mark would fail as "Expecting value". Error positions count from after it.
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  return cargar(t);
}

// Looks at the head first, so a large file that holds something other than an object is turned
// down without reading the rest or parsing it. Returns nullopt for such a file; a text that starts
// as an object but is malformed throws ErrorJson, and so does an empty one.
std::optional<Json> leer_objeto_json(const std::filesystem::path& ruta, std::uint64_t tope) {
  constexpr std::uint64_t kCabeza = 4096;
  const plataforma::ArchivoRegular f(ruta, tope);
  std::string contenido = f.leer(0, kCabeza);
  std::string_view t(contenido);
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  const auto primero = t.find_first_not_of(" \t\r\n");
  // A head made only of blanks settles nothing, so reading goes on.
  if (primero != std::string_view::npos && t[primero] != '{') return std::nullopt;
  if (contenido.size() == kCabeza) contenido += f.leer(kCabeza);
  // Appending may have moved the string's storage, so the view is taken again and the mark dropped
  // a second time.
  t = contenido;
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  Json r = cargar(t);
  // Still needed when the head was all blanks and the first character of the value came later.
  if (!r.is_object()) return std::nullopt;
  return r;
}

// Strict, unlike verdadero: a 1 or the text "true" gives false.
bool es_verdad(const Json& v) { return v.is_boolean() && v.get<bool>(); }

// A boolean is not a number here and gives nullopt. Integers beyond 2^53 may be rounded.
std::optional<double> numero(const Json& v) {
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}

// Truth as in Python: zero, null, empty text and empty containers are false. The text "0" is true,
// and so is NaN, because it differs from 0.0.
bool verdadero(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::number_integer: return v.get<long long>() != 0;
    case Json::value_t::number_unsigned: return v.get<unsigned long long>() != 0;
    case Json::value_t::number_float: return v.get<double>() != 0.0;
    case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !v.empty();
    default: return true;
  }
}

// Returns a reference into `o`, or to a shared null when `o` is not an object or lacks the key, so
// calls can be chained without tests. `o` must outlive the result, and a missing key cannot be
// told from a stored null.
const Json& miembro(const Json& o, std::string_view clave) {
  static const Json nulo;
  if (!o.is_object()) return nulo;
  auto it = o.find(clave);
  return it == o.end() ? nulo : *it;
}

}  // namespace herramientas
