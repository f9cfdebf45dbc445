/*
 * Turns the sampled motion, zoom and shake curves of a profile into time spans. The functions that
 * take a profile load its curves, place sample i at start + i × step and judge it against limits,
 * either through one dirt ratio, where anything above 1 is dirty, or through separate zoom and
 * shake thresholds. tramos_movimiento stands apart: it groups raw movement vectors by direction
 * and needs neither profile nor limits. Nothing is kept between calls.
 */
#include "quibrano/ventanas.h"

#include <algorithm>
#include <cmath>

#include "filas/plan.h"
#include "config/tablas.h"
#include "quibrano/numeros.h"

namespace quibrano {
namespace {

using herramientas::Json;

double limite(const char* clave) { return config::CLIPINT().at(clave).get<double>(); }

// A number field; `falta` when absent, null or 0.
double numero(const Perfil& p, const char* clave) {
  auto it = p.find(clave);
  // Absent, null and a stored 0 all come out as 0.0, which the callers read as "not measured".
  if (it == p.end() || it->is_null()) return 0.0;
  return it->get<double>();
}

// A list field; `ceros` zeros when absent, null or empty.
std::vector<double> curva(const Perfil& p, const char* clave, size_t ceros) {
  auto it = p.find(clave);
  // A missing curve becomes zeros, so it adds no dirt; a non-empty list keeps its own length, even
  // when that is shorter than `ceros`.
  if (it == p.end() || it->is_null() || it->empty()) return std::vector<double>(ceros, 0.0);
  return it->get<std::vector<double>>();
}

// The three curves are parallel: one index is one sample. `n` is set only by muestras();
// pick_window fills the curves itself and leaves it at 0.
struct Muestras {
  double step = 0.0;
  std::vector<double> motion, zoom, shake;
  size_t n = 0;
  bool juzgable() const { return step != 0.0 && motion.size() >= 2; }
};

Muestras muestras(const Perfil& p) {
  Muestras m;
  m.step = numero(p, "sample_step");
  m.motion = curva(p, "motion", 0);
  if (!m.juzgable()) return m;
  m.zoom = curva(p, "zoom", m.motion.size());
  m.shake = curva(p, "shake_curve", m.motion.size());
  // The shorter curve sets the count, so each index below n exists in both; the early return above
  // leaves n at 0.
  m.n = std::min(m.zoom.size(), m.shake.size());
  return m;
}

// The worse of the two ratios decides: with limits 2 and 4, zoom 1 and shake 6 give max(0.5, 1.5)
// = 1.5, dirty through shake alone.
double suciedad(const Muestras& m, size_t i, double zr, double sh) { return std::max(m.zoom[i] / zr, m.shake[i] / sh); }

}  // namespace

std::optional<Tramo> pick_window(const Json& clip, const Perfil& profile, double target_dur, bool allow_dirty) {
  const double start = filas::Tramo(clip).desde_exigido(), end = filas::Tramo(clip).hasta_exigido();
  // The tolerance keeps a span of exactly the wanted length from being refused over a
  // floating-point remainder.
  if (end - start < target_dur - 1e-06) return std::nullopt;
  const double dur = target_dur;
  const double zr = limite("max_zoom_rate"), sh = limite("max_shake");
  Muestras m;
  m.step = numero(profile, "sample_step");
  m.motion = curva(profile, "motion", 0);
  if (!m.juzgable()) {
    double pico = numero(profile, "motion_peak_t");
    if (pico == 0.0) pico = (start + end) / 2.0;
    // Centres the window on the peak, then pushes it back inside the span: for 10 to 20 and dur 4,
    // a peak at 11 gives 10 to 14 and a peak at 19 gives 16 to 20.
    const double w = std::min(std::max(start, pico - dur / 2.0), end - dur);
    return Tramo{redondear(w, 3), redondear(w + dur, 3)};
  }
  m.zoom = curva(profile, "zoom", m.motion.size());
  m.shake = curva(profile, "shake_curve", m.motion.size());
  // The loops below index zoom and shake up to the length of motion, so a shorter curve is refused
  // here instead of being cut as muestras() does.
  if (m.zoom.size() < m.motion.size() || m.shake.size() < m.motion.size())
    throw PerfilMalformado("curva de zoom o de temblor más corta que la de movimiento");
  const size_t n = m.motion.size();
  std::vector<double> t(n);
  for (size_t i = 0; i < n; ++i) t[i] = start + (double(i) + 0.5) * m.step;

  std::optional<double> mejor, mejor_score, sucio, sucio_dirt;
  // Half a sample per move, but at least 0.05 s, so a very fine step does not multiply the
  // positions to try.
  const double avance = std::max(m.step / 2.0, 0.05);
  std::vector<size_t> dentro;
  for (double w = start; w <= end - dur + 1e-06; w += avance) {
    dentro.clear();
    for (size_t i = 0; i < n; ++i)
      if (w <= t[i] && t[i] <= w + dur) dentro.push_back(i);
    // A window shorter than the step can fall between two midpoints. The nearest one then stands
    // for it, so dirt and score have at least one sample to work on.
    if (dentro.empty()) {
      const double centro = w + dur / 2;
      size_t cerca = 0;
      for (size_t i = 1; i < n; ++i)
        if (std::abs(t[i] - centro) < std::abs(t[cerca] - centro)) cerca = i;
      dentro.push_back(cerca);
    }
    double dirt = -std::numeric_limits<double>::infinity();
    for (size_t i : dentro) dirt = std::max(dirt, suciedad(m, i, zr, sh));
    if (dirt <= 1.0) {
      size_t pico = dentro[0];
      double suma = 0;
      for (size_t i : dentro) {
        suma += m.motion[i];
        if (m.motion[i] > m.motion[pico]) pico = i;
      }
      // Mean motion, less the distance of the peak from 65% of the window: mean 0.5 with the peak
      // 2 s into 4 s gives 0.5 - |0.5 - 0.65| = 0.35. The strict comparison below keeps the
      // earliest window on a tie.
      const double score = suma / double(dentro.size()) - std::abs((t[pico] - w) / dur - 0.65);
      if (!mejor_score || score > *mejor_score) {
        mejor = w;
        mejor_score = score;
      }
    } else if (allow_dirty && (!sucio_dirt || dirt < *sucio_dirt)) {
      // Dirty windows compete on dirt alone; motion plays no part.
      sucio = w;
      sucio_dirt = dirt;
    }
  }
  if (mejor) return Tramo{redondear(*mejor, 3), redondear(*mejor + dur, 3)};
  if (allow_dirty && sucio) return Tramo{redondear(*sucio, 3), redondear(*sucio + dur, 3)};
  return std::nullopt;
}

// 0.0 also comes back when the profile cannot be judged or no midpoint lies in the window; there
// is no nearest-sample fallback here.
double window_dirt(const Perfil& profile, double start, double w_start, double dur) {
  const Muestras m = muestras(profile);
  if (!m.juzgable()) return 0.0;
  const double zr = limite("max_zoom_rate"), sh = limite("max_shake");
  std::optional<double> peor;
  for (size_t i = 0; i < m.n; ++i) {
    const double ti = start + (double(i) + 0.5) * m.step;
    if (w_start <= ti && ti <= w_start + dur) {
      const double d = suciedad(m, i, zr, sh);
      if (!peor || d > *peor) peor = d;
    }
  }
  return peor.value_or(0.0);
}

// Trims from both ends only, so dirty samples between two clean ones stay inside.
Tramo clean_span(const Perfil& profile, double start, double end) {
  const Muestras m = muestras(profile);
  if (!m.juzgable() || m.n == 0) return {start, end};
  const double zr = limite("max_zoom_rate"), sh = limite("max_shake");
  auto sucia = [&](long long i) { return suciedad(m, size_t(i), zr, sh) > 1.0; };
  long long i = 0, j = static_cast<long long>(m.n) - 1;
  while (i <= j && sucia(i)) ++i;
  while (j >= i && sucia(j)) --j;
  if (i > j) return {start, end};
  // Uses the outer edges of the samples, not their midpoints: from 10 with step 1, clean samples 1
  // to 3 give 11 to 14. The last edge may pass `end`, hence the min.
  return {redondear(start + double(i) * m.step, 3), redondear(std::min(end, start + double(j + 1) * m.step), 3)};
}

std::vector<Tramo> clean_runs(const Perfil& profile, double start, double end, double min_dur,
                              std::optional<double> zoom_t, std::optional<double> shake_t) {
  const Muestras m = muestras(profile);
  if (!m.juzgable()) return {{start, end}};
  const double zt = zoom_t ? *zoom_t : limite("level1_cut_zoom_rate");
  const double st = shake_t ? *shake_t : limite("level1_cut_shake");
  // Compares the raw values with the cut thresholds, not with the dirt limits; one excess is
  // enough for a jolt.
  auto golpe = [&](size_t i) { return m.zoom[i] > zt || m.shake[i] > st; };
  std::vector<Tramo> runs;
  size_t i = 0;
  while (i < m.n) {
    if (golpe(i)) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < m.n && !golpe(j)) ++j;
    const double s = start + double(i) * m.step;
    const double e = std::min(end, start + double(j) * m.step);
    if (e - s >= min_dur) runs.emplace_back(redondear(s, 3), redondear(e, 3));
    // Sample j is a jolt or the end of the curve, so it needs no second look.
    i = j + 1;
  }
  if (runs.empty()) return {{start, end}};
  return runs;
}

std::vector<Tramo> tramos_movimiento(const std::vector<MuestraMov>& muestras, double paso, double t0, double min_dur,
                                     double k_zoom, double piso, double min_cos) {
  const size_t n = muestras.size();
  std::vector<MuestraMov> vec(n);
  std::vector<double> largo(n);
  for (size_t i = 0; i < n; ++i) {
    // Zoom is scaled by k_zoom so that it weighs alongside the pixel shifts in both length and
    // angle.
    vec[i] = {muestras[i][0], muestras[i][1], k_zoom * muestras[i][2]};
    largo[i] = std::sqrt(vec[i][0] * vec[i][0] + vec[i][1] * vec[i][1] + vec[i][2] * vec[i][2]);
  }
  std::vector<Tramo> out;
  size_t i = 0;
  while (i < n) {
    if (largo[i] < piso) {
      ++i;
      continue;
    }
    const size_t ini = i;
    MuestraMov suma = vec[i];
    size_t fin = i + 1;
    int golpes = 0;
    for (size_t j = i + 1; j < n; ++j) {
      const double ls = std::sqrt(suma[0] * suma[0] + suma[1] * suma[1] + suma[2] * suma[2]);
      const double dot = vec[j][0] * suma[0] + vec[j][1] * suma[1] + vec[j][2] * suma[2];
      // Compares with the sum of the stretch so far, not with the previous sample, so one odd
      // sample hardly turns the reference. The small term avoids dividing by zero for a still
      // sample.
      const double cos = dot / (largo[j] * ls + 1e-09);
      if (largo[j] >= piso && cos >= min_cos) {
        for (int c = 0; c < 3; ++c) suma[size_t(c)] += vec[j][size_t(c)];
        fin = j + 1;
        golpes = 0;
      } else if (++golpes >= 2) {
        break;
      }
    }
    if (double(fin - ini) * paso >= min_dur - 1e-09)
      out.emplace_back(redondear(t0 + double(ini) * paso, 3), redondear(t0 + double(fin) * paso, 3));
    // Resumes right after the last accepted sample, so the rejected ones that closed the stretch
    // can start the next. One rejected sample is bridged, two in a row close it: yes, yes, no,
    // yes, no, no ends with fin = 4.
    i = fin;
  }
  return out;
}

}  // namespace quibrano
