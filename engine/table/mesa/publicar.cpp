// Publishing: the two locks, the revision, the envelope and the event.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "config/habilidad.h"
#include "eventos/emisores.h"
#include "herramientas/archivos.h"
#include "mesa/mesa.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"

namespace mesa {

namespace {

// Largest integer a JSON reader that keeps numbers as doubles still compares exactly.
constexpr long long kRevMaxima = (1LL << 53) - 1;

// One lock for every publication of the process, whatever the project.
std::timed_mutex& publicando() {
  static std::timed_mutex m;
  return m;
}
// This thread is inside a publication (the lock is not re-entrant).
thread_local bool dentro = false;

long long milisegundos_ahora() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

Cerrojo::Cerrojo(const fs::path& d) {
  if (dentro) throw std::logic_error("mesa: publicación iniciada dentro de otra publicación");
  // Waiting in short slices lets a pause or cancel request through.
  while (!publicando().try_lock_for(std::chrono::milliseconds(50))) plataforma::comprobar_interrupcion();
  const fs::path ruta = d / CERROJO;
  fd_ = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    const int err = errno;
    publicando().unlock();
    throw fs::filesystem_error("mesa: cerrojo", ruta, std::error_code(err, std::generic_category()));
  }
  try {
    plataforma::bloquear(fd_, true);
  } catch (const std::system_error&) {
    // A disk without file locks: the process lock alone serialises.
  } catch (...) {
    ::close(fd_);
    publicando().unlock();
    throw;
  }
  dentro = true;
}

Cerrojo::~Cerrojo() {
  ::close(fd_);  // releases the file lock
  dentro = false;
  publicando().unlock();
}

Json json_de(const fs::path& f, const Json& defecto) {
  try {
    return herramientas::cargar(plataforma::leer_texto(f));
  } catch (const std::system_error&) {  // filesystem_error included
    return defecto;
  } catch (const herramientas::ErrorJson&) {
    return defecto;
  }
}

long long _rev_siguiente(const fs::path& d) {
  const fs::path f = d / ARCHIVO;
  std::error_code ec;
  if (!fs::exists(f, ec) && !ec) return 1;
  const Json m = json_de(f);
  if (m.is_object()) {
    const Json& rev = herramientas::miembro(m, "rev");
    // Booleans, reals and integers beyond 64 signed bits (kept unsigned) do not count.
    if (rev.is_number_integer() && !rev.is_number_unsigned()) {
      const long long v = rev.get<long long>();
      if (v > 0 && v <= kRevMaxima) return v + 1;
    }
  }
  return milisegundos_ahora();
}

double _dur_min() { return config::DEFAULT_SKILL()["min_clip_duration"].get<double>(); }

Json _sello(const fs::path& d) {
  struct stat st {};
  const fs::path f = d / "edit_plan.json";
  if (::stat(f.c_str(), &st) != 0) return nullptr;
  const long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return Json::array({ns, static_cast<long long>(st.st_size)});
}

long long publicar(const fs::path& d, const Servicios& s) {
  long long rev = 0;
  {
    Cerrojo cerrojo(d);
    Json doc = generar(d, s);
    rev = _rev_siguiente(d);
    Json sobre = Json::object();
    sobre["version"] = std::move(doc["version"]);
    sobre["rev"] = rev;
    for (auto& [k, v] : doc.items())
      if (k != "version") sobre[k] = std::move(v);
    herramientas::escribir_json(d / ARCHIVO, sobre, herramientas::kFormaUtf8);
  }
  eventos::mesa(rev);
  return rev;
}

}  // namespace mesa
