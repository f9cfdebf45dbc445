// What the whole-program benchmarks measure of one run of a program: its exit status, wall time,
// CPU time of it and every descendant it waited for, and peak resident memory (wait4's usage).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace banco {

struct Medida {
  int estado = -1;  // exit status; -1 when it did not exit by itself
  double pared_s = 0;
  double cpu_s = 0;
  double rss_mib = 0;
};

// Starts argv[0] with `argv` and waits; standard input is /dev/null, standard output and error go
// to `salida` (/dev/null when empty).
inline Medida correr(const std::vector<std::string>& argv, const std::string& salida = {}) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  if (salida.empty()) {
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_adddup2(&acciones, 1, 2);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int e = posix_spawn(&pid, a[0], &acciones, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (e != 0) throw std::runtime_error("no se pudo lanzar " + argv[0]);
  int estado = 0;
  rusage uso{};
  while (::wait4(pid, &estado, 0, &uso) < 0) {
  }
  const auto t1 = std::chrono::steady_clock::now();
  auto seg = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  Medida m;
  m.estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  m.pared_s = std::chrono::duration<double>(t1 - t0).count();
  m.cpu_s = seg(uso.ru_utime) + seg(uso.ru_stime);
  m.rss_mib = static_cast<double>(uso.ru_maxrss) / 1024.0;
  return m;
}

}  // namespace banco
