// The engine's one JSON text form and reader. Every JSON file and event line is written
// through `volcar`, which reproduces the exact bytes of each file's option set (indent,
// separators, ensure_ascii, shortest round-trip floats, NaN/Infinity). `cargar` accepts
// NaN, Infinity and -Infinity as well as standard JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace herramientas {

using Json = nlohmann::ordered_json;

// Options of the writer, after the usual dumps options: no indent is one line; with an
// indent the item separator loses its trailing blank unless separators are given.
struct FormaJson {
  std::optional<int> indent;
  std::optional<std::pair<std::string, std::string>> separators;
  bool ensure_ascii = true;
  bool sort_keys = false;  // object keys in ascending code-point order
};

// The option sets the engine's files use.
inline const FormaJson kFormaLinea{};                                   // calidad_parcial.json, hoja.json
inline const FormaJson kFormaIndent2{2, std::nullopt, true};            // footage_analysis.json, edit_plan.json
inline const FormaJson kFormaIndent2Utf8{2, std::nullopt, false};       // proyecto.json, relojes.json
inline const FormaJson kFormaUtf8{std::nullopt, std::nullopt, false};   // mesa.json, medios.json
inline const FormaJson kFormaCompacta{std::nullopt, std::make_pair(std::string(","), std::string(":")), true};
inline const FormaJson kFormaIndent1Utf8{1, std::nullopt, false};       // .tiempos.json

// A text that is not JSON (or a value the writer cannot write).
class ErrorJson : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text of `valor` in form `forma`, with no line end after the last character.
std::string volcar(const Json& valor, const FormaJson& forma = kFormaLinea);

// Parses one JSON document (NaN and the infinities allowed). Throws ErrorJson.
Json cargar(std::string_view texto);

// Reads and parses a whole regular file of at most `tope` bytes (plataforma::ArchivoRegular).
// Throws std::filesystem::filesystem_error (or std::system_error) when it cannot be read, is no
// regular file or is larger, ErrorJson when it is not JSON.
Json leer_json(const std::filesystem::path& ruta, std::uint64_t tope = std::uint64_t{1} << 30);

// As leer_json, for a file that must hold an object: its first kilobytes come first, and one whose
// first byte that is not blank opens anything else is none (nullopt), the rest of it neither read
// nor parsed.
std::optional<Json> leer_objeto_json(const std::filesystem::path& ruta, std::uint64_t tope = std::uint64_t{1} << 30);

// The truth value of a JSON value: false for null, false, 0, 0.0, "", [] and {}.
bool verdadero(const Json& v);
// Whether `v` is the boolean true (and nothing else).
bool es_verdad(const Json& v);
// `v` as a number; nullopt when it is not a number (booleans and numeric text included).
std::optional<double> numero(const Json& v);

// The member `clave` of `o`, or a null value when `o` is not an object or lacks it.
const Json& miembro(const Json& o, std::string_view clave);

}  // namespace herramientas
