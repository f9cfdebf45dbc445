#include "plataforma/espacio.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "plataforma/errores.h"
#include "plataforma/trabajadores.h"

namespace plataforma {

namespace {

constexpr const char* kHilos[] = {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"};

// Did the OpenMP runtime find one thread set as the program loaded?
bool openmp_en_uno() {
  const char* v = std::getenv("OMP_NUM_THREADS");
  return v && std::strcmp(v, "1") == 0;
}

// What the last-resort handler writes and ends with: made before the handlers go in, never freed.
struct Final {
  std::string lineas;
  int (*salida)() noexcept;
  int codigo;
  std::size_t (*dichos)() noexcept;
};
std::atomic<const Final*> final_{nullptr};
std::atomic<bool> terminando{false};

// A live process of /proc as the handler reads it: its id, parent and group, and whether it is
// one the process started.
struct Fila {
  pid_t pid, padre, grupo;
  bool propio;
};
constexpr std::size_t kFilas = 8192;
Fila filas[kFilas];
// The handler's stack on the thread that installed it: a fault may come from a stack with no room left.
alignas(16) char pila_final[64 << 10];

// The decimal number at `s`, which moves past it; -1 when `s` holds no digit.
long numero(const char*& s) noexcept {
  if (*s < '0' || *s > '9') return -1;
  long n = 0;
  while (*s >= '0' && *s <= '9') n = n * 10 + (*s++ - '0');
  return n;
}

// The row of `pid` from /proc/<pid>/stat; false for a process gone or dead (a zombie).
bool leer_fila(pid_t pid, Fila& f) noexcept {
  char ruta[40] = "/proc/";
  char cifras[16];
  int k = 0, i = 6;
  for (long v = pid; v > 0 && k < 16; v /= 10) cifras[k++] = static_cast<char>('0' + v % 10);
  while (k > 0) ruta[i++] = cifras[--k];
  for (const char* c = "/stat"; *c;) ruta[i++] = *c++;
  ruta[i] = '\0';
  const int fd = ::open(ruta, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // "pid (name) state ppid pgrp ...": the name may hold ')' itself, the fields after it never.
  const char* cierre = nullptr;
  for (const char* c = buf; *c; ++c)
    if (*c == ')') cierre = c;
  if (!cierre || cierre[1] != ' ' || !cierre[2] || cierre[3] != ' ' || cierre[2] == 'Z' || cierre[2] == 'X') return false;
  const char* s = cierre + 4;
  const long padre = numero(s);
  if (padre < 0 || *s++ != ' ') return false;
  const long grupo = numero(s);
  if (grupo < 0) return false;
  f = {pid, static_cast<pid_t>(padre), static_cast<pid_t>(grupo), false};
  return true;
}

// The live processes of /proc into `filas`; how many were read.
std::size_t leer_procesos() noexcept {
  const int d = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return 0;
  alignas(dirent64) char buf[8192];
  std::size_t n = 0;
  for (ssize_t r; n < kFilas && (r = ::getdents64(d, buf, sizeof buf)) > 0;) {
    for (ssize_t i = 0; i < r && n < kFilas;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + i);
      i += e->d_reclen;
      const char* nombre = e->d_name;
      const long pid = numero(nombre);
      if (pid > 0 && *nombre == '\0' && leer_fila(static_cast<pid_t>(pid), filas[n])) ++n;
    }
  }
  ::close(d);
  return n;
}

// Marks the rows of the process's descendants and, when it leads its group, of the group's
// other members; whether any was marked.
bool marcar_propios(std::size_t n, pid_t yo, bool lider) noexcept {
  bool alguno = false;
  for (bool otro = true; otro;) {
    otro = false;
    for (std::size_t i = 0; i < n; ++i) {
      Fila& f = filas[i];
      if (f.propio || f.pid == yo) continue;
      bool es = f.padre == yo || (lider && f.grupo == yo);
      for (std::size_t j = 0; !es && j < n; ++j) es = filas[j].propio && filas[j].pid == f.padre;
      if (es) f.propio = otro = alguno = true;
    }
  }
  return alguno;
}

// SIGKILL to what the process started, read again and again (a child may start another) until
// none is left or 2 s went by. Only system calls.
void matar_propios() noexcept {
  const pid_t yo = ::getpid();
  const bool lider = ::getpgrp() == yo;
  timespec desde{}, ahora{};
  ::clock_gettime(CLOCK_MONOTONIC, &desde);
  for (;;) {
    const std::size_t n = leer_procesos();
    if (!marcar_propios(n, yo, lider)) return;
    for (std::size_t i = 0; i < n; ++i)
      if (filas[i].propio) ::kill(filas[i].pid, SIGKILL);
    ::clock_gettime(CLOCK_MONOTONIC, &ahora);
    if (ahora.tv_sec - desde.tv_sec >= 2) return;
    const timespec pausa{0, 5'000'000};
    ::nanosleep(&pausa, nullptr);
  }
}

// The last resort: one thread ends the process; another that faults meanwhile waits for that end.
void al_final(int) noexcept {
  if (terminando.exchange(true)) {
    for (;;) ::pause();
  }
  const rlimit sin_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &sin_core);
  matar_propios();
  const Final* f = final_.load();
  const int fd = f->salida ? f->salida() : -1;
  // Every signal is blocked here: a reader that went away makes the write fail, not end the process.
  for (std::size_t hecho = f->dichos ? std::min(f->dichos(), f->lineas.size()) : 0; fd >= 0 && hecho < f->lineas.size();) {
    const ssize_t w = ::write(fd, f->lineas.data() + hecho, f->lineas.size() - hecho);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    hecho += static_cast<std::size_t>(w);
  }
  ::_exit(f->codigo);
}

// The numeric library's turn: its lock, and whether its work buffer is taken.
struct Numerica {
  std::mutex m;
  bool lista = false;
};
Numerica& numerica() {
  static auto* n = new Numerica;
  return *n;
}

// cblas_dgemm of the BLAS that OpenCV calls, when that library is in the process.
using Dgemm = void (*)(int, int, int, int, int, int, double, const double*, int, const double*, int, double, double*,
                       int);
Dgemm dgemm_cargada() {
  void* h = ::dlopen("libblas.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  auto* f = reinterpret_cast<Dgemm>(::dlsym(h, "cblas_dgemm"));
  ::dlclose(h);
  return f;
}

// Under the turn's lock: whether the work buffer is taken, taking it with one small product when
// the space has room for it. Without the library nothing is to be taken.
bool preparar(Numerica& n) {
  if (n.lista) return true;
  const Dgemm dgemm = dgemm_cargada();
  if (!dgemm) return true;
  constexpr std::uint64_t kBufer = std::uint64_t{160} << 20;
  if (!cabe_en_el_espacio(kBufer)) return false;
  // Row-major, neither transposed: a 4 x 128 by 128 x 4 product, as the callers' fits make.
  static const double a[4 * 128] = {}, b[128 * 4] = {};
  double c[16];
  dgemm(101, 111, 111, 4, 4, 128, 1.0, a, 128, b, 4, 0.0, c, 4);
  return n.lista = true;
}

}  // namespace

std::unique_lock<std::mutex> turno_numerico() {
  if (!tope_espacio()) return {};
  Numerica& n = numerica();
  std::unique_lock<std::mutex> l(n.m);
  if (!preparar(n)) throw SinMemoria("no hay memoria para el búfer de la biblioteca numérica");
  return l;
}

void preparar_numerica() noexcept {
  if (!tope_espacio()) return;
  Numerica& n = numerica();
  std::lock_guard<std::mutex> l(n.m);
  preparar(n);
}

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

bool recurso_agotado(std::exception_ptr e) noexcept {
  for (int hondo = 0; e && hondo < 16; ++hondo) {
    std::exception_ptr siguiente;
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      return true;
    } catch (const ErrorTarea& t) {
      if (t.tipo() == "std::bad_alloc") return true;
      if (const auto* n = dynamic_cast<const std::nested_exception*>(&t)) siguiente = n->nested_ptr();
    } catch (const std::system_error& s) {
      if (sin_memoria(s.code()) || hilo_sin_recursos(s.code())) return true;
      if (const auto* n = dynamic_cast<const std::nested_exception*>(&s)) siguiente = n->nested_ptr();
    } catch (const std::exception& x) {
      if (const auto* n = dynamic_cast<const std::nested_exception*>(&x)) siguiente = n->nested_ptr();
    } catch (...) {
    }
    e = siguiente;
  }
  return false;
}

void relanzar_agotado() {
  if (const std::exception_ptr e = std::current_exception(); e && recurso_agotado(e)) std::rethrow_exception(e);
}

bool carga_sin_memoria(const std::string& motivo) noexcept {
  for (const char* s : {"failed to map segment", "annot allocate memory", "out of memory"})
    if (motivo.find(s) != std::string::npos) return true;
  return false;
}

bool hijo_sin_memoria(int codigo, std::string_view error) noexcept {
  if (codigo == 0) return false;
  // Memory, or a thread of its own that could not start (EAGAIN's text).
  for (const char* s : {"failed to map segment", "annot allocate memory", "ould not allocate memory", "out of memory",
                        "Resource temporarily unavailable"})
    if (error.find(s) != std::string_view::npos) return true;
  if (!tope_espacio()) return false;
  if (codigo == -SIGABRT || codigo == -SIGSEGV || codigo == -SIGBUS) return true;
  for (const char* s : {"get_buffer() failed", "thread_encoder_init failed", "Error while opening encoder",
                        "Error submitting video frame to the encoder", "Failed to allocate"})
    if (error.find(s) != std::string_view::npos) return true;
  return false;
}

bool final_sin_memoria(std::string lineas, int (*salida)() noexcept, int codigo, std::size_t (*dichos)() noexcept) {
  if (!tope_espacio()) return false;
  final_.store(new Final{std::move(lineas), salida, codigo, dichos});
  static const bool pila = [] {
    stack_t p{};
    p.ss_sp = pila_final;
    p.ss_size = sizeof pila_final;
    return ::sigaltstack(&p, nullptr) == 0;
  }();
  struct sigaction a {};
  a.sa_handler = al_final;
  ::sigfillset(&a.sa_mask);
  a.sa_flags = pila ? SA_ONSTACK : 0;
  for (int s : {SIGABRT, SIGSEGV, SIGBUS}) ::sigaction(s, &a, nullptr);
  return true;
}

void acabar_sin_memoria() noexcept {
  if (final_.load()) al_final(0);
}

void hilos_en_espacio_acotado(char** argv) noexcept {
  if (!tope_espacio() || !argv || !argv[0]) return;
  // The OpenMP runtime, linked by the program, read its variable before main: only a new start
  // gives it the new value.
  const bool otra_vez = !openmp_en_uno();
  for (const char* v : kHilos) ::setenv(v, "1", 1);
  if (otra_vez) ::execv("/proc/self/exe", argv);
}

}  // namespace plataforma
