#include "plataforma/espacio.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace plataforma {

namespace {

constexpr const char* kHilos[] = {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"};

bool en_uno(const char* variable) {
  const char* v = std::getenv(variable);
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace

std::optional<std::uint64_t> tope_espacio() {
  rlimit l{};
  if (::getrlimit(RLIMIT_AS, &l) != 0 || l.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(l.rlim_cur);
}

bool cabe_en_el_espacio(std::uint64_t bytes) noexcept {
  if (!tope_espacio() || bytes == 0) return true;
  void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  ::munmap(p, bytes);
  return true;
}

bool espacio_agotado() noexcept { return tope_espacio() && !cabe_en_el_espacio(std::uint64_t{16} << 20); }

bool carga_sin_memoria(const std::string& motivo) noexcept {
  for (const char* s : {"failed to map segment", "annot allocate memory", "out of memory"})
    if (motivo.find(s) != std::string::npos) return true;
  return false;
}

void hilos_en_espacio_acotado(char** argv) noexcept {
  if (!tope_espacio() || !argv || !argv[0]) return;
  // The OpenMP runtime, linked by the program, read its variable before main: only a new start
  // gives it the new value.
  const bool otra_vez = !en_uno("OMP_NUM_THREADS");
  for (const char* v : kHilos) ::setenv(v, "1", 1);
  if (otra_vez) ::execv("/proc/self/exe", argv);
}

}  // namespace plataforma
