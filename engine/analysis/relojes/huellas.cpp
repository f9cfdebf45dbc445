/*
 * Answers requests for a clip's audio envelope from an npz file and measures only what the file
 * lacks. Both closures handed out hold the same Estado through a shared_ptr, so it lives as long
 * as either of them. Lookups mark which keys were used and which were measured now, and the save
 * relies on those marks. It must therefore run after the lookups, because it keeps only members
 * asked for during this opening.
 */
#include "relojes/huellas.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "herramientas/npz.h"
#include "medios/sonda.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"

namespace relojes {

namespace fs = std::filesystem;
namespace npz = herramientas::npz;

namespace {

struct Estado {
  fs::path ruta;
  std::vector<std::pair<std::string, Envolvente>> hay;  // in file order, then measuring order
  std::map<std::string, size_t> indice;                 // key -> position in `hay`
  // Holds nullopt too, for clips without a key. The save tests only real keys, so that entry
  // matches nothing.
  std::set<std::optional<std::string>> usadas;
  std::vector<std::string> nuevas;
  long long hechos = 0;
};

void cargar(Estado& e) {
  try {
    const npz::Entradas entradas = npz::leer(e.ruta);
    std::vector<std::pair<std::string, Envolvente>> hay;
    for (const auto& [nombre, a] : entradas) {
      // One text member discards the whole cache, since the throw lands in the catch below.
      if (a.tipo() == npz::Tipo::u) throw npz::ErrorNpz("miembro de texto");
      hay.emplace_back(nombre, a.como<float>());
    }
    e.hay = std::move(hay);
  } catch (const std::exception&) {
    // A pause must go on up and not pass for a damaged file.
    plataforma::relanzar_interrupcion();
    e.hay.clear();  // missing or damaged: start empty
  }
  e.indice.clear();
  for (size_t i = 0; i < e.hay.size(); ++i) e.indice[e.hay[i].first] = i;
}

// The written temporary reaches the disk before it replaces the file.
void asentar(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fs::filesystem_error("open", p, std::error_code(errno, std::generic_category()));
  const int r = ::fsync(fd);
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (r != 0) throw fs::filesystem_error("fsync", p, std::error_code(err, std::generic_category()));
}

}  // namespace

Huellas huellas(const fs::path& d, FuenteEnvolvente medir, const std::function<void(long long)>& progreso) {
  auto e = std::make_shared<Estado>();
  e->ruta = d / HUELLAS;
  cargar(*e);
  Huellas h;
  h.huella = [e, progreso, medir](const std::string& p) {
    std::optional<std::string> clave;
    try {
      clave = medios::clave(p);
    } catch (const std::exception&) {
      plataforma::relanzar_interrupcion();
    }
    Envolvente env;
    auto it = clave ? e->indice.find(*clave) : e->indice.end();
    if (it != e->indice.end()) {
      env = e->hay[it->second].second;
    } else {
      env = medir(p);
      // A clip without a key or with an empty envelope is not stored, so the next lookup measures
      // it again.
      if (clave && !env.empty()) {
        e->indice[*clave] = e->hay.size();
        e->hay.emplace_back(*clave, env);
        e->nuevas.push_back(*clave);
      }
    }
    e->usadas.insert(clave);
    ++e->hechos;
    if (progreso) progreso(e->hechos);
    return env;
  };
  h.guardar = [e] {
    // When every lookup was answered from the file, it stays as it is, unused members included.
    if (e->nuevas.empty()) return;
    npz::Entradas miembros;
    for (const auto& [k, v] : e->hay)
      if (e->usadas.count(k)) miembros.emplace_back(k, npz::Arreglo::de(v));
    const fs::path tmp = fs::path(e->ruta.string() + ".tmp");
    try {
      npz::escribir(tmp, miembros);
      asentar(tmp);
      plataforma::reemplazar(tmp, e->ruta);
    } catch (...) {
      // The error_code form keeps a failed removal from replacing the exception being rethrown.
      std::error_code ec;
      fs::remove(tmp, ec);
      throw;
    }
  };
  return h;
}

}  // namespace relojes
