// The grid a cut lays long takes on: a take longer than its section's shot length becomes shots of
// that length at the grid points of the day clock, so that two cameras' shots of one stretch fall
// on the same moments. The plan builder cuts with it and the table shows the same pieces.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "herramientas/numerico.h"

namespace filas {

// The shortest gap between two shots of one take that plays as a cut, not as a jump (seconds).
inline constexpr double kCorteVisible = 1.5;

// [inicio, inicio + largo] on the frames of `fps` (whole frames, kept within `fin`), to 3 places.
inline std::pair<double, double> en_cuadros(double inicio, double fin, double largo, double fps) {
  const auto r3 = [](double x) { return herramientas::redondear(x, 3); };
  if (!(fps > 0)) return {r3(inicio), r3(inicio + largo)};
  const long long n = std::max(1LL, herramientas::redondear_entero(largo * fps));
  long long k = herramientas::redondear_entero(inicio * fps);
  while (k > 0 && static_cast<double>(k + n) / fps > fin + 0.5 / fps) --k;
  return {r3(static_cast<double>(k) / fps), r3(static_cast<double>(k + n) / fps)};
}

// The shots of `regla` seconds the grid of step `paso` cuts [a, b] of a file into (`rst`: the
// file's start on the day clock), on its frames; one in the middle when no grid point falls
// inside. Two pieces closer than `hueco` (a visible cut) are kept that far apart.
inline std::vector<std::pair<double, double>> piezas_en_rejilla(double a, double b, double rst, double fps, double paso,
                                                                double regla, double min_dur, double hueco) {
  std::vector<std::pair<double, double>> r;
  double fin_previa = 0;
  for (double x = std::ceil((rst + a) / paso - 1e-9) * paso; x + regla <= rst + b + 1e-6; x += paso) {
    auto [u, v] = en_cuadros(std::max(a, x - rst), b, regla, fps);
    // Frames can bring two pieces closer than a visible cut: the later one starts where the
    // cut would move it when both play, so the piece the table shows is the shot it gets.
    if (!r.empty() && u - fin_previa < hueco - 1e-6) {
      const double desde = fin_previa + hueco + (fps > 0 ? 1.0 / fps : 0.0);
      if (v - desde >= min_dur - 0.001) std::tie(u, v) = en_cuadros(desde, v, v - desde, fps);
    }
    fin_previa = v;
    r.emplace_back(u, v);
  }
  if (r.empty()) r.push_back(en_cuadros(a + (b - a - regla) / 2, b, regla, fps));
  return r;
}

}  // namespace filas
