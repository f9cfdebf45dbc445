/*
 * Stores the progress of a video analysis as JSON in an output folder and decides which stored
 * results can be used again. Reading is lenient: a cache that cannot be read gives an empty
 * result, and entries are checked against the video's present modification time, plus its size for
 * scenes. Saving takes the shared state from _save_state under its mutex, so a pause can write
 * what is ready before workers and temporary files are removed. Backups are dated copies in a
 * subfolder, trimmed to a fixed number per file.
 */
#include "ostrival/analisis_archivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ctime>
#include <iostream>
#include <map>
#include <system_error>

#include "filas/plan.h"
#include "herramientas/archivos.h"
#include "herramientas/herramientas.h"
#include "plataforma/interrupcion.h"
#include "plataforma/trabajadores.h"

namespace ostrival {

namespace {

std::string nombre_de(const fs::path& p) { return p.filename().string(); }

// Local time, largest unit first and at fixed width, as in 20240501-080000, so that sorting names
// as text sorts them by this stamp. respaldar_cache relies on that to find the oldest copies.
std::string marca_fecha() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &tm);
  return b;
}

}  // namespace

void _flush_json(const Json& data, const fs::path& path) {
  herramientas::escribir_json(path, data, herramientas::kFormaIndent2);
  // size() returns 1 for a number or a string, so values that are not containers are counted as 0
  // entries.
  const size_t n = data.is_object() || data.is_array() ? data.size() : 0;
  tprint("  → Guardado: " + nombre_de(path) + " (" + std::to_string(n) + " entradas)");
}

// Throws when the file cannot be read, with the system error inside; _mtime gives the same value
// but returns nothing on failure.
double mtime_de(const fs::path& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0)
    throw fs::filesystem_error("stat", ruta, std::error_code(errno, std::generic_category()));
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

std::optional<double> _mtime(const fs::path& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// Returns an empty object when the file cannot be read. The time is rounded to three decimals and
// _cache_escenas_sirve compares it for exact equality, so a stored time must have been rounded in
// the same way.
Json _sello(const fs::path& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return Json::object();
  const double m = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  return {{"mtime", redondear(m, 3)}, {"size", static_cast<long long>(st.st_size)}};
}

Json _cache_escenas_leer(const fs::path& carpeta) {
  const fs::path p = carpeta / ARCHIVO_CACHE_ESCENAS;
  std::error_code ec;
  if (!fs::exists(p, ec)) return Json::object();
  try {
    Json j = herramientas::leer_json(p);
    if (!herramientas::verdadero(j)) return Json::object();
    // Thrown into the handler below, so a valid file of the wrong shape is logged like a damaged
    // one. A missing or empty cache returns earlier without a message.
    if (!j.is_object()) throw herramientas::ErrorJson("el contenido no es un objeto");
    return j;
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    tprint(std::string("[cache] ") + ARCHIVO_CACHE_ESCENAS + " ilegible (" + e.what() + ") — se detecta de nuevo");
    return Json::object();
  }
}

// An entry can be reused when the video still exists with the same time and size, its earlier read
// did not fail, and it holds saved scenes. Types are tested before get, which throws on a value
// that is not a number.
bool _cache_escenas_sirve(const Json& entrada, const fs::path& video) {
  if (!entrada.is_object() || entrada.empty()) return false;
  const Json s = _sello(video);
  if (s.empty()) return false;
  if (!entrada.contains("mtime") || !entrada.contains("size")) return false;
  if (!entrada["mtime"].is_number() || !entrada["size"].is_number()) return false;
  if (entrada["mtime"].get<double>() != s["mtime"].get<double>()) return false;
  if (entrada["size"].get<double>() != s["size"].get<double>()) return false;
  if (_lectura_fallida(herramientas::miembro(entrada, "meta"))) return false;
  return !filas::Metraje(entrada).escenas_guardadas().is_null();
}

// A mark counts when it is the boolean true; a 1 or the text "true" does not.
bool _lectura_fallida(const Json& meta) {
  for (const char* marca : {"ilegible", "sin_escenas"})
    if (const Json& v = herramientas::miembro(meta, marca); v.is_boolean() && v.get<bool>()) return true;
  return false;
}

void _cache_escenas_guardar(const fs::path& output_dir, const Json& cache) {
  // An empty cache is not written, so a file from an earlier run stays in place.
  if (output_dir.empty() || cache.empty()) return;
  _flush_json(cache, output_dir / ARCHIVO_CACHE_ESCENAS);
}

namespace {

// A scene key written as decimal text ("12"), or none.
std::optional<long long> indice_escena(const std::string& k) {
  // A long long holds any 18-digit number, so this limit keeps stoll from overflowing. "-5" is
  // accepted, while "-", "+5" and " 5" are not.
  if (k.empty() || k.size() > 18) return std::nullopt;
  size_t i = k[0] == '-' ? 1 : 0;
  if (i == k.size()) return std::nullopt;
  for (size_t j = i; j < k.size(); ++j)
    if (k[j] < '0' || k[j] > '9') return std::nullopt;
  return std::stoll(k);
}

}  // namespace

// Two kinds of trouble are treated differently. A wrong shape anywhere discards the whole file,
// including rows already gathered, while a video that is gone, has changed or has no saved time is
// skipped on its own.
MapaCalidad _calidad_parcial_leer(const fs::path& output_dir) {
  Json j;
  try {
    j = herramientas::leer_json(output_dir / ARCHIVO_CALIDAD_PARCIAL);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return {};
  }
  // A file of another shape counts as unreadable: nothing of it is used.
  if (!j.is_object()) return {};
  MapaCalidad r;
  for (const auto& [video, ent] : j.items()) {
    if (!ent.is_object()) return {};
    const Json& m = herramientas::miembro(ent, "m");
    if (m.is_null()) continue;
    if (!m.is_number()) return {};
    const auto actual = _mtime(video);
    if (!actual) continue;
    // Differences under one second are tolerated: a saved 100.0 matches 100.9 but not 101.0.
    if (!(std::fabs(*actual - m.get<double>()) < 1.0)) continue;
    const Json& escenas = herramientas::miembro(ent, "escenas");
    if (escenas.is_null()) continue;
    if (!escenas.is_object()) return {};
    for (const auto& [k, reg] : escenas.items()) {
      const auto idx = indice_escena(k);
      if (!idx) return {};
      r[{video, *idx}] = reg;
    }
  }
  return r;
}

// Turns the flat map keyed by video and scene into one object per video, with the scene numbers as
// text keys, which is the shape _calidad_parcial_leer expects.
void _calidad_parcial_guardar(const fs::path& output_dir, const MapaCalidad& calidad) {
  const MapaCalidad copia = calidad;
  Json j = Json::object();
  for (const auto& [clave, reg] : copia) {
    const auto& [video, idx] = clave;
    if (!j.contains(video)) {
      // Read once per video, at its first scene. If the file cannot be read, null is stored and
      // the reader will skip that video.
      const auto m = _mtime(video);
      j[video] = {{"m", m ? Json(*m) : Json(nullptr)}, {"escenas", Json::object()}};
    }
    j[video]["escenas"][std::to_string(idx)] = reg;
  }
  if (j.empty()) return;
  herramientas::escribir_json(output_dir / ARCHIVO_CALIDAD_PARCIAL, j, herramientas::kFormaLinea);
}

// Copies whichever of the three files exist under one shared time stamp and then trims old copies,
// even when nothing was copied this time. Returns the copies just made.
std::vector<fs::path> respaldar_cache(const fs::path& output_dir) {
  std::vector<fs::path> hechas;
  const fs::path carpeta = output_dir / "respaldo";
  const std::string marca = marca_fecha();
  const char* stems[] = {"footage_analysis", "transcripts", "escenas_cache"};
  for (const char* stem : stems) {
    const fs::path origen = output_dir / (std::string(stem) + ".json");
    std::error_code ec;
    if (!fs::is_regular_file(origen, ec)) continue;
    fs::create_directories(carpeta);
    const fs::path destino = carpeta / (std::string(stem) + "." + marca + ".json");
    // Two backups within the same second get the same name, so the later one replaces the earlier
    // instead of failing.
    fs::copy_file(origen, destino, fs::copy_options::overwrite_existing);
    struct stat st {};
    if (::stat(origen.c_str(), &st) == 0) {
      // The copy takes the original's access and modification times, so it shows the age of the
      // data rather than of the backup.
      struct timespec tiempos[2] = {st.st_atim, st.st_mtim};
      ::utimensat(AT_FDCWD, destino.c_str(), tiempos, 0);
    }
    tprint("[rescan] Respaldo guardado: respaldo/" + destino.filename().string());
    hechas.push_back(destino);
  }
  std::error_code ec;
  if (!fs::is_directory(carpeta, ec)) return hechas;
  for (const char* stem : stems) {
    std::vector<std::string> nombres;
    const std::string prefijo = std::string(stem) + ".";
    for (const auto& e : fs::directory_iterator(carpeta, ec)) {
      // The length test keeps the dot of the prefix and the dot of ".json" apart:
      // "transcripts.json" has 16 characters and matches both ends, but 12 + 5 = 17 are required.
      const std::string n = e.path().filename().string();
      // "<stem>.*.json": the stem, a dot, anything, ".json".
      if (n.size() >= prefijo.size() + 5 && n.rfind(prefijo, 0) == 0 && n.compare(n.size() - 5, 5, ".json") == 0)
        nombres.push_back(n);
    }
    // A folder that cannot be opened makes the loop above run zero times, so the error is raised
    // here.
    if (ec) throw fs::filesystem_error("directory_iterator", carpeta, ec);
    std::sort(nombres.begin(), nombres.end());
    // Names run from oldest to newest, and the surplus at the front is removed. Adding to i avoids
    // a subtraction that would wrap around when there are fewer copies than the limit; with 5
    // copies and a limit of 3, i = 0 and 1 go.
    for (size_t i = 0; i + RESPALDOS_A_GUARDAR < nombres.size(); ++i) fs::remove(carpeta / nombres[i]);
  }
  return hechas;
}

bool hay_mesa(const fs::path& carpeta) {
  std::error_code ec;
  // A check that fails with an error counts as the file not being there.
  return fs::exists(carpeta / "proyecto.json", ec) && !fs::exists(carpeta / "edit_plan.json", ec);
}

// Returns false when at least one write threw, and true also when there was nothing to write.
bool guardar_actual() {
  // Declared before the lock, so it is destroyed after the mutex has been released.
  plataforma::SinInterrupcion sin;
  auto& e = _save_state();
  std::lock_guard lk(e.cerrojo);
  const Json vacio = Json::object();
  const Json& fa = e.footage_analysis;
  const Json& cache = e.cache_escenas ? *e.cache_escenas : vacio;
  bool todo = true;
  // Every write is tried, even after one failed; each failure is logged.
  auto intentar = [&](const char* nombre, const std::function<void()>& escribir) {
    try {
      escribir();
    } catch (const std::exception& ex) {
      todo = false;
      tprint(std::string("  [PARTIAL] no se pudo guardar ") + nombre + " (" + herramientas::tipo_error(ex) + ": " +
             ex.what() + ")");
    }
  };
  if (e.output_dir) {
    const fs::path out = *e.output_dir;
    // Transcripts are saved along with a non-empty analysis; otherwise the files of an earlier run
    // are left as they are.
    if (!fa.empty()) {
      intentar("footage_analysis.json", [&] { _flush_json(fa, out / "footage_analysis.json"); });
      intentar("transcripts.json", [&] { _flush_json(e.transcripts, out / "transcripts.json"); });
    }
    intentar(ARCHIVO_CACHE_ESCENAS, [&] { _cache_escenas_guardar(out, cache); });
    if (e.calidad && !e.calidad->empty())
      intentar(ARCHIVO_CALIDAD_PARCIAL, [&] { _calidad_parcial_guardar(out, *e.calidad); });
  }
  if (!fa.empty()) {
    long long t = 0;
    // Any value other than null counts, so a file marked false is included.
    for (const auto& [_, fila] : fa.items())
      if (fila.is_object() && fila.contains("transcribed") && !fila["transcribed"].is_null()) ++t;
    tprint("");
    tprint("[PARTIAL] Guardado: " + std::to_string(fa.size()) + " archivo(s) analizados, " + std::to_string(t) +
           " con estado de transcripción.");
    tprint("[PARTIAL] Puedes continuar con tramonte usando lo que ya está listo.");
  }
  if (!cache.empty())
    tprint("[PARTIAL] " + std::to_string(cache.size()) +
           " archivo(s) con escenas ya detectadas: al volver a correr, esa parte no se repite.");
  if (fa.empty() && cache.empty()) {
    tprint("");
    tprint("[!] Todavía no había nada para guardar.");
  }
  return todo;
}

// The order matters: save first, flush the messages, stop the workers, then delete temporary
// files. Errors are caught at each stage that may throw, because one leaving a noexcept function
// would end the process before the remaining stages.
void guardar_por_pausa() noexcept {
  try {
    guardar_actual();
  } catch (const std::exception& e) {
    tprint(std::string("[PARTIAL] no se pudo guardar: ") + e.what());
  } catch (...) {
  }
  std::cout << std::flush;
  plataforma::matar_todos_los_trabajadores();
  try {
    std::function<void()> borrar;
    {
      std::lock_guard lk(_save_state().cerrojo);
      // The callback is copied under the lock and called after its release, so it can take the
      // same mutex without blocking itself.
      borrar = _save_state().borrar_temporales;
    }
    if (borrar) borrar();
  } catch (...) {
  }
}

}  // namespace ostrival
