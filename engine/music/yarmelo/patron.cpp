/*
 * Wraps one PCRE2 pattern: the constructor compiles it or throws with the offset and the library's
 * message, and each search then runs that same compiled code over a text.
 */
#include "yarmelo/patron.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace yarmelo {

struct Patron::Codigo {
  pcre2_code* c = nullptr;
  ~Codigo() { pcre2_code_free(c); }
};

Patron::Patron(std::string_view expresion, bool sin_mayusculas) : codigo_(std::make_unique<Codigo>()) {
  int error = 0;
  PCRE2_SIZE donde = 0;
  uint32_t opciones = PCRE2_UTF | PCRE2_UCP;
  if (sin_mayusculas) opciones |= PCRE2_CASELESS;
  codigo_->c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expresion.data()), expresion.size(), opciones, &error,
                             &donde, nullptr);
  if (!codigo_->c) {
    PCRE2_UCHAR texto[256];
    pcre2_get_error_message(error, texto, sizeof texto);
    throw std::invalid_argument("patrón no válido en " + std::to_string(donde) + ": " +
                                reinterpret_cast<const char*>(texto));
  }
  pcre2_jit_compile(codigo_->c, PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs
}

Patron::~Patron() = default;

bool Patron::buscar(std::string_view texto) const {
  // Each call makes its own match data, so concurrent searches share just the compiled code, which
  // matching only reads.
  pcre2_match_data* datos = pcre2_match_data_create_from_pattern(codigo_->c, nullptr);
  if (!datos) throw std::bad_alloc();
  const int r = pcre2_match(codigo_->c, reinterpret_cast<PCRE2_SPTR>(texto.data()), texto.size(), 0, 0, datos, nullptr);
  pcre2_match_data_free(datos);
  // A negative result is either no match or an error such as invalid UTF-8, and both answer false.
  return r >= 0;
}

}  // namespace yarmelo
