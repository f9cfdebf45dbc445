#include "curvas/temporales.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "plataforma/procesos.h"
#include "plataforma/trabajadores.h"

namespace curvas {
namespace {

struct Registro {
  std::recursive_mutex m;  // reentrant: the pause path may run inside code that holds it
  std::set<std::string> carpetas;
};
Registro& registro() {
  static auto* r = new Registro;
  return *r;
}

bool solo_digitos(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The owner's process id of "ruvo-personas-<pid>-<suffix>"; -1 when the name holds none.
long long pid_de(const std::string& nombre) {
  const std::string prefijo = PREFIJO_PERSONAS;
  if (nombre.rfind(prefijo, 0) != 0) return -1;
  const std::string resto = nombre.substr(prefijo.size());
  const std::string campo = resto.substr(0, resto.find('-'));
  if (!solo_digitos(campo) || campo.size() > 18) return -1;
  return std::stoll(campo);
}

void borrar_arbol(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);  // removes links themselves, never what they point to
}

// At a normal end of the process its own folders go, whoever left them open; a forked child's
// end leaves its parent's, whose names carry the parent's id. So do those of processes that are
// gone (a worker killed in the middle of its task).
void al_salir() {
  const long long yo = ::getpid();
  for (const std::string& c : _temporales())
    if (pid_de(fs::path(c).filename().string()) == yo) borrar_temporal(c);
  barrer_temporales();
}

}  // namespace

fs::path _dir_temporal() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? fs::path(t) : fs::path("/tmp");
}

bool _vivo(long long pid) {
  if (pid < 1) return false;
  try {
    plataforma::sondear_pid(static_cast<pid_t>(pid));
    return true;
  } catch (const std::system_error& e) {
    return e.code().value() != ESRCH;
  }
}

void _barrer(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> entradas;
  for (fs::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec))
    entradas.push_back(it->path());
  const uid_t yo = ::getuid();
  for (const fs::path& p : entradas) {
    const long long pid = pid_de(p.filename().string());
    if (pid < 0) continue;
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != yo) continue;
    if (_vivo(pid)) continue;
    borrar_arbol(p);
  }
}

void barrer_temporales() { _barrer(_dir_temporal()); }

std::string carpeta_temporal() {
  const fs::path dir = _dir_temporal();
  _barrer(dir);
  std::string plantilla = (dir / (std::string(PREFIJO_PERSONAS) + std::to_string(::getpid()) + "-XXXXXX")).string();
  std::vector<char> b(plantilla.begin(), plantilla.end());
  b.push_back('\0');
  if (!::mkdtemp(b.data()))  // mode 0700, a name never used before
    throw std::system_error(errno, std::generic_category(), "no se pudo crear la carpeta temporal en " + dir.string());
  std::string ruta(b.data());
  // A worker process ends without the atexit functions: it sweeps at its own end.
  static const bool al_salir_puesto = [] {
    plataforma::al_terminar_trabajador(al_salir);
    return std::atexit(al_salir) == 0;
  }();
  (void)al_salir_puesto;
  auto& r = registro();
  std::lock_guard g(r.m);
  r.carpetas.insert(ruta);
  return ruta;
}

void borrar_temporal(const fs::path& carpeta) {
  borrar_arbol(carpeta);
  auto& r = registro();
  std::lock_guard g(r.m);
  r.carpetas.erase(carpeta.string());
}

void borrar_temporales() {
  for (const std::string& c : _temporales()) borrar_temporal(c);
}

std::set<std::string> _temporales() {
  auto& r = registro();
  std::lock_guard g(r.m);
  return r.carpetas;
}

}  // namespace curvas
