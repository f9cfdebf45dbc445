// The fragment rows of a cut: one row per placed shot and per listed discard of the plan, with
// the discard's label; and the controls the cut was built with.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>
#include <stdexcept>
#include <string>

#include "ajustes/ajustes.h"
#include "config/habilidad.h"
#include "config/tablas.h"
#include "filas/plan.h"
#include "filas/rejilla.h"
#include "herramientas/numerico.h"
#include "hoja/hoja.h"
#include "mesa/mesa.h"
#include "proyecto/descartes.h"
#include "rechazos/rechazos.h"

namespace mesa {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

// The member `k` of a plan entry as stored (`v`), where the entry must hold it (`hay`).
const Json& requerido(bool hay, const Json& v, const char* k) {
  if (!hay) throw std::out_of_range(std::string("falta ") + k + " en una entrada del plan");
  return v;
}

// A bound as a finite number; a missing one, text, null, NaN or infinity fail the row.
double limite(bool hay, const Json& v, const char* k) {
  requerido(hay, v, k);
  // JSON text such as "3.5" is refused too, not converted.
  if (!v.is_number() || !std::isfinite(v.get<double>()))
    throw std::invalid_argument(std::string(k) + " no es un número finito: " + v.dump());
  return v.get<double>();
}

const Json& video(const filas::Tramo& t) { return requerido(t.tiene_video(), t.video_guardado(), filas::kVideo); }
double desde(const filas::Tramo& t) { return limite(t.tiene_desde(), t.desde_guardado(), filas::kDesde); }
double hasta(const filas::Tramo& t) { return limite(t.tiene_hasta(), t.hasta_guardado(), filas::kHasta); }

// Three places, half to even on the exact value; an integer stays as it is.
Json redondeado(const Json& v) { return v.is_number_integer() ? v : Json(herramientas::redondear(v.get<double>(), 3)); }

Json o_nulo(const Json& q, const char* k) { return q.contains(k) ? q[k] : Json(nullptr); }

}  // namespace

// Builds the row in two layers: what the entry itself tells, then `campos` on top. A file not in
// `idx` throws here, so planos_del_plan_de filters its entries first.
Json plano(const Json& q, bool e, const Json& campos, const Indice& idx) {
  const filas::Tramo t(q);
  const std::string vf = video(t).get<std::string>();
  const double start = desde(t), end = hasta(t);
  Json p = Json::object();
  // The id is made from the bounds as stored, before rounding. Recomputing it from the row's `i`
  // and `f` could give another key.
  p["id"] = hoja::clave(vf, start, end);
  p["a"] = idx.at(vf);
  p["i"] = redondeado(filas::Tramo(q).desde_guardado());
  p["f"] = redondeado(filas::Tramo(q).hasta_guardado());
  p["e"] = e;
  p["prot"] = verdadero(miembro(q, "prot"));
  p["r"] = ajustes::migrar_r(o_nulo(q, "r"));
  p["rs"] = o_nulo(q, "rs");
  // `puntaje` wins over `score` whenever the key is present, even if it holds null.
  p["sc"] = q.contains("puntaje") ? q["puntaje"] : o_nulo(q, "score");
  // Defaults for the fields a placed shot does not set; a discard's `campos` replaces the label
  // ones below.
  p["provisorio"] = false;
  p["carpeta"] = nullptr;
  p["frase"] = nullptr;
  p["frase_en"] = nullptr;
  p["distancia"] = nullptr;
  for (const auto& [k, v] : campos.items()) p[k] = v;
  return p;
}

Json planos_del_plan_de(const Json& plan, const std::set<std::string>& enteros, const Indice& idx, double dur_min) {
  Json filas = Json::array();
  // An entry with no video key throws and fails the whole list, while one whose video is not text
  // or not in the index is just skipped.
  const auto en_idx = [&](const Json& q) {
    const Json& vf = video(filas::Tramo(q));
    return vf.is_string() && idx.count(vf.get<std::string>());
  };
  for (const Json& q : filas::linea_guardada(plan)) {
    if (!en_idx(q)) continue;
    // Placed shots carry their order in `o` and no discard label. `h` is set by the entry's own
    // speech mark or by its file being in `enteros`, and a shot without `puntaje` is exempt.
    Json campos = {{"o", filas::Tramo(q).orden_guardado()},
                   {"h", verdadero(miembro(q, "is_speech")) || enteros.count(filas::Tramo(q).video_exigido()) > 0},
                   {"g", nullptr},
                   {"mot", nullptr},
                   {"ex", nullptr},
                   {"corto", false},
                   {"exento", !q.contains("puntaje")}};
    if (verdadero(miembro(q, "discurso_usuario"))) campos[kDiscursoMarcado] = q["discurso_usuario"];
    // A take's last-chance shot: the cut gives it only while the take has no shot of its own.
    if (filas::Tramo(q).motivo().value_or("").starts_with("última oportunidad")) campos[kUltimaOportunidad] = true;
    filas.push_back(plano(q, true, campos, idx));
  }
  for (const Json* r : proyecto::descartes_listados(plan)) {
    const Json& q = *r;
    if (!en_idx(q)) continue;
    const filas::Tramo t(q);
    const Json& reason = t.motivo_guardado();
    const Json& quality = t.calidad_guardada();
    // The reason shown is the most specific one at hand: the detail for "ventana_mala", otherwise
    // a quality other than "good", otherwise the stored reason itself.
    Json mot = reason;
    if (reason == Json("ventana_mala")) mot = o_nulo(q, "detail");
    else if (!quality.is_null() && quality != Json("good")) mot = quality;
    // A too_short quality counts only while the span is still below the current minimum. With
    // dur_min 2, a span of 1.4 s is short and one of 2.3 s is not, unless the entry is marked
    // `corto`.
    const bool corto = verdadero(miembro(q, "corto")) ||
                       (quality == Json("too_short") && hasta(t) - desde(t) < dur_min);
    const Json etiqueta = rechazos::rotulo(q);
    // A discard has no order and is never flagged as speech. It is exempt only when the user
    // removed it and it has no `puntaje`.
    Json campos = {{"o", nullptr},
                   {"h", false},
                   {"g", rechazos::grupo(q)},
                   {"mot", mot},
                   {"ex", o_nulo(q, "exceso")},
                   {"corto", corto},
                   {"exento", reason == Json("quitado_usuario") && !q.contains("puntaje")},
                   {"carpeta", etiqueta["carpeta"]},
                   {"frase", etiqueta["frase"]},
                   {"frase_en", rechazos::frase(q, "en")},
                   {"distancia", etiqueta["distancia"]}};
    filas.push_back(plano(q, false, campos, idx));
  }
  return filas;
}

// Works in two passes: the chosen rows are first gathered with their day-clock spans, then each
// "mismo_momento" discard is compared with all of them.
void momentos_vistos(Json& planos, const Json& archivos) {
  // Gives a row's span on the day clock, or nothing when its file position is out of range or the
  // file has no start time. A file starting at 1000 with a row from 5 to 8 gives 1005 to 1008.
  const auto dia = [&](const Json& f) -> std::optional<std::pair<double, double>> {
    const Json& a = miembro(f, "a");
    if (!a.is_number_integer() || !archivos.is_array()) return std::nullopt;
    const long long n = a.get<long long>();
    if (n < 0 || n >= static_cast<long long>(archivos.size())) return std::nullopt;
    const Json& t = miembro(archivos[static_cast<std::size_t>(n)], "t");
    if (!t.is_number()) return std::nullopt;
    return std::make_pair(t.get<double>() + f.at("i").get<double>(), t.get<double>() + f.at("f").get<double>());
  };
  struct Elegido {
    long long a;
    std::pair<double, double> t;
    Json id;
  };
  std::vector<Elegido> elegidos;
  for (const Json& f : planos)
    if (verdadero(miembro(f, "e")))
      if (auto t = dia(f)) elegidos.push_back({f.at("a").get<long long>(), *t, f.at("id")});
  for (Json& f : planos) {
    if (verdadero(miembro(f, "e")) || miembro(f, "mot") != Json("mismo_momento")) continue;
    Json ids = Json::array();
    // Overlaps of 0.05 s or less do not count: a discard at 100 to 104 ignores a chosen row
    // starting at 103.98 but lists one starting at 103 that lasts past 104. Without a clock span
    // the list stays empty, yet `mm` is still written.
    if (auto t = dia(f))
      for (const Elegido& x : elegidos)
        if (x.a != f.at("a").get<long long>() && std::min(t->second, x.t.second) - std::max(t->first, x.t.first) > 0.05)
          ids.push_back(x.id);
    f["mm"] = std::move(ids);
  }
}

// Joins rows and plan discards by id, because the section and the photo, whole and speech marks
// are read from the plan entry. `c.filas` must be filled beforehand with Contexto::indexar.
void piezas_de_rejilla(Json& planos, const Json& plan, const Contexto& c) {
  const Json& rejilla = miembro(plan, "rejilla");
  if (!rejilla.is_object() || rejilla.empty()) return;
  std::unordered_map<std::string, const Json*> descarte_de;
  for (const Json* q : proyecto::descartes_listados(plan)) {
    const filas::Tramo t(*q);
    const auto vf = t.video();
    const Json& desde = t.desde_guardado();
    const Json& hasta = t.hasta_guardado();
    if (vf.empty() || !desde.is_number() || !hasta.is_number()) continue;
    // The key is built like the one in `plano`, from the unrounded bounds, so it equals the row's
    // id. When two discards share a key, the first is kept.
    descarte_de.emplace(hoja::clave(vf, desde.get<double>(), hasta.get<double>()), q);
  }
  const Json& md = miembro(miembro(plan, "skill"), "min_clip_duration");
  const double min_dur = md.is_number() ? md.get<double>() : config::MIN_CLIP_DURATION;
  for (Json& f : planos) {
    // Only what the controls may let in: a measured discard, not a speech nor hand-only.
    const Json& r = miembro(f, "r");
    if (verdadero(miembro(f, "e")) || verdadero(miembro(f, "h")) || verdadero(miembro(f, "exento")) || !r.is_object() ||
        !miembro(r, "exi").is_number() || miembro(r, "exi").get<double>() >= 9.0)
      continue;
    const Json& id = miembro(f, "id");
    const auto d = id.is_string() ? descarte_de.find(id.get<std::string>()) : descarte_de.end();
    if (d == descarte_de.end()) continue;
    const Json& q = *d->second;
    if (verdadero(miembro(q, "is_photo")) || verdadero(miembro(q, "entera")) || verdadero(miembro(q, "is_speech"))) continue;
    // The grid of its section, as the cut keeps it for a rebuild: [step, shot length].
    const std::string seccion = filas::Tramo(q).seccion().value_or("");
    const Json& x = miembro(rejilla, seccion.c_str());
    if (!x.is_array() || x.size() != 2 || !x[0].is_number() || !x[1].is_number()) continue;
    const double paso = x[0].get<double>(), regla = x[1].get<double>();
    // Written as negations so that NaN is refused as well. The step may equal the shot length but
    // not be smaller.
    if (!(regla > 0) || !(paso >= regla)) continue;
    const std::string vf = filas::Tramo(q).video();
    static const Json sin_fila = Json::object();
    const auto fila = c.filas.find(vf);
    const filas::Metraje m(fila == c.filas.end() ? sin_fila : *fila->second);
    // An unknown frame rate becomes 0, which also drops the half-frame allowance below.
    const double fps = m.fps().value_or(0.0);
    const double a = f.at("i").get<double>(), b = f.at("f").get<double>();
    // The allowance is half a frame plus a millisecond, so rounding does not make a row look
    // longer than its shot. With a shot length of 2 at 25 fps, rows up to 2.021 s stay whole.
    if (b - a <= regla + (fps > 0 ? 0.5 / fps : 0.0) + 0.001) continue;
    Json pz = Json::array();
    for (const auto& [u, v] : filas::piezas_en_rejilla(a, b, m.inicio().value_or(0.0), fps, paso, regla, min_dur,
                                                        filas::kCorteVisible))
      pz.push_back({{"id", hoja::clave(vf, u, v)}, {"i", u}, {"f", v}});
    f["pz"] = std::move(pz);
    // Only rows that have just received `pz` get this far, so `rt` does not appear without it.
    if (Json rt = razones_del_tramo(f); !rt.is_null()) f["rt"] = std::move(rt);
  }
}

Json razones_del_tramo(const Json& fila) {
  const Json& ex = miembro(fila, "ex");
  const Json& r = miembro(fila, "r");
  const Json& valor = miembro(ex, "valor");
  // Only the sharpness: the focus ratio of a span is the plain limits over it, and the larger of
  // them (a standing camera's) stands for a stretch whose standing is not known.
  if (miembro(ex, "medida") != "nitidez" || miembro(ex, "sentido") != "menor" || !valor.is_number() || !(valor.get<double>() > 0) ||
      !r.is_object())
    return nullptr;
  const double limite = std::max(config::CLIPINT().at("level1_still_min_sharpness").get<double>(),
                                 config::CLIPINT().at("level1_min_sharpness").get<double>());
  // The focus ratio is limit over sharpness, so a sharper stretch scores lower. A larger limit of
  // 120 and a measured 100 give 1.2.
  const double tramo = herramientas::redondear(limite / valor.get<double>(), 3);
  Json rt = Json::array();
  for (int k = 0; k < 3; ++k) {
    const Json& x = miembro(r, GRUPOS[k]);
    // One ratio that is not a number voids the whole answer. This also makes the read of `foc`
    // after the loop sound.
    if (!x.is_number()) return nullptr;
    rt.push_back(k == 1 ? Json(tramo) : x);
  }
  // With 1.2 for the stretch, a row whose focus ratio is 1.5 gets the new list, while one at 1.2
  // or below gets null.
  if (!(tramo < miembro(r, "foc").get<double>())) return nullptr;
  return rt;
}

Json controles_del_armado_de(const fs::path& d, const Json& plan, const Json& sello, const Servicios& s) {
  // A source that is missing or does not validate gives way to the next one.
  const auto probar = [](const Json& fuente, const char* k) -> std::optional<Json> {
    if (!fuente.is_object() || !fuente.contains(k)) return std::nullopt;
    try {
      return ajustes::validar(fuente[k]);
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    } catch (const Json::exception&) {
    }
    return std::nullopt;
  };
  if (auto c = probar(plan, "controles")) return *c;
  // A null stamp identifies no cut, and it would match a table that also stored null, so the
  // previous table is then not consulted.
  if (!sello.is_null()) {
    // An unreadable table comes back as null, fails the object test and falls through to the saved
    // controls.
    const Json antes = json_de(d / ARCHIVO);
    if (antes.is_object() && miembro(antes, "armado_de") == sello)
      if (auto c = probar(antes, "ajustes")) return *c;
  }
  // The last resort has no fallback: whatever it throws reaches the caller.
  return ajustes_leer(d, s).at("controles");
}

}  // namespace mesa
