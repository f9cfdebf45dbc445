/*
 * Builds the movement and sharpness profile of a time window from a clip's stored curve record,
 * without reading video. Window bounds become positions on the record's grid, the series are
 * picked at those positions, and a shared assembler rounds them and derives medians, peaks and
 * spreads. One layout walks a chain of samples LAG apart; the other takes the samples nearest to
 * evenly spaced times. A window with too few usable samples gives an empty profile.
 */
#include "curvas/perfiles.h"
#include "filas/curvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace curvas {

namespace npz = herramientas::npz;

namespace {

// An empty series has no median or spread: NaN.
double mediana(const std::vector<double>& v) {
  return v.empty() ? std::numeric_limits<double>::quiet_NaN() : herramientas::mediana(v);
}

double desviacion(const std::vector<double>& v) {
  return v.empty() ? std::numeric_limits<double>::quiet_NaN() : herramientas::desviacion(v);
}

std::size_t primer_maximo(const std::vector<double>& v) {
  std::size_t i = 0;
  // The strict comparison keeps the earliest of equal peaks: 0.2, 0.5, 0.5 gives 1. An empty list
  // gives 0.
  for (std::size_t k = 1; k < v.size(); ++k)
    if (v[k] > v[i]) i = k;
  return i;
}

std::vector<double> en(const std::vector<double>& serie, const std::vector<int>& pos) {
  std::vector<double> r;
  r.reserve(pos.size());
  for (int p : pos) r.push_back(serie.at(static_cast<std::size_t>(p)));
  return r;
}

herramientas::Json lista(const std::vector<double>& v) {
  herramientas::Json j = herramientas::Json::array();
  for (double x : v) j.push_back(x);
  return j;
}

std::vector<double> serie(const Curva& c, const std::string& n) { return campo(c, n).como<double>(); }

// The 15 entries in their order, from the lists the two versions build alike.
WindowProfile armar(double t0, double paso_par, const std::vector<std::pair<double, double>>& vectores,
                    const std::vector<double>& motions, const std::vector<double>& zooms, const Series& m) {
  std::vector<double> shake, motion_r, sharp_r;
  for (const auto& [dx, dy] : vectores) shake.push_back(_redondear(std::hypot(dx, dy), 2));
  for (double x : motions) motion_r.push_back(_redondear(x, 3));
  for (double x : m.at("sharp")) sharp_r.push_back(_redondear(x, 1));
  WindowProfile p = WindowProfile::object();
  p["motion"] = lista(motion_r);
  // The peak is placed in the middle of its pair: with t0 10, paso_par 0.4 and the maximum at
  // index 2, it is 10 + 2.5 · 0.4 = 11.0. Unrounded motions are searched, so ties made by rounding
  // do not move it.
  p["motion_peak_t"] = _redondear(t0 + (static_cast<double>(primer_maximo(motions)) + 0.5) * paso_par, 3);
  p["zoom"] = lista(zooms);
  p["shake_curve"] = lista(shake);
  p["sample_step"] = _redondear(paso_par, 3);
  p["rectitud"] = rectitud(vectores);
  p["sharpness"] = _redondear(mediana(m.at("sharp")), 1);
  p["sharp_curve"] = lista(sharp_r);
  p["exposure_bad"] = _redondear(mediana(m.at("exposure")), 3);
  p["quemado"] = _redondear(mediana(m.at("quemado")), 3);
  p["aplastado"] = _redondear(mediana(m.at("aplastado")), 3);
  p["shake"] = _redondear(mediana(shake), 2);
  p["zoom_max"] = _redondear(zooms.empty() ? 0.0 : *std::max_element(zooms.begin(), zooms.end()), 3);
  p["bright_std"] = _redondear(desviacion(m.at("bright")), 1);
  p["motion_med"] = _redondear(mediana(motions), 3);
  return p;
}

}  // namespace

// Net displacement over path length: 1 for a straight move, 0 for one that returns to its start.
// Vectors (3, 0) and (0, 4) give 5 / 7 = 0.714. An empty or nearly still list gives 0.0 instead of
// dividing by almost nothing.
double rectitud(const std::vector<std::pair<double, double>>& vectores) {
  double sx = 0.0, sy = 0.0, largo = 0.0;
  for (const auto& [dx, dy] : vectores) {
    sx += dx;
    sy += dy;
    largo += std::hypot(dx, dy);
  }
  if (largo < 1e-6) return 0.0;
  return _redondear(std::hypot(sx, sy) / largo, 3);
}

// Returns either nothing or at least two positions LAG apart, which callers rely on when they read
// the next-to-last one. Bounds are loosened by half a frame: at 25 fps, a start of 2.01 s still
// admits frame 50 at 2.0 s.
std::vector<int> puntos_v6(const std::vector<int>& idx, double fps, double start, double end) {
  const double d = 0.5 / fps;
  int k0 = -1, k1 = -1;
  for (std::size_t i = 0; i < idx.size(); ++i) {
    const double t = static_cast<double>(idx[i]) / fps;
    if (start - d <= t && t <= end + d) {
      if (k0 < 0) k0 = static_cast<int>(i);
      k1 = static_cast<int>(i);
    }
  }
  if (k0 < 0) return {};
  int m = (k1 - k0) / LAG;
  // A window with three or more grid points but shorter than LAG still gets one pair, which
  // reaches past its end, provided the grid goes that far.
  if (m == 0 && k1 - k0 >= 2 && k0 + LAG <= static_cast<int>(idx.size()) - 1) m = 1;
  if (m == 0) return {};
  std::vector<int> r;
  for (int i = 0; i <= m; ++i) r.push_back(k0 + i * LAG);
  return r;
}

WindowProfile perfil_v6(double t0, double paso_par, const Series& muestras, const Series& pares) {
  const auto& dx = pares.at("dx");
  const auto& dy = pares.at("dy");
  std::vector<std::pair<double, double>> vectores;
  for (std::size_t i = 0; i < std::min(dx.size(), dy.size()); ++i) vectores.emplace_back(dx[i], dy[i]);
  std::vector<double> zooms;
  for (double z : pares.at("zoom")) zooms.push_back(_redondear(std::fabs(z) / paso_par, 5));
  return armar(t0, paso_par, vectores, pares.at("motion"), zooms, muestras);
}

WindowProfile perfil_desde_curva(const Curva& c, double start, double end) {
  const std::vector<int> idx = campo(c, "idx").como<int>();
  const double fps = campo(c, filas::curvas::kFps).real();
  const std::vector<int> S = puntos_v6(idx, fps, start, end);
  const std::string zoom = npz::buscar(c, "zoom4") ? "zoom4" : "zoomlog4";
  const std::vector<double> dx4 = serie(c, "dx4");
  // The last pair starts at the next-to-last position, so that entry must exist in the long-pair
  // series, which ends before the samples do.
  if (S.empty() || S[S.size() - 2] >= static_cast<int>(dx4.size())) return WindowProfile::object();
  const std::vector<int> J(S.begin(), S.end() - 1);
  Series muestras, pares;
  for (const auto& n : POR_MUESTRA) muestras[n] = en(serie(c, n), S);
  pares["dx"] = en(dx4, J);
  pares["dy"] = en(serie(c, "dy4"), J);
  pares["motion"] = en(serie(c, "motion4"), J);
  pares["zoom"] = en(serie(c, zoom), J);
  WindowProfile p = perfil_v6(static_cast<double>(idx[S.front()]) / fps, LAG * campo(c, "paso").real(), muestras, pares);
  if (const auto f = foco_persona(c, start, end)) p["foco_persona"] = *f;
  return p;
}

MuestrasMovimiento muestras_drone(const Curva& c, double start, double end) {
  const std::vector<int> idx = campo(c, "idx").como<int>();
  const double fps = campo(c, filas::curvas::kFps).real();
  const double paso_par = LAG * campo(c, "paso").real();
  const std::vector<int> S = puntos_v6(idx, fps, start, end);
  const std::vector<double> dx4 = serie(c, "dx4");
  if (S.empty() || S[S.size() - 2] >= static_cast<int>(dx4.size())) return {{}, start, paso_par};
  // Rescales a change over one pair to one over half a second: with paso_par 0.4, k is 1.25 and a
  // dx4 of 2 becomes 2 · 3 · 1.25 = 7.5. The zoom keeps its sign here, unlike in `perfil_v6`.
  const double k = 0.5 / paso_par;
  const std::vector<double> dy4 = serie(c, "dy4"), zoom4 = serie(c, "zoom4");
  MuestrasMovimiento r{{}, static_cast<double>(idx[S.front()]) / fps, paso_par};
  for (std::size_t i = 0; i + 1 < S.size(); ++i) {
    const auto j = static_cast<std::size_t>(S[i]);
    r.muestras.emplace_back(dx4.at(j) * 3 * k, dy4.at(j) * 3 * k, zoom4.at(j) * 100 * k);
  }
  return r;
}

WindowProfile perfil_desde_curva_v5(const Curva& c, double start, double end) {
  const std::vector<int> idx = campo(c, "idx").como<int>();
  const double fps = campo(c, filas::curvas::kFps).real();
  const double paso = campo(c, "paso").real();
  // One point about every 0.4 s, between 2 and 60 in all: a 2.0 s window gives 6. They stop 0.1 s
  // before the end, so their spacing is 1.9 / 5 = 0.38, while `step` below is 2.0 / 5 = 0.4.
  const int n = std::max(2, std::min(60, static_cast<int>(std::nearbyint((end - start) / 0.4)) + 1));
  const double ultimo_t = std::max(start, end - 0.1);
  const double s = (ultimo_t - start) / (n - 1);
  std::vector<long long> pedidos;
  for (int i = 0; i < n; ++i) {
    const double t = i == n - 1 ? ultimo_t : i * s + start;
    pedidos.push_back(static_cast<long long>(std::nearbyint(t * fps)));
  }
  std::vector<int> ks;
  for (long long p : pedidos) {
    int mejor = 0;
    long long dif = std::llabs(idx.empty() ? p : idx[0] - p);
    for (std::size_t i = 1; i < idx.size(); ++i) {
      const long long d = std::llabs(idx[i] - p);
      // A tie stays with the earlier sample, and requests landing on the same sample are merged,
      // so `ks` rises strictly.
      if (d < dif) {
        dif = d;
        mejor = static_cast<int>(i);
      }
    }
    if (std::find(ks.begin(), ks.end(), mejor) == ks.end()) ks.push_back(mejor);
  }
  if (idx.empty()) return WindowProfile::object();
  // The last sample also covers the frames up to the next grid step: frame 300 at paso 0.1 and 30
  // fps covers up to 302. Requiring two requests within this limit rejects windows past the end,
  // which would otherwise snap to the last sample.
  const long long ultimo = idx.back() + std::max(1LL, static_cast<long long>(std::nearbyint(paso * fps))) - 1;
  const auto cubiertos = std::count_if(pedidos.begin(), pedidos.end(), [&](long long p) { return p <= ultimo; });
  const std::vector<double> dx4 = serie(c, "dx4");
  if (cubiertos < 2 || ks.size() < 2 || dx4.empty()) return WindowProfile::object();
  const double step = (end - start) / std::max(1, n - 1);
  const int ult = static_cast<int>(dx4.size()) - 1;
  const std::vector<double> dy4 = serie(c, "dy4"), dx1 = serie(c, "dx1"), dy1 = serie(c, "dy1"),
                            motion4 = serie(c, "motion4"), zoomlog4 = serie(c, "zoomlog4");
  std::vector<std::pair<double, double>> vectores;
  std::vector<double> motions, zooms;
  for (std::size_t i = 0; i + 1 < ks.size(); ++i) {
    const int a = ks[i], b = ks[i + 1];
    // Samples near the end start no long pair of their own, so they reuse the last one.
    const auto j = static_cast<std::size_t>(std::min(a, ult));
    if (b - a == LAG) {
      vectores.emplace_back(dx4[j], dy4[j]);
      zooms.push_back(_redondear(zoomlog4[j] / step, 5));
    } else {
      // For other distances the neighbor moves are added: from 10 to 13, entries 10, 11 and 12.
      // The zoom still comes from a long pair, so it is divided by that pair's own duration.
      double sx = 0.0, sy = 0.0;
      for (int q = a; q < b; ++q) {
        sx += dx1.at(static_cast<std::size_t>(q));
        sy += dy1.at(static_cast<std::size_t>(q));
      }
      vectores.emplace_back(sx, sy);
      zooms.push_back(_redondear(zoomlog4[j] / (LAG * paso), 5));
    }
    motions.push_back(motion4[j]);
  }
  Series m;
  for (const auto& nn : POR_MUESTRA) m[nn] = en(serie(c, nn), ks);
  return armar(start, step, vectores, motions, zooms, m);
}

std::optional<double> foco_persona(const Curva& c, double start, double end) {
  const npz::Arreglo* pf = npz::buscar(c, "pers_foco");
  const npz::Arreglo* pr = npz::buscar(c, "pers_foco_ref");
  if (!pf || !pr) return std::nullopt;
  const double ref = pr->real();
  if (ref == 0.0) return std::nullopt;
  std::vector<double> f = pf->como<double>();
  const std::vector<double> t = serie(c, "pers_t");
  const npz::Arreglo* pe = npz::buscar(c, "pers_entera");
  const npz::Arreglo* per = npz::buscar(c, "pers_entera_ref");
  const double eref = per ? per->real() : 0.0;
  if (pe && eref != 0.0) {
    // Where the second measure is close enough to its own reference, the focus is raised to `ref`,
    // so the sample counts as at least 1.0: with ref 50, 20 becomes 50 and 60 stays. NaN is left
    // alone.
    const std::vector<double> e = pe->como<double>();
    for (std::size_t i = 0; i < f.size() && i < e.size(); ++i)
      if (e[i] / eref >= FOCO_ENTERA_MIN && !std::isnan(f[i])) f[i] = std::max(f[i], ref);
  }
  // The window is widened by half a second on both sides. NaN has to be dropped here because it
  // would break the ordering that `sort` needs.
  std::vector<double> sel;
  for (std::size_t i = 0; i < f.size() && i < t.size(); ++i)
    if (start - 0.5 <= t[i] && t[i] < end + 0.5 && !std::isnan(f[i])) sel.push_back(f[i]);
  if (sel.empty()) return std::nullopt;
  std::sort(sel.begin(), sel.end());
  // Lower quartile without interpolation: of 8 values, floor(0.25 · 7) = 1 picks the second
  // smallest.
  const double q = sel[static_cast<std::size_t>(std::floor(0.25 * static_cast<double>(sel.size() - 1)))];
  return _redondear(q / ref, 3);
}

std::map<std::string, double> _foco_de_referencia(const std::map<std::string, std::vector<double>>& por_camara) {
  std::vector<double> todo;
  for (const auto& [k, v] : por_camara) todo.insert(todo.end(), v.begin(), v.end());
  if (static_cast<int>(todo.size()) < FOCO_MIN_MUESTRAS) return {};
  // The samples are pooled, so a camera with more of them weighs more; cameras below the minimum
  // borrow this value.
  const double proyecto = mediana(todo);
  std::map<std::string, double> r;
  for (const auto& [k, v] : por_camara)
    r[k] = static_cast<int>(v.size()) >= FOCO_MIN_MUESTRAS ? mediana(v) : proyecto;
  return r;
}

}  // namespace curvas
