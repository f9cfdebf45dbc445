// Process control: probing, start times, stop/continue, killing a process with its group,
// pause requests between engine processes, priority and worker caps. Failures come back as
// std::system_error with the errno of the system call (see errores.h for the kinds).
// A PID below 1 never reaches kill(2) (it would address a whole group or every process):
// it fails as "no such process".
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace plataforma {

inline constexpr int MAX_PROCESOS_WINDOWS = 61;

// Returns when the process exists; ESRCH when it does not, EPERM when it belongs to another user.
void sondear_pid(pid_t pid);
// Start time of the process in seconds since the epoch; nullopt when it cannot be known.
std::optional<double> inicio_proceso(pid_t pid);
// Delivers `sig` to this same process so its handler runs as for a signal from outside.
void relanzar_senal(int sig);
// SIGSTOP / SIGCONT to `pid`.
void pausar(pid_t pid);
void reanudar(pid_t pid);
// SIGKILL to the whole group when `pid` leads its own group, else to `pid` alone.
void matar_arbol(pid_t pid);
// Asks another engine process to pause (SIGINT); its handler saves and ends the job.
void pedir_pausa(pid_t pid);
// Adds `nice` to this process's nice value; children started later inherit it.
void prioridad_baja(int nice);
// Caps a worker count to what the system allows.
int tope_procesos(int n);
// Children, grandchildren and further descendants of `pid` (breadth first), from /proc.
// Empty when the process does not exist.
std::vector<pid_t> descendientes(pid_t pid);
// SIGKILL to every other live process of this process's group, pass after pass (a process started
// meanwhile is found on the next one) until none is left or 2 s have gone by; this process goes on.
void matar_resto_del_grupo();

}  // namespace plataforma
