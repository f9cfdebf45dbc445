/*
 * Measures how far a camera clip drifts from a recorder's audio and judges the result.
 * medir_retardos cuts matching stretches from both signals and correlates them, giving parallel
 * lists of start, delay and sharpness in time order. veredicto drops the blurred windows, fits a
 * line with recta_robusta and runs its tests on that line, producing a JSON result. The
 * sincronizar functions chain those two steps, starting from samples or from media files. No state
 * is kept between calls.
 */
#include "velandra/sincronia.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "filas/grabadora.h"
#include "herramientas/numerico.h"
#include "plataforma/repartir.h"

namespace velandra {

using herramientas::Json;

namespace {

struct Rango {
  double primero, ultimo;
};

// Window starts s whose camera stretch [s, s + vent] and recorder stretch
// [off0 + s − busq, off0 + s + vent + busq] both lie inside their signals.
Rango rango(double span, double pro_len, double off0, double vent, double busq) {
  // Follows from off0 + s − busq ≥ 0 and off0 + s + vent + busq ≤ pro_len. With span 100, pro_len
  // 200, off0 1, vent 20 and busq 2, starts run from 1 to min(80, 177) = 80. When the signals
  // share too little, ultimo falls below primero.
  return {std::max(0.0, busq - off0), std::min(span - vent, pro_len - off0 - vent - busq)};
}

// A stretch running past the end comes back shorter than `largo`, so callers must check its size.
// The result is a view into `x`, not a copy.
Vista tramo(Vista x, long long desde, long long largo) {
  if (desde < 0 || largo <= 0 || static_cast<std::size_t>(desde) >= x.size()) return {};
  const std::size_t d = static_cast<std::size_t>(desde);
  return x.subspan(d, std::min(x.size() - d, static_cast<std::size_t>(largo)));
}

double rms(Vista a) {
  if (a.empty()) return 0.0;
  double q = 0.0;
  for (float f : a) q += static_cast<double>(f) * f;
  return std::sqrt(q / static_cast<double>(a.size()));
}

// Rounds toward zero, so a start that rounding leaves a hair below 0 becomes sample 0 and is not
// rejected as negative.
long long truncar(double x) { return static_cast<long long>(x); }

}  // namespace

Ventanas medir_retardos(Vista cam, Vista pro, double off0, int fs, double ventana_s, double paso_s, int hilos) {
  // Written as a negation so that NaN is refused too; a step of 0 would keep the window loop from
  // ending.
  if (!(paso_s > 0.0)) throw std::invalid_argument("medir_retardos: el paso debe ser positivo");
  const double span = static_cast<double>(cam.size()) / fs, pro_len = static_cast<double>(pro.size()) / fs;
  double ventana = ventana_s, paso = paso_s;
  const double busq = BUSQUEDA_S;
  auto [s0, s1] = rango(span, pro_len, off0, ventana, busq);
  // Counts the starts that fit: 35 s of room at a 10 s step gives 1 + 3 = 4. With fewer than
  // MIN_VENTANAS, shorter windows and another step are tried.
  if (s1 < s0 || 1 + truncar((s1 - s0) / paso) < MIN_VENTANAS) {
    std::vector<double> largos = {ventana_s};
    for (double v : {15.0, 10.0, 7.0, VENTANA_MINIMA_S}) {
      if (v < ventana_s && std::find(largos.begin(), largos.end(), v) == largos.end()) largos.push_back(v);
    }
    std::sort(largos.begin(), largos.end(), std::greater<>());
    struct Eleccion {
      double v, p, a0, a1;
    };
    std::optional<Eleccion> elegida;
    // Goes from the longest window down, spreading MIN_VENTANAS starts evenly over the room. The
    // first length whose step is at least half the window wins, so neighbours overlap by half at
    // most: a 10 s window needs a step of 5 s or more. If none qualifies, the longest one that
    // fits stays, with a step no smaller than 0.5 s.
    for (double v : largos) {
      const auto [a0, a1] = rango(span, pro_len, off0, v, busq);
      if (a1 <= a0) continue;
      const double p = (a1 - a0) / (MIN_VENTANAS - 1);
      if (!elegida) elegida = Eleccion{v, std::max(0.5, p), a0, a1};
      if (p >= v / 2.0) {
        elegida = Eleccion{v, p, a0, a1};
        break;
      }
    }
    if (elegida) {
      ventana = elegida->v;
      paso = elegida->p;
      s0 = elegida->a0;
      s1 = elegida->a1;
    }
  }
  Ventanas out;
  const long long w = truncar(ventana * fs);
  // A full recorder stretch has busq to spare on both sides; one cut short at the end is accepted
  // while it loses no more than busq.
  const long long largo_b = truncar((ventana + 2 * busq) * fs), minimo_b = truncar((ventana + busq) * fs);
  struct Pedido {
    double s;
    Vista a, b;
  };
  std::vector<Pedido> pedidos;
  // The 1e-9 keeps the last start when repeated additions of the step overshoot s1 by rounding.
  for (double s = s0; s <= s1 + 1e-9; s += paso) {
    const Vista a = tramo(cam, truncar(s * fs), w);
    const long long j0 = truncar((off0 + s - busq) * fs);
    const Vista b = j0 >= 0 ? tramo(pro, j0, largo_b) : Vista{};
    // Near-silent windows are skipped and leave no entry, so the resulting times may be unevenly
    // spaced. The negated comparison also drops a NaN level.
    if (static_cast<long long>(a.size()) != w || static_cast<long long>(b.size()) < minimo_b || !(rms(a) > 0.0003)) continue;
    pedidos.push_back({s, a, b});
  }
  // Each window on its own: measured on up to `hilos` threads, kept in time order.
  std::vector<std::pair<double, double>> medidas(pedidos.size());
  plataforma::repartir(pedidos.size(), hilos,
                       [&](std::size_t i) { medidas[i] = gcc_phat(pedidos[i].a, pedidos[i].b, fs, 2 * busq); });
  for (std::size_t i = 0; i < pedidos.size(); ++i) {
    out.tiempos.push_back(pedidos[i].s);
    // The recorder stretch begins busq early, so perfect alignment already shows as a lag of busq.
    // With busq 2, a lag of 2.03 means a delay of 0.03 s.
    out.retardos.push_back(medidas[i].first - busq);
    out.nitideces.push_back(medidas[i].second);
  }
  return out;
}

std::optional<RectaRobusta> recta_robusta(const std::vector<double>& t, const std::vector<double>& d, double tol) {
  const std::size_t n = std::min(t.size(), d.size());
  if (n < 3) return std::nullopt;
  std::vector<double> pendientes;
  // One slope per pair, so time and memory grow with the square of the points: 60 points make 1770
  // slopes.
  pendientes.reserve(n * (n - 1) / 2);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (std::abs(t[j] - t[i]) > 1e-9) pendientes.push_back((d[j] - d[i]) / (t[j] - t[i]));
    }
  }
  if (pendientes.empty()) return std::nullopt;
  RectaRobusta r;
  // The median slope resists outliers. For times 0, 10, 20, 30, 40 and delays 0, 0, 0, 0, 5, six
  // of the ten slopes are 0, so the drift stays 0 and the last point sticks out.
  r.deriva = herramientas::mediana(pendientes);
  std::vector<double> resto(n);
  for (std::size_t i = 0; i < n; ++i) resto[i] = d[i] - r.deriva * t[i];
  r.desfase = herramientas::mediana(resto);
  auto marcar = [&] {
    r.inliers.assign(n, false);
    std::size_t c = 0;
    for (std::size_t i = 0; i < n; ++i) {
      r.inliers[i] = std::abs(d[i] - (r.desfase + r.deriva * t[i])) <= tol;
      c += r.inliers[i];
    }
    return c;
  };
  if (marcar() >= 3) {
    std::vector<double> ti, di;
    for (std::size_t i = 0; i < n; ++i) {
      if (r.inliers[i]) ti.push_back(t[i]), di.push_back(d[i]);
    }
    const herramientas::Recta ls = herramientas::minimos_cuadrados(ti, di);
    r.deriva = ls.pendiente;
    r.desfase = ls.ordenada;
    // The flags must be redone for the refitted line, since the residual below and the callers'
    // inlier counts refer to it.
    marcar();
  }
  double q = 0.0;
  std::size_t c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!r.inliers[i]) continue;
    const double e = d[i] - (r.desfase + r.deriva * t[i]);
    q += e * e;
    ++c;
  }
  if (c) r.residuo_rms = std::sqrt(q / static_cast<double>(c));
  return r;
}

namespace {

// Unmeasured values are null, not 0, so they cannot be mistaken for a perfect match.
Json sin_medir(std::size_t ventanas, const std::string& motivo) {
  Json r = Json::object();
  filas::MedidaEditable(r).fijar_estado("sin_medir");
  r["desfase_s"] = nullptr;
  filas::MedidaEditable(r).fijar_deriva(nullptr);
  r["residuo_s"] = nullptr;
  r["ventanas"] = ventanas;
  r["inliers"] = 0;
  r["dispersion_s"] = nullptr;
  r["motivo"] = motivo;
  return r;
}

std::size_t cuenta(const std::vector<bool>& m) { return static_cast<std::size_t>(std::count(m.begin(), m.end(), true)); }

std::string unir(const std::vector<std::string>& partes) {
  std::string s;
  for (std::size_t i = 0; i < partes.size(); ++i) s += (i ? "; " : "") + partes[i];
  return s;
}

}  // namespace

// Too few windows, no sharp peak or no line end early as "sin_medir". After that the remaining
// tests all run without stopping at the first failure, so `motivo` names every one that failed.
Json veredicto(const Ventanas& v) {
  const std::size_t n = v.tiempos.size();
  if (n < static_cast<std::size_t>(MIN_VENTANAS)) {
    return sin_medir(n, "sólo " + std::to_string(n) + " ventanas con voz, hacen falta " + std::to_string(MIN_VENTANAS));
  }
  std::vector<double> tc, dc;
  for (std::size_t i = 0; i < n; ++i) {
    if (v.nitideces[i] >= MIN_NITIDEZ) tc.push_back(v.tiempos[i]), dc.push_back(v.retardos[i]);
  }
  if (tc.empty()) {
    return sin_medir(n, "ninguna ventana tiene un pico de correlación: el audio no tiene voz en común con la cámara");
  }
  const std::size_t m = tc.size();
  const auto linea = recta_robusta(tc, dc);
  if (!linea) return sin_medir(n, "no se pudo ajustar una recta");

  std::vector<double> dev(m);
  for (std::size_t i = 0; i < m; ++i) dev[i] = dc[i] - (linea->desfase + linea->deriva * tc[i]);
  const double md = herramientas::mediana(dev);
  std::vector<double> abs_dev(m);
  for (std::size_t i = 0; i < m; ++i) abs_dev[i] = std::abs(dev[i] - md);
  // 1.4826 times the median absolute deviation estimates the standard deviation of normal noise.
  // Deviations 0, 0.01, −0.01, 0.02 and 0.5 give a median of 0.01 and a spread of about 0.015,
  // hardly moved by the 0.5. Outliers of the line are included here.
  const double dispersion = 1.4826 * herramientas::mediana(abs_dev);
  const std::size_t inliers = cuenta(linea->inliers);
  const double deriva_ppm = linea->deriva * 1000000.0;

  Json r = Json::object();
  r["desfase_s"] = linea->desfase;
  filas::MedidaEditable(r).fijar_deriva(deriva_ppm);
  r["residuo_s"] = linea->residuo_rms ? Json(*linea->residuo_rms) : Json(nullptr);
  r["ventanas"] = n;
  r["inliers"] = inliers;
  r["de"] = m;
  r["dispersion_s"] = dispersion;
  if (m >= static_cast<std::size_t>(MIN_VENTANAS_SOLO)) {
    const double t_medio = (tc.front() + tc.back()) / 2.0;
    // Needs the times in increasing order, as medir_retardos leaves them. Windows at the median
    // itself go to the first half.
    const double corte = herramientas::mediana(tc);
    std::vector<double> t1, d1, t2, d2;
    for (std::size_t i = 0; i < m; ++i) {
      if (tc[i] <= corte) t1.push_back(tc[i]), d1.push_back(dc[i]);
      else t2.push_back(tc[i]), d2.push_back(dc[i]);
    }
    const auto l1 = recta_robusta(t1, d1), l2 = recta_robusta(t2, d2);
    Json dif = nullptr;
    if (l1 && l2 && static_cast<double>(cuenta(l1->inliers)) >= MIN_FRACCION_IN_SOLO * static_cast<double>(t1.size()) &&
        static_cast<double>(cuenta(l2->inliers)) >= MIN_FRACCION_IN_SOLO * static_cast<double>(t2.size())) {
      // Both half lines are read at the same instant, so a steady drift gives about 0, while
      // delays of 0 in the first half and 0.2 s in the second give −0.2. It stays null unless both
      // halves fit well, and it does not affect the state set below.
      dif = (l1->desfase + l1->deriva * t_medio) - (l2->desfase + l2->deriva * t_medio);
    }
    filas::MedidaEditable(r).fijar_tiempo_medio(t_medio);
    filas::MedidaEditable(r).fijar_dif_mitades(dif);
  }

  std::vector<std::string> fallas;
  if (m < static_cast<std::size_t>(MIN_VENTANAS)) {
    fallas.push_back("sólo " + std::to_string(m) + " ventanas con pico claro, hacen falta " + std::to_string(MIN_VENTANAS));
  }
  if (static_cast<double>(inliers) < MIN_FRACCION_IN * static_cast<double>(m)) {
    fallas.push_back("sólo " + std::to_string(inliers) + " de " + std::to_string(m) + " ventanas caen en la recta");
  }
  if (!linea->residuo_rms || *linea->residuo_rms > MAX_RESIDUO_S) {
    fallas.push_back("residuo " + herramientas::fijo(linea->residuo_rms.value_or(0.0) * 1000, 1) + " ms, el máximo es " +
                     herramientas::fijo(MAX_RESIDUO_S * 1000, 0));
  }
  if (dispersion > MAX_DISPERSION_S) {
    fallas.push_back("los retardos se dispersan " + herramientas::fijo(dispersion, 3) + " s");
  }
  if (std::abs(deriva_ppm) > MAX_DERIVA_PPM) {
    fallas.push_back("deriva imposible de " + herramientas::fijo_con_signo(deriva_ppm, 0) + " ppm");
  }
  // True just when the residual is the sole failure and lies above MAX_RESIDUO_S but within
  // MAX_RESIDUO_CONFIRMABLE_S.
  const bool confirmable = fallas.size() == 1 && linea->residuo_rms && MAX_RESIDUO_S < *linea->residuo_rms &&
                           *linea->residuo_rms <= MAX_RESIDUO_CONFIRMABLE_S;
  filas::MedidaEditable(r).fijar_estado(fallas.empty() ? "fino" : "aproximado");
  r["motivo"] = unir(fallas);
  filas::MedidaEditable(r).fijar_confirmable(confirmable);
  return r;
}

Json sincronizar(Vista cam, Vista pro, double off0, int fs, int hilos) {
  return veredicto(medir_retardos(cam, pro, off0, fs, VENTANA_S, PASO_S, hilos));
}

Json sincronizar_archivos(const std::filesystem::path& video, const std::filesystem::path& grabadora, double off0) {
  const auto cam = pcm(video);
  // The recorder is not decoded when the camera audio has already failed.
  const auto pro = cam ? pcm(grabadora) : std::nullopt;
  if (!cam || !pro) {
    Json r = Json::object();
    filas::MedidaEditable(r).fijar_estado("sin_medir");
    r["motivo"] = "ffmpeg no pudo leer el audio";
    r["desfase_s"] = nullptr;
    filas::MedidaEditable(r).fijar_deriva(nullptr);
    r["residuo_s"] = nullptr;
    r["ventanas"] = 0;
    r["inliers"] = 0;
    return r;
  }
  return sincronizar(*cam, *pro, off0);
}

}  // namespace velandra
