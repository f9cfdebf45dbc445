#include "proyecto/solo.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "proyecto/comun.h"

namespace solo {

namespace {

using Conjunto = std::shared_ptr<const std::unordered_set<std::string>>;

struct Registro {
  std::mutex cerrojo;
  std::map<fs::path, Conjunto> carpetas;  // resolved folder -> its chosen files
};

Registro& camaras() {
  static auto* r = new Registro;
  return *r;
}

void guardar(Registro& r, const fs::path& carpeta, Conjunto archivos) {
  std::lock_guard<std::mutex> g(r.cerrojo);
  r.carpetas[carpeta] = std::move(archivos);
}

// Whether `carpeta` is `registrada` or lies below it, by whole components.
bool cubre(const fs::path& registrada, const fs::path& carpeta) {
  auto c = carpeta.begin();
  for (auto r = registrada.begin(); r != registrada.end(); ++r, ++c) {
    if (r->empty()) continue;  // trailing separator
    if (c == carpeta.end() || *c != *r) return false;
  }
  return true;
}

// The sets of every registered folder that covers `carpeta` (resolved only when something is
// registered), collected in one step.
std::vector<Conjunto> cubiertas(Registro& r, const fs::path& sin_resolver) {
  std::vector<Conjunto> sets;
  {
    std::lock_guard<std::mutex> g(r.cerrojo);
    if (r.carpetas.empty()) return sets;
  }
  const fs::path carpeta = resolver(sin_resolver);
  std::lock_guard<std::mutex> g(r.cerrojo);
  for (const auto& [registrada, archivos] : r.carpetas)
    if (cubre(registrada, carpeta)) sets.push_back(archivos);
  return sets;
}

template <typename T>
std::vector<T> _filtrar(const std::vector<Conjunto>& sets, const std::vector<T>& archivos) {
  if (sets.empty()) return archivos;
  std::vector<T> r;
  for (const auto& a : archivos) {
    const std::string texto = resolver(fs::path(a)).string();
    for (const auto& s : sets) {
      if (s->count(texto)) {
        r.push_back(a);
        break;
      }
    }
  }
  return r;
}

}  // namespace

fs::path resolver(const fs::path& ruta) {
  std::error_code ec;
  fs::path a = fs::absolute(ruta, ec);
  if (ec) return ruta.lexically_normal();
  fs::path r = fs::weakly_canonical(a, ec);
  if (ec) r = a.lexically_normal();
  // No trailing separator: "/a/cam1/" and "/a/cam1" are one folder.
  std::string t = r.string();
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

std::unordered_set<std::string> _lista(const Json& archivos) {
  std::unordered_set<std::string> r;
  if (archivos.is_null()) return r;
  if (!archivos.is_array()) throw std::invalid_argument("archivos sueltos: se esperaba una lista de rutas");
  for (const auto& a : archivos) {
    if (!a.is_string()) throw std::invalid_argument("archivos sueltos: ruta que no es texto");
    r.insert(resolver(a.get<std::string>()).string());
  }
  return r;
}

void registrar(const Json& lista) {
  if (!lista.is_array()) throw std::invalid_argument("cámaras de archivos sueltos: se esperaba una lista");
  for (const auto& c : lista) {
    if (!c.is_object()) throw std::invalid_argument("cámaras de archivos sueltos: entrada que no es un objeto");
    auto it = c.find("archivos");
    if (it == c.end() || !proyecto::verdad(*it)) continue;
    auto carpeta = c.find("carpeta");
    if (carpeta == c.end() || !carpeta->is_string() || carpeta->get_ref<const std::string&>().empty())
      throw std::invalid_argument("cámara de archivos sueltos sin carpeta");
    auto conjunto = std::make_shared<const std::unordered_set<std::string>>(_lista(*it));
    guardar(camaras(), resolver(carpeta->get<std::string>()), std::move(conjunto));
  }
}

void olvidar() {
  std::lock_guard<std::mutex> g(camaras().cerrojo);
  camaras().carpetas.clear();
}

std::vector<fs::path> filtrar(const fs::path& carpeta, const std::vector<fs::path>& archivos) {
  return _filtrar(cubiertas(camaras(), carpeta), archivos);
}
std::vector<std::string> filtrar(const fs::path& carpeta, const std::vector<std::string>& archivos) {
  return _filtrar(cubiertas(camaras(), carpeta), archivos);
}

Elegidos audio_elegido(const Json& p) {
  Elegidos e;
  if (!p.is_object() || !p.contains("audio") || !p.contains("audio_archivos") || !proyecto::verdad(p["audio"]) ||
      !proyecto::verdad(p["audio_archivos"]))
    return e;
  const Json& audio = p["audio"];
  e.archivos = _lista(p["audio_archivos"]);
  e.carpeta = resolver(audio.is_string() ? audio.get<std::string>() : herramientas::volcar(audio));
  return e;
}

std::vector<fs::path> filtrar(const Elegidos& elegidos, const fs::path& carpeta, const std::vector<fs::path>& archivos) {
  if (elegidos.carpeta.empty() || !cubre(elegidos.carpeta, resolver(carpeta))) return archivos;
  std::vector<fs::path> r;
  for (const auto& a : archivos)
    if (elegidos.archivos.count(resolver(a).string())) r.push_back(a);
  return r;
}

}  // namespace solo
