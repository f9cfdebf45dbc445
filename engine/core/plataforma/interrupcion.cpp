// Pause and cancel requests: a flag plus a self-pipe that stays readable while a request is
// pending. Only registrar_interrupcion runs inside signal handlers; it touches lock-free atomics
// and write(2), nothing else.
#include "plataforma/interrupcion.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <system_error>

namespace plataforma {
namespace {

std::atomic<int> senal_pendiente{0};
std::atomic<bool> byte_escrito{false};
std::atomic<int> tubo_lectura{-1};
std::atomic<int> tubo_escritura{-1};
thread_local int supresiones = 0;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void crear_tubo() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::system_category(), "pipe2");
    }
    tubo_escritura.store(fds[1]);
    tubo_lectura.store(fds[0]);
  });
}

// The pipe exists before main() so a handler never finds it missing.
const bool tubo_creado = (crear_tubo(), true);

void avisar_por_tubo() noexcept {
  if (byte_escrito.exchange(true)) return;
  int fd = tubo_escritura.load();
  if (fd < 0) return;
  const char uno = 1;
  ssize_t r;
  do {
    r = ::write(fd, &uno, 1);
  } while (r < 0 && errno == EINTR);
}

void vaciar_tubo() noexcept {
  int fd = tubo_lectura.load();
  if (fd < 0) return;
  char buf[64];
  while (true) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r > 0) continue;
    if (r < 0 && errno == EINTR) continue;
    break;
  }
}

// A SIGINT the process raised at itself (tgkill from its own pid) asks for no stop: the numeric
// library raises one when a thread of its pool cannot start. The engine's own requests are
// kill(2)s, and a user's come from outside.
std::atomic<bool> por_hilo_negado{false};

void manejador(int senal, siginfo_t* info, void*) {
  if (senal == SIGINT && info && info->si_code == SI_TKILL && info->si_pid == ::getpid()) por_hilo_negado.store(true);
  registrar_interrupcion(senal);
}

}  // namespace

void registrar_interrupcion(int senal) noexcept {
  int errno_previo = errno;
  senal_pendiente.store(senal == 0 ? SIGINT : senal);
  avisar_por_tubo();
  errno = errno_previo;
}

bool interrupcion_pendiente() noexcept { return senal_pendiente.load() != 0; }

int senal_interrupcion() noexcept { return senal_pendiente.load(); }

bool interrupcion_por_hilo_negado() noexcept { return por_hilo_negado.load(); }

void limpiar_interrupcion() noexcept {
  senal_pendiente.store(0);
  por_hilo_negado.store(false);
  vaciar_tubo();
  byte_escrito.store(false);
  // A request that arrived while draining must keep the pipe readable.
  if (senal_pendiente.load() != 0) avisar_por_tubo();
}

int fd_interrupcion() noexcept {
  (void)tubo_creado;
  return tubo_lectura.load();
}

bool interrupcion_suprimida() noexcept { return supresiones > 0; }

void comprobar_interrupcion() {
  if (supresiones > 0) return;
  int s = senal_pendiente.load();
  if (s != 0) throw Interrupcion(s);
}

void relanzar_interrupcion() {
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const Interrupcion&) {
      throw;
    } catch (...) {
    }
  }
  comprobar_interrupcion();
}

void dormir(double segundos) {
  using reloj = std::chrono::steady_clock;
  comprobar_interrupcion();
  if (!(segundos > 0)) return;
  const auto fin = reloj::now() + std::chrono::duration_cast<reloj::duration>(
                                      std::chrono::duration<double>(std::min(segundos, 1e9)));
  while (true) {
    auto resta = std::chrono::ceil<std::chrono::milliseconds>(fin - reloj::now()).count();
    if (resta <= 0) return;
    int espera = static_cast<int>(std::min<long long>(resta, 1000 * 60 * 60));
    pollfd p{fd_interrupcion(), POLLIN, 0};
    // While suppressed the pipe is left out: it would stay readable and spin.
    int n = ::poll(&p, supresiones > 0 ? 0 : 1, espera);
    if (n < 0 && errno != EINTR) throw std::system_error(errno, std::system_category(), "poll");
    comprobar_interrupcion();
  }
}

void instalar_manejadores_interrupcion() {
  crear_tubo();
  struct sigaction sa {};
  sa.sa_sigaction = manejador;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  for (int s : {SIGINT, SIGTERM}) {
    if (::sigaction(s, &sa, nullptr) != 0) {
      throw std::system_error(errno, std::system_category(), "sigaction");
    }
  }
}

SinInterrupcion::SinInterrupcion() { ++supresiones; }
SinInterrupcion::~SinInterrupcion() { --supresiones; }

}  // namespace plataforma
