// Child processes. Every child gets an argument vector (never a shell string), default signal
// handlers and an empty signal mask. Waits watch for a pause or cancel request (interrupcion.h)
// and throw plataforma::Interrupcion after killing the child they own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plataforma {

struct OpcionesProceso {
  std::optional<std::filesystem::path> carpeta;  // working folder
  // Environment changes over the inherited one; a nullopt value removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> entorno;
  bool capturar_salida = true;   // stdout to a pipe (else inherited)
  bool capturar_error = false;   // stderr to a pipe (else inherited)
  bool error_a_salida = false;   // stderr into the stdout pipe
  bool descartar = false;        // stdout and stderr to /dev/null (over the three above)
  bool con_entrada = false;      // stdin from a pipe (else /dev/null)
  int salidas_extra = 0;         // pipes from the child's descriptors 3, 4, ... (fd_extra())
  std::optional<double> limite_s;  // ejecutar(): kill the child after this many seconds
  bool nuevo_grupo = false;      // the child leads a new process group
  std::string entrada;           // ejecutar(): bytes written to stdin (implies a pipe)
};

struct ResultadoProceso {
  int codigo = -1;        // exit status; -N when killed by signal N
  std::string salida;
  std::string error;
  bool vencido = false;   // killed because limite_s ran out
};

// Failure to start the program (not found, not executable): std::system_error.
ResultadoProceso ejecutar(const std::vector<std::string>& argv, const OpcionesProceso& opciones = {});

// A running child with optional pipes, like Popen. The destructor kills (SIGKILL) and reaps a
// child that is still running, so no child outlives its owner by accident.
class Proceso {
 public:
  static Proceso lanzar(const std::vector<std::string>& argv, const OpcionesProceso& opciones = {});
  Proceso() = default;
  Proceso(Proceso&&) noexcept;
  Proceso& operator=(Proceso&&) noexcept;
  Proceso(const Proceso&) = delete;
  Proceso& operator=(const Proceso&) = delete;
  ~Proceso();

  pid_t pid() const noexcept { return pid_; }
  int fd_entrada() const noexcept { return entrada_; }  // -1 when not piped
  int fd_salida() const noexcept { return salida_; }
  int fd_error() const noexcept { return error_; }
  // Read end of the pipe from the child's descriptor 3 + i (-1 when there is none).
  int fd_extra(std::size_t i) const noexcept { return i < extra_.size() ? extra_[i] : -1; }
  void cerrar_entrada();

  // Exit status if the child has ended (reaps it), else nullopt. Never blocks.
  std::optional<int> sondear();
  // Waits for the end; nullopt when `limite_s` ran out first. Throws Interrupcion.
  std::optional<int> esperar(std::optional<double> limite_s = std::nullopt);
  // Sends `senal` to the child (to its group when it leads one and `grupo` is true).
  void senal(int senal, bool grupo = false);
  // SIGKILL (to its whole group when it leads one) and reap.
  void matar();
  bool vivo() const noexcept { return pid_ > 0 && !terminado_; }
  std::optional<int> codigo() const noexcept { return codigo_; }

 private:
  pid_t pid_ = -1;
  int entrada_ = -1, salida_ = -1, error_ = -1;
  std::vector<int> extra_;
  bool terminado_ = false;
  bool grupo_ = false;
  std::optional<int> codigo_;
  void cerrar_fds() noexcept;
};

// Reads everything from `fd` until end of file (watching for interruption).
std::string leer_todo(int fd);
// The same within `limite_s` seconds; nullopt when they ran out first (what was read is dropped).
std::optional<std::string> leer_todo(int fd, std::optional<double> limite_s);
// Writes all of `datos` to `fd` (a pipe to a child, blocking or not). A reader that went away
// gives std::system_error(EPIPE), never SIGPIPE. Watches for interruption.
void escribir_todo(int fd, std::string_view datos);

}  // namespace plataforma
