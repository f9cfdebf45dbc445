/*
 * Keeps a project folder to one process at a time through a file holding the taker's PID and the
 * time of taking. entrar tries to create that file; if one is in the way, _si_ocupado reads its
 * mark and asks vivo about the writer, and tomar_viejo replaces a mark that no longer counts.
 * marca_ is set only once the lock is taken, so avance and liberar do nothing before entrar or
 * after liberar. The two private methods take no mutex themselves, because entrar already holds
 * cerrojo_ when it calls them.
 */
#include "proyecto/bloqueo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <vector>

#include "plataforma/archivos.h"
#include "plataforma/plataforma.h"
#include "proyecto/comun.h"

namespace proyecto {

using herramientas::Json;

namespace {

[[noreturn]] void fallo(const char* que, const fs::path& ruta) {
  // errno is copied first, since building the exception may allocate and change it.
  int e = errno;
  throw fs::filesystem_error(que, ruta, std::error_code(e, std::generic_category()));
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::vector<std::string> palabras(const std::string& texto) {
  std::istringstream in(texto);
  std::vector<std::string> r;
  std::string w;
  while (in >> w) r.push_back(w);
  return r;
}

void escribir_todo(int fd, const std::string& s, const fs::path& ruta) {
  if (!plataforma::escribir_entero(fd, s)) fallo("no se pudo escribir", ruta);
}

// Creates `ruta` holding `texto`, failing with false when it exists. The file appears with its
// whole content (an unnamed file linked into place); where the file system cannot do that, an
// exclusive create followed by the write.
bool crear_con_contenido(const fs::path& ruta, const std::string& texto) {
  const fs::path carpeta = ruta.parent_path().empty() ? fs::path(".") : ruta.parent_path();
  {
    Descriptor d;
    d.fd = ::open(carpeta.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (d.fd >= 0) {
      escribir_todo(d.fd, texto, ruta);
      const std::string propio = "/proc/self/fd/" + std::to_string(d.fd);
      // The /proc entry is a symbolic link, and AT_SYMLINK_FOLLOW makes linkat name the open file
      // behind it. linkat does not replace an existing name, so EEXIST means that another holder
      // came first.
      if (::linkat(AT_FDCWD, propio.c_str(), AT_FDCWD, ruta.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
      if (errno == EEXIST) return false;
      // The errors listed here mean that linking is not possible, for example ENOENT without
      // /proc; they fall through to the exclusive create below.
      if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOENT && errno != EXDEV)
        fallo("no se pudo crear", ruta);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOTSUP) {
      fallo("no se pudo crear", ruta);
    }
  }
  Descriptor d;
  // On this path the name exists before its text does. A reader in that gap finds an empty file,
  // which _si_ocupado counts as busy while it is under ten seconds old.
  d.fd = ::open(ruta.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (d.fd < 0) {
    if (errno == EEXIST) return false;
    fallo("no se pudo crear", ruta);
  }
  escribir_todo(d.fd, texto, ruta);
  return true;
}

std::optional<long long> entero_de(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX)) return LLONG_MAX;
    return v.get<long long>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    // LLONG_MAX is about 9.223e18, so cutting at 9.2e18 keeps the cast below within range.
    if (std::fabs(d) > 9.2e18) return d > 0 ? LLONG_MAX : LLONG_MIN;
    return static_cast<long long>(std::trunc(d));
  }
  if (!v.is_string()) return std::nullopt;
  std::string s = v.get<std::string>();
  size_t a = s.find_first_not_of(" \t\n\r\f\v"), b = s.find_last_not_of(" \t\n\r\f\v");
  if (a == std::string::npos) return std::nullopt;
  s = s.substr(a, b - a + 1);
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  // Only an optional sign and digits pass: " 42 " gives 42, while "4.0", "4 2" and a lone "+" give
  // nullopt.
  if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string::npos) return std::nullopt;
  errno = 0;
  long long r = std::strtoll(s.c_str(), nullptr, 10);
  if (errno == ERANGE) return s[0] == '-' ? LLONG_MIN : LLONG_MAX;
  return r;
}

std::optional<double> real_de(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  const char* p = s.c_str();
  char* fin = nullptr;
  errno = 0;
  double d = std::strtod(p, &fin);
  if (fin == p) return std::nullopt;
  while (*fin && std::isspace(static_cast<unsigned char>(*fin))) ++fin;
  if (*fin) return std::nullopt;
  return d;
}

}  // namespace

std::optional<double> _inicio_proceso(long long pid) {
  if (pid <= 0 || pid > INT_MAX) return std::nullopt;
  try {
    return plataforma::inicio_proceso(static_cast<pid_t>(pid));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool vivo(const Json& pid_, const Json& desde, bool seguro) {
  auto pid = entero_de(pid_);
  if (!pid || *pid <= 0 || *pid > INT_MAX) return false;
  try {
    plataforma::sondear_pid(static_cast<pid_t>(*pid));
  } catch (const std::system_error&) {
    return false;  // no such process, another user's, or out of range
  } catch (const std::invalid_argument&) {
    return false;
  } catch (const std::out_of_range&) {
    return false;
  }
  // The system may have given the PID to a new process since the mark, so the start time decides:
  // with a mark of 1000, a process started at 990 passes and one started at 1500 does not. The two
  // seconds of slack absorb the rounding of the mark to whole seconds.
  if (verdad(desde)) {
    if (auto inicio = _inicio_proceso(*pid)) {
      // A mark time that is not a number confirms nothing: the identity stays unknown.
      if (auto marca = real_de(desde)) return *inicio <= *marca + 2.0;
    }
  }
  // Reached when the identity could not be checked: doubt counts as alive for the lock, but as not
  // alive when `seguro` is set, so that no signal goes to a stranger.
  return !seguro;
}

Bloqueo::Bloqueo(const fs::path& dir) : path_(fs::path(dir) / ARCHIVO_BLOQUEO) {}

Bloqueo::~Bloqueo() {
  // liberar can throw when the unlink fails, and an exception leaving a destructor would end the
  // program.
  try {
    liberar();
  } catch (...) {
  }
}

std::optional<std::string> Bloqueo::marca() const {
  std::lock_guard<std::recursive_mutex> g(cerrojo_);
  return marca_;
}

void Bloqueo::_si_ocupado() {
  std::string texto;
  try {
    texto = leer_archivo(path_, plataforma::kTopeCerrojo);
  } catch (const fs::filesystem_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return;
    throw;
  }
  if (!utf8_valido(texto)) throw std::runtime_error(path_.string() + ": el bloqueo no es texto UTF-8");
  struct stat s{};
  if (::stat(path_.c_str(), &s) != 0) {
    if (errno == ENOENT) return;
    fallo("no se pudo examinar", path_);
  }
  const double edad = ahora() - (static_cast<double>(s.st_mtim.tv_sec) + s.st_mtim.tv_nsec / 1e9);
  auto w = palabras(texto);
  if (!w.empty()) {
    // A mark time that is not a number is no mark of ours: the lock is stale.
    if (w.size() >= 2 && !real_de(Json(w[1]))) return;
    if (vivo(Json(w[0]), w.size() >= 2 ? Json(w[1]) : Json(nullptr))) throw Ocupado(entero_de(Json(w[0])).value_or(0));
    return;
  }
  // An empty file may belong to a writer that has not finished, as between the truncation and the
  // write in avance, so it counts as busy until it is ten seconds old.
  if (edad < 10.0) throw Ocupado(0);
}

bool Bloqueo::tomar_viejo() {
  Descriptor d;
  d.fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (d.fd < 0) {
    if (errno == ENOENT) return false;
    fallo("no se pudo abrir", path_);
  }
  // Racers for the same stale file queue here; only the first still finds it in place.
  plataforma::bloquear(d.fd, true);
  struct stat del_fd{}, de_ruta{};
  if (::fstat(d.fd, &del_fd) != 0) fallo("no se pudo examinar", path_);
  if (::stat(path_.c_str(), &de_ruta) != 0) {
    if (errno == ENOENT) return false;
    fallo("no se pudo examinar", path_);
  }
  // The flock belongs to the opened file, not to the path. Another device or inode means that the
  // stale file was already replaced, and unlinking the path now would remove the new holder's
  // lock.
  if (del_fd.st_dev != de_ruta.st_dev || del_fd.st_ino != de_ruta.st_ino) return false;
  _si_ocupado();  // the file may have got its mark meanwhile
  const std::string m = std::to_string(::getpid()) + " " + std::to_string(redondear_entero(ahora()));
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) fallo("no se pudo borrar", path_);
  // Between the unlink and this create a newcomer in entrar can take the name; false then sends
  // our entrar round again to examine that holder.
  if (!crear_con_contenido(path_, m)) return false;
  marca_ = m;
  return true;
}

Bloqueo& Bloqueo::entrar() {
  std::lock_guard<std::recursive_mutex> g(cerrojo_);
  if (path_.has_parent_path()) fs::create_directories(path_.parent_path());
  // The second round covers a file that vanished or changed hands during the first. After that the
  // holder is unknown, so Ocupado carries 0.
  for (int intento = 0; intento < 2; ++intento) {
    const std::string m = std::to_string(::getpid()) + " " + std::to_string(redondear_entero(ahora()));
    if (crear_con_contenido(path_, m)) {
      marca_ = m;
      return *this;
    }
    _si_ocupado();
    if (tomar_viejo()) return *this;
  }
  throw Ocupado(0);
}

void Bloqueo::avance(double global) {
  std::lock_guard<std::recursive_mutex> g(cerrojo_);
  if (!marca_) return;
  Descriptor d;
  // Without O_CREAT a lock file that is gone stays gone. The truncation drops the mark too, so it
  // is written again before the number: "4120 1700000000 0.1235" for a progress of 0.12346.
  d.fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (d.fd < 0) {
    if (errno == ENOENT) return;
    fallo("no se pudo abrir", path_);
  }
  escribir_todo(d.fd, *marca_ + " " + texto_numero(redondear(global, 4)), path_);
}

void Bloqueo::liberar() {
  std::lock_guard<std::recursive_mutex> g(cerrojo_);
  if (!marca_) return;
  // Cleared before the unlink, so a second call returns at once even if this one throws.
  marca_.reset();
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) fallo("no se pudo borrar", path_);
}

}  // namespace proyecto
