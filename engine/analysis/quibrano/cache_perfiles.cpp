/*
 * Carries the measured window profiles from one run to the next through a JSON file, with the
 * in-memory tables in between. A load fixes the file's path and fills the tables; a save copies
 * the tables and writes them to that path, so without an earlier load no profiles are written.
 * Each window becomes a text name that must parse back to the same key. The person boxes and the
 * movement cache are loaded and saved in the same calls, but keep their own files and state.
 */
#include "quibrano/cache_perfiles.h"

#include <array>
#include <charconv>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "config/tablas.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "quibrano/avisos.h"
#include "quibrano/cajas_personas.h"
#include "quibrano/movimiento.h"
#include "quibrano/tablas_perfil.h"

namespace quibrano {
namespace {

using herramientas::Json;

// The save lock is held for a whole save, while the path lock is held just long enough to copy or
// set the path, so asking for the path does not wait for the disk.
struct Estado {
  std::mutex m;          // path
  std::mutex guardando;  // one save of the profile file at a time
  std::optional<std::filesystem::path> ruta;
};
// Allocated once and not freed, so the locks stay usable while other static objects are destroyed
// at exit.
Estado& estado() {
  static auto* e = new Estado;
  return *e;
}

std::string numero_texto(double x) { return herramientas::volcar(Json(x), herramientas::kFormaCompacta); }

std::string nombre_entrada(const ClaveVentana& k) {
  return k.archivo + "@" + numero_texto(k.inicio) + "@" + numero_texto(k.fin);
}

// "<file key>@<start>@<end>", split at the last two "@"; nothing when it is not such a name.
std::optional<ClaveVentana> clave_de(const std::string& nombre) {
  const size_t b = nombre.rfind('@');
  if (b == std::string::npos || b == 0) return std::nullopt;
  const size_t a = nombre.rfind('@', b - 1);
  if (a == std::string::npos) return std::nullopt;
  auto numero = [](const std::string& s) -> std::optional<double> {
    double x = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    // The number must use up the whole text, so "1.5x" is rejected and not read as 1.5.
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return x;
  };
  auto i = numero(nombre.substr(a + 1, b - a - 1)), f = numero(nombre.substr(b + 1));
  if (!i || !f) return std::nullopt;
  return ClaveVentana{nombre.substr(0, a), *i, *f};
}

// A file that is absent, unreadable or not JSON counts as an empty cache, but valid JSON of the
// wrong shape throws.
size_t _wp_load(const std::filesystem::path& ruta) {
  std::error_code ec;
  if (!std::filesystem::exists(ruta, ec)) return 0;
  Json datos;
  try {
    datos = herramientas::leer_json(ruta);
  } catch (const std::system_error&) {
    return 0;
  } catch (const herramientas::ErrorJson&) {
    return 0;
  }
  if (!datos.is_object()) throw std::invalid_argument("window_profiles.json no es un objeto");
  const Json& v = herramientas::miembro(datos, "version");
  if (v.is_null() || v != config::CLIPINT().at("profile_version")) return 0;
  const Json& perfiles = herramientas::miembro(datos, "profiles");
  if (!perfiles.is_null() && !perfiles.is_object()) throw std::invalid_argument("'profiles' no es un objeto");
  size_t n = 0;
  // The count advances in the loop header, so an entry skipped for its name is still counted.
  if (perfiles.is_object())
    for (auto it = perfiles.begin(); it != perfiles.end(); ++it, ++n) {
      auto k = clave_de(it.key());
      if (!k) {
        advertir("Entrada ilegible en el caché de perfiles, se omite: " + it.key());
        continue;
      }
      wp_cache_guardar(*k, std::make_shared<const Json>(it.value()), false);
    }
  const Json& fina = herramientas::miembro(datos, "fina");
  if (fina.is_array())
    for (const Json& s : fina) {
      auto k = s.is_string() ? clave_de(s.get<std::string>()) : std::nullopt;
      if (!k) {
        advertir("Entrada ilegible en el caché de perfiles, se omite: " + s.dump());
        continue;
      }
      _wp_fina_anotar(*k);
    }
  return n;
}

}  // namespace

std::optional<std::filesystem::path> _wp_disk_path() {
  auto& e = estado();
  std::lock_guard g(e.m);
  return e.ruta;
}

// The path is set first, so later saves have a target even if reading fails. An error in the
// profiles is held until the movement cache has had its turn, then rethrown.
size_t load_profile_cache(const std::filesystem::path& data_folder) {
  auto& e = estado();
  const auto ruta = data_folder / "window_profiles.json";
  {
    std::lock_guard g(e.m);
    e.ruta = ruta;
  }
  _pb_load(data_folder);
  std::exception_ptr fallo;
  size_t n = 0;
  try {
    n = _wp_load(ruta);
  } catch (...) {
    fallo = std::current_exception();
  }
  try {
    _mov_load(data_folder);
  } catch (const std::exception& ex) {
    // A load that failed halfway may have left some entries behind.
    _mov_vaciar();
    advertir(std::string("Caché de movimiento ilegible, se descarta: ") + ex.what());
  }
  if (fallo) std::rethrow_exception(fallo);
  return n;
}

void save_profile_cache() {
  auto& e = estado();
  std::lock_guard una(e.guardando);
  std::optional<std::filesystem::path> ruta;
  {
    std::lock_guard g(e.m);
    ruta = e.ruta;
  }
  pb_save();
  _mov_save();
  // Checked after the other two caches are saved, so they do not depend on the profiles having
  // changed.
  if (!ruta || !_wp_disk_dirty()) return;
  const InstantaneaPerfiles foto = wp_instantanea();
  Json perfiles = Json::object();
  // Windows actually written: null or empty profiles are left out, and the "fina" list then names
  // only windows that have a profile in the file.
  std::set<ClaveVentana> con_perfil;
  for (const auto& [k, p] : foto.perfiles) {
    if (!p || p->empty()) continue;
    perfiles[nombre_entrada(k)] = *p;
    con_perfil.insert(k);
  }
  Json fina = Json::array();
  for (const auto& k : foto.fina)  // the set is ordered by file key, start, end
    if (con_perfil.count(k)) fina.push_back(nombre_entrada(k));
  Json datos = Json::object();
  datos["version"] = config::CLIPINT().at("profile_version");
  datos["profiles"] = std::move(perfiles);
  datos["fina"] = std::move(fina);
  try {
    herramientas::escribir_json(*ruta, datos, herramientas::kFormaCompacta);
  } catch (const std::system_error& ex) {
    advertir(std::string("No se pudo guardar el caché de perfiles: ") + ex.what());
  }
}

// Forgets only the path; the tables keep their contents, and profiles are not written again until
// another load.
void _wp_disk_reiniciar() {
  auto& e = estado();
  std::lock_guard g(e.m);
  e.ruta.reset();
}

}  // namespace quibrano
