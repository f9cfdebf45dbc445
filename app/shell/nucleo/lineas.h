// The engine's output as the shell reads it: split into lines, decoded as UTF-8 with each invalid
// sequence replaced by U+FFFD, and each line checked as one JSON value. The engine writes bytes of
// a name that are not UTF-8 as lone surrogate escapes (\udcXX); those lines count as JSON and are
// relayed as written, so the page sees the same escapes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelmora {

// `bytes` with every sequence that is not strict UTF-8 replaced by one U+FFFD.
std::string utf8_con_reemplazo(std::string_view bytes);

// One output line that is a JSON value: its text (blanks around it removed) and whether it is an
// object whose `tipo` is "fin".
struct Valor {
  std::string texto;
  bool es_fin = false;
};
// nullopt when `linea` is not one JSON value (an empty line included).
std::optional<Valor> valor_de_linea(std::string_view linea);

// Splits a byte stream into lines: "\n" ends a line, a "\r" before it goes too, a last line
// without "\n" is a line as well.
class Cortador {
 public:
  explicit Cortador(std::function<void(std::string_view)> linea) : linea_(std::move(linea)) {}
  void dar(std::string_view trozo);
  void terminar();

 private:
  std::function<void(std::string_view)> linea_;
  std::string pendiente_;
  void entregar(std::string_view l);
};

}  // namespace quelmora
