// The error catalogue: every code the user can see, with its message and action in Spanish and
// English, the Windows wording that replaces some rows on Windows, and the message variants that
// an error's data select and fill. Plain read-only data, built once on first use.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace eventos {

// A text for the user in both languages; on the wire {"es": ..., "en": ...}, Spanish first.
struct Par {
  std::string es;
  std::string en;
  herramientas::Json json() const;
  bool operator==(const Par&) const = default;
};

struct Entrada {
  Par mensaje;
  Par accion;
};

using Tabla = std::vector<std::pair<std::string, Entrada>>;

// Which disk an error names: the project's, another one, or none.
enum class Disco { proyecto, otro, ninguno };

struct ClaveVariante {
  std::string codigo;
  bool mitad;
  Disco disco;
  bool operator==(const ClaveVariante&) const = default;
};

// A message with placeholders in braces ("{disco}"), tried in table order within its key.
struct Variante {
  ClaveVariante clave;
  Par mensaje;
};

// The systems whose wording differs: the reference (macOS), Windows and Linux.
enum class Sistema { mac, windows, gnu_linux };
// The one this engine is built for.
constexpr Sistema sistema_de_la_compilacion() noexcept {
#if defined(_WIN32)
  return Sistema::windows;
#elif defined(__linux__)
  return Sistema::gnu_linux;
#else
  return Sistema::mac;
#endif
}

// The catalogue in its fixed order, with the wording of the system the engine is built for.
const Tabla& CATALOGO();
// The rows that replace those of the same code on Windows.
const Tabla& CATALOGO_WINDOWS();
// The message variants, in order.
const std::vector<Variante>& CON_DATOS();

// The catalogue as it is on one system (CATALOGO() is this with sistema_de_la_compilacion()).
Tabla armar_catalogo(Sistema sistema);

// The entry of `codigo`, or nullptr when the code is not in the catalogue.
const Entrada* entrada(std::string_view codigo);
bool en_catalogo(std::string_view codigo);
// The entry of `codigo`, falling back to "interno".
const Entrada& entrada_o_interno(std::string_view codigo);

namespace detalle_catalogo {
const Tabla& base();
const Tabla& windows();
const Tabla& gnu_linux();
const std::vector<Variante>& variantes();
}  // namespace detalle_catalogo

}  // namespace eventos
