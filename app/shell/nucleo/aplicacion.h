// The shell's state shared by its commands: the job table, the media server's base URL, the
// cancelled media tokens, and the framework operations the core calls back (events, the exit).
// The window and the test bridge fill the same `Aplicacion`; nothing here knows about GTK.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quelmora {

// The framework as the core sees it.
class Anfitrion {
 public:
  virtual ~Anfitrion() = default;
  // Sends `carga` (one JSON text) to the page as the event `evento`; false when it cannot.
  virtual bool emitir(const std::string& evento, const std::string& carga) = 0;
  // Ends the application with `codigo` (asked from any thread).
  virtual void salir(int codigo) = 0;
};

// One running job: the write end of its standard input and the child it belongs to.
struct EntradaTrabajo {
  int entrada = -1;
  pid_t pid = -1;
  std::uint64_t numero = 0;  // which start made the entry; a reader removes only its own
};

// The job table: id -> the job's standard-input pipe. Removing an entry closes its pipe.
class Trabajos {
 public:
  Trabajos() = default;
  Trabajos(const Trabajos&) = delete;
  Trabajos& operator=(const Trabajos&) = delete;
  ~Trabajos();

  std::mutex cerrojo;
  // Everything below only under `cerrojo`.
  std::map<std::string, EntradaTrabajo> mapa;
  std::uint64_t contador = 0;
  // Inserts (closing a replaced entry's pipe) and answers the entry's number.
  std::uint64_t poner(const std::string& id, int entrada, pid_t pid);
  // Removes `id` when it is still the entry numbered `numero`.
  void quitar_propia(const std::string& id, std::uint64_t numero);
  void vaciar();
};

struct Aplicacion {
  Anfitrion* anfitrion = nullptr;
  // Resources folder (`motor/ruvo`, `conector/`); nullopt when it cannot be determined.
  std::optional<std::filesystem::path> recursos;
  // The application data folder (the connector markers); nullopt when it cannot be found.
  std::optional<std::filesystem::path> datos;
  Trabajos trabajos;
  // Media server base URL ("" without a listener); set once at start-up.
  std::string videos_base;
  // Media tokens cancelled for the rest of the run.
  std::mutex cerrojo_cancelados;
  std::set<std::uint64_t> fichas_canceladas;
  // The engine runtime folder in use and its integrity check (an error text, or nothing).
  std::function<std::optional<std::filesystem::path>()> base_dir = [] { return std::nullopt; };
  std::function<std::optional<std::string>(bool forzar)> check_base = [](bool) { return std::nullopt; };
  // Told the arguments of every engine job and query before it starts (the media server's roots).
  std::function<void(const std::vector<std::string>&)> al_ordenar;
  // Starts `cuerpo` on a detached thread; throws std::system_error when none can be made.
  std::function<void(std::function<void()> cuerpo)> lanzar_hilo;
  // How long the exit waits for paused jobs.
  std::chrono::milliseconds espera_salida{15000};

  Aplicacion();
};

// "<system description> (os error N)".
std::string texto_error_so(int numero);

}  // namespace quelmora
