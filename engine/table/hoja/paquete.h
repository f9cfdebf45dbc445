// The thumbnail pack of a project: the folder `miniaturas/`, the append-only packs
// `hoja-<gen>.mjpeg` with their one-line index `hoja.json`, the writers' lock `hoja.lock`, the cut
// signature and its completion marker `.completas`, the lookup of pack references, compaction
// and the migration of old loose `<clave>-360.jpg` files (marker `.sin_migrar` when it failed).
// Readers take no lock; every writer works inside `_cerrojo`.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "herramientas/json.h"
#include "proyecto/archivos.h"

namespace hoja {

using herramientas::Json;
namespace fs = std::filesystem;

inline constexpr const char* CARPETA = proyecto::CARPETA_MINIATURAS;
inline constexpr int ALTO = 360;
inline constexpr const char* MARCA = ".completas";
inline constexpr const char* INDICE = "hoja.json";
inline constexpr const char* CERROJO = "hoja.lock";
inline constexpr const char* SIN_MIGRAR = ".sin_migrar";
inline constexpr std::int64_t COMPACTAR_DESDE = 4194304;
inline constexpr double COMPACTAR_PARTE = 0.3;

// The key of a loose thumbnail name "<16 lowercase hex>-360.jpg", else nullopt.
std::optional<std::string> _vieja(std::string_view nombre);

// "<mtime ns>:<size>" of edit_plan.json; nullopt without a cut.
std::optional<std::string> firma(const fs::path& d);
// The marker holds the current signature exactly (true without a cut), and every shot of the sheet
// has its thumbnail but those the marker's run tried on their clip as it is now: none made of the
// clip before it changed, the clip not modified since the marker's time. Throws where the sheet
// cannot be listed.
bool completas(const fs::path& d);
// Writes `f` as the whole marker (plain write), creating the thumbnail folder; with `desde` (the
// start of the run it closes) as the marker's modification time.
void marcar(const fs::path& d, const std::string& f, std::optional<fs::file_time_type> desde = std::nullopt);

// Runs `trabajo` with the thumbnail folder while holding the writers' lock: the process mutex,
// then flock on hoja.lock (the mutex alone where the disk cannot lock). Not re-entrant.
void _cerrojo(const fs::path& d, const std::function<void(const fs::path& m)>& trabajo);

// The stored index when valid, else {v: 1, paquete: null, items: {}}. Never throws.
Json indice(const fs::path& d);
// The entries of `x` shaped [desde, largo, hora] or [desde, largo, hora, clip path, clip version]
// whose slice ends within the pack's size.
Json _sanos(const fs::path& m, const Json& x);

// Pack generation of a whole name "hoja-<n>.mjpeg".
std::optional<long long> _gen(std::string_view nombre);
// The pack to append to: the index's, else the newest generation present (>= 1), else hoja-1.
std::string _paquete_de(const fs::path& m, const Json& x);
// Appends `datos` to the pack and returns where they begin. Caller holds the lock.
std::int64_t _agregar(const fs::path& m, const std::string& paquete, std::string_view datos);

// Shot key -> relative reference (pack slice first, then loose file), over one snapshot. A packed
// thumbnail of a clip now at another version (another file at its path, or the clip grown since)
// has none; one of a clip that cannot be examined keeps its reference.
using Ref = std::function<std::optional<std::string>(const std::string& k)>;
Ref refs(const fs::path& d);
// The same snapshot as a whole map {key: reference} (packed and loose).
Json refs_todas(const fs::path& d);

// The writer of one thumbnail run: one lock hold per thumbnail, the index written at most once
// per second of `reloj` (monotonic seconds; injectable for tests), or per four times its last
// write's length when that is longer, and at `cerrar`. The index is parsed again only when
// another writer replaced it.
class Paquete {
 public:
  explicit Paquete(fs::path d, std::function<double()> reloj = {});
  // Appends one thumbnail; answers "miniaturas/hoja-<gen>.mjpeg#<desde>-<largo>". Made from
  // `version` (plataforma::version_en_texto) of the clip at `ruta`, it is shown only while that clip keeps it.
  std::string agregar(const std::string& clave, std::string_view datos, const std::string& ruta = {},
                      const std::optional<std::string>& version = std::nullopt);
  // Writes the index for whatever is pending (nothing at all when nothing is).
  void cerrar();
  std::size_t pendientes() const { return nuevas_.size(); }

 private:
  struct Pendiente {
    std::string clave, paquete;
    std::int64_t desde, largo;
    double hora;
    std::string ruta;
    std::optional<std::string> version;
  };
  void _asentar(const fs::path& m, const Json& x);
  void _escribir(const fs::path& m, Json& x);
  // The index as stored, read again only when the file changed since it was last read or written.
  Json& _indice(const fs::path& m);

  fs::path d_;
  std::vector<Pendiente> nuevas_;  // insertion order, one per key
  std::function<double()> reloj_;
  double escrito_;
  double espera_ = 1.0;  // seconds between two index writes
  std::optional<Json> leido_;
  std::optional<std::array<long long, 4>> estado_;
};

// Loose thumbnails wait to be packed (false while .sin_migrar exists).
bool hay_viejas(const fs::path& d);
// Packs the loose thumbnails; the count of names handled, 0 when nothing or when it failed.
long long migrar(const fs::path& d);

// Drops from the index (and the folder) the thumbnails of keys not in `lista` older than
// `desde`, and writes the next generation when the dead bytes pass the limits.
long long compactar(const fs::path& d, const Json& lista, double desde);

// Wall-clock seconds rounded to 3 decimals.
double _ahora_3();

}  // namespace hoja
