// Analysis stamps: with what each datum of an analysis row was measured. The published version
// of the application (`version_app`), the row stamp `sello` (`fila`, `transcripcion`), the
// recipe hashes explained once per project in sellos.json (`recetas`) and the record of the
// finished analysis runs there (`corrida`). Every change of sellos.json goes through one
// read-change-write (`actualizar`); a file that cannot be read, changed or written is left as it
// is and never stops the analysis.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/sha1.h"

namespace sellos {

using herramientas::Json;
namespace fs = std::filesystem;

inline constexpr const char* ARCHIVO = "sellos.json";
// Mixed into every recipe as `analisis_v`: raising it changes every hash at once.
inline constexpr int ANALISIS_V = 1;
// Where a source checkout keeps the desktop shell's configuration, below the engine root; only
// its top-level `version` is read.
inline constexpr const char* CONFIG_CHECKOUT = "escritorio/configuracion.json";

// The published application version, read once per process: `CFBundleShortVersionString` of the
// bundle's Info.plist (XML or binary, two folders above the engine root), else `version` of the
// checkout configuration, else "?".
std::string version_app();
// The same lookup from a given engine root, uncached.
std::string version_de(const fs::path& raiz_motor);
// The folder above the one that holds the engine program, symbolic links resolved.
fs::path raiz_motor();

// {motor, bytes, then the hash `rs` holds for each of `datos`, in order}. A name `rs` lacks
// throws std::out_of_range.
Json fila(const Json& rs, long long bytes, const std::vector<std::string>& datos = {});
// Sets `sello.transcripcion` of the row (creating {motor} when it has no stamp), unless the
// transcription result carries a truthy `error`.
void transcripcion(Json& fila_fa, const Json& t, const std::string& receta);

// Data of one call: (datum name, its parameters, an object), in order.
using Datos = std::vector<std::pair<std::string, Json>>;
// {datum: hash} in the order given; explains every new hash in `carpeta`/sellos.json. The hashes
// come back also when the file cannot be read or written. Parameters that are not an object
// throw std::invalid_argument before the file is touched.
Json recetas(const fs::path& carpeta, const Datos& datos);
// The one read-change-write of sellos.json, under the process's lock: `cambio` gets the content
// ({} when the file is missing) and answers whether it is to be written. A file that is not
// UTF-8 JSON, whose top level is not an object, whose `recetas` is not an object or whose
// `corridas` is not a list is left untouched; every failure is only logged.
void actualizar(const fs::path& carpeta, const std::function<bool(Json&)>& cambio);
// Appends {fin (local time), motor, salteadas} to `corridas`.
void corrida(const fs::path& carpeta, const std::vector<std::string>& salteadas);

// The completed recipe of a datum: {analisis_v, base} overlaid with its parameters.
Json receta_completa(const Json& parametros);
// Members sorted at every depth, ", " and ": ", non-ASCII escaped, shortest floats.
std::string texto_canonico(const Json& valor);
// First 12 hexadecimal digits of the SHA-1 of the canonical text.
std::string hash_receta(const Json& receta_completa);
// 40 lowercase hexadecimal digits.
using herramientas::sha1_hex;

}  // namespace sellos
