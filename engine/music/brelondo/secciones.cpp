// Sections of a song: Ward segments of the log-mel frames moved to the beat grid, each
// section's energy and chroma, and the labels (a chorus repeats its harmony away from its
// neighbours, is loud for the song and lies in its middle; a quiet first or last section is the
// intro or the outro; the rest are verses).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "brelondo/medida.h"
#include "filas/cancion.h"
#include "herramientas/numerico.h"

namespace brelondo {

namespace {

// Compares over the shorter length. A vector with a norm of 1e-9 or less, such as the chroma of a
// section that received no frames, scores 0 instead of dividing by zero.
double coseno(const std::vector<double>& a, const std::vector<double>& b) {
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  const double na = std::sqrt(aa), nb = std::sqrt(bb);
  return na > 1e-9 && nb > 1e-9 ? ab / (na * nb) : 0.0;
}

}  // namespace

// One section per full 25 s, held between 4 and 12: 60 s gives 4, 180 s gives 7 and 600 s gives
// 12.
int n_sections(double duration) { return std::clamp(static_cast<int>(std::floor(duration / 25.0)), 4, 12); }

std::vector<double> bounds_t(const std::vector<std::size_t>& frames_inicio, const std::vector<double>& beats,
                             double duration) {
  std::vector<double> b = {0.0};
  for (std::size_t f : frames_inicio) {
    if (f == 0) continue;
    double t = static_cast<double>(f) * HOP / SR;
    if (!beats.empty()) t = beats[beat_mas_cercano(beats, t)];
    // The gap is measured from the last bound kept, so two starts that snap to the same beat yield
    // one bound. The result can therefore hold fewer sections than there were starts.
    if (t - b.back() >= 4.0) b.push_back(t);
  }
  b.push_back(duration);
  return b;
}

// The curve is indexed by whole seconds. A section from 10.4 to 14.9 averages entries 10 to 13;
// one that begins and ends within the same second still reads one entry, because the end is at
// least a + 1.
std::vector<double> sec_energy(const std::vector<double>& bounds, const std::vector<double>& energy_curve) {
  const std::size_t n = bounds.empty() ? 0 : bounds.size() - 1;
  std::vector<double> r(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = static_cast<std::size_t>(std::floor(bounds[i]));
    const std::size_t z = std::min(energy_curve.size(), std::max(static_cast<std::size_t>(std::floor(bounds[i + 1])), a + 1));
    if (a < z) {
      r[i] = std::accumulate(energy_curve.begin() + static_cast<long>(a), energy_curve.begin() + static_cast<long>(z), 0.0) /
             static_cast<double>(z - a);
    } else if (!energy_curve.empty()) {
      // A section that starts in the final partial second covers no whole second: the last one.
      r[i] = energy_curve.back();
    }
  }
  return r;
}

Json secciones(const senal::Matriz& potencia, const senal::Matriz& mel_db, const std::vector<double>& beats,
               const std::vector<double>& energy_curve, double duration) {
  const int k = n_sections(duration);
  if (beats.size() < static_cast<std::size_t>(k) + 1) return Json::array();
  const auto inicios = senal::agglomerative(mel_db, static_cast<std::size_t>(k));
  const std::vector<double> b = bounds_t(inicios, beats, duration);
  // Counted from the bounds and not from k, since bounds_t may have dropped some starts.
  const std::size_t n = b.size() - 1;

  const std::vector<double> energias = sec_energy(b, energy_curve);

  const senal::Matriz c = senal::chroma(potencia);
  std::vector<std::vector<double>> sec_chroma(n, std::vector<double>(12, 0.0));
  std::vector<std::size_t> cuantos(n, 0);
  // Frame times and bounds both ascend, so one forward pass places the frames. A frame exactly on
  // a bound belongs to the later section, and frames at or past the last bound are left out.
  std::size_t s = 0;
  for (std::size_t t = 0; t < c.frames; ++t) {
    const double tiempo = static_cast<double>(t) * HOP / SR;
    while (s < n && tiempo >= b[s + 1]) ++s;
    if (s >= n) break;
    if (tiempo < b[s]) continue;
    const float* f = c.fila(t);
    for (int j = 0; j < 12; ++j) sec_chroma[s][j] += f[j];
    ++cuantos[s];
  }
  for (std::size_t i = 0; i < n; ++i)
    if (cuantos[i] > 0)
      for (double& v : sec_chroma[i]) v /= static_cast<double>(cuantos[i]);
  return _label_sections(b, energias, sec_chroma, duration);
}

Json _label_sections(const std::vector<double>& bounds, const std::vector<double>& sec_energy,
                     const std::vector<std::vector<double>>& sec_chroma, double duration) {
  Json r = Json::array();
  const std::size_t n = sec_energy.size();
  if (n == 0) return r;
  double pico = *std::max_element(sec_energy.begin(), sec_energy.end());
  // In a silent song the peak is 0; dividing by 1 keeps the energy term at 0 instead of NaN.
  if (pico == 0.0) pico = 1.0;
  std::vector<double> orden = sec_energy;
  std::sort(orden.begin(), orden.end());
  // For an even count this is the upper of the two middle values: with 4 sections, the third
  // smallest.
  const double med = orden[n / 2];

  std::vector<double> puntaje(n);
  for (std::size_t i = 0; i < n; ++i) {
    double rep = 0.0;
    bool hay = false;
    for (std::size_t j = 0; j < n; ++j) {
      // Skips the section itself and its direct neighbours. With one or two sections nothing
      // remains to compare and rep stays 0.
      if ((i > j ? i - j : j - i) < 2) continue;
      const double c = coseno(sec_chroma[i], sec_chroma[j]);
      rep = hay ? std::max(rep, c) : c;
      hay = true;
    }
    const double centro = ((bounds[i] + bounds[i + 1]) / 2.0) / std::max(duration, 1e-6);
    // The position score is 1 while the centre lies in the middle half of the song and falls
    // towards 0.3 outside it. A centre at 0.05 is 0.20 off, which gives 1 - 2.8 * 0.20 = 0.44.
    const double off = centro < 0.25 ? 0.25 - centro : std::max(0.0, centro - 0.75);
    const double posicion = std::max(0.3, 1.0 - 2.8 * off);
    puntaje[i] = 0.4 * rep + 0.4 * sec_energy[i] / pico + 0.2 * posicion;
  }
  std::vector<std::size_t> por_puntaje(n);
  std::iota(por_puntaje.begin(), por_puntaje.end(), 0);
  // Stable, so that sections with equal scores keep their order in the song.
  std::stable_sort(por_puntaje.begin(), por_puntaje.end(), [&](std::size_t a, std::size_t b) { return puntaje[a] > puntaje[b]; });
  const std::size_t k = std::max<std::size_t>(1, n / 3);
  std::vector<char> coro(n, 0);
  // The best section is a chorus whatever its score. Up to k - 1 more join it if they reach 0.65;
  // 7 sections give k = 2, so at most one more.
  coro[por_puntaje[0]] = 1;
  for (std::size_t i = 1; i < k; ++i)
    if (puntaje[por_puntaje[i]] >= 0.65) coro[por_puntaje[i]] = 1;

  for (std::size_t i = 0; i < n; ++i) {
    std::string label = coro[i] ? "chorus" : "verse";
    // Takes precedence over the chorus mark. The comparison is strict, so a lone section, which is
    // its own median, is not turned into an intro.
    if (i == 0 && sec_energy[i] < med) {
      label = "intro";
    } else if (i == n - 1 && sec_energy[i] < med) {
      label = "outro";
    }
    Json s = Json::object();
    filas::cancion::fijar_extremos(s, herramientas::redondear(bounds[i], 3), herramientas::redondear(bounds[i + 1], 3));
    s["label"] = label;
    s["energy"] = herramientas::redondear(sec_energy[i], 4);
    s["chorus_confidence"] = herramientas::redondear(puntaje[i], 3);
    r.push_back(std::move(s));
  }
  return r;
}

}  // namespace brelondo
