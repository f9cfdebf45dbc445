#include "ruvo/registro.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "plataforma/archivos.h"
#include "proyecto/manifiesto.h"
#include "proyecto/programa.h"
#include "ruvo/entrada.h"

namespace ruvo {

namespace {

struct Estado {
  std::optional<fs::path> base;
  int lectura = -1;  // read end of the log pipe
};

// Never destroyed: the copier thread and the exit drain may run while statics are torn down.
Estado& estado() {
  static auto* e = new Estado;
  return *e;
}

// The copier's turn, for the drain: `copiando` from the moment the pipe is readable until that
// chunk is written out; `terminado` once the pipe closed or failed. Every change is signalled.
struct Turno {
  std::mutex m;
  std::condition_variable cv;
  bool copiando = false;
  bool terminado = false;
};
Turno& turno() {
  static auto* t = new Turno;
  return *t;
}

double ahora_s() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string sello_local() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// The log file, opened for appending on the first chunk (so a run that prints nothing leaves no
// file); a failed open is tried again with the next chunk.
class AlPrimerByte {
 public:
  explicit AlPrimerByte(fs::path ruta) : ruta_(std::move(ruta)) {}

  size_t write(const char* datos, size_t n) {
    if (fd_ < 0) {
      fd_ = ::open(ruta_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      if (fd_ < 0) throw std::system_error(errno, std::generic_category(), ruta_.string());
    }
    size_t hecho = 0;
    while (hecho < n) {
      ssize_t r = ::write(fd_, datos + hecho, n - hecho);
      if (r < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), ruta_.string());
      }
      hecho += static_cast<size_t>(r);
    }
    return hecho;
  }

 private:
  fs::path ruta_;
  int fd_ = -1;
};

// The copier: every chunk goes to the shell's standard error (until that fails once) and to the
// log. It never stops reading, or every print of the engine would block on a full pipe.
void bombear(int r, int err, AlPrimerByte log) {
  bool afuera = true;
  std::vector<char> buf(65536);
  Turno& t = turno();
  auto cambiar = [&t](bool copiando, bool terminado = false) {
    std::lock_guard l(t.m);
    t.copiando = copiando;
    t.terminado = terminado;
    t.cv.notify_all();
  };
  for (;;) {
    // The turn is taken before the read, so a drain never sees an empty pipe with a chunk in hand.
    pollfd f{r, POLLIN, 0};
    if (::poll(&f, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return cambiar(false, true);
    }
    cambiar(true);
    ssize_t n = ::read(r, buf.data(), buf.size());
    if (n == 0) return cambiar(false, true);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        cambiar(false);
        continue;
      }
      return cambiar(false, true);
    }
    if (afuera) {
      ssize_t w;
      do {
        w = ::write(err, buf.data(), static_cast<size_t>(n));
      } while (w < 0 && errno == EINTR);
      if (w < 0) afuera = false;
    }
    try {
      log.write(buf.data(), static_cast<size_t>(n));
    } catch (const std::exception&) {
      // this chunk is lost for the log; the next one is tried again
    }
    cambiar(false);
  }
}

void vaciar_al_salir() { vaciar_registro(); }

const std::set<std::string>& protegidos() {
  static const auto* s = new std::set<std::string>{"analizar", "armar", "enviar", "discursos"};
  return *s;
}

}  // namespace

std::optional<fs::path> registro_base() { return estado().base; }

std::string comando_de_registro(const std::string& nombre) {
  std::string tallo = nombre.substr(0, nombre.find('.'));
  size_t desde = 0;
  for (int cortes = 0; cortes < 2; ++cortes) {
    size_t guion = tallo.find('-', desde);
    if (guion == std::string::npos) break;
    desde = guion + 1;
  }
  return tallo.substr(desde);
}

void _podar_registros(const fs::path& carpeta) {
  struct Candidato {
    std::string nombre;
    std::int64_t tam;
    double mtime;
  };
  const double ahora = ahora_s();
  std::vector<Candidato> cs;
  for (const auto& e : fs::directory_iterator(carpeta)) {
    const std::string nombre = e.path().filename().string();
    if (nombre.empty() || nombre[0] == '.') continue;
    if (!nombre.ends_with(".log") && !nombre.ends_with(".tiempos.json")) continue;
    struct stat s {};
    if (::stat(e.path().c_str(), &s) != 0) continue;
    cs.push_back({nombre, static_cast<std::int64_t>(s.st_size),
                  static_cast<double>(s.st_mtim.tv_sec) + static_cast<double>(s.st_mtim.tv_nsec) / 1e9});
  }
  std::sort(cs.begin(), cs.end(), [](const Candidato& a, const Candidato& b) { return a.nombre > b.nombre; });

  std::set<std::string> vistos;
  int llenos = 0;
  int n = 0;
  std::int64_t tam = 0;
  for (const auto& c : cs) {
    const std::string cmd = comando_de_registro(c.nombre);
    const bool log = c.nombre.ends_with(".log") && c.tam != 0;
    const bool ultimo = log && (llenos < INFORME_REGISTROS || (protegidos().count(cmd) && !vistos.count(cmd)));
    if (ultimo) {
      vistos.insert(cmd);
      ++llenos;
    }
    const bool reciente = c.mtime > ahora - 60.0;
    const bool en_presupuesto = c.tam != 0 &&
                                (n < REGISTROS_RECIENTES || c.mtime > ahora - REGISTROS_DIAS * 86400.0) &&
                                n < REGISTROS_MAX && tam + c.tam <= REGISTROS_BYTES;
    if (reciente || ultimo || en_presupuesto) {
      ++n;
      tam += c.tam;
    } else {
      ::unlink((carpeta / c.nombre).c_str());  // a refusal keeps the file for the next pass
    }
  }
}

void _registro(const std::optional<std::string>& dir, const std::string& comando) {
  if (!dir || dir->empty()) return;
  const fs::path d(*dir);
  std::error_code ec;
  if (!fs::exists(d / proyecto::ARCHIVO, ec)) return;

  const fs::path carpeta = d / "registros";
  fs::create_directory(carpeta);
  try {
    _podar_registros(carpeta);
  } catch (const std::system_error&) {
    // an unlistable folder is not pruned; the log still opens
  }

  Estado& e = estado();
  e.base = carpeta / (sello_local() + "-" + comando);
  fs::path ruta = *e.base;
  ruta += ".log";
  AlPrimerByte log(ruta);

  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe del registro");
  const int guardado = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (guardado < 0) throw std::system_error(errno, std::generic_category(), "dup de la salida de errores");
  std::fflush(stdout);
  std::fflush(stderr);
  if (::dup2(tubo[1], 1) < 0 || ::dup2(tubo[1], 2) < 0) {
    throw std::system_error(errno, std::generic_category(), "dup2 del registro");
  }
  e.lectura = tubo[0];
  std::thread(bombear, tubo[0], guardado, std::move(log)).detach();
  std::atexit(vaciar_al_salir);
}

void vaciar_registro() noexcept {
  const int r = estado().lectura;
  if (r < 0) return;
  try {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // What this process wrote is in the pipe already: done once the pipe is empty and the copier
    // between chunks, or the pipe closed. The copier signals each chunk; bytes a child writes
    // meanwhile are looked at again every 10 ms.
    Turno& t = turno();
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::unique_lock l(t.m);
    while (!t.terminado && (t.copiando || plataforma::bytes_pendientes(r) != 0)) {
      if (t.cv.wait_until(l, std::min(hasta, std::chrono::steady_clock::now() + std::chrono::milliseconds(10))) ==
              std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= hasta)
        break;
    }
  } catch (...) {
  }
}

namespace {

const bool instalado = (ganchos().registro = _registro, ganchos().barrer = [](const std::string& d) {
  proyecto::barrer_temporales(d);
}, true);

}  // namespace

}  // namespace ruvo
