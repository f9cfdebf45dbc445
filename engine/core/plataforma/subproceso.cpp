// Child processes through posix_spawn: argument vector, default signal handlers, an empty
// signal mask, only fds 0-2 inherited. Every wait polls the child's pipes together with the
// interruption pipe, so a pause or cancel request ends the wait at once.
#include "plataforma/subproceso.h"
#include "plataforma/soltar.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"

// The parent's own environment. lanzar hands it over unchanged when there are no changes, and
// entorno_con copies from it otherwise.
extern char** environ;

namespace plataforma {
namespace {

using reloj = std::chrono::steady_clock;

[[noreturn]] void fallo(int err, const std::string& que) {
  throw std::system_error(err, std::system_category(), que);
}

// The posix_spawn family returns its error number instead of setting errno, so rc itself goes into
// the exception.
void comprobar_spawn(int rc, const char* que) {
  if (rc != 0) fallo(rc, que);
}

// Owns both ends of a pipe. lanzar takes the parent's end out by leaving -1 in its place, and the
// destructor closes whatever remains, on success and on a throw alike.
struct Tubo {
  int lectura = -1;
  int escritura = -1;
  void abrir() {
    int fds[2];
    // Close-on-exec keeps these ends out of children that other threads start meanwhile. The dup2
    // file actions make copies without the flag, so the intended child still gets its end.
    if (::pipe2(fds, O_CLOEXEC) != 0) fallo(errno, "pipe2");
    lectura = fds[0];
    escritura = fds[1];
  }
  // Leaves -1 behind, so a second call on the same variable does nothing and cannot close a
  // descriptor number reused since.
  static void cerrar(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~Tubo() {
    cerrar(lectura);
    cerrar(escritura);
  }
};

// Holds the file actions so that a throw from a later step in lanzar still releases them.
struct Acciones {
  posix_spawn_file_actions_t fa;
  Acciones() { comprobar_spawn(posix_spawn_file_actions_init(&fa), "posix_spawn_file_actions_init"); }
  ~Acciones() { posix_spawn_file_actions_destroy(&fa); }
};

struct Atributos {
  posix_spawnattr_t at;
  Atributos() { comprobar_spawn(posix_spawnattr_init(&at), "posix_spawnattr_init"); }
  ~Atributos() { posix_spawnattr_destroy(&at); }
};

// Exit status 3 gives 3 and death by SIGKILL (9) gives -9, so a negative code tells a signal from
// an ordinary exit.
int decodificar(int estado) {
  if (WIFEXITED(estado)) return WEXITSTATUS(estado);
  if (WIFSIGNALED(estado)) return -WTERMSIG(estado);
  return -1;
}

std::optional<reloj::time_point> fin_de(std::optional<double> limite_s) {
  if (!limite_s) return std::nullopt;
  // A negative limit becomes 0 and expires at once. The upper bound keeps the conversion within
  // the clock's range: 1e9 s is 1e18 ns, below the 9.2e18 that 64 signed bits hold.
  double s = std::clamp(*limite_s, 0.0, 1e9);
  return reloj::now() + std::chrono::duration_cast<reloj::duration>(std::chrono::duration<double>(s));
}

// Milliseconds to wait in poll(): -1 without a deadline, 0 once it has passed.
int ms_hasta(const std::optional<reloj::time_point>& fin) {
  if (!fin) return -1;
  // Rounds up: with 0.4 ms left it gives 1, where rounding down would give 0 and make the caller's
  // loop spin until the deadline.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*fin - reloj::now()).count();
  // The one-hour cap makes the value fit poll's int. A longer deadline only means an extra
  // wake-up, as the callers loop and compute the wait again.
  return static_cast<int>(std::clamp<long long>(ms, 0, 1000LL * 60 * 60));
}

bool vencio(const std::optional<reloj::time_point>& fin) { return fin && reloj::now() >= *fin; }

// The signal of a request this thread must act on, else 0.
int interrupcion_activa() noexcept {
  if (interrupcion_suprimida()) return 0;
  return senal_interrupcion();
}

std::vector<std::string> entorno_con(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& cambios) {
  // Keeps one entry per name with its last value, so setting A and later giving it nullopt removes
  // A, and a name never appears twice among the additions.
  std::vector<std::pair<std::string, std::optional<std::string>>> ultimos;
  for (const auto& [nombre, valor] : cambios) {
    auto it = std::find_if(ultimos.begin(), ultimos.end(), [&](const auto& c) { return c.first == nombre; });
    if (it == ultimos.end()) {
      ultimos.emplace_back(nombre, valor);
    } else {
      it->second = valor;
    }
  }
  std::vector<std::string> salida;
  for (char** e = environ; e && *e; ++e) {
    std::string_view par(*e);
    // An entry without '=' counts whole as the name, since find then gives npos.
    std::string_view nombre = par.substr(0, par.find('='));
    bool cambiado = std::any_of(ultimos.begin(), ultimos.end(), [&](const auto& c) { return c.first == nombre; });
    if (!cambiado) salida.emplace_back(par);
  }
  for (const auto& [nombre, valor] : ultimos) {
    if (valor) salida.push_back(nombre + "=" + *valor);
  }
  return salida;
}

}  // namespace

// Builds the child's descriptors as a list of file actions that run in the order they were added,
// then spawns. Any failure before the spawn throws with all pipes closed by their owners.
Proceso Proceso::lanzar(const std::vector<std::string>& argv, const OpcionesProceso& o) {
  if (argv.empty() || argv[0].empty()) throw std::invalid_argument("lanzar: argv vacío");

  Acciones acc;
  Atributos atr;
  Tubo entrada, salida, error;
  auto* fa = &acc.fa;

  const bool con_entrada = o.con_entrada || !o.entrada.empty();
  if (con_entrada) {
    entrada.abrir();
    comprobar_spawn(posix_spawn_file_actions_adddup2(fa, entrada.lectura, 0), "adddup2");
  } else {
    comprobar_spawn(posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0), "addopen");
  }
  // Takes precedence over the capture options: no output pipe is opened, so fd_salida() and
  // fd_error() stay -1.
  if (o.descartar) {
    comprobar_spawn(posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0), "addopen");
    comprobar_spawn(posix_spawn_file_actions_adddup2(fa, 1, 2), "adddup2");
  } else if (o.capturar_salida) {
    salida.abrir();
    comprobar_spawn(posix_spawn_file_actions_adddup2(fa, salida.escritura, 1), "adddup2");
  }
  if (o.descartar) {
    // both already on /dev/null
  } else if (o.error_a_salida) {
    // Must follow the stdout action, because it copies whatever descriptor 1 is by then: the pipe
    // when captured, otherwise the inherited stdout.
    comprobar_spawn(posix_spawn_file_actions_adddup2(fa, 1, 2), "adddup2");
  } else if (o.capturar_error) {
    error.abrir();
    comprobar_spawn(posix_spawn_file_actions_adddup2(fa, error.escritura, 2), "adddup2");
  }
  // The extra pipes' child ends first moved above every descriptor they are put on, so no dup2
  // overwrites one that a later one still reads.
  std::vector<Tubo> extra(static_cast<std::size_t>(std::max(o.salidas_extra, 0)));
  const int primera = 3, tope = primera + static_cast<int>(extra.size());
  for (std::size_t i = 0; i < extra.size(); ++i) {
    extra[i].abrir();
    // With two extra pipes tope is 5. If the first pipe opens as 3 and 4, its write end moves to 5
    // or above, leaving 3 and 4 free to be targets.
    const int alta = ::fcntl(extra[i].escritura, F_DUPFD_CLOEXEC, tope);
    if (alta < 0) fallo(errno, "fcntl");
    Tubo::cerrar(extra[i].escritura);
    extra[i].escritura = alta;
  }
  for (std::size_t i = 0; i < extra.size(); ++i)
    comprobar_spawn(posix_spawn_file_actions_adddup2(fa, extra[i].escritura, primera + static_cast<int>(i)),
                    "adddup2");
  // Has to come after the dup2 actions, whose sources lie at tope or above. It also shuts out
  // descriptors opened elsewhere in the process without close-on-exec. With no extra pipes tope is
  // 3.
  comprobar_spawn(posix_spawn_file_actions_addclosefrom_np(fa, tope), "addclosefrom");
  if (o.carpeta) {
    comprobar_spawn(posix_spawn_file_actions_addchdir_np(fa, o.carpeta->c_str()), "addchdir");
  }

  // Ignored signals and the signal mask survive exec, so both must be reset explicitly. Without
  // these flags the attributes set below would have no effect.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (o.nuevo_grupo) flags |= POSIX_SPAWN_SETPGROUP;
  sigset_t todas, ninguna;
  // Every bit, glibc's internal signals included: sigfillset leaves them out, and the spawn
  // helper would then hand them to the program as ignored.
  std::memset(&todas, 0xff, sizeof todas);
  sigemptyset(&ninguna);
  comprobar_spawn(posix_spawnattr_setsigdefault(&atr.at, &todas), "setsigdefault");
  comprobar_spawn(posix_spawnattr_setsigmask(&atr.at, &ninguna), "setsigmask");
  // Group 0 means the child's own PID becomes the group's number, which is why senal and matar can
  // pass pid_ to killpg.
  if (o.nuevo_grupo) comprobar_spawn(posix_spawnattr_setpgroup(&atr.at, 0), "setpgroup");
  comprobar_spawn(posix_spawnattr_setflags(&atr.at, flags), "setflags");

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // env points into the strings of entorno, so both must stay alive and unchanged until the spawn
  // returns.
  std::vector<std::string> entorno;
  std::vector<char*> env;
  char** envp = environ;
  if (!o.entorno.empty()) {
    entorno = entorno_con(o.entorno);
    for (auto& e : entorno) env.push_back(e.data());
    env.push_back(nullptr);
    envp = env.data();
  }

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0].c_str(), fa, &atr.at, args.data(), envp);
  // rc also reports a file action that failed, such as a working folder that does not exist,
  // although the message names only the program.
  if (rc != 0) fallo(rc, "no se pudo ejecutar " + argv[0]);

  Proceso p;
  p.pid_ = pid;
  p.grupo_ = o.nuevo_grupo;
  // Each swap moves the parent's end into p and leaves -1 in the Tubo. The child's ends stay
  // behind and close on return; if the parent kept a write end open, reading that pipe would never
  // reach end of file.
  std::swap(p.entrada_, entrada.escritura);
  std::swap(p.salida_, salida.lectura);
  std::swap(p.error_, error.lectura);
  for (auto& t : extra) p.extra_.push_back(std::exchange(t.lectura, -1));
  return p;
}

Proceso::Proceso(Proceso&& otro) noexcept { *this = std::move(otro); }

// The child held until now is killed and reaped first. The source ends up with pid_ -1 and no
// descriptors, so its destructor does nothing.
Proceso& Proceso::operator=(Proceso&& otro) noexcept {
  if (this != &otro) {
    matar();
    cerrar_fds();
    pid_ = std::exchange(otro.pid_, -1);
    entrada_ = std::exchange(otro.entrada_, -1);
    salida_ = std::exchange(otro.salida_, -1);
    error_ = std::exchange(otro.error_, -1);
    extra_ = std::exchange(otro.extra_, {});
    terminado_ = std::exchange(otro.terminado_, false);
    grupo_ = std::exchange(otro.grupo_, false);
    codigo_ = std::exchange(otro.codigo_, std::nullopt);
  }
  return *this;
}

Proceso::~Proceso() {
  matar();
  cerrar_fds();
}

void Proceso::cerrar_fds() noexcept {
  Tubo::cerrar(entrada_);
  Tubo::cerrar(salida_);
  Tubo::cerrar(error_);
  for (int& fd : extra_) Tubo::cerrar(fd);
  extra_.clear();
}

void Proceso::cerrar_entrada() { Tubo::cerrar(entrada_); }

// The result is kept once the child is reaped, because its PID may then belong to another process
// and must not be waited on or signalled again.
std::optional<int> Proceso::sondear() {
  if (terminado_) return codigo_;
  if (pid_ <= 0) return std::nullopt;
  int estado = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &estado, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return std::nullopt;
  terminado_ = true;
  codigo_ = r == pid_ ? decodificar(estado) : -1;  // ECHILD: reaped elsewhere
  return codigo_;
}

// Checks the child first, then the request, then the deadline: a child that has ended gives its
// status even with a request pending, and a limit of 0 is a single check. Running out of time
// leaves the child running; the caller decides whether to kill it.
std::optional<int> Proceso::esperar(std::optional<double> limite_s) {
  if (terminado_) return codigo_;
  if (pid_ <= 0) return std::nullopt;
  const auto fin = fin_de(limite_s);
  // pidfd turns readable when the child ends; without it, poll in short steps.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  struct Cerrar {
    int fd;
    ~Cerrar() {
      if (fd >= 0) ::close(fd);
    }
  } cerrar{pidfd};
  while (true) {
    if (auto c = sondear()) return c;
    if (int s = interrupcion_activa()) {
      matar();
      throw Interrupcion(s);
    }
    if (vencio(fin)) return std::nullopt;
    pollfd fds[2];
    nfds_t n = 0;
    if (pidfd >= 0) fds[n++] = {pidfd, POLLIN, 0};
    if (!interrupcion_suprimida()) fds[n++] = {fd_interrupcion(), POLLIN, 0};
    int espera = ms_hasta(fin);
    // Without a pidfd nothing wakes poll when the child ends, so each wait is at most 20 ms before
    // sondear looks again. With interruption suppressed as well, n is 0 and poll is just a sleep.
    if (pidfd < 0) espera = espera < 0 ? 20 : std::min(espera, 20);
    if (::poll(fds, n, espera) < 0 && errno != EINTR) fallo(errno, "poll");
  }
}

void Proceso::senal(int s, bool grupo) {
  // Also guards against pid_ -1, which kill would take as every process it may signal.
  if (!vivo()) fallo(ESRCH, "senal");
  int r = (grupo && grupo_) ? ::killpg(pid_, s) : ::kill(pid_, s);
  if (r != 0) fallo(errno, "kill");
}

// Waits without a deadline or an interruption check, relying on SIGKILL, which a process can
// neither catch nor ignore. Does nothing once the child has been reaped.
void Proceso::matar() {
  if (!vivo()) return;
  // The zombie still holds the PID and the group until reaped, so neither can be reused here.
  if (grupo_) ::killpg(pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int estado = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &estado, 0);
  } while (r < 0 && errno == EINTR);
  terminado_ = true;
  codigo_ = r == pid_ ? decodificar(estado) : -1;
}

// Feeds stdin and drains both outputs from one poll loop, so neither side gets stuck on a full
// pipe while the other waits. Once the pipes are done it waits for the child with the time that is
// left.
ResultadoProceso ejecutar(const std::vector<std::string>& argv, const OpcionesProceso& o) {
  Proceso p = Proceso::lanzar(argv, o);
  const auto fin = fin_de(o.limite_s);
  ResultadoProceso res;

  int fd_in = p.fd_entrada();
  // A pipe was asked for but there is nothing to send, so it is closed at once and the child reads
  // end of file.
  if (fd_in >= 0 && o.entrada.empty()) {
    p.cerrar_entrada();
    fd_in = -1;
  }
  // With a blocking descriptor, input larger than the pipe's free room would stop this loop and
  // leave the outputs undrained.
  if (fd_in >= 0) ::fcntl(fd_in, F_SETFL, ::fcntl(fd_in, F_GETFL) | O_NONBLOCK);
  size_t escrito = 0;
  bool abierta_salida = p.fd_salida() >= 0;
  bool abierta_error = p.fd_error() >= 0;
  std::string bufer(1 << 16, '\0');

  // One read per call, so a busy stream cannot hold up the others or the deadline check. Any error
  // but EAGAIN ends the stream like end of file.
  auto leer = [&](int fd, std::string& destino, bool& abierta) {
    ssize_t r;
    do {
      r = ::read(fd, bufer.data(), bufer.size());
    } while (r < 0 && errno == EINTR);
    if (r > 0) {
      destino.append(bufer.data(), static_cast<size_t>(r));
    } else if (r == 0 || errno != EAGAIN) {
      abierta = false;
    }
  };

  // Ends when the pipes close, not when the child does: a grandchild that inherited stdout keeps
  // the loop going after the child has exited.
  while (fd_in >= 0 || abierta_salida || abierta_error) {
    if (int s = interrupcion_activa()) {
      p.matar();
      throw Interrupcion(s);
    }
    if (vencio(fin)) {
      // What was read up to here stays in the result.
      res.vencido = true;
      p.matar();
      break;
    }
    pollfd fds[4];
    nfds_t n = 0;
    // Positions in fds shift as streams close: with only stderr left, i_err is 0. -1 marks a
    // stream not polled this round.
    int i_in = -1, i_sal = -1, i_err = -1;
    if (fd_in >= 0) i_in = n, fds[n++] = {fd_in, POLLOUT, 0};
    if (abierta_salida) i_sal = n, fds[n++] = {p.fd_salida(), POLLIN, 0};
    if (abierta_error) i_err = n, fds[n++] = {p.fd_error(), POLLIN, 0};
    if (!interrupcion_suprimida()) fds[n++] = {fd_interrupcion(), POLLIN, 0};
    if (::poll(fds, n, ms_hasta(fin)) < 0) {
      if (errno == EINTR) continue;
      fallo(errno, "poll");
    }
    // Accepts any event, since a closed far end may show up as POLLERR or POLLHUP alone and the
    // write or read then finds out which.
    if (i_in >= 0 && fds[i_in].revents) {
      ssize_t r = escribir_sin_sigpipe(fd_in, o.entrada.data() + escrito, o.entrada.size() - escrito);
      if (r > 0) escrito += static_cast<size_t>(r);
      // A child that stops reading (EPIPE) simply gets no more input.
      if (escrito == o.entrada.size() || (r < 0 && errno != EAGAIN)) {
        p.cerrar_entrada();
        fd_in = -1;
      }
    }
    if (i_sal >= 0 && fds[i_sal].revents) leer(p.fd_salida(), res.salida, abierta_salida);
    if (i_err >= 0 && fds[i_err].revents) leer(p.fd_error(), res.error, abierta_error);
  }

  // A child may close its outputs and run on. With a 10 s limit and pipes closed after 4 s, 6 s
  // remain for esperar.
  if (!res.vencido) {
    double resta = fin ? std::chrono::duration<double>(*fin - reloj::now()).count() : 0;
    auto c = p.esperar(fin ? std::optional<double>(std::max(resta, 0.0)) : std::nullopt);
    if (!c) {
      res.vencido = true;
      p.matar();
    }
  }
  res.codigo = p.codigo().value_or(-1);
  return res;
}

std::optional<std::string> leer_todo(int fd, std::optional<double> limite_s) {
  const auto fin = fin_de(limite_s);
  std::string salida;
  std::string bufer(1 << 16, '\0');
  while (true) {
    if (int s = interrupcion_activa()) throw Interrupcion(s);
    if (vencio(fin)) return std::nullopt;
    pollfd fds[2] = {{fd, POLLIN, 0}, {fd_interrupcion(), POLLIN, 0}};
    if (::poll(fds, interrupcion_suprimida() ? 1 : 2, ms_hasta(fin)) < 0) {
      if (errno == EINTR) continue;
      fallo(errno, "poll");
    }
    // Woken by the interruption pipe or the timeout, so the checks at the top of the loop decide.
    if (!fds[0].revents) continue;
    ssize_t r = ::read(fd, bufer.data(), bufer.size());
    if (r > 0) {
      salida.append(bufer.data(), static_cast<size_t>(r));
    } else if (r == 0) {
      return salida;
    } else if (errno != EINTR && errno != EAGAIN) {
      fallo(errno, "read");
    }
  }
}

// Without a deadline the other overload returns text or throws, so the optional holds a value
// here.
std::string leer_todo(int fd) { return *leer_todo(fd, std::nullopt); }

void escribir_todo(int fd, std::string_view datos) {
  // On a blocking fd a write only goes out after poll() saw room, and at most PIPE_BUF bytes
  // at a time, so the wait stays inside poll() where a request can end it.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) fallo(errno, "fcntl");
  const bool bloqueante = (flags & O_NONBLOCK) == 0;
  size_t escrito = 0;
  // A non-blocking descriptor is tried straight away and goes to poll only on EAGAIN.
  bool listo = !bloqueante;
  while (escrito < datos.size()) {
    if (int s = interrupcion_activa()) throw Interrupcion(s);
    if (listo) {
      size_t n = datos.size() - escrito;
      // With a PIPE_BUF of 4096, 10000 bytes go out as 4096, 4096 and 1808, each after its own
      // poll.
      if (bloqueante) n = std::min<size_t>(n, PIPE_BUF);
      ssize_t r = escribir_sin_sigpipe(fd, datos.data() + escrito, n);
      if (r > 0) {
        escrito += static_cast<size_t>(r);
        listo = !bloqueante;
        continue;
      }
      if (r < 0 && errno != EAGAIN) fallo(errno, "write");
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {fd_interrupcion(), POLLIN, 0}};
    int n = ::poll(fds, interrupcion_suprimida() ? 1 : 2, -1);
    if (n < 0 && errno != EINTR) fallo(errno, "poll");
    // Error events count as ready too, so the next write reports the cause, such as EPIPE.
    listo = n > 0 && fds[0].revents != 0;
  }
}

// The thread owns p, so its destructor does not kill the child when soltar returns. If this
// process exits first, the detached thread vanishes without running that destructor and the child
// lives on.
void soltar(Proceso p) {
  std::thread([p = std::move(p)]() mutable {
    // Without this a pause or cancel request would make esperar kill the very child that is meant
    // to run on.
    SinInterrupcion sin_interrupcion;
    // An exception that left the thread would end the whole process through std::terminate.
    try {
      // Drained before waiting, because a child blocked on a full stdout pipe would never end.
      if (p.fd_salida() >= 0) leer_todo(p.fd_salida());
      p.esperar();
    } catch (...) {
    }
  }).detach();
}

}  // namespace plataforma
