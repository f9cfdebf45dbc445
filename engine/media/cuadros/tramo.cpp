// One chunk's ffmpeg run and the stop shared by every run of the process. A child stays in
// `vivos` until it has ended and is taken out before it is reaped, so the pid a stop kills is
// always still that child's.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "cuadros/cuadros.h"
#include "herramientas/herramientas.h"
#include "medios/ajustes.h"
#include "medios/proxy.h"
#include "medios/salto.h"
#include "plataforma/espacio.h"
#include "plataforma/subproceso.h"
#include "plataforma/archivos.h"

namespace cuadros {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

std::atomic<bool> g_corte{false};
std::atomic<bool> g_hardware{false};

struct Vivos {
  std::mutex m;
  std::set<pid_t> pids;
};
Vivos& vivos() {
  static auto* v = new Vivos;  // outlives every thread that may still stop at exit
  return *v;
}

std::string tres(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.3f", x);
  return b;
}

using Reloj = std::chrono::steady_clock;

// What the child writes, its last few kilobytes kept; -1 once it is closed.
struct Mensajes {
  int fd = -1;
  std::string cola;
  void leer() {
    char b[4096];
    for (;;) {
      const ssize_t n = fd >= 0 ? ::read(fd, b, sizeof b) : 0;
      if (n > 0) {
        cola.append(b, static_cast<std::size_t>(n));
        if (cola.size() > 8192) cola.erase(0, cola.size() - 4096);
        continue;
      }
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) fd = -1;
      if (n < 0 && errno == EINTR) continue;
      return;
    }
  }
};

// Waits until child `pid` has ended without reaping it, or until `hasta`; true when it ended.
// Meanwhile what it writes on `m` is read.
bool esperar_fin(pid_t pid, std::optional<Reloj::time_point> hasta, Mensajes& m) {
  const int pfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  struct Cerrar {
    int fd;
    ~Cerrar() {
      if (fd >= 0) ::close(fd);
    }
  } cerrar{pfd};
  for (;;) {
    siginfo_t si{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0) {
      if (si.si_pid == pid) return true;
    } else if (errno != EINTR) {
      return true;  // nothing left to wait for
    }
    int espera = 200;
    if (hasta) {
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(*hasta - Reloj::now()).count();
      if (resta <= 0) return false;
      espera = static_cast<int>(std::min<long long>(resta, espera));
    }
    if (pfd >= 0) {
      pollfd f[2]{{pfd, POLLIN, 0}, {m.fd, POLLIN, 0}};
      if (::poll(f, m.fd >= 0 ? 2 : 1, espera) > 0 && f[1].revents) m.leer();
    } else if (m.fd >= 0) {
      pollfd f{m.fd, POLLIN, 0};
      if (::poll(&f, 1, std::min(espera, 20)) > 0) m.leer();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(espera, 20)));
    }
  }
}

// One ffmpeg run, registered in `vivos` from its start until it has ended. A child that ran out
// of memory is the run's failure (SinMemoria), not a chunk the clip could not give.
void correr(const std::vector<std::string>& argv, std::optional<Reloj::time_point> hasta) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.error_a_salida = true;
  plataforma::Proceso p = plataforma::Proceso::lanzar(argv, op);
  const pid_t pid = p.pid();
  Mensajes m{p.fd_salida(), {}};
  if (m.fd >= 0) ::fcntl(m.fd, F_SETFL, ::fcntl(m.fd, F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard g(vivos().m);
    vivos().pids.insert(pid);
    if (g_corte) ::kill(pid, SIGKILL);
  }
  // Out of the set before `p` reaps it, whatever ends the wait.
  struct Quitar {
    pid_t pid;
    ~Quitar() {
      std::lock_guard g(vivos().m);
      vivos().pids.erase(pid);
    }
  };
  {
    Quitar quitar{pid};
    if (!esperar_fin(pid, hasta, m)) {
      ::kill(pid, SIGKILL);  // not reaped yet: still this child
      esperar_fin(pid, std::nullopt, m);
    }
  }
  m.leer();
  const std::optional<int> codigo = p.sondear();
  if (!g_corte && codigo && plataforma::hijo_sin_memoria(*codigo, m.cola))
    throw plataforma::SinMemoria("ffmpeg sin memoria: " + m.cola.substr(m.cola.size() > 300 ? m.cola.size() - 300 : 0));
}

}  // namespace

void _forzar_hardware(bool si) { g_hardware = si; }

long long _contar_archivo(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return 0;
  try {
    return _contar(plataforma::leer_bytes(p));
  } catch (const std::system_error&) {
    return 0;
  }
}

void _cortar() {
  g_corte = true;
  std::lock_guard g(vivos().m);
  for (pid_t pid : vivos().pids) ::kill(pid, SIGKILL);
}

bool cortado() noexcept { return g_corte; }
void _reanudar() noexcept { g_corte = false; }

std::size_t _vivos() {
  std::lock_guard g(vivos().m);
  return vivos().pids.size();
}

std::string filtro(double fps, long long giro, double corrimiento) {
  char setpts[64];
  std::snprintf(setpts, sizeof setpts, "setpts=PTS-%.6f/TB,", corrimiento);
  std::string f = setpts + ("fps=" + Json(fps).dump()) + ":start_time=0:round=up,scale=" + std::to_string(LADO) + ":" +
                  std::to_string(LADO) + ":force_original_aspect_ratio=decrease";
  const auto& tabla = medios::GIRO();
  if (auto it = tabla.find(static_cast<int>(giro)); it != tabla.end()) f += "," + it->second;
  return f;
}

long long esperados(double largo, double fps) {
  // The instants i / fps before `largo`; a millionth of a frame is the rounding of `largo` itself.
  return std::max(1LL, static_cast<long long>(std::ceil(largo * fps - 1e-6)));
}

Lectura lectura(double a, double largo, double fps, double fps_fuente, std::optional<double> salto) {
  const double periodo = 1.0 / (fps_fuente > 0.0 ? fps_fuente : fps);
  const double medio = fps_fuente > 0.0 ? periodo / 2.0 : 0.0;
  Lectura l;
  l.desde = std::max(0.0, std::round((a - periodo) * 1000.0) / 1000.0);
  if (salto && *salto < l.desde) l.desde = std::max(0.0, *salto);
  // A source frame further: the frame nearest the last instant is read, and the stretch's end
  // lies past it.
  l.largo = std::round((a + largo + periodo - l.desde) * 1000.0) / 1000.0;
  l.corrimiento = a + medio - l.desde;
  return l;
}

std::vector<std::string> comando(const std::string& video, double a, double largo, double fps, double fps_fuente,
                                 long long giro, const fs::path& destino, const std::vector<std::string>& deco,
                                 std::optional<double> salto) {
  const Lectura l = lectura(a, largo, fps, fps_fuente, salto);
  std::vector<std::string> c{herramientas::ruta("ffmpeg"), "-v", "error", "-y"};
  c.insert(c.end(), deco.begin(), deco.end());
  c.insert(c.end(), {"-ss", tres(l.desde), "-t", tres(l.largo), "-i", fs::absolute(fs::path(video)).string(), "-an",
                     "-vf", filtro(fps, giro, l.corrimiento), "-frames:v", std::to_string(esperados(largo, fps)),
                     "-pix_fmt", "yuvj420p", "-q:v", "6", "-f", "mjpeg"});
  const auto hilos = medios::hilos_de_salida();
  c.insert(c.end(), hilos.begin(), hilos.end());
  c.push_back(destino.string());
  return c;
}

long long _tramo(const std::string& video, double a, double largo, double fps, double fps_fuente, long long giro,
                 const fs::path& destino, const Limites& limites) {
  std::vector<std::vector<std::string>> intentos;
  if (g_hardware) intentos.push_back({"-hwaccel", "videotoolbox"});
  for (auto& deco : medios::intentos_decodificacion()) intentos.push_back(deco);
  const long long espera = esperados(largo, fps);
  if (g_corte) return 0;
  // One time limit for the whole chunk, by its length: a clip whose times jump, which ffmpeg would
  // read on and on, costs the chunk no more than a few times its span.
  const auto hasta = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(
                                        limites.tramo_s + limites.tramo_por_s * largo));
  const auto queda = [&] { return std::chrono::duration<double>(hasta - Reloj::now()).count(); };
  // Where the seek must aim for the decode to hold every frame the reading starts at.
  const double salto = medios::salto_para(video, lectura(a, largo, fps, fps_fuente).desde, std::min(10.0, queda()));
  long long n = 0;
  for (const auto& deco : intentos) {
    if (g_corte) return 0;
    if (queda() <= 0.0) break;
    correr(comando(video, a, largo, fps, fps_fuente, giro, destino, deco, salto), hasta);
    if (g_corte) return 0;
    n = _contar_archivo(destino);
    if (n >= espera) return n;  // a short one tries the next decoding
  }
  return n;
}

}  // namespace cuadros
