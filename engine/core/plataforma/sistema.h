// System flag, data folder and system facts (memory, the system disk). Nothing here keeps
// state: every call asks the system again. GB means 2^30 bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace plataforma {

// True on Windows, false elsewhere; fixed when the engine is built.
constexpr bool windows() noexcept {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

inline constexpr double BYTES_POR_GB = 1073741824.0;

// The user's home folder: $HOME when set and not empty, else the password database's. Throws
// std::system_error when neither gives one.
std::filesystem::path carpeta_personal();
// Per-user data folder: $XDG_DATA_HOME (when absolute), else ~/.local/share. Neither created
// nor checked. Throws std::system_error when the home folder cannot be determined.
std::filesystem::path carpeta_datos();
// The editing host's connector mailbox: $RUVO_CONECTOR_DIR when set and not empty, else
// Quelmora/conector inside the data folder. Creates and checks nothing; throws as carpeta_datos.
std::filesystem::path buzon_conector();

// The cores this process may run on: those of its CPU affinity mask (a `taskset` or a container's
// cpuset narrows it), else the cores online; at least 1.
int nucleos();
// The logical processors the system has online, whatever this process may run on; nullopt when
// it cannot tell.
std::optional<int> procesadores();

// Total physical memory in GB (page size times physical pages).
double ram_total_gb();
// MemAvailable of /proc/meminfo in GB; nullopt when the kernel does not give it.
std::optional<double> memoria_disponible_gb();
// 4 (critical) when the available memory is below max(1 GB, 5 % of the total), else 1.
// Throws std::system_error when the figures cannot be read.
int presion_memoria();
// The level for given figures in bytes.
int nivel_presion(std::uint64_t total_bytes, std::uint64_t disponible_bytes) noexcept;

// Root of the disk that holds the system's swap and the system itself.
std::string disco_sistema();

// Figures of /proc/meminfo in bytes (its "kB" are KiB).
struct CifrasMemoria {
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> disponible;
};
CifrasMemoria leer_meminfo(const std::string& texto);

// Sets up the engine's own FFmpeg on Windows; does nothing elsewhere.
void ffmpeg_propia_windows();

}  // namespace plataforma
