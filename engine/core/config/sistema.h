// What `config` asks of the machine (cores, memory, pressure, priority, data folder, processor),
// gathered in one replaceable set. The default set calls `plataforma`; tests put in their own
// with `SistemaDePrueba` to pose as any machine.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace config {

struct Sistema {
  std::function<int()> nucleos{};                                  // logical processors; 0 when unknown
  std::function<double()> ram_total_gb{};                          // installed memory
  std::function<std::optional<double>()> memoria_disponible_gb{};  // memory available now (uncached)
  std::function<int()> presion_memoria{};                          // 1 normal, 2 warning, 4 critical
  std::function<int(int)> tope_procesos{};                         // system cap on worker processes
  std::function<void(int)> prioridad_baja{};                       // raise niceness (throws on refusal)
  std::function<bool()> windows{};
  std::function<std::filesystem::path()> carpeta_datos{};          // per-user data folder
  std::function<std::string()> arquitectura{};                     // processor name as uname reports it
  std::function<bool()> mlx_instalado{};                           // the MLX Whisper back end is present
  std::function<double()> reloj{};                                 // system clock, seconds
  std::function<std::filesystem::path()> disco_sistema{};          // root of the system disk
  std::function<std::vector<pid_t>(pid_t)> descendientes{};        // children, their children, ...
  std::function<void(pid_t)> pausar{};                             // stop (throws std::system_error)
  std::function<void(pid_t)> reanudar{};                           // continue (throws std::system_error)
};

// The set built on the real machine.
Sistema sistema_real();
// The set in use.
const Sistema& sistema();

// Puts `s` in place for its lifetime (members left empty keep the real ones) and restores the
// previous set afterwards. For tests; not for concurrent use with other threads reading it.
class SistemaDePrueba {
 public:
  explicit SistemaDePrueba(Sistema s);
  ~SistemaDePrueba();
  SistemaDePrueba(const SistemaDePrueba&) = delete;
  SistemaDePrueba& operator=(const SistemaDePrueba&) = delete;

 private:
  Sistema anterior_;
};

}  // namespace config
