// Small helpers shared by the files of module `proyecto`: the clock (a caller may pass its own),
// rounding as the project files need it, truth values of JSON values, local time stamps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/numerico.h"
#include "plataforma/archivos.h"

namespace proyecto {

using herramientas::Json;

// Seconds since the Unix epoch, from the system clock.
double ahora();
// A clock in seconds since the Unix epoch; an empty one is the system clock.
using Reloj = std::function<double()>;
double ahora(const Reloj& reloj);

// Rounds to `decimales` places, ties to even on the exact binary value.
using herramientas::redondear;
// Whole seconds, ties to even.
using herramientas::redondear_entero;

// Python truth value of a JSON value: false for null, false, 0, 0.0, "", [] and {}.
bool verdad(const Json& v);

// Local time of `segundos` as "%Y-%m-%dT%H:%M:%S".
std::string hora_local(double segundos);

// The list as Python prints a list of texts: ['a', 'b'].
std::string lista_python(const std::vector<std::string>& textos);

// Text of a number in its shortest round-trip form ("0.5", "1.0", "0.1235").
std::string texto_numero(double x);

// Whole-file read of a regular file of at most `tope` bytes (plataforma::leer_bytes); throws
// std::filesystem::filesystem_error with the errno of the failure.
std::string leer_archivo(const std::filesystem::path& ruta, std::uint64_t tope = plataforma::kTopeLectura);

// A JSON object of the user's decisions in the project folder (speech_overrides.json, ...), read
// strictly: `defecto` when there is no file; one that cannot be read (no regular file, larger
// than a decisions file, not JSON) or that is no object is the catalogue's proyecto_danado with
// `archivo` naming it.
Json leer_decisiones_usuario(const std::filesystem::path& ruta, const Json& defecto);
// The catalogue error for such a file.
[[noreturn]] void decisiones_danadas(const std::filesystem::path& ruta);

// The `files` map of the user's speech answers (speech_overrides.json) in the project folder
// `dir`, for the readers that go on without them: {} without the file; a file that cannot be
// read, is no object or whose `files` is no map reads as no answers, with the log line
// "  [WARNING] speech_overrides.json ilegible (<why>) — se ignora", and `ilegible` (when given)
// is set. The file is never touched.
Json respuestas_de_discurso(const std::filesystem::path& dir, bool* ilegible = nullptr);

// Whether `texto` is valid UTF-8.
bool utf8_valido(std::string_view texto);

// Whether `p` is `carpeta` or lies below it, by whole components (no file system access).
bool igual_o_debajo(const std::filesystem::path& p, const std::filesystem::path& carpeta);

}  // namespace proyecto
