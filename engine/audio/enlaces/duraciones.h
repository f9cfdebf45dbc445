// The durations of linked recordings, measured once: duraciones_enlaces.json in the project
// folder keeps each probed file's duration with the size and modification time the file had, so
// a later command probes only the recordings that changed since. The program's own cache: an
// unreadable one is taken as empty and replaced.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace enlaces {

inline constexpr const char* ARCHIVO_DURACIONES = "duraciones_enlaces.json";
inline constexpr int VERSION_DURACIONES = 1;

// What tells one version of a file from another: its size and modification time (after links).
struct EstadoArchivo {
  long long tamano = 0, hora_ns = 0;
  bool operator==(const EstadoArchivo&) const = default;
};
// None when the file cannot be examined.
std::optional<EstadoArchivo> estado_archivo(const std::filesystem::path& ruta);

// Seconds of each of `audios` (absolute paths): the value kept in project `d` while the file
// keeps its size and time, else duracion_audio's (0.0 when no probe gives one). The new values
// are stored under the file's update lock, with the entries of files that no longer match
// dropped; a failed probe is not stored, and a store that fails is logged and forgotten.
std::unordered_map<std::string, double> duraciones(const std::filesystem::path& d, const std::vector<std::string>& audios);

}  // namespace enlaces
