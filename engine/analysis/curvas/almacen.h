// The project's curve store: every clip's curve record, one archive "curvas.npz" in the data
// folder with the members "<key>/<field>.npy", the key being `_h` of the record's file key. The
// store is read whole and kept per process (compared with the file's signature at every read),
// written whole through a temporary file and an atomic rename, and migrated once from the older
// per-clip folder "curvas". Every read, merge and write of one process runs under one lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/npz.h"
#include "plataforma/archivos.h"

namespace curvas {

namespace fs = std::filesystem;
using herramientas::npz::Arreglo;

// A curve record: field name -> array, in its own order.
using Curva = herramientas::npz::Entradas;
// Record key -> record, in store order.
using Almacen = std::vector<std::pair<std::string, Curva>>;

inline constexpr int VERSION = 2;
inline constexpr double PASO = 0.1;
inline constexpr int LAG = 4;
inline constexpr int TANDA = 20;
inline constexpr int CADA = 25;
bool version_valida(std::int64_t v);  // VERSIONES: 1, 2
// "rapida" 0.2, "normal" 0.1, "fina" 0.05.
const std::map<std::string, double>& PASOS();
extern const std::vector<std::string> POR_MUESTRA;  // sharp quemado aplastado exposure bright
extern const std::vector<std::string> ENTRE_1;      // dx1 dy1
extern const std::vector<std::string> ENTRE_LAG;    // dx4 dy4 motion4 zoom4
extern const std::vector<std::string> CAMPOS;       // the 15 fields every record holds

// The store's lock: held around every read of the cache and every read-merge-write.
std::recursive_mutex& cerrojo();

// First 16 lowercase hexadecimal digits of the SHA-1 of `clave`.
std::string _h(const std::string& clave);
fs::path _ruta(const fs::path& data_folder);
// (modification time in ns, size in bytes), or none when the file cannot be examined.
std::optional<std::pair<std::int64_t, std::int64_t>> _firma(const fs::path& p);
bool _valida(const Curva& c);
// Every member (name without ".npy") of an archive. Throws as herramientas::npz::leer.
Curva _leer_npz(const fs::path& f);

// The store map, shared and never modified by anyone. Content that is no store (truncated,
// foreign, an object member) reads as empty; a file the system cannot read (permission, I/O)
// throws std::filesystem::filesystem_error, so that no write replaces it. May migrate the older
// folder, whose write failure reaches the caller.
std::shared_ptr<const Almacen> _leer(const fs::path& data_folder);
// The rename that puts a written temporary file (first) in place of the store (second).
using Reemplazo = std::function<void(const fs::path& tmp, const fs::path& destino)>;
// Writes exactly `d` (a "zoomlog4" beside a "zoom4" is left out) and puts it in place with
// `reemplazo`; the previous file stays whole when anything fails, and the error reaches the
// caller. Returns the store's path.
fs::path _escribir(const fs::path& data_folder, const Almacen& d, const Reemplazo& reemplazo = plataforma::reemplazar);
// The flush of every writer: the stored records, then `pendientes` (replacing the stored one of
// the same key in its place), written under the lock. Returns the store's path.
fs::path guardar(const fs::path& data_folder, const Almacen& pendientes,
                 const Reemplazo& reemplazo = plataforma::reemplazar);
fs::path guardar_curva(const fs::path& data_folder, const Curva& curva,
                       const Reemplazo& reemplazo = plataforma::reemplazar);

// The grid step of a manifest's precision ("normal" when absent); std::out_of_range otherwise.
double paso_de(const herramientas::Json& manifiesto);
// The step of the folder's project, PASO when it cannot be told.
double paso_carpeta(const fs::path& data_folder);

// Which steps a lookup accepts: one step, or any.
struct Paso {
  std::optional<double> valor = PASO;
  static Paso cualquiera() { return Paso{std::nullopt}; }
  Paso(double v) : valor(v) {}  // NOLINT: a step converts
  explicit Paso(std::optional<double> v) : valor(v) {}
};
// The clip's record in its loaded form (with "zoomlog4" derived from "zoom4"), or none: no
// record, another file key under the same prefix, or another step.
std::optional<Curva> cargar_curva(const fs::path& data_folder, const std::string& video_file, Paso paso = Paso(PASO));

// Readers of a record's fields (ErrorNpz when absent or of another kind).
const Arreglo& campo(const Curva& c, const std::string& nombre);
std::int64_t version_de(const Curva& c);
std::string clave_de(const Curva& c);
// `c` with "zoomlog4" = |zoom4| (in place of an existing one, else last) when it holds "zoom4".
Curva _con_zoomlog(const Curva& c);
// No record, or (with `v2`) one older than version 2: the clip is measured again.
bool _falta(const std::optional<Curva>& c, bool v2);
// A record of version 2 or later without people, or whose people were measured with another
// recipe than the current one (they are measured again, never reused).
bool _sin_personas(const std::optional<Curva>& c);

// The name of the weights recorded with the people: the detector in use ("hog"), or the stem of
// the RUVO_RFDETR file when RF-DETR is configured.
std::string modelo_personas();
// The parameters of the people recipe: {fuente, umbral, modelo, dispositivo}, and for the built-in
// HOG detector the form of its scan ("hog": the view at its own size, the pyramid step, the
// grouping).
herramientas::Json parametros_personas();
// The hash of that recipe, as the people stage records it (nothing registered).
std::string receta_personas_vigente();
// Whether the people of `c` stand: measured (pers_t) with the current recipe, or with no recipe
// recorded.
bool personas_vigentes(const Curva& c);

// For tests: forgets the cache and the migrated folders of this process.
void _olvidar();

// A float32 scalar member, and a member of a record set in place (added at the end when absent).
herramientas::npz::Arreglo escalar_f4(double x);
void poner(Curva& c, const std::string& nombre, herramientas::npz::Arreglo a);

}  // namespace curvas
