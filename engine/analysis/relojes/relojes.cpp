/*
 * Brings the clips of several cameras onto the clock of one reference camera, as a correction in
 * seconds to add to each camera's own times. Footage rows are grouped by camera, the reference is
 * chosen, and each other camera is compared with it. The comparison first looks for a coarse
 * offset between whole-day envelopes, then measures short windows where clips overlap, and falls
 * back on metadata times or the camera's own clock. A hand correction takes the place of the
 * automatic record, which is kept inside it. The reasons for missing recording times are written
 * last, over the finished records.
 */
#include "relojes/relojes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "config/potencia.h"
#include "filas/metraje.h"

#include "filas/grabadora.h"
#include "filas/hora.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "plataforma/repartir.h"

namespace relojes {

namespace {

std::string texto_de(const Json& v) { return v.is_string() ? v.get<std::string>() : herramientas::volcar(v); }

// sincronizar_camaras appends this text and decir_sin_hora searches for it, so both must use the
// same constant.
constexpr const char kContra[] = " · la corrección a mano era contra ";

// The clock groups clips by the camera id as stored: a row without one is on "cam_1", any other
// value is its text.
std::string camara_de(const filas::Metraje& fila) {
  const Json& c = fila.camara_guardada();
  return c.is_null() ? "cam_1" : texto_de(c);
}

const Json* campo(const Json& j, const char* k) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(k);
  return it == j.end() ? nullptr : &*it;
}

// A time counts only with a numeric epoch and one of the two accepted sources. `es_red` is left
// untouched when the epoch or the source is missing.
bool tiene_epoch_y_fuente(const Json& hora, bool* es_red = nullptr) {
  const Json& e = filas::hora::epoca_guardada(hora);
  const Json* f = campo(hora, "fuente");
  if (!e.is_number() || !f || !f->is_string()) return false;
  const std::string fuente = f->get<std::string>();
  if (es_red) *es_red = fuente == "red";
  return fuente == "red" || fuente == "zona";
}

// The common shape of a camera's record. `corr` is in seconds, and `secuencia` marks a record that
// _pasar_manual must not use as a measured clock.
Json registro(const char* metodo, Json corr, Json confianza, bool revisar, bool secuencia, const std::string& detalle) {
  Json r = Json::object();
  r["metodo"] = metodo;
  r["corr"] = std::move(corr);
  r["confianza"] = std::move(confianza);
  r["revisar"] = revisar;
  r["secuencia"] = secuencia;
  r["detalle"] = detalle;
  return r;
}

// The true reason on the cameras whose clips carry no recording time of their own, and on those
// that had nothing to be measured against for it. A hand correction keeps its own detail (its
// automatic record gets the reason).
void decir_sin_hora(Json& resultado, const Json& fa, const std::string& ref_id) {
  auto sin_hora = [&](const std::string& id) { return filas::camara_sin_hora_propia(fa, id, "cam_1"); };
  const bool ref_sin = sin_hora(ref_id);
  for (auto& [id, r] : resultado["camaras"].items()) {
    Json& autom = r.contains("auto") ? r["auto"] : r;
    // The camera's own lack of times comes first. The reference's lack is given as the reason only
    // for another camera that ended on its own clock ("propio").
    const char* motivo = sin_hora(id) ? SIN_HORA_PROPIA
                         : ref_sin && id != ref_id && autom.value("metodo", Json()) == "propio" ? HORA_SIN_HORA_PROPIA
                                                                                                 : nullptr;
    if (!motivo) continue;
    // A hand correction made against another time camera keeps saying so.
    const std::string antes = texto_de(autom.value("detalle", Json("")));
    const auto contra = antes.find(kContra);
    autom["detalle"] = std::string(motivo) + (contra == std::string::npos ? "" : antes.substr(contra));
  }
}

Json con_cuenta(Json r, int ventanas, int mediciones, const std::string& precision) {
  const Json cuenta = _cuenta(ventanas, mediciones, precision);
  for (const auto& [k, v] : cuenta.items()) r[k] = v;
  return r;
}

}  // namespace

ClipsPorCamara clips_por_camara(const Json& fa) {
  ClipsPorCamara r;
  if (!fa.is_object()) return r;
  for (const auto& [ruta, j] : fa.items()) {
    const filas::Metraje fila(j);
    if (!fila.es_video()) continue;
    const std::string cam = camara_de(fila);
    // A linear search in a vector keeps the cameras in the order they first appear in `fa`.
    auto it = std::find_if(r.begin(), r.end(), [&](const auto& p) { return p.first == cam; });
    if (it == r.end()) {
      r.emplace_back(cam, Clips{});
      it = r.end() - 1;
    }
    // The camera is already listed at this point, so one whose clips are all skipped here still
    // takes part, with an empty list.
    if (fila.fuente_hora() == "mtime") continue;
    const auto raw = fila.inicio_crudo();
    if (!raw) continue;
    Clip c;
    c.path = ruta;
    // The row's stored offset is taken out again, so a new correction is not added on top of an
    // earlier one: a raw start of 1000 with an offset of 2 gives base 998.
    c.base = *raw - fila.desfase().value_or(0.0);
    c.dur = fila.duracion().value_or(0.0);
    c.hora = fila.hora_meta().is_object() ? fila.hora_meta() : Json::object();
    it->second.push_back(std::move(c));
  }
  return r;
}

Horas _horas(const Clips& clips, double corr) {
  Horas r;
  r.reserve(clips.size());
  for (const auto& c : clips) r.emplace_back(c.path, c.base + corr);
  return r;
}

// Builds throwaway video rows placed at the given hours and lets the reliability check judge them.
// An answer without "reliable" counts as agreement.
bool _coinciden(const Audio& sync, const std::vector<std::pair<std::string, Horas>>& cams) {
  Json filas = Json::object();
  for (const auto& [grupo, horas] : cams) {
    for (const auto& [ruta, t] : horas) {
      Json f = Json::object();
      const filas::MetrajeEditable m(f);
      m.fijar_tipo(filas::kTipoVideo);
      m.fijar_camara(grupo);
      // Marked as clock times, so the rows do not look like ones dated by file modification.
      m.fijar_fuente_hora("reloj");
      m.fijar_inicio_guardado(t);
      filas[ruta] = std::move(f);
    }
  }
  // `m` writes through to `f`, which is why `f` is moved into the map only after the last setter.
  return herramientas::verdadero(sync.check_timestamp_reliability(filas).value("reliable", Json(true)));
}

// A chosen id wins only if it names one of the cameras; an unknown one is ignored and the
// automatic choice follows.
std::pair<Json, Json> elegir_camara_hora(const std::vector<std::pair<std::string, Resumen>>& camaras,
                                         const Json& elegida) {
  if (camaras.empty()) return {nullptr, nullptr};
  if (elegida.is_string())
    for (const auto& [id, r] : camaras)
      if (id == elegida.get<std::string>()) return {id, "elegida"};
  // Preference: more filmed seconds, then the id first in code-point order.
  std::vector<const std::pair<std::string, Resumen>*> orden;
  for (const auto& c : camaras) orden.push_back(&c);
  std::stable_sort(orden.begin(), orden.end(), [](const auto* a, const auto* b) {
    if (a->second.duracion_s != b->second.duracion_s) return a->second.duracion_s > b->second.duracion_s;
    return a->first < b->first;
  });
  // The source is the outer loop, so a camera with "red" times beats one that filmed more but has
  // only "zona" times.
  for (const char* fuente : {"red", "zona"}) {
    for (const auto* c : orden) {
      long long conocidas = 0, iguales = 0;
      for (const auto& f : c->second.fuentes) {
        if (!f.is_string() || f.get<std::string>().empty()) continue;
        ++conocidas;
        if (f == fuente) ++iguales;
      }
      // Half of the known sources is enough: 2 of 4 pass. Clips without a source do not count
      // against the camera, but one with no known source cannot qualify.
      if (conocidas > 0 && 2 * iguales >= conocidas) return {c->first, fuente};
    }
  }
  return {orden.front()->first, "mas_filmo"};
}

// Chooses which stretches to measure: it pairs clips that overlap once `corr` is applied, keeps
// the longest overlaps, shares a fixed number of windows among them and spreads each pair's
// windows over its overlap.
std::vector<Ventana> _ventanas(const Clips& ref, const Clips& cam, double corr) {
  struct Par {
    double s;
    const Clip* r;
    const Clip* t;
  };
  std::vector<Par> pares;
  for (const auto& r : ref) {
    const double r_fin = r.base + r.dur;
    for (const auto& t : cam) {
      const double t0 = t.base + corr;
      // Negative when the clips do not meet. A reference at 100 to 160 and a clip placed at 130 to
      // 200 share 160 - 130 = 30 seconds.
      const double s = std::min(r_fin, t0 + t.dur) - std::max(r.base, t0);
      if (s >= MIN_PAR_S) pares.push_back({s, &r, &t});
    }
  }
  // Most overlap first; equal overlaps keep the candidate order.
  std::stable_sort(pares.begin(), pares.end(), [](const Par& a, const Par& b) { return a.s > b.s; });
  if (pares.size() > static_cast<size_t>(MAX_MEDICIONES)) pares.resize(MAX_MEDICIONES);
  std::vector<int> cupo, n(pares.size(), 0);
  // One window for each full VENTANA_S of overlap, and at least one for a shorter overlap.
  for (const auto& p : pares) cupo.push_back(std::max(1, static_cast<int>(std::floor(p.s / VENTANA_S))));
  for (int vez = 0; vez < MAX_MEDICIONES; ++vez) {
    int mejor = -1;
    // Each turn goes to the pair with the fewest windows that still has room, ties to the longest
    // overlap. With quotas 3, 1, 1 and four turns the result is 2, 1, 1, so no pair gets a second
    // window before each has one.
    for (size_t i = 0; i < pares.size(); ++i)
      if (n[i] < cupo[i] && (mejor < 0 || n[i] < n[static_cast<size_t>(mejor)])) mejor = static_cast<int>(i);
    if (mejor < 0) break;
    ++n[static_cast<size_t>(mejor)];
  }
  std::vector<Ventana> r;
  for (size_t i = 0; i < pares.size(); ++i) {
    const double d = std::min(VENTANA_S, pares[i].s);
    const int k = n[i];
    // The first window starts with the overlap and the last ends with it: 100 s of overlap, 20 s
    // windows and k = 3 start at 0, 40 and 80. The max avoids dividing by zero for a single
    // window.
    for (int j = 0; j < k; ++j)
      r.push_back({*pares[i].r, *pares[i].t, (pares[i].s - d) * j / std::max(k - 1, 1), d});
  }
  return r;
}

// Measures what is still left to correct between two clips over one window. The sample comparison
// is tried first and the envelope comparison only if that does not settle it; an empty result
// means neither did, or something failed.
Medicion medir_par(const Audio& sync, const std::string& ref_path, double ref_t0, const std::string& tgt_path,
                   double tgt_t0, double dur_s, double desde_s, int hilos) {
  try {
    // The window starts `desde_s` after the later of the two clips. With starts 100 and 130 and 5
    // s in, it begins at 135, which is second 35 of the reference (p) and second 5 of the target
    // (q).
    const double inicio = std::max(ref_t0, tgt_t0) + desde_s;
    const double p = inicio - ref_t0;
    const double q = inicio - tgt_t0;
    const double b = sync.busqueda_s;
    // The reference is read from one search radius before the window, but not before the file's
    // start. Hence p - r0 is passed on below: it is b normally and less near the start.
    const double r0 = std::max(0.0, p - b);
    // Both stretches decode side by side, and with them the reference's stretch for the envelope
    // measure (wanted whenever the line does not close), which takes the target's samples as they
    // are; the reference's failure only counts with a target, the envelope's only when it is
    // wanted.
    std::optional<std::vector<float>> cam, pro;
    std::optional<std::vector<double>> env_ref;
    std::exception_ptr fallo_pro, fallo_fina;
    // A failure on the target is not caught inside the task, because neither method can work
    // without it. Reference failures are stored and judged after all three tasks end.
    plataforma::repartir(3, 3, [&](size_t i) {
      if (i == 0) {
        cam = sync.pcm(tgt_path, q, dur_s);
        return;
      }
      try {
        if (i == 1) pro = sync.pcm(ref_path, r0, dur_s + 3 * b);
        else env_ref = sync.envolvente_tramo(ref_path, p, dur_s);
      } catch (const plataforma::Interrupcion&) {
        throw;
      } catch (...) {
        (i == 1 ? fallo_pro : fallo_fina) = std::current_exception();
      }
    });
    if (cam && fallo_pro) std::rethrow_exception(fallo_pro);
    if (cam && pro) {
      // Only a result in state "fino" with a numeric offset is accepted; otherwise the envelope
      // has its turn.
      const Json s = sync.sincronizar(*cam, *pro, p - r0, hilos);
      if (filas::Medida(s).estado_exigido_o_nulo() == "fino" && s.contains("desfase_s") && s["desfase_s"].is_number())
        return {herramientas::redondear(s["desfase_s"].get<double>(), 4), "gcc", 1.0};
    }
    if (fallo_fina) std::rethrow_exception(fallo_fina);
    const Json f = sync.sincronia_fina(env_ref, cam ? std::span<const float>(*cam) : std::span<const float>(), b);
    const Json conf = f.value("confianza", Json(0.0));
    const Json off = f.value("offset", Json());
    // The envelope comparison reports its offset with the opposite sign, so 0.3 is returned as an
    // adjustment of -0.3. Confidence under 0.5 gives no measurement.
    if (conf.is_number() && conf.get<double>() >= 0.5 && off.is_number())
      return {-off.get<double>(), "envolvente", conf.get<double>()};
  } catch (const std::exception&) {
    // A pause goes on to the caller; other failures only cost this window.
    plataforma::relanzar_interrupcion();
  }
  return {};
}

// Takes the median and counts the estimates near it. With 0.10, 0.12 and 0.90 and a tolerance of
// 0.1, the median is 0.12, two agree and the confidence is 2/3.
Consolidado consolidar(std::vector<double> estimaciones, double tolerancia_s) {
  Consolidado r;
  r.n = static_cast<int>(estimaciones.size());
  if (estimaciones.empty()) return r;
  std::sort(estimaciones.begin(), estimaciones.end());
  // The lower middle one for an even count, so the result is a value really measured and not an
  // average of two that disagree.
  const double med = estimaciones[(estimaciones.size() - 1) / 2];
  int ok = 0;
  for (double x : estimaciones)
    if (std::fabs(x - med) <= tolerancia_s) ++ok;
  // The median agrees with itself, so two means that another estimate backs it. A single estimate
  // has confidence 1 but gives no adjustment.
  if (ok >= 2) r.ajuste_s = herramientas::redondear(med, 4);
  r.confianza = static_cast<double>(ok) / r.n;
  return r;
}

// Tells whether the windows back the coarse offset to within a second. One "gcc" adjustment of at
// most 1 s is enough; envelope ones need two that also agree with each other, so -0.8 and 0.6 do
// not confirm.
bool _confirmado(const std::vector<std::pair<double, std::string>>& medidas) {
  std::vector<double> cerca;
  for (const auto& [a, metodo] : medidas) {
    if (std::fabs(a) > 1.0) continue;
    if (metodo == "gcc") return true;
    cerca.push_back(a);
  }
  for (size_t i = 0; i < cerca.size(); ++i)
    for (size_t j = i + 1; j < cerca.size(); ++j)
      if (std::fabs(cerca[i] - cerca[j]) <= 1.0) return true;
  return false;
}

// For each clip with an accepted time, the seconds its camera's clock would need to reach that
// time. Other clips are left out.
std::vector<double> _hora_menos_base(const Clips& clips) {
  std::vector<double> r;
  for (const auto& c : clips)
    if (tiene_epoch_y_fuente(c.hora)) r.push_back(filas::hora::epoca_guardada(c.hora).get<double>() - c.base);
  return r;
}

// `x` must not be empty, as n - 1 would wrap around. An even count averages the middle two: 1, 2,
// 4, 10 gives 3.
double _mediana(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  const size_t n = x.size();
  return (x[(n - 1) / 2] + x[n / 2]) / 2.0;
}

std::optional<std::pair<std::string, double>> _por_hora(const Clips& ref, const Clips& cam) {
  const auto con = _hora_menos_base(cam);
  const auto de_ref = _hora_menos_base(ref);
  // At least half of the camera's clips need an accepted time. This also guarantees that `con` is
  // not empty for the median below.
  if (cam.empty() || 2 * con.size() < cam.size()) return std::nullopt;
  size_t rojos = 0;
  for (const auto& c : cam) {
    const Json* f = campo(c.hora, "fuente");
    if (f && *f == "red") ++rojos;
  }
  const std::string metodo = 2 * rojos >= con.size() ? "red" : "zona";
  // Both clocks are compared with real time: a camera 3600 s behind and a reference 10 s behind
  // give 3590. A reference without times counts as exact.
  const double corr = _mediana(con) - (de_ref.empty() ? 0.0 : _mediana(de_ref));
  return std::make_pair(metodo, herramientas::redondear(corr, 4));
}

Json _cuenta(int ventanas, int mediciones, const std::string& precision) {
  Json r = Json::object();
  r["ventanas"] = ventanas;
  r["mediciones"] = mediciones;
  r["precision"] = precision;
  return r;
}

namespace {

// Each window's measurement, in window order, on up to `hilos` threads, each window given its share
// of them; the first failure (a pause) is rethrown once every thread has stopped.
std::vector<Medicion> medir_ventanas(const Medir& medir, const std::vector<Ventana>& ventanas, double c0, int hilos) {
  std::vector<Medicion> r(ventanas.size());
  // With 8 threads and 3 windows, 3 run at once with 2 threads each; with 20 windows, 8 run at
  // once with 1 each. The inner max keeps the divisor above zero when there are no windows.
  const int a_la_vez = static_cast<int>(std::min<size_t>(std::max(hilos, 1), std::max<size_t>(ventanas.size(), 1)));
  const int cada_una = std::max(1, hilos / a_la_vez);
  auto una = [&](size_t i) {
    const Ventana& v = ventanas[i];
    // The camera is placed with the coarse offset already added, so what is measured is only the
    // remainder. Writing by index keeps window order whichever thread ends first.
    r[i] = medir(v.ref.path, v.ref.base, v.cam.path, v.cam.base + c0, v.dur_s, v.desde_s, cada_una);
  };
  plataforma::repartir(ventanas.size(), a_la_vez, una);
  return r;
}

}  // namespace

// Tries the sources from best to worst: agreeing windows, a coarse offset the windows confirm, an
// unconfirmed one when the clocks disagree, metadata times, and finally the camera's own clock.
// `confiable` says whether the uncorrected clocks already agree, in which case an unconfirmed
// offset is not allowed to move them.
Json _sincronizar_una(const Audio& sync, const Medir& medir, const Clips& ref, const Clips& cam,
                      const EnvolventeDia& env_ref, bool confiable,
                      const std::function<EnvolventeDia(const Horas&)>& envolvente, int hilos) {
  const EnvolventeDia env = envolvente(_horas(cam));
  // The small margin is passed only when the clocks already agree.
  const Json g = sync.desfase_evento(env_ref.valores, env_ref.t_ini, env.valores, env.t_ini,
                                     confiable ? std::optional<double>(MARGEN_CHICO_S) : std::nullopt);
  const bool ok = herramientas::verdadero(g.value("ok", Json(false))) && g.contains("offset") && g["offset"].is_number();
  const double offset = ok ? g["offset"].get<double>() : 0.0;
  const std::string grueso =
      ok ? "grueso " + herramientas::fijo_con_signo(offset, 1) + "s" : "grueso: " + texto_de(g.value("motivo", Json("")));

  // With neither an offset nor agreeing clocks there is no placement to cut windows from. Metadata
  // times are used only if the clips then coincide with the reference.
  if (!ok && !confiable) {
    const auto h = _por_hora(ref, cam);
    if (h && _coinciden(sync, {{"ref", _horas(ref)}, {"cam", _horas(cam, h->second)}}))
      return con_cuenta(registro(h->first.c_str(), h->second, 0.5, true, false, grueso + " · por " + h->first), 0, 0,
                        "hora");
    // The one outcome marked as a sequence: these times cannot be related to the reference's.
    return con_cuenta(registro("propio", 0, 0, true, true, grueso), 0, 0, "ninguna");
  }

  // Without a coarse offset the clocks agree, so the windows are placed on them as they stand.
  const double c0 = ok ? offset : 0.0;
  const auto ventanas = _ventanas(ref, cam, c0);
  std::vector<std::pair<double, std::string>> medidas;
  std::vector<double> valores;
  for (const Medicion& m : medir_ventanas(medir, ventanas, c0, hilos)) {
    if (!m.ajuste_s) continue;
    medidas.emplace_back(*m.ajuste_s, m.metodo.value_or(""));
    valores.push_back(*m.ajuste_s);
  }
  const Consolidado n = consolidar(valores);
  const int nv = static_cast<int>(ventanas.size());
  const int nm = static_cast<int>(medidas.size());
  std::string detalle = grueso + " · " + std::to_string(nm) + "/" + std::to_string(nv) + " mediciones";

  // The windows measured the remainder, so the coarse offset is added back: 12.0 and 0.25 give
  // 12.25. Two agreeing out of four is a confidence of 0.5 and asks for review.
  if (n.ajuste_s)
    return con_cuenta(registro("audio", herramientas::redondear(c0 + *n.ajuste_s, 4), n.confianza, n.confianza < 0.6,
                               false, detalle),
                      nv, nm, "fina");
  // The windows do not agree finely, but they support the coarse offset, which is kept with
  // precision "segundo".
  if (ok && _confirmado(medidas))
    return con_cuenta(registro("audio", herramientas::redondear(c0, 4), 0.5, false, false, detalle), nv, nm, "segundo");
  if (ok && !confiable)
    return con_cuenta(
        registro("audio", herramientas::redondear(c0, 4), 0.2, true, false, detalle + " · grueso sin confirmar"), nv,
        nm, "sin_confirmar");
  // From here on the clocks agree, so the unconfirmed offset is only mentioned in the detail and
  // not applied.
  if (ok) detalle += " · grueso sin confirmar";
  if (const auto h = _por_hora(ref, cam))
    return con_cuenta(registro(h->first.c_str(), h->second, 0.5, h->first == "zona", false, detalle + " · por " + h->first),
                      nv, nm, "hora");
  return con_cuenta(registro("propio", 0, 0, true, false, detalle), nv, nm, "ninguna");
}

// Carries a hand correction over to the current reference, or gives nullopt when that cannot be
// done. A correction of 5 made against a camera that `previo` puts at 2, with the current
// reference at 0 there, becomes 5 + 2 - 0 = 7.
std::optional<double> _pasar_manual(const Json& m, const std::string& ref, const Json& previo) {
  Json corr = m;
  Json suya = nullptr;
  if (m.is_object()) {
    corr = m.value("corr", Json());
    suya = m.value("ref", Json());
  }
  if (!corr.is_number()) return std::nullopt;
  // A bare number, or a correction without a reference, is taken as made against the current one.
  if (suya.is_null() || suya == ref) return corr.get<double>();
  const Json* x = campo(previo, "camaras");
  auto medida = [&](const Json& id) -> const Json* {
    if (!x || !x->is_object() || !id.is_string()) return nullptr;
    const Json* c = campo(*x, id.get<std::string>().c_str());
    if (!c || !c->is_object()) return nullptr;
    // Sequence and own-clock records hold a zero that was never measured, so they cannot link two
    // references.
    if (herramientas::verdadero(c->value("secuencia", Json(false)))) return nullptr;
    if (c->value("metodo", Json()) == "propio") return nullptr;
    const Json* k = campo(*c, "corr");
    return k && k->is_number() ? c : nullptr;
  };
  const Json* de_suya = medida(suya);
  const Json* de_ref = medida(Json(ref));
  if (!de_suya || !de_ref) return std::nullopt;
  return herramientas::redondear(corr.get<double>() + (*de_suya)["corr"].get<double>() - (*de_ref)["corr"].get<double>(), 4);
}

Json sincronizar_camaras(const Audio& sync, const Json& fa, const Json& elegida, const Json& manual, const Medir& medir,
                         const Json& previo, const FuenteEnvolvente& huella) {
  const Medir med = medir ? medir : Medir([&sync](const std::string& rp, double r0, const std::string& tp, double t0,
                                                  double dur, double desde, int hilos) {
    return medir_par(sync, rp, r0, tp, t0, dur, desde, hilos);
  });
  const Json man = manual.is_object() ? manual : Json::object();
  const ClipsPorCamara por_camara = clips_por_camara(fa);

  std::vector<std::pair<std::string, Resumen>> resumenes;
  for (const auto& [id, clips] : por_camara) {
    Resumen r;
    for (const auto& c : clips) {
      const Json* f = campo(c.hora, "fuente");
      r.fuentes.push_back(f ? *f : Json());
    }
    // Adds up all the camera's video rows, including those without a usable start that
    // clips_por_camara left out, so the choice reflects everything it filmed.
    for (const auto& [ruta, j] : fa.items()) {
      const filas::Metraje fila(j);
      if (fila.es_video() && camara_de(fila) == id) r.duracion_s += fila.duracion().value_or(0.0);
    }
    resumenes.emplace_back(id, std::move(r));
  }
  const auto [hora, motivo] = elegir_camara_hora(resumenes, elegida);

  Json resultado = Json::object();
  resultado["camara_hora"] = hora;
  resultado["motivo"] = motivo;
  resultado["camaras"] = Json::object();
  if (hora.is_null()) return resultado;
  const std::string ref_id = hora.get<std::string>();
  resultado["camaras"][ref_id] = registro("referencia", 0, 1, false, false, "");

  std::vector<std::string> otras;
  // Points into `por_camara`, and is set because the chosen id came from that same list.
  const Clips* ref = nullptr;
  for (const auto& [id, clips] : por_camara) {
    if (id == ref_id) ref = &clips;
    else otras.push_back(id);
  }
  std::sort(otras.begin(), otras.end());
  if (otras.empty()) {
    decir_sin_hora(resultado, fa, ref_id);
    return resultado;
  }

  auto envolvente = [&](const Horas& horas) { return sync.envolvente_evento(horas, huella); };
  // Computed once and shared by the comparisons with each of the other cameras.
  const EnvolventeDia env_ref = envolvente(_horas(*ref));
  for (const auto& id : otras) {
    const Clips& cam = std::find_if(por_camara.begin(), por_camara.end(), [&](const auto& p) { return p.first == id; })->second;
    // Judged on the uncorrected clocks, before an offset is looked for.
    const bool confiable = _coinciden(sync, {{"ref", _horas(*ref)}, {"cam", _horas(cam)}});
    // The real measurer decodes each window by itself: the windows are measured side by side.
    Json autom = _sincronizar_una(sync, med, *ref, cam, env_ref, confiable, envolvente, medir ? 1 : config::nucleos());
    auto m = man.find(id);
    if (m == man.end()) {
      resultado["camaras"][id] = std::move(autom);
      continue;
    }
    // The automatic result is computed even when a hand correction exists, and is kept under
    // "auto".
    if (const auto corr = _pasar_manual(*m, ref_id, previo)) {
      Json r = registro("manual", *corr, 1, false, false, "manual");
      r["auto"] = std::move(autom);
      resultado["camaras"][id] = std::move(r);
    } else {
      // The correction cannot be carried to this reference, so the automatic record stands, is
      // flagged for review and names the camera the correction was made against.
      const Json suya = m->is_object() ? m->value("ref", Json()) : Json();
      autom["revisar"] = true;
      autom["detalle"] = texto_de(autom.value("detalle", Json(""))) + kContra + texto_de(suya);
      resultado["camaras"][id] = std::move(autom);
    }
  }
  // Must come after the loop, since it rewrites the details of finished records and looks for the
  // text appended above.
  decir_sin_hora(resultado, fa, ref_id);
  return resultado;
}

}  // namespace relojes
