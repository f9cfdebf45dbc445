/*
 * Keeps curve records in one archive per data folder, with a copy in memory that is reused while
 * the file's signature stays the same. Reads pass through _leer, which groups archive members into
 * records and takes in the older folder; writes pass through _escribir, which replaces the file
 * and then the cached map. guardar joins the two under the lock. cargar_curva picks one record and
 * brings it to its loaded form, and the functions on people decide whether stored detections match
 * the present recipe.
 */
#include "curvas/almacen.h"

#include <cstring>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <set>
#include <system_error>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "curvas/clave.h"
#include "filas/curvas.h"
#include "ostrival/detector_nombre.h"
#include "plataforma/archivos.h"
#include "proyecto/manifiesto.h"
#include "sellos/sellos.h"

namespace curvas {

namespace npz = herramientas::npz;

const std::vector<std::string> POR_MUESTRA = {"sharp", "quemado", "aplastado", "exposure", "bright"};
const std::vector<std::string> ENTRE_1 = {"dx1", "dy1"};
const std::vector<std::string> ENTRE_LAG = {"dx4", "dy4", "motion4", "zoom4"};
// The zoom field is missing from this list on purpose: its name depends on the version, so _valida
// checks it separately.
const std::vector<std::string> CAMPOS = {"idx",       "version",  "clave", "paso", filas::curvas::kFps,
                                          "sharp",     "quemado",  "aplastado", "exposure", "bright",
                                          "dx1",       "dy1",      "dx4",   "dy4",  "motion4"};

bool version_valida(std::int64_t v) { return v == 1 || v == 2; }

const std::map<std::string, double>& PASOS() {
  static const std::map<std::string, double> p = {{"rapida", 0.2}, {"normal", 0.1}, {"fina", 0.05}};
  return p;
}

// Recursive because guardar holds it while calling _leer and _escribir, which lock it again; a
// plain mutex would block there.
std::recursive_mutex& cerrojo() {
  static std::recursive_mutex m;
  return m;
}

namespace {

using Firma = std::optional<std::pair<std::int64_t, std::int64_t>>;

// Both members are keyed by path text: cache by the archive's path, migrado by the older folder's
// path. They are touched only with the lock held.
struct Estado {
  std::map<std::string, std::pair<Firma, std::shared_ptr<const Almacen>>> cache;
  std::set<std::string> migrado;
};
Estado& estado() {
  static Estado e;
  return e;
}

// Groups "<key>/<field>" members into records, in the order met.
Almacen agrupar(const Curva& miembros) {
  // pos holds indexes rather than pointers, since r may reallocate as it grows. Members of one
  // record need not be adjacent, so validity is tested only after all have been grouped.
  Almacen r;
  std::map<std::string, std::size_t> pos;
  for (const auto& [nombre, a] : miembros) {
    const auto barra = nombre.find('/');
    if (barra == std::string::npos) continue;
    const std::string clave = nombre.substr(0, barra);
    // The split is at the first slash: "ab/dx1" gives key "ab" and field "dx1".
    auto [it, nuevo] = pos.emplace(clave, r.size());
    if (nuevo) r.emplace_back(clave, Curva{});
    r[it->second].second.emplace_back(nombre.substr(barra + 1), a);
  }
  Almacen validas;
  for (auto& e : r)
    if (_valida(e.second)) validas.push_back(std::move(e));
  return validas;
}

// The archive's members; content that is no archive gives none, a system failure throws.
std::optional<Curva> leer_miembros(const fs::path& f) {
  try {
    return _leer_npz(f);
  } catch (const npz::ErrorNpz&) {
    return std::nullopt;
  }
}

}  // namespace

std::string _h(const std::string& clave) { return sellos::sha1_hex(clave).substr(0, 16); }

fs::path _ruta(const fs::path& data_folder) { return data_folder / "curvas.npz"; }

Firma _firma(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  // Seconds are scaled to nanoseconds before adding: 5 s and 7 ns give 5000000007.
  return std::make_pair(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                        static_cast<std::int64_t>(st.st_size));
}

bool _valida(const Curva& c) {
  for (const auto& n : CAMPOS)
    if (!npz::buscar(c, n)) return false;
  std::int64_t v = 0;
  try {
    v = npz::buscar(c, "version")->entero();
  } catch (const npz::ErrorNpz&) {
    return false;
  }
  if (!version_valida(v)) return false;
  // Version 1 must carry "zoomlog4" and version 2 "zoom4"; the other one does not count as a
  // substitute.
  return npz::buscar(c, v == 1 ? "zoomlog4" : "zoom4") != nullptr;
}

Curva _leer_npz(const fs::path& f) { return npz::leer(f); }

std::shared_ptr<const Almacen> _leer(const fs::path& data_folder) {
  std::lock_guard<std::recursive_mutex> l(cerrojo());
  const fs::path ruta = _ruta(data_folder);
  // Taken before the content is read: if the file is replaced in between, the cached map carries
  // the older signature and the next call reads again.
  const Firma firma = _firma(ruta);
  auto& e = estado();
  std::shared_ptr<const Almacen> mapa;
  const auto it = e.cache.find(ruta.string());
  // Two empty signatures also match, so a store that does not exist yet is served from the cache
  // as an empty map.
  if (it != e.cache.end() && it->second.first == firma) {
    mapa = it->second.second;
  } else {
    Almacen leidas;
    if (firma) {
      std::optional<Curva> m;
      try {
        m = leer_miembros(ruta);
      } catch (const fs::filesystem_error& err) {
        // Gone between the examination and the read: nothing stored.
        if (err.code() != std::errc::no_such_file_or_directory) throw;
      }
      if (m) leidas = agrupar(*m);
    }
    mapa = std::make_shared<const Almacen>(std::move(leidas));
    e.cache[ruta.string()] = {firma, mapa};
  }

  const fs::path viejo = data_folder / "curvas";
  std::error_code ec;
  if (!fs::is_directory(viejo, ec) || e.migrado.count(viejo.string())) return mapa;
  // The shared map may be in use by other callers, so the merge works on a copy.
  Almacen copia = *mapa;
  for (const auto& ent : fs::directory_iterator(viejo, ec)) {
    if (ent.path().extension() != ".npz") continue;
    std::optional<Curva> c;
    try {
      c = leer_miembros(ent.path());
    } catch (const fs::filesystem_error&) {
      continue;
    }
    if (!c || !_valida(*c)) continue;
    std::string clave;
    try {
      clave = clave_de(*c);
    } catch (const npz::ErrorNpz&) {
      continue;
    }
    const std::string k = _h(clave);
    bool puesto = false;
    // A record from the older folder takes the place of one stored under the same key; new keys go
    // at the end.
    for (auto& [kk, vv] : copia)
      if (kk == k) {
        vv = std::move(*c);
        puesto = true;
        break;
      }
    if (!puesto) copia.emplace_back(k, std::move(*c));
  }
  // Written before the older folder is removed: if this throws, that folder remains and is not
  // marked, so the next call tries again.
  _escribir(data_folder, copia);
  fs::remove_all(viejo, ec);
  // Marked even if the removal failed, so that leftovers are not merged again over records written
  // later.
  e.migrado.insert(viejo.string());
  // _escribir has replaced the cache entry, so mapa no longer shows the merged content.
  return e.cache[ruta.string()].second;
}

fs::path _escribir(const fs::path& data_folder, const Almacen& d, const Reemplazo& reemplazo) {
  std::lock_guard<std::recursive_mutex> l(cerrojo());
  const fs::path ruta = _ruta(data_folder);
  fs::create_directories(data_folder);
  // The temporary file sits beside the store, which keeps the rename within one directory.
  const fs::path tmp = fs::path(ruta.string() + ".tmp");
  npz::Entradas miembros;
  for (const auto& [k, c] : d) {
    const bool hay_zoom = npz::buscar(c, "zoom4") != nullptr;
    for (const auto& [campo, a] : c) {
      // Nothing is lost, because _con_zoomlog derives this field again from "zoom4" on loading.
      if (campo == "zoomlog4" && hay_zoom) continue;
      miembros.emplace_back(k + "/" + campo, a);
    }
  }
  try {
    npz::escribir(tmp, miembros);
    reemplazo(tmp, ruta);
  } catch (...) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw;
  }
  std::error_code ec;
  fs::remove(tmp, ec);
  // The signature is that of the new file, so the next _leer accepts this map without reading the
  // archive. After a failure the cache is left as it was.
  estado().cache[ruta.string()] = {_firma(ruta), std::make_shared<const Almacen>(d)};
  return ruta;
}

fs::path guardar(const fs::path& data_folder, const Almacen& pendientes, const Reemplazo& reemplazo) {
  // Held from the read to the write; otherwise another thread's flush between them would be
  // overwritten. When _leer throws, nothing is written.
  std::lock_guard<std::recursive_mutex> l(cerrojo());
  Almacen nuevo = *_leer(data_folder);
  for (const auto& [k, c] : pendientes) {
    bool puesto = false;
    for (auto& [kk, vv] : nuevo)
      if (kk == k) {
        vv = c;
        puesto = true;
        break;
      }
    if (!puesto) nuevo.emplace_back(k, c);
  }
  return _escribir(data_folder, nuevo, reemplazo);
}

fs::path guardar_curva(const fs::path& data_folder, const Curva& curva, const Reemplazo& reemplazo) {
  return guardar(data_folder, {{_h(clave_de(curva)), curva}}, reemplazo);
}

double paso_de(const herramientas::Json& manifiesto) {
  std::string precision = "normal";
  if (manifiesto.is_object() && manifiesto.contains("precision")) {
    const auto& p = manifiesto.at("precision");
    if (!p.is_string()) throw std::out_of_range("precisión desconocida");
    precision = p.get<std::string>();
  }
  // A missing precision gives 0.1 and "fina" gives 0.05; at() throws for a name outside the table.
  return PASOS().at(precision);
}

double paso_carpeta(const fs::path& data_folder) {
  try {
    return paso_de(proyecto::leer(data_folder));
  } catch (...) {
    return PASO;
  }
}

const Arreglo& campo(const Curva& c, const std::string& nombre) {
  const Arreglo* a = npz::buscar(c, nombre);
  if (!a) throw npz::ErrorNpz("la curva no tiene '" + nombre + "'");
  return *a;
}

std::int64_t version_de(const Curva& c) { return campo(c, "version").entero(); }

std::string clave_de(const Curva& c) {
  const Arreglo& a = campo(c, "clave");
  return a.como_texto();
}

Curva _con_zoomlog(const Curva& c) {
  const Arreglo* z = npz::buscar(c, "zoom4");
  if (!z) return c;
  std::vector<double> v = z->como<double>();
  // The sign is dropped: a zoom4 value of -0.3 becomes 0.3.
  for (double& x : v) x = std::fabs(x);
  Arreglo zl = Arreglo::de(v);
  Curva r = c;
  for (auto& [n, a] : r)
    if (n == "zoomlog4") {
      a = std::move(zl);
      return r;
    }
  r.emplace_back("zoomlog4", std::move(zl));
  return r;
}

bool _falta(const std::optional<Curva>& c, bool v2) {
  if (!c) return true;
  // The version is read only when v2 is asked for, so other callers accept a version 1 record.
  return v2 && version_de(*c) < 2;
}

bool _sin_personas(const std::optional<Curva>& c) {
  // A missing or version 1 record gives false here, as _falta with v2 already claims it.
  return c && version_de(*c) >= 2 && !personas_vigentes(*c);
}

std::string modelo_personas() {
  const std::optional<fs::path> pesos = config::ruta("RUVO_RFDETR");
  if (!pesos) return ostrival::nombre_detector_actual();
  return pesos->stem().string();
}

// These values feed the recipe hash, so changing one makes people stored under the former hash
// count as outdated and be measured again.
herramientas::Json parametros_personas() {
  const std::string d = config::texto("RUVO_DETR_DEVICE").value_or("");
  herramientas::Json p = herramientas::Json::object();
  p["fuente"] = "vista640";
  p["umbral"] = config::SPEAKER().at("detr_threshold");
  p["modelo"] = modelo_personas();
  p["dispositivo"] = d.empty() ? "cpu" : d;
  // The built-in detector scans the view as it is (its boxes of the enlarged view are another
  // recipe's).
  if (p["modelo"] == "hog") p["hog"] = {{"tamano", "vista"}, {"escala", 1.05}, {"grupo", 2}};
  return p;
}

std::string receta_personas_vigente() {
  return sellos::hash_receta(sellos::receta_completa(parametros_personas()));
}

bool personas_vigentes(const Curva& c) {
  if (!npz::buscar(c, "pers_t")) return false;
  const Arreglo* r = npz::buscar(c, "pers_receta");
  // A record with people but no recipe is accepted, while a recipe that cannot be read as text
  // counts as outdated.
  if (!r) return true;
  try {
    return r->como_texto() == receta_personas_vigente();
  } catch (const npz::ErrorNpz&) {
    return false;
  }
}

std::optional<Curva> cargar_curva(const fs::path& data_folder, const std::string& video_file, Paso paso) {
  const std::string clave = _clave_archivo(video_file);
  // The local pointer keeps this map alive during the loop, which runs without the lock, even if a
  // writer replaces the cache entry.
  const auto mapa = _leer(data_folder);
  const std::string k = _h(clave);
  for (const auto& [kk, c] : *mapa) {
    if (kk != k) continue;
    try {
      // The stored key is only a 16-digit prefix of a hash, so the full key is compared to tell
      // apart two files that share it.
      if (clave_de(c) != clave) return std::nullopt;
      // Steps are compared with a tolerance of 1e-9: 0.05 against 0.1 is refused. An empty step
      // skips the test.
      if (paso.valor && std::fabs(campo(c, "paso").real() - *paso.valor) > 1e-9) return std::nullopt;
      // The loaded form: version as an integer, fps and paso as reals, text as text.
      Curva r;
      for (const auto& [n, a] : c) {
        if (n == "version") r.emplace_back(n, Arreglo::escalar(a.entero()));
        else if (n == "paso" || n == filas::curvas::kFps) r.emplace_back(n, Arreglo::escalar(a.real()));
        else r.emplace_back(n, a);
      }
      return _con_zoomlog(r);
    } catch (const npz::ErrorNpz&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void _olvidar() {
  std::lock_guard<std::recursive_mutex> l(cerrojo());
  estado() = Estado{};
}

herramientas::npz::Arreglo escalar_f4(double x) {
  // Narrowing rounds the value, so 0.1 is stored as about 0.1000000015. The empty shape below
  // makes the four bytes a scalar, not a list of one.
  const float f = static_cast<float>(x);
  std::string b(sizeof f, '\0');
  std::memcpy(b.data(), &f, sizeof f);
  return herramientas::npz::Arreglo(herramientas::npz::Tipo::f4, {}, std::move(b));
}

void poner(Curva& c, const std::string& nombre, herramientas::npz::Arreglo a) {
  for (auto& [n, v] : c)
    if (n == nombre) {
      v = std::move(a);
      return;
    }
  c.emplace_back(nombre, std::move(a));
}

}  // namespace curvas
