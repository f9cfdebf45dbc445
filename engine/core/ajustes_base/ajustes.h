// The engine's settings: every environment variable of its own (`RUVO_*`, `QUELMORA_*`) in one
// table, with its type, default and meaning, the accessor every reader goes through and the typed
// readers most of them use.
//
// The accessor hands back the variable's text as the environment holds it now (no cache, no
// trimming). A name with the engine's prefixes that is not in the table is a programming fault
// (std::logic_error); other names (a test's own variables) pass through.
//
// The typed readers read the variable at every call, check that the table declares it with their
// type (a fault otherwise, std::logic_error) and give the table's default when it is unset:
// - a switch compares its text exactly (no trimming, no case folding); its default names its
//   reading: "on" is on unless the text is "0", "unset" is on for any non-empty text, "1", "0"
//   and "off" are on exactly when the text is "1";
// - a text is taken as it stands;
// - an integer, a number or a path counts an empty text as unset; an integer reads as a decimal
//   integer and a number as a decimal number, either with spaces around it; a text that does not
//   read so is `AjusteInvalido`, which names the variable and its text.
//
// This library has no dependencies, so the operating-system layer and the tools below `config`
// read their settings through it too. README.md's settings section is this table (a test compares
// them).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace config {

// Who reads a setting: the engine itself, the engine's own processes among themselves, the test
// programs or the benchmark programs.
enum class UsoAjuste { motor, interno, prueba, banco };

struct Ajuste {
  std::string_view nombre;
  std::string_view tipo;         // "switch", "integer", "number", "text" or "path"
  std::string_view defecto;      // what stands when the variable is unset
  std::string_view significado;  // one line, the reading included
  UsoAjuste uso;
};

// The table, sorted by name.
std::span<const Ajuste> AJUSTES();

// The table's row of `nombre`, or null.
const Ajuste* buscar_ajuste(std::string_view nombre);

// The text of variable `nombre` in the environment now, null when it is unset.
const char* ajuste(const char* nombre);

// A setting's text that does not read as the table's type.
class AjusteInvalido : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Switch `nombre`, by the reading its default names.
bool interruptor(std::string_view nombre);

// Integer `nombre`: its value, else the table's default when that is a number, else none.
std::optional<long long> entero(std::string_view nombre);

// Number `nombre`: its value, else the table's default when that is a number, else none.
std::optional<double> numero(std::string_view nombre);

// Text `nombre` as it is written (an empty text included), else the table's default unless that
// is "unset".
std::optional<std::string> texto(std::string_view nombre);

// Path `nombre` as it is written (a relative one stays relative), none when unset or empty.
std::optional<std::filesystem::path> ruta(std::string_view nombre);

// A decimal integer as Python's int() reads one: spaces around it, a sign, "_" between digits
// (std::invalid_argument otherwise); a count too large for long long saturates.
long long leer_entero(const std::string& texto);

// The rows of `uso` as a Markdown table (header, separator, one line per row).
std::string tabla_ajustes(UsoAjuste uso);

}  // namespace config
