// Memory and system-disk watchdog. A thread that, while memory pressure is critical or the system
// disk is nearly full, stops every descendant process of the engine (SIGSTOP) and continues them
// all (SIGCONT) once pressure is below critical and enough disk is free again. The engine process
// itself is never stopped. One callback per change: true after the first stop, false after the
// continue.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace config {

// Free space of the system disk in GB (2^30 bytes). Throws std::system_error when it cannot be read.
double _disco_sistema_gb();
// Every descendant of `pid` (children, their children, ...), without `pid` itself.
std::vector<pid_t> _descendientes(pid_t pid);

// Applies `s` to each id; ids where it fails with an operating-system error are skipped. Returns
// the ids where it succeeded. Any other error reaches the caller.
std::set<pid_t> senal(const std::vector<pid_t>& pids, const std::function<void(pid_t)>& s);

class VigiaMemoria {
 public:
  struct Opciones {
    std::function<void(bool)> al_cambiar;        // required; runs on the watchdog thread
    double cada_s = 2.0;                         // seconds between cycles
    std::function<int()> presion;                // default: _presion
    std::function<double()> disco_libre_gb;      // default: _disco_sistema_gb
    std::function<std::vector<pid_t>()> descendientes;  // default: _descendientes(getpid())
  };

  // Starts the thread; the first cycle comes one interval later.
  explicit VigiaMemoria(Opciones opciones);
  // Releases (continues whatever is stopped) and joins the thread.
  ~VigiaMemoria();
  VigiaMemoria(const VigiaMemoria&) = delete;
  VigiaMemoria& operator=(const VigiaMemoria&) = delete;

  // Ends the watch and continues every process this watchdog stopped, without calling
  // `al_cambiar`. A cycle that was about to stop processes either finishes first (and its
  // processes are continued here) or sees the end and stops nothing. Calling it again is harmless.
  void soltar();

  // Ids stopped now (a copy).
  std::set<pid_t> detenidos() const;

 private:
  void bucle();
  void ciclo();

  Opciones op_;
  mutable std::mutex estado_;     // detenidos_ and the stop and continue steps
  std::set<pid_t> detenidos_;
  std::mutex fin_cerrojo_;
  std::condition_variable fin_cv_;
  bool fin_ = false;
  std::thread hilo_;
};

// The watchdog of a job: `al_cambiar` gets true on "memoria_pausa" and false on "memoria_sigue".
std::unique_ptr<VigiaMemoria> vigilar_memoria(std::function<void(bool)> al_cambiar, double cada_s = 2.0,
                                              std::function<int()> presion = {},
                                              std::function<double()> disco_libre_gb = {});

}  // namespace config
