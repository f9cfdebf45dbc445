#include "plataforma/modulos.h"

#include <dlfcn.h>

#include <mutex>
#include <set>
#include <system_error>

namespace plataforma {

namespace fs = std::filesystem;

namespace {

struct Cargados {
  std::recursive_mutex m;  // an installer may load the modules it needs
  std::set<std::string> nombres;
};

Cargados& cargados() {
  static auto* c = new Cargados;
  return *c;
}

}  // namespace

ModuloAusente::ModuloAusente(fs::path archivo, const std::string& motivo)
    : std::runtime_error("no se pudo cargar el módulo " + archivo.string() + ": " + motivo),
      archivo_(std::move(archivo)) {}

fs::path carpeta_modulos() {
  std::error_code ec;
  const fs::path programa = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec, "/proc/self/exe");
  return programa.parent_path().parent_path() / "lib";
}

fs::path archivo_modulo(const std::string& nombre) { return carpeta_modulos() / ("lib" + nombre + ".so"); }

void cargar_modulo(const std::string& nombre) {
  auto& c = cargados();
  std::lock_guard<std::recursive_mutex> l(c.m);
  if (c.nombres.count(nombre)) return;
  // Only a plain module name: the file is always one of the engine's own folder.
  if (nombre.empty() || nombre.find('/') != std::string::npos || nombre.find("..") != std::string::npos)
    throw ModuloAusente(nombre, "nombre de módulo no válido");
  const fs::path archivo = archivo_modulo(nombre);
  std::error_code ec;
  if (!fs::is_regular_file(archivo, ec)) throw ModuloAusente(archivo, "no existe el archivo");
  ::dlerror();
  void* h = ::dlopen(archivo.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!h) {
    const char* e = ::dlerror();
    throw ModuloAusente(archivo, e ? e : "dlopen");
  }
  const std::string simbolo = "ruvo_instalar_" + nombre;
  if (auto instalar = reinterpret_cast<void (*)()>(::dlsym(h, simbolo.c_str()))) instalar();
  c.nombres.insert(nombre);
}

bool modulo_cargado(const std::string& nombre) {
  auto& c = cargados();
  std::lock_guard<std::recursive_mutex> l(c.m);
  return c.nombres.count(nombre) > 0;
}

}  // namespace plataforma
