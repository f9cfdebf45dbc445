// Process control through kill(2), killpg(2), getpgid(2), nice(3) and /proc.
#include "plataforma/procesos.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "plataforma/sistema.h"

namespace plataforma {
namespace {

[[noreturn]] void fallo(int err, const std::string& que) {
  throw std::system_error(err, std::system_category(), que);
}

// Signals one process; a PID below 1 would address a group or every process.
void senalar(pid_t pid, int sig, const char* que) {
  if (pid <= 0) fallo(ESRCH, std::string(que) + " " + std::to_string(pid));
  if (::kill(pid, sig) != 0) fallo(errno, std::string(que) + " " + std::to_string(pid));
}

// Fields of /proc/<pid>/stat after the command name (which may hold spaces and parentheses):
// [0] is the state (field 3 of proc(5)).
std::optional<std::vector<std::string>> campos_stat(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  if (!f || !std::getline(f, linea)) return std::nullopt;
  // The search runs from the right because the command name may itself hold a closing parenthesis:
  // for "42 (a) b) S 1 42" the cut falls after "b)", and the fields are "S", "1", "42".
  auto cierre = linea.rfind(')');
  if (cierre == std::string::npos) return std::nullopt;
  std::istringstream s(linea.substr(cierre + 1));
  std::vector<std::string> campos;
  for (std::string c; s >> c;) campos.push_back(c);
  return campos;
}

std::optional<long long> arranque_del_sistema() {
  std::ifstream f("/proc/stat");
  std::string nombre;
  long long valor;
  while (f >> nombre) {
    if (nombre == "btime" && f >> valor) return valor;
    // Drops the rest of the line, so that the next read starts on the first word of a new line and
    // not on one of this line's numbers.
    f.ignore(1 << 20, '\n');
  }
  return std::nullopt;
}

// Calls `f` with the PID and the stat fields (after the name) of every process in /proc; a process
// that ends while it is read is left out.
void para_cada_proceso(const std::function<void(pid_t, const std::vector<std::string>&)>& f) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    char* fin = nullptr;
    long p = std::strtol(e->d_name, &fin, 10);
    // Entries that are not wholly a number, such as "self" or "meminfo", leave `fin` short of the
    // end and are skipped.
    if (!fin || *fin || p <= 0) continue;
    if (auto campos = campos_stat(static_cast<pid_t>(p))) f(static_cast<pid_t>(p), *campos);
  }
  ::closedir(dir);
}

}  // namespace

// Signal 0 delivers nothing; kill(2) still checks that the process exists and may be signalled.
void sondear_pid(pid_t pid) { senalar(pid, 0, "sondear_pid"); }

std::optional<double> inicio_proceso(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto campos = campos_stat(pid);
  // starttime is field 22 of proc(5), index 19 here.
  if (!campos || campos->size() < 20) return std::nullopt;
  auto btime = arranque_del_sistema();
  long tics = ::sysconf(_SC_CLK_TCK);
  if (!btime || tics <= 0) return std::nullopt;
  char* fin = nullptr;
  unsigned long long inicio = std::strtoull((*campos)[19].c_str(), &fin, 10);
  if (!fin || *fin) return std::nullopt;
  // The start is counted in clock ticks since boot, so it is turned into seconds and added to the
  // boot time: with btime 1700000000 and 100 ticks a second, 250 ticks give 1700000002.5.
  return static_cast<double>(*btime) + static_cast<double>(inicio) / static_cast<double>(tics);
}

void relanzar_senal(int sig) {
  if (::kill(::getpid(), sig) != 0) fallo(errno, "relanzar_senal");
}

void pausar(pid_t pid) { senalar(pid, SIGSTOP, "pausar"); }

void reanudar(pid_t pid) { senalar(pid, SIGCONT, "reanudar"); }

void pedir_pausa(pid_t pid) { senalar(pid, SIGINT, "pedir_pausa"); }

void matar_arbol(pid_t pid) {
  if (pid <= 0) fallo(ESRCH, "matar_arbol " + std::to_string(pid));
  pid_t grupo = ::getpgid(pid);
  if (grupo < 0) fallo(errno, "matar_arbol " + std::to_string(pid));
  // Only a leader's group is killed whole. A PID inside another's group may share it with
  // unrelated processes, this one included, so it is killed alone and its own children are left
  // running.
  if (grupo == pid) {
    if (::killpg(grupo, SIGKILL) != 0) fallo(errno, "matar_arbol " + std::to_string(pid));
  } else {
    senalar(pid, SIGKILL, "matar_arbol");
  }
}

void prioridad_baja(int nice) {
  // -1 is also a valid new nice value, so errno is cleared first and only a nonzero errno
  // afterwards marks a failure.
  errno = 0;
  if (::nice(nice) == -1 && errno != 0) fallo(errno, "prioridad_baja");
}

int tope_procesos(int n) { return windows() ? std::min(n, MAX_PROCESOS_WINDOWS) : n; }

std::vector<pid_t> descendientes(pid_t pid) {
  if (pid <= 0) return {};
  // Built from a single pass over /proc, so the walk below reads no more files; a child started
  // after the pass is not in the result.
  std::multimap<pid_t, pid_t> hijos;  // parent -> child
  para_cada_proceso([&](pid_t p, const std::vector<std::string>& campos) {
    if (campos.size() >= 2) hijos.emplace(static_cast<pid_t>(std::atol(campos[1].c_str())), p);
  });
  std::vector<pid_t> salida;
  std::vector<pid_t> pendientes{pid};
  // Walks by index because the loop appends to the vector, which would invalidate iterators. If 10
  // has children 11 and 12, and 11 has 13, the result is 11, 12, 13, without 10 itself.
  for (size_t i = 0; i < pendientes.size(); ++i) {
    auto [desde, hasta] = hijos.equal_range(pendientes[i]);
    for (auto it = desde; it != hasta; ++it) {
      salida.push_back(it->second);
      pendientes.push_back(it->second);
    }
  }
  return salida;
}

void matar_resto_del_grupo() {
  const pid_t yo = ::getpid(), grupo = ::getpgrp();
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    std::vector<pid_t> vivos;
    para_cada_proceso([&](pid_t p, const std::vector<std::string>& campos) {
      // state, ppid, pgrp: a zombie is already dead.
      if (p == yo || campos.size() < 3 || campos[0] == "Z" || campos[0] == "X") return;
      if (static_cast<pid_t>(std::atol(campos[2].c_str())) == grupo) vivos.push_back(p);
    });
    // The deadline is checked after the scan, so the function can return with processes still
    // alive.
    if (vivos.empty() || std::chrono::steady_clock::now() >= hasta) return;
    // The result is ignored: a process may have ended since the scan, and the next pass shows who
    // is left.
    for (pid_t p : vivos) ::kill(p, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace plataforma
