// The one-job-per-project lock `.ruvo.lock`: "<pid> <mark time>[ <progress>]", no line end.
// A lock whose writer is no longer the same living process does not count and is taken over;
// the take-over replaces the stale file in one rename while holding an flock on it, so of two
// processes that find the same stale lock exactly one takes the project.
#pragma once

#include <sys/types.h>

#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "eventos/ocupado.h"
#include "herramientas/json.h"

namespace proyecto {

namespace fs = std::filesystem;

// A busy project; `pid` is the holder's PID, 0 when it cannot be told. The entry catches it as
// eventos::Ocupado.
class Ocupado : public eventos::Ocupado {
 public:
  explicit Ocupado(long long pid) : pid_(pid) {}
  long long pid() const noexcept { return pid_; }

 private:
  long long pid_;
};

inline constexpr const char* ARCHIVO_BLOQUEO = ".ruvo.lock";

class Bloqueo {
 public:
  explicit Bloqueo(const fs::path& dir);
  ~Bloqueo();  // releases
  Bloqueo(const Bloqueo&) = delete;
  Bloqueo& operator=(const Bloqueo&) = delete;

  // Takes the lock; throws Ocupado when a live holder has it.
  Bloqueo& entrar();
  // Writes the progress beside the mark; never creates the file.
  void avance(double global);
  // Removes the lock file; any number of calls.
  void liberar();

  const fs::path& path() const noexcept { return path_; }
  std::optional<std::string> marca() const;

 private:
  // Examines the file in the way: returns when it does not count, throws Ocupado when it does.
  void _si_ocupado();
  // Replaces a stale lock by our own mark; false when the file changed meanwhile.
  bool tomar_viejo();

  fs::path path_;
  std::optional<std::string> marca_;
  mutable std::recursive_mutex cerrojo_;
};

// Is the process that left the mark (`pid`, at `desde`) still that same living process?
// `pid` and `desde` may be numbers or texts; `seguro` when a signal is about to be sent.
bool vivo(const herramientas::Json& pid, const herramientas::Json& desde = nullptr, bool seguro = false);

// Start time of a process in seconds since the epoch, nullopt when it cannot be learned.
std::optional<double> _inicio_proceso(long long pid);

}  // namespace proyecto
