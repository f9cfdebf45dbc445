// Disks as the user sees them: the mount point and the name of the disk that holds a path, the
// free and needed space figures of the "sin_espacio" messages, what a job will surely write on
// the project's disk, the disk of a path to connect, and the missing camera folders.
// On Linux the removable volumes live under a list of roots (/media, /mnt, /run/media) in place
// of /Volumes; the mount table and /dev/disk/by-label stand in for diskutil.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/servicios.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

inline constexpr double GB_VISOR_HORA = 0.75;
inline constexpr double BYTES_MATERIAL_HORA = 45000000000.0;

// The disks a lookup sees: the roots under which removable volumes are mounted and the
// mount-point test. The default is this system's; a test passes its own.
struct Discos {
  std::vector<fs::path> raices{"/media", "/mnt", "/run/media"};
  // Whether a path is a mount point. Empty: the system's (device change or mount table).
  std::function<bool(const fs::path&)> es_montaje;
};

bool es_montaje(const fs::path& ruta, const Discos& discos = {});

// Mount point of the disk that holds `ruta` (or would hold it).
fs::path montaje(const fs::path& ruta, const Discos& discos = {});
// Name of that disk as the user sees it.
std::string nombre_disco(const fs::path& ruta, const Discos& discos = {});
// Whether a missing folder lies on a removable volume that is not connected.
bool disco_desconectado(const fs::path& ruta, const Discos& discos = {});

// Rounding of the message figures: free space down, space needed up, to a tenth of 2^30 bytes.
double libre_gb(std::uint64_t bytes_libres);
double necesario_gb(double gb);

// {disco, libre_gb, del_proyecto}
Json datos_disco(const fs::path& ruta, bool del_proyecto, const Discos& discos = {});
// {necesario_gb, disco, libre_gb, del_proyecto = true}
Json datos_espacio(const fs::path& dir, double necesario, const Discos& discos = {});

// Bytes one small file occupies on the project's disk (at least 4096).
std::int64_t bloque_disco(const fs::path& dir);
// GB (2^30 bytes) a job will surely write on the project's disk.
double espacio_necesario_gb(const fs::path& dir, const Json& p, const Servicios& s, bool completo = true);
// The disk of a path to connect ("Untitled", "E:", "\\\\nas\\fotos"); nullopt on the internal disk.
std::optional<std::string> volumen(const std::string& ruta, const Discos& discos = {});
// Camera folders of the manifest that are not existing directories, in manifest order.
std::vector<std::string> faltantes(const Json& p);

// A copy that does not fit on its destination; `necesario` in bytes.
class SinEspacio : public std::runtime_error {
 public:
  explicit SinEspacio(double necesario);
  double necesario() const noexcept { return necesario_; }

 private:
  double necesario_;
};

}  // namespace proyecto
