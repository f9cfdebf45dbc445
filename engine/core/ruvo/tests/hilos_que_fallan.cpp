// Preloaded into an engine the tests start: its threads start while RUVO_PRUEBA_HILOS_LIBRES allows
// (that many more), then pthread_create answers EAGAIN, as in a process out of memory or threads.
// Unset or not a number, every thread starts. With RUVO_PRUEBA_HILOS_SALIDA "1", the refused
// thread ends the process with exit(1) instead, as the OpenMP runtime does with a thread it cannot have. Only the engine (a program named ruvo) is bound,
// not the tools that start it (setsid, prlimit); it takes the variable out of its environment as
// it loads, so the children it starts (ffmpeg, its workers) start theirs.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ajustes_base/ajustes.h"

namespace {

std::atomic<long> g_libres{-1};  // -1: no bound
bool g_salir = false;

__attribute__((constructor)) void leer_libres() {
  const char* v = config::ajuste("RUVO_PRUEBA_HILOS_LIBRES");
  if (!v || !*v || std::strcmp(program_invocation_short_name, "ruvo") != 0) return;
  char* fin = nullptr;
  const long n = std::strtol(v, &fin, 10);
  if (*fin == '\0' && n >= 0) g_libres = n;
  const char* s = config::ajuste("RUVO_PRUEBA_HILOS_SALIDA");
  g_salir = s && std::strcmp(s, "1") == 0;
  ::unsetenv("RUVO_PRUEBA_HILOS_LIBRES");
  ::unsetenv("RUVO_PRUEBA_HILOS_SALIDA");
}

}  // namespace

extern "C" int pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pthread_create"));
  for (long n = g_libres.load(); n >= 0; n = g_libres.load()) {
    if (n == 0 && g_salir) std::exit(1);
    if (n == 0) return EAGAIN;
    if (g_libres.compare_exchange_weak(n, n - 1)) break;
  }
  return real(t, a, f, arg);
}
