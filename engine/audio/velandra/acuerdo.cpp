/*
 * Turns sync measurements of a recorder file into verdict records, each with a state or `ok` flag
 * and a Spanish reason that is empty on acceptance. Cameras are first compared with one another; a
 * lone camera must pass on a long, tight line or on a confirmation already stored in its result.
 * That confirmation comes from cutting out the take both recordings share, measuring its delay by
 * two methods and judging the two values against the line. The consistency check reads the same
 * stored confirmation, so it has to be in the result before either reader runs. Thresholds come
 * from the settings header.
 */
#include "velandra/acuerdo.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "filas/grabadora.h"
#include "herramientas/numerico.h"

namespace velandra {

using herramientas::fijo;
using herramientas::Json;
using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

// The number under `clave`, or `si_falta` when it is absent, null, false or zero.
double numero_o(const Json& o, std::string_view clave, double si_falta) {
  const Json& v = miembro(o, clave);
  // The fallback decides the caller's test: a missing spread read as 9.0 s, or a missing residual
  // read as 1.0 s, exceeds its limit and cannot pass as a perfect one.
  if (!verdadero(v) || !v.is_number()) return si_falta;
  return v.get<double>();
}

// Absent or non-numeric counts read as 0, which fails the minimum-window tests.
long long entero(const Json& o, std::string_view clave) {
  const Json& v = miembro(o, clave);
  return v.is_number() ? v.get<long long>() : 0;
}

std::string unir(const std::vector<std::string>& partes) {
  std::string s;
  for (std::size_t i = 0; i < partes.size(); ++i) s += (i ? "; " : "") + partes[i];
  return s;
}

Json veredicto_acuerdo(const char* estado, std::optional<double> epoch, const std::vector<std::string>& camaras,
                       std::optional<double> desacuerdo, const std::string& motivo) {
  // `v` edits `r` in place, so setters and direct assignments are interleaved to fix the order of
  // the keys.
  Json r = Json::object();
  const filas::MedidaEditable v(r);
  v.fijar_estado(estado);
  v.fijar_epoca(epoch ? Json(*epoch) : Json(nullptr));
  r["camaras"] = camaras;
  v.fijar_desacuerdo(desacuerdo ? Json(*desacuerdo) : Json(nullptr));
  r["motivo"] = motivo;
  return r;
}

}  // namespace

// Only measurements that are "fino" and have an epoch take part in the agreement; the others
// matter only when there are none of these.
Json consolidar(const std::vector<Medicion>& mediciones, double cuadro_s) {
  std::vector<const Medicion*> finas;
  for (const Medicion& m : mediciones) {
    if (filas::Medida(m.resultado).estado() == "fino" && m.epoch) finas.push_back(&m);
  }
  if (finas.empty()) {
    const Medicion* mejor = nullptr;
    for (const Medicion& m : mediciones) {
      // The strict comparison keeps the earlier entry when inliers tie.
      if (!mejor || entero(m.resultado, "inliers") > entero(mejor->resultado, "inliers")) mejor = &m;
    }
    // An empty map leaves `mejor` null, and the short circuit keeps it from being dereferenced
    // here and below. The spread may reach ten times the normal limit, 0.1 s: 3 inliers with 0.08
    // s give "aproximado", 2 inliers give "sin_anclar".
    const bool casi = mejor && !miembro(mejor->resultado, "desfase_s").is_null() && entero(mejor->resultado, "inliers") >= 3 &&
                      numero_o(mejor->resultado, "dispersion_s", 9.0) <= 10 * MAX_DISPERSION_S;
    std::vector<std::string> todas;
    for (const Medicion& m : mediciones) todas.push_back(m.camara);
    return veredicto_acuerdo(casi ? "aproximado" : "sin_anclar", casi ? mejor->epoch : std::nullopt, todas, std::nullopt,
                             "ninguna cámara cerró la recta");
  }
  std::vector<std::string> camaras;
  for (const Medicion* m : finas) camaras.push_back(m->camara);
  if (finas.size() >= 2) {
    // Sorting a copy leaves `finas` and `camaras` in map order.
    std::vector<const Medicion*> orden = finas;
    std::stable_sort(orden.begin(), orden.end(), [](const Medicion* a, const Medicion* b) { return *a->epoch < *b->epoch; });
    const double dif = *orden.back()->epoch - *orden.front()->epoch;
    // The spread between the extremes bounds every pair. With the default frame of 33.3 ms, epochs
    // 100.000 and 100.020 agree and give the mean 100.010; 100.000 and 100.050 differ by 1.5
    // frames, so the earliest is returned as approximate.
    if (dif <= cuadro_s) {
      double suma = 0.0;
      for (const Medicion* m : finas) suma += *m->epoch;
      return veredicto_acuerdo("fino", suma / static_cast<double>(finas.size()), camaras, dif, "");
    }
    return veredicto_acuerdo("aproximado", orden.front()->epoch, camaras, dif,
                             "las cámaras no coinciden: " + fijo(dif * 1000, 0) + " ms (" + fijo(dif / cuadro_s, 1) +
                                 " cuadros) entre " + orden.front()->camara + " y " + orden.back()->camara);
  }
  const Medicion& u = *finas.front();
  const Json& r = u.resultado;
  const long long de = entero(r, "de");
  // A lone camera passes by itself with at least 20 windows and a residual of at most 2 ms;
  // otherwise it needs the stored confirmation.
  if (de >= MIN_VENTANAS_SOLO && numero_o(r, "residuo_s", 1.0) <= MAX_RESIDUO_SOLO_S) {
    return veredicto_acuerdo("fino", u.epoch, camaras, std::nullopt, "");
  }
  const Json& conf = filas::Medida(r).confirmacion();
  if (verdadero(miembro(conf, "ok"))) {
    Json v = veredicto_acuerdo("fino", u.epoch, camaras, std::nullopt, "");
    // An absent key counts as "entrevista". The `contains` test must come first, because `[]` on a
    // const object requires the key to exist.
    const bool entrevista = !conf.contains("entrevista") || verdadero(conf["entrevista"]);
    v["modo"] = entrevista ? "entrevista" : "confirmado";
    return v;
  }
  std::string motivo;
  // A confirmation that was tried and failed gives its own reason, ahead of the generic ones.
  if (verdadero(conf)) {
    const Json& m = miembro(conf, "motivo");
    motivo = m.is_string() ? m.get<std::string>() : "";
  } else if (de >= MIN_VENTANAS_SOLO) {
    motivo = "una sola cámara: residuo " + fijo(numero_o(r, "residuo_s", 0.0) * 1000, 1) +
             " ms, sin otra con qué cruzar el máximo es " + fijo(MAX_RESIDUO_SOLO_S * 1000, 0);
  } else {
    motivo = "una sola cámara con " + std::to_string(de) + " ventanas: sin otra con qué cruzar hacen falta " +
             std::to_string(MIN_VENTANAS_SOLO);
  }
  return veredicto_acuerdo("aproximado", u.epoch, camaras, std::nullopt, motivo);
}

Json confirmacion_de(double nitidez, double tau_g, double tau_e, double esperado, double toma_s) {
  Json r = Json::object();
  r["nitidez"] = redondear(nitidez, 1);
  r["dif_recta_s"] = redondear(tau_g - esperado, 6);
  r["dif_metodos_s"] = redondear(tau_e - tau_g, 6);
  r["toma_s"] = redondear(toma_s, 1);
  // The tests use the unrounded differences; rounding affects only the record.
  const double dr = std::abs(tau_g - esperado), dm = std::abs(tau_e - tau_g);
  std::vector<std::string> fallas;
  if (nitidez < MIN_NITIDEZ_TOMA) {
    fallas.push_back("la toma entera tiene un pico flojo (" + fijo(nitidez, 0) + ", hace falta " + fijo(MIN_NITIDEZ_TOMA, 0) + ")");
  }
  // When both methods agree within 2 ms but sit 2 to 10 ms off the line, the line is corrected
  // rather than rejected. Expected 0.500, `tau_g` 0.506 and `tau_e` 0.507 give `correccion_s`
  // 0.006 and no failure; with `tau_e` 0.510 both differences are reported.
  if (MAX_DIF_METODOS_S < dr && dr <= MAX_RESIDUO_CONFIRMABLE_S && dm <= MAX_DIF_METODOS_S) {
    r["correccion_s"] = redondear(tau_g - esperado, 6);
  } else if (dr > MAX_DIF_METODOS_S) {
    fallas.push_back("la toma entera y las ventanas difieren " + fijo(dr * 1000, 1) + " ms");
  }
  if (dm > MAX_DIF_METODOS_S) fallas.push_back("la envolvente de la voz difiere " + fijo(dm * 1000, 1) + " ms");
  r["ok"] = fallas.empty();
  r["motivo"] = unir(fallas);
  return r;
}

Json confirmar_una_camara(Vista cam, Vista pro, double off0, const Json& r, int fs) {
  const double m = MARGEN_TOMA_S;
  if (!miembro(r, "desfase_s").is_number()) throw std::invalid_argument("confirmar_una_camara: la recta no tiene desfase_s");
  const double d = miembro(r, "desfase_s").get<double>();
  const double p = filas::Medida(r).deriva().value_or(0.0) / 1000000.0;
  // Camera second t falls at recorder second off0 + d + t. The bounds keep `m` seconds of recorder
  // audio on both sides of the take: off0 = -5 and d = 0.2 give s0 = 5.3.
  double s0 = std::max(0.0, m - off0 - d);
  double s1 = std::min(static_cast<double>(cam.size()) / fs, static_cast<double>(pro.size()) / fs - off0 - d - m);
  if (s1 - s0 > MAX_TOMA_S) {
    // Keeps the middle of a long take: 0 to 300 s becomes 60 to 240 s.
    s0 = (s0 + s1 - MAX_TOMA_S) / 2;
    s1 = s0 + MAX_TOMA_S;
  }
  if (s1 - s0 < MIN_TOMA_S) {
    Json c = Json::object();
    c["ok"] = false;
    c["motivo"] = "la toma común dura " + fijo(std::max(0.0, s1 - s0), 0) + " s, hacen falta " + fijo(MIN_TOMA_S, 0);
    return c;
  }
  const auto tramo = [](Vista x, long long desde, long long hasta) {
    // Clamping both ends, the second no lower than the first, keeps `subspan` in range; a stretch
    // outside the audio comes out empty.
    const std::size_t a = static_cast<std::size_t>(std::clamp<long long>(desde, 0, static_cast<long long>(x.size())));
    const std::size_t b = static_cast<std::size_t>(std::clamp<long long>(hasta, static_cast<long long>(a), static_cast<long long>(x.size())));
    return x.subspan(a, b - a);
  };
  const Vista a = tramo(cam, static_cast<long long>(s0 * fs), static_cast<long long>(s1 * fs));
  const long long j0 = std::max(0LL, static_cast<long long>((off0 + d + s0 - m) * fs));
  const Vista b = tramo(pro, j0, j0 + static_cast<long long>(a.size()) + static_cast<long long>(2 * m * fs));
  // `b` starts `m` seconds early, so a line without drift predicts a delay of `m`. Drift is taken
  // at the middle of the take: 20 ppm over 60 to 240 s adds 150 × 0.00002 = 0.003, giving 0.503.
  const double esperado = m + p * (s0 + s1) / 2;
  const auto [tau_g, nitidez] = gcc_phat(a, b, fs, 2 * m);
  const double tau_e = retardo_por_envolvente(a, b, fs, 2 * m);
  return confirmacion_de(nitidez, tau_g, tau_e, esperado, s1 - s0);
}

Json confirmar_por_consistencia(const Json& r, double pos_recta, const std::optional<Json>& medido) {
  const long long de = entero(r, "de"), ins = entero(r, "inliers");
  const Json dm = filas::Medida(r).dif_mitades_guardada();
  Json c = Json::object();
  c["ok"] = false;
  c["motivo"] = "";
  filas::MedidaEditable(c).fijar_dif_mitades(dm);
  c["dif_clip_s"] = nullptr;
  // A result that is not "fino" is refused with an empty reason, so callers must read `ok`, not
  // `motivo`.
  if (filas::Medida(r).estado() != "fino") return c;
  if (de < MIN_VENTANAS_SOLO) {
    c["motivo"] = std::to_string(de) + " ventanas: sin otra cámara con qué cruzar hacen falta " + std::to_string(MIN_VENTANAS_SOLO);
    return c;
  }
  std::vector<std::string> fallas;
  // From here failures accumulate, so the reason lists them all. With 20 windows, at least 18 must
  // be inliers.
  if (static_cast<double>(ins) < MIN_FRACCION_IN_SOLO * static_cast<double>(de)) {
    fallas.push_back("sólo " + std::to_string(ins) + " de " + std::to_string(de) + " ventanas caen en la recta");
  }
  if (dm.is_null()) {
    fallas.push_back("las dos mitades del clip no cierran por separado");
  } else if (std::abs(dm.get<double>()) > MAX_DIF_MITADES_S) {
    fallas.push_back("las dos mitades del clip difieren " + fijo(std::abs(dm.get<double>()) * 1000, 0) + " ms");
  }
  const Json nada;
  const Json& med = medido ? *medido : nada;
  // Null stands in for a missing measurement, and only a boolean true in `ok` is accepted.
  if (med.is_null() || miembro(med, "ok") != true) {
    fallas.push_back("el clip no se pudo medir aparte");
  } else if (verdadero(miembro(med, "tramos"))) {
    fallas.push_back("el aparato perdió audio dentro del clip");
  } else {
    const double tm = filas::Medida(r).tiempo_medio_guardado().get<double>();
    const filas::Medida clip(med);
    // Both lines are evaluated at the record's middle time, since equal starts can hide different
    // drifts: 30 against 10 ppm at 600 s is 12 ms apart, over the 10 ms limit. The record's middle
    // time and drift must be numbers, as `get` throws on null; a missing clip drift counts as 0.
    const double dc = (clip.posicion_guardada().get<double>() + clip.deriva().value_or(0.0) * tm / 1000000.0) -
                      (pos_recta + filas::Medida(r).deriva_guardada().get<double>() * tm / 1000000.0);
    c["dif_clip_s"] = dc;
    if (std::abs(dc) > MAX_DIF_CLIP_S) {
      fallas.push_back("la recta y la medición del clip difieren " + fijo(std::abs(dc) * 1000, 0) + " ms");
    }
  }
  const Json& conf = filas::Medida(r).confirmacion();
  const double dr = std::abs(miembro(conf, "dif_recta_s").is_number() ? miembro(conf, "dif_recta_s").get<double>() : 0.0);
  // The whole take can veto the line only when its peak is sharp enough; a weak or absent
  // confirmation adds no failure here.
  if (numero_o(conf, "nitidez", 0.0) >= MIN_NITIDEZ_TOMA && dr > MAX_RESIDUO_CONFIRMABLE_S) {
    fallas.push_back("la toma entera cae a " + fijo(dr * 1000, 0) + " ms de la recta");
  }
  c["ok"] = fallas.empty();
  c["motivo"] = unir(fallas);
  return c;
}

}  // namespace velandra
