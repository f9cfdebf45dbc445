/*
 * Cuts a byte stream into lines and decides whether a line is one JSON value. Cortador keeps an
 * unfinished line between calls to dar and passes complete ones to its callback; terminar must
 * follow the last chunk, or a final line without a newline is lost. valor_de_linea trims a line
 * and runs Revisor over it, which validates without building a value and spots the closing
 * message.
 */
#include "nucleo/lineas.h"

#include <nlohmann/json.hpp>

#include "plataforma/archivos.h"
#include "plataforma/texto.h"

namespace quelmora {

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at `s[i]`, or -1.
long unidad(std::string_view s, size_t i) {
  // The length test also covers callers that look past the end, as the search for a second half at
  // i + 6 may do.
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (size_t k = 2; k < 6; ++k) {
    int h = hex(s[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// `texto` with every lone surrogate escape written as \ufffd (same length), which the JSON
// library accepts; pairs and every other escape stay.
std::string sin_surrogados_sueltos(std::string_view texto) {
  std::string s(texto);
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '\\') continue;
    long u = unidad(s, i);
    if (u < 0) {
      ++i;  // an escape of one character ("\\", "\"", ...): skip it whole
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      long u2 = unidad(s, i + 6);
      if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
        i += 11;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) s.replace(i + 2, 4, "fffd");
    i += 5;
  }
  return s;
}

}  // namespace

std::string utf8_con_reemplazo(std::string_view bytes) {
  if (plataforma::utf8_valido(bytes)) return std::string(bytes);
  return plataforma::utf8_reparado(std::string(bytes));
}

namespace {

// Checks one JSON value without building it, noting whether it is an object whose top-level
// `tipo` is "fin".
struct Revisor : nlohmann::json_sax<nlohmann::json> {
  // Counts the open objects and arrays, so the root object's own keys arrive at level 1.
  int nivel = 0;
  bool objeto_raiz = false;
  bool clave_tipo = false;
  bool fin = false;
  // A value uses up the key before it, so clave_tipo cannot carry over to a later string.
  bool valor() {
    clave_tipo = false;
    return true;
  }
  bool null() override { return valor(); }
  bool boolean(bool) override { return valor(); }
  bool number_integer(number_integer_t) override { return valor(); }
  bool number_unsigned(number_unsigned_t) override { return valor(); }
  bool number_float(number_float_t, const string_t&) override { return valor(); }
  bool string(string_t& s) override {
    if (clave_tipo) fin = s == "fin";
    return valor();
  }
  bool binary(binary_t&) override { return valor(); }
  bool start_object(std::size_t) override {
    if (nivel == 0) objeto_raiz = true;
    clave_tipo = false;
    ++nivel;
    return true;
  }
  bool key(string_t& k) override {
    // Level 1 under an object root excludes nested keys: in [{"tipo":"fin"}] the key arrives at
    // level 2 and is ignored.
    clave_tipo = nivel == 1 && objeto_raiz && k == "tipo";
    return true;
  }
  bool end_object() override {
    --nivel;
    return true;
  }
  bool start_array(std::size_t) override {
    clave_tipo = false;
    ++nivel;
    return true;
  }
  bool end_array() override {
    --nivel;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

std::optional<Valor> valor_de_linea(std::string_view linea) {
  std::string texto = plataforma::recortar(linea);
  if (texto.empty()) return std::nullopt;
  Revisor r;
  const bool con_escapes = texto.find("\\u") != std::string::npos;
  // Only the check sees the rewritten copy; the trimmed original is what gets returned.
  if (!nlohmann::json::sax_parse(con_escapes ? sin_surrogados_sueltos(texto) : texto, &r)) return std::nullopt;
  Valor v;
  v.es_fin = r.fin;
  v.texto = std::move(texto);
  return v;
}

void Cortador::entregar(std::string_view l) {
  // The "\r" is examined at delivery, not on arrival, so "\r\n" split across two chunks is still
  // removed whole.
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  linea_(l);
}

// After dar("ab\ncd") the callback has had "ab" and "cd" waits; dar("e\n") then delivers "cde".
// The view given to the callback is valid only during that call.
void Cortador::dar(std::string_view trozo) {
  while (!trozo.empty()) {
    size_t p = trozo.find('\n');
    if (p == std::string_view::npos) {
      pendiente_.append(trozo);
      return;
    }
    if (pendiente_.empty()) {
      entregar(trozo.substr(0, p));
    } else {
      pendiente_.append(trozo.substr(0, p));
      std::string l = std::move(pendiente_);
      // A moved-from string has unspecified content, so it is cleared before being used again.
      pendiente_.clear();
      entregar(l);
    }
    trozo.remove_prefix(p + 1);
  }
}

void Cortador::terminar() {
  // Input that ended in "\n" leaves nothing pending, so no extra empty line is delivered.
  if (pendiente_.empty()) return;
  std::string l = std::move(pendiente_);
  pendiente_.clear();
  entregar(l);
}

}  // namespace quelmora
