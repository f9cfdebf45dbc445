// The project's transcript list for the search panel: everything transcribed in one project,
// from the cameras (transcripts.json) and the microphones (velandra.json), as one record.
// Reads proyecto.json, transcripts.json and velandra.json; writes nothing. A file caught
// half-written marks the answer "incompleto" instead of failing.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "herramientas/json.h"
#include "proyecto/archivos.h"

namespace dicho {

inline constexpr int VERSION = 1;
// velandra.json format versions that are read; any other version lists no microphone.
inline constexpr std::array<int, 4> LEIBLES = proyecto::VELANDRA_LEIBLES;
inline constexpr double CARACTERES_POR_S = 10;
inline constexpr double MARGEN_S = 2.0;
inline constexpr double VECES = 2;
inline constexpr double SIN_VOZ = 0.6;
inline constexpr double LOGPROB = -1.0;

// Content of a bad shape inside a record that parsed (a segment without "end", a time that
// is not a number, a project record that is not an object).
class ErrorForma : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The record for the project folder `d` (keys "version", "camaras", "videos_con_texto",
// "videos_transcritos", "fuentes", "frases" and, when a file could not be read, "incompleto").
herramientas::Json generar(const std::filesystem::path& d);

// Tolerant reader: (content, ok). A missing file gives (null, true); a file that cannot be
// read (no regular file, more than `tope` bytes) or is not valid JSON gives (null, false).
// Never throws.
std::pair<herramientas::Json, bool> leer(const std::filesystem::path& p, std::uint64_t tope = std::uint64_t{1} << 30);

// True when `version` (a velandra.json "version" value) is one of LEIBLES.
bool version_leible(const herramientas::Json& version);

// `x` (a number, or text holding one) rounded to 3 decimals, halves to even on the exact
// binary value. Throws ErrorForma when `x` is not a number.
double r(const herramientas::Json& x);
// `x` as a number (text is parsed). Throws ErrorForma.
double numero(const herramientas::Json& x);
// The last piece of `ruta` after splitting at slashes and backslashes.
std::string nombre(std::string_view ruta);
// Expected spoken duration of `texto` in seconds.
double esperada(std::string_view texto);
// Start to show for a phrase: a segment much longer than its text begins with silence.
double inicio(double inicio, double fin, std::string_view texto);
// `texto` without the surrounding white space (Unicode white space included).
std::string recortar(std::string_view texto);

}  // namespace dicho
