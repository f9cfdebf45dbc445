/*
 * Answers which person boxes a video has at an instant, taking the first source that can tell: the
 * decoded curve grid, the exact cached instant, a near cached instant while curvas_dir() is set,
 * and last a new measurement, which is then cached. The nearest and presence indices are built
 * from a copy of the cache and count as stale once their recorded size differs from its size. They
 * are replaced whole, so a reader keeps using the one it took. _pb_load has to set the path before
 * pb_save writes anything.
 */
#include "quibrano/cajas_personas.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "config/tablas.h"
#include "herramientas/archivos.h"
#include "herramientas/json.h"
#include "ostrival/detector_nombre.h"
#include "ostrival/personas_puntaje.h"
#include "plataforma/gancho_modulo.h"
#include "quibrano/avisos.h"
#include "quibrano/cache_perfiles.h"
#include "quibrano/curvas_modo.h"
#include "quibrano/tablas_perfil.h"

namespace quibrano {
namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using Clave = std::pair<std::string, double>;
using Caja = std::array<double, 4>;

// Entries keep arrival order in `orden`, and `indice` maps a key to its position there. Positions
// stay valid because entries are overwritten in place or cleared all together, not erased singly.
struct Cache {
  std::mutex m;
  std::vector<std::pair<Clave, CajasPersonas>> orden;
  std::map<Clave, std::size_t> indice;
  std::optional<fs::path> ruta;
  bool sucio = false;
};
Cache& cache() {
  static auto* c = new Cache;
  return *c;
}

// The detector's reading of one frame; the frame reader sets it as it loads.
using MedidorCuadro = plataforma::GanchoDeModulo<CajasPersonas(const std::string&, double, const DetectorMedida&)>;
MedidorCuadro& medidor_cuadro() {
  static auto* m = new MedidorCuadro("quibrano");
  return *m;
}

// Nearest-instant index: (cache size it was built from, file key -> instants ascending).
struct IndiceCercano {
  // No real cache size equals this value, so a fresh index is rebuilt on first use even when the
  // cache is empty.
  std::size_t n = static_cast<std::size_t>(-1);
  std::unordered_map<std::string, std::vector<double>> por_archivo;
};
// Presence index: (cache size, min_score, file key -> (instant, salient) ascending).
struct IndicePresencia {
  std::size_t n = static_cast<std::size_t>(-1);
  std::optional<double> min_score;
  std::unordered_map<std::string, std::vector<std::pair<double, bool>>> por_archivo;
};

struct Indices {
  std::mutex m;         // guards the pointers
  std::mutex idx_lock;  // one rebuild of the nearest index at a time
  std::shared_ptr<const IndiceCercano> cercano = std::make_shared<IndiceCercano>();
  std::shared_ptr<const IndicePresencia> presencia = std::make_shared<IndicePresencia>();
  std::map<std::string, std::shared_ptr<const GrillaPersonas>> pers_mem;
};
Indices& indices() {
  static auto* i = new Indices;
  return *i;
}

std::shared_ptr<const IndiceCercano> cercano_actual() {
  auto& x = indices();
  std::lock_guard g(x.m);
  return x.cercano;
}

std::string numero_texto(double x) { return herramientas::volcar(Json(x), herramientas::kFormaCompacta); }

Json tamano_json(double v) {
  // Whole sizes are written as integers, 1080.0 as 1080. The 9e15 bound lies under 2^53, so the
  // cast loses nothing; NaN and infinity skip it.
  if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 9e15) return Json(static_cast<long long>(v));
  return Json(v);
}

// (file key, instant) of "<file key>@<instant>", split at the last "@".
std::optional<Clave> clave_de(const std::string& nombre) {
  const std::size_t p = nombre.rfind('@');
  if (p == std::string::npos) return std::nullopt;
  const std::string s = nombre.substr(p + 1);
  double x = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (s.empty() || ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
  return Clave{nombre.substr(0, p), x};
}

// `s` holds the height first, then the width, as pb_save writes them. An empty `b` is valid and
// means nobody was found; one malformed box rejects the entry.
std::optional<CajasPersonas> valor_de(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const Json& b = herramientas::miembro(v, "b");
  const Json& s = herramientas::miembro(v, "s");
  if (!b.is_array() || !s.is_array() || s.size() != 2 || !s[0].is_number() || !s[1].is_number())
    return std::nullopt;
  CajasPersonas r;
  r.alto = s[0].get<double>();
  r.ancho = s[1].get<double>();
  for (const Json& c : b) {
    if (!c.is_array() || c.size() != 4) return std::nullopt;
    Caja k{};
    for (int i = 0; i < 4; ++i) {
      if (!c[i].is_number()) return std::nullopt;
      k[i] = c[i].get<double>();
    }
    r.cajas.push_back(k);
  }
  return r;
}

void guardar_en(Cache& c, const Clave& k, CajasPersonas v) {
  // The caller holds c.m. A new key records the position its entry is about to take at the end; a
  // known key keeps its position and gets the new boxes.
  auto [it, nuevo] = c.indice.try_emplace(k, c.orden.size());
  if (nuevo)
    c.orden.emplace_back(k, std::move(v));
  else
    c.orden[it->second].second = std::move(v);
}

// The candidate nearest to `t` among positions i-1 and i of `ts` (earlier on a tie); -1 if none.
long cercano_en(const std::vector<double>& ts, double t) {
  // `ts` must be ascending. With {1, 2, 4} and t = 3, i is 2 and j starts at 1; 4 is no closer
  // than 2, so the strict comparison keeps the earlier one.
  const long i = std::lower_bound(ts.begin(), ts.end(), t) - ts.begin();
  long j = -1;
  if (i > 0) j = i - 1;
  if (i < static_cast<long>(ts.size()) && (j < 0 || std::abs(ts[i] - t) < std::abs(ts[j] - t))) j = i;
  return j;
}

}  // namespace

// The next near lookup rebuilds the index. usar_curvas calls this with its own mutex held, so code
// here must not call into the curve switches while holding x.m.
void pb_idx_reiniciar() {
  auto& x = indices();
  std::lock_guard g(x.m);
  x.cercano = std::make_shared<IndiceCercano>();
}

void pers_mem_vaciar() {
  auto& x = indices();
  std::lock_guard g(x.m);
  x.pers_mem.clear();
}

double instante_clave(double t) {
  // Cache lookups compare instants exactly, so nearby requests have to yield the same double:
  // 12.346 and 12.351 both print as "12.35" and parse back to one value.
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", t);
  return std::strtod(b, nullptr);
}

double umbral_personas() { return config::SPEAKER().at("detr_threshold").get<double>(); }
std::string detector_personas() { return ostrival::nombre_detector_actual(); }

CajasPersonas person_boxes_medir(const std::string& video_file, double t, const DetectorMedida& detector) {
  return medidor_cuadro().obtener()(video_file, t, detector);
}

void _registrar_medidor_cuadro(std::function<CajasPersonas(const std::string&, double, const DetectorMedida&)> medir) {
  medidor_cuadro().fijar(std::move(medir));
}

std::size_t _pb_load(const fs::path& data_folder) {
  auto& c = cache();
  const fs::path ruta = data_folder / "person_boxes.json";
  {
    std::lock_guard g(c.m);
    // Set before any check, so a later pb_save has a target even when there is no file yet or its
    // contents are refused.
    c.ruta = ruta;
  }
  std::error_code ec;
  if (!fs::exists(ruta, ec)) return 0;
  Json datos;
  try {
    datos = herramientas::leer_json(ruta);
  } catch (const std::exception&) {
    return 0;
  }
  const Json& umbral = herramientas::miembro(datos, "umbral");
  if (!umbral.is_number() || umbral.get<double>() != umbral_personas()) return 0;
  const Json& detector = herramientas::miembro(datos, "detector");
  if (!detector.is_string() || detector.get<std::string>() != detector_personas()) return 0;
  const Json& cajas = herramientas::miembro(datos, "cajas");
  if (!cajas.is_null() && !cajas.is_object()) return 0;
  // A member of another shape leaves the whole file unused, as an undecodable one.
  std::vector<std::pair<Clave, CajasPersonas>> leidas;
  if (cajas.is_object())
    for (auto it = cajas.begin(); it != cajas.end(); ++it) {
      auto k = clave_de(it.key());
      auto v = valor_de(it.value());
      if (!k || !v) {
        advertir("Caché de personas con una entrada ilegible, se ignora: " + it.key());
        return 0;
      }
      leidas.emplace_back(std::move(*k), std::move(*v));
    }
  std::lock_guard g(c.m);
  // Entries from the file replace those in memory with the same key. `sucio` is left alone, so
  // loading by itself gives pb_save nothing to write.
  for (auto& [k, v] : leidas) guardar_en(c, k, std::move(v));
  return c.orden.size();
}

void pb_save() {
  auto& c = cache();
  std::optional<fs::path> ruta;
  std::vector<std::pair<Clave, CajasPersonas>> foto;
  {
    // Entries are copied under the lock, then turned into JSON and written after its release, so
    // disk work does not block lookups from other threads.
    std::lock_guard g(c.m);
    if (!c.ruta || !c.sucio) return;
    ruta = c.ruta;
    foto = c.orden;
  }
  Json cajas = Json::object();
  for (const auto& [k, v] : foto) {
    Json b = Json::array();
    for (const Caja& x : v.cajas) b.push_back(Json::array({x[0], x[1], x[2], x[3]}));
    Json e = Json::object();
    e["b"] = std::move(b);
    e["s"] = Json::array({tamano_json(v.alto), tamano_json(v.ancho)});
    cajas[k.first + "@" + numero_texto(k.second)] = std::move(e);
  }
  Json datos = Json::object();
  datos["umbral"] = umbral_personas();
  datos["detector"] = detector_personas();
  datos["cajas"] = std::move(cajas);
  try {
    herramientas::escribir_json(*ruta, datos, herramientas::kFormaCompacta);
  } catch (const std::system_error& e) {
    advertir(std::string("No se pudo guardar el caché de personas: ") + e.what());
  }
}

void pb_guardar(const std::string& file_key, double instante, CajasPersonas cajas) {
  auto& c = cache();
  std::lock_guard g(c.m);
  // The instant is stored as given; a caller has to round it with instante_clave for
  // _person_boxes_cache to find the entry exactly.
  guardar_en(c, {file_key, instante}, std::move(cajas));
  c.sucio = true;
}

std::optional<CajasPersonas> _pb_buscar(const std::string& file_key, double instante) {
  auto& c = cache();
  std::lock_guard g(c.m);
  auto it = c.indice.find({file_key, instante});
  if (it == c.indice.end()) return std::nullopt;
  return c.orden[it->second].second;
}

std::size_t _pb_tamano() {
  auto& c = cache();
  std::lock_guard g(c.m);
  return c.orden.size();
}

std::vector<std::pair<Clave, CajasPersonas>> _pb_instantanea() {
  auto& c = cache();
  std::lock_guard g(c.m);
  return c.orden;
}

std::optional<CajasPersonas> _pb_cercano(const std::string& file_key, double instante) {
  auto& x = indices();
  auto idx = cercano_actual();
  if (idx->n != _pb_tamano()) {
    std::lock_guard g(x.idx_lock);
    // Checked again under idx_lock, because another thread may have finished the same rebuild
    // while this one waited.
    idx = cercano_actual();
    if (idx->n != _pb_tamano()) {
      auto foto = _pb_instantanea();
      auto nuevo = std::make_shared<IndiceCercano>();
      // The size comes from the copy, not from the earlier count, so an entry added after the copy
      // makes this index stale and a later lookup rebuilds it.
      nuevo->n = foto.size();
      for (const auto& [k, v] : foto) nuevo->por_archivo[k.first].push_back(k.second);
      for (auto& [f, ts] : nuevo->por_archivo) std::sort(ts.begin(), ts.end());
      {
        std::lock_guard gp(x.m);
        x.cercano = nuevo;
      }
      idx = nuevo;
    }
  }
  auto it = idx->por_archivo.find(file_key);
  if (it == idx->por_archivo.end() || it->second.empty()) return std::nullopt;
  const long j = cercano_en(it->second, instante);
  // For 10.0 with cached instants 9.2 and 10.9, 9.2 wins at a distance of 0.8 and is accepted; 8.9
  // alone would be too far at 1.1.
  if (j < 0 || std::abs(it->second[j] - instante) > PERSONA_TOL) return std::nullopt;
  return _pb_buscar(file_key, it->second[j]);
}

GrillaPersonas decodificar_personas(const PersonasCurva& p) {
  GrillaPersonas g;
  g.t = p.t;
  std::size_t pos = 0;
  // With n = {2, 0, 1} and 12 numbers, the first instant takes numbers 0 to 7, the second none and
  // the third 8 to 11. A group is added per instant even when counts or numbers run out, because
  // lookups use a position in `t` to index `cajas`.
  for (std::size_t i = 0; i < p.t.size(); ++i) {
    std::vector<Caja> grupo;
    const long long n = i < p.n.size() ? std::max(0LL, p.n[i]) : 0;
    for (long long k = 0; k < n && pos + 4 <= p.cajas.size(); ++k, pos += 4)
      grupo.push_back({p.cajas[pos], p.cajas[pos + 1], p.cajas[pos + 2], p.cajas[pos + 3]});
    g.cajas.push_back(std::move(grupo));
  }
  return g;
}

std::optional<GrillaPersonas> _grilla_personas(const std::string& video_file) {
  CurvaPtr c = curva_v2(video_file);
  if (!c) return std::nullopt;
  auto p = c->personas();
  if (!p || p->t.empty()) return std::nullopt;
  // The record holds the threshold as a 32-bit float, so 0.3 comes back about 1.2e-8 off, which
  // the margin absorbs. A missing threshold counts as -1.
  if (std::abs(p->umbral.value_or(-1.0) - umbral_personas()) > 1e-6) return std::nullopt;
  if (!p->detector || *p->detector != detector_personas()) return std::nullopt;
  auto& x = indices();
  {
    std::lock_guard g(x.m);
    if (auto it = x.pers_mem.find(p->clave); it != x.pers_mem.end()) return *it->second;
  }
  // Decoded without the lock, so two threads may do the same work; the later grid stays in the
  // memo.
  auto g = std::make_shared<const GrillaPersonas>(decodificar_personas(*p));
  std::lock_guard gm(x.m);
  x.pers_mem[p->clave] = g;
  return *g;
}

std::optional<std::vector<Caja>> _pb_grilla(const std::string& video_file, double t) {
  auto g = _grilla_personas(video_file);
  if (!g) return std::nullopt;
  const long j = cercano_en(g->t, t);
  if (j < 0) return std::nullopt;
  const double d = std::abs(g->t[j] - t);
  // An empty group is still an answer, nobody in the frame, and it keeps _person_boxes_cache from
  // measuring.
  if (d <= PERSONA_TOL_GRILLA) return g->cajas[j];
  // Past the last instant the wider tolerance applies: with a grid ending at 10.0, t = 10.8 gets
  // its boxes, while a distance of 0.8 inside the grid gives none.
  if (t > g->t.back() && d <= PERSONA_TOL) return g->cajas[j];
  return std::nullopt;
}

CajasPersonas _person_boxes_cache(const std::string& video_file, double t, const MedidorPersonas& medir) {
  if (auto g = _pb_grilla(video_file, t)) return CajasPersonas{std::move(*g), 1.0, 1.0};
  const std::string fk = wp_file_key(video_file);
  const double ti = instante_clave(t);
  if (auto v = _pb_buscar(fk, ti)) return *v;
  if (curvas_dir())
    if (auto v = _pb_cercano(fk, ti)) return *v;
  // Measured at the unrounded `t` but stored under `ti`. No cache lock is held here, so two
  // threads may measure the same instant and the later result replaces the earlier. If `medir`
  // throws, nothing is cached.
  CajasPersonas r = medir(video_file, t);
  pb_guardar(fk, ti, r);
  return r;
}

std::optional<bool> persona_medida(const std::string& video_file, double a, double b, double min_score) {
  auto salient = [&](const std::vector<Caja>& cajas, double w, double h) {
    return !cajas.empty() && ostrival::frame_speaker_score(cajas, w, h) >= min_score;
  };
  if (auto g = _grilla_personas(video_file)) {
    const auto& ts = g->t;
    long i = std::lower_bound(ts.begin(), ts.end(), a) - ts.begin();
    long j = std::upper_bound(ts.begin(), ts.end(), b) - ts.begin();
    if (i == j) {
      long k = -1;
      double mejor = 0;
      for (long cand : {i - 1, i}) {
        if (cand < 0 || cand >= static_cast<long>(ts.size())) continue;
        // This is the distance from the instant to the span. For instants 2 and 4 and the span
        // [2.6, 3.1] it is 0.6 and 0.9; 2 is chosen, but 0.6 exceeds PERSONA_TOL_GRILLA, so the
        // result is none.
        const double d = std::max(a - ts[cand], ts[cand] - b);
        if (k < 0 || d < mejor) k = cand, mejor = d;
      }
      if (k < 0 || mejor > PERSONA_TOL_GRILLA) return std::nullopt;
      i = k;
      j = k + 1;
    }
    for (long p = i; p < j; ++p)
      if (salient(g->cajas[p], 1.0, 1.0)) return true;
    return false;
  }
  auto& x = indices();
  std::shared_ptr<const IndicePresencia> idx;
  {
    std::lock_guard gp(x.m);
    idx = x.presencia;
  }
  // The stored flags depend on `min_score`, so a different limit also forces a rebuild.
  if (idx->n != _pb_tamano() || idx->min_score != min_score) {
    auto foto = _pb_instantanea();
    auto nuevo = std::make_shared<IndicePresencia>();
    nuevo->n = foto.size();
    nuevo->min_score = min_score;
    for (const auto& [k, v] : foto) nuevo->por_archivo[k.first].emplace_back(k.second, salient(v.cajas, v.ancho, v.alto));
    for (auto& [f, ps] : nuevo->por_archivo) std::sort(ps.begin(), ps.end());
    {
      std::lock_guard gp(x.m);
      x.presencia = nuevo;
    }
    idx = nuevo;
  }
  auto it = idx->por_archivo.find(wp_file_key(video_file));
  if (it == idx->por_archivo.end()) return std::nullopt;
  const auto& ps = it->second;
  std::optional<bool> r;
  // false sorts before true, so starting at (a, false) includes an entry at exactly `a` whatever
  // its flag. `r` stays empty when no cached instant lies in the span; false means instants were
  // measured and none was salient.
  for (auto p = std::lower_bound(ps.begin(), ps.end(), std::make_pair(a, false)); p != ps.end() && p->first <= b; ++p)
    r = r.value_or(false) || p->second;
  return r;
}

void pb_vaciar() {
  auto& c = cache();
  {
    std::lock_guard g(c.m);
    c.orden.clear();
    c.indice.clear();
    c.ruta.reset();
    c.sucio = false;
  }
  auto& x = indices();
  std::lock_guard g(x.m);
  // Fresh indices are needed because a refilled cache could reach the old size with other entries,
  // which the size check would not notice.
  x.cercano = std::make_shared<IndiceCercano>();
  x.presencia = std::make_shared<IndicePresencia>();
  x.pers_mem.clear();
}

}  // namespace quibrano
