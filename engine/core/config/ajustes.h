// The engine's settings: every environment variable of its own (`RUVO_*`, `QUELMORA_*`) in one
// table, with its type, default and meaning, and the one accessor every reader goes through.
//
// The accessor hands back the variable's text as the environment holds it now (no cache, no
// trimming): each reader keeps its own reading of that text, which the table's `defecto` and
// `significado` describe. A name with the engine's prefixes that is not in the table is a
// programming fault (std::logic_error); other names (a test's own variables) pass through.
//
// This part of `config` is a library of its own with no dependencies, so the operating-system
// layer and the tools below the rest of `config` read their settings through it too. README.md's
// settings section is this table (a test compares them).
#pragma once

#include <span>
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

// The rows of `uso` as a Markdown table (header, separator, one line per row).
std::string tabla_ajustes(UsoAjuste uso);

}  // namespace config
