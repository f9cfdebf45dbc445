/*
 * Estimates detection progress from elapsed time alone: the constructor starts the first videos,
 * termino retires one, learns its speed and starts the next, and pct turns elapsed time into a
 * fraction. Callers pass in the times, which must all come from the same clock.
 */
#include "ostrival/escenas_frente.h"

#include <algorithm>
#include <cmath>

namespace ostrival {

FrenteEscenas::FrenteEscenas(std::vector<std::string> orden, int n, std::map<std::string, std::optional<double>> dur,
                             double ahora)
    : orden_(std::move(orden)), dur_(std::move(dur)), sig_(static_cast<size_t>(std::max(0, n))) {
  for (size_t i = 0; i < orden_.size() && i < sig_; ++i) inicio_.emplace_back(orden_[i], ahora);
}

std::optional<double> FrenteEscenas::duracion(const std::string& v) const {
  auto it = dur_.find(v);
  if (it == dur_.end() || !it->second || *it->second == 0.0) return std::nullopt;
  return *it->second;
}

double FrenteEscenas::pct(const std::string& v, double ahora) const {
  const double d = duracion(v).value_or(1.0);
  double tau;
  if (!medidos_.empty()) {
    double st = 0, sd = 0;
    for (const auto& [dv, t] : medidos_) {
      sd += dv;
      st += t;
    }
    // If 100 s of finished video took 20 s, a 60 s clip gets tau = 12 s and shows about 0.60 after
    // 12 s. The floor of 0.5 keeps very short clips from jumping to the end.
    tau = std::max(0.5, d * st / std::max(1e-06, sd));
  } else {
    tau = 3.0 + 0.5 * d;
  }
  auto it = std::find_if(inicio_.begin(), inicio_.end(), [&](const auto& e) { return e.first == v; });
  if (it == inicio_.end()) return 0.0;
  return 0.95 * (1.0 - std::exp(-(ahora - it->second) / tau));
}

void FrenteEscenas::termino(const std::string& v, double ahora) {
  auto it = std::find_if(inicio_.begin(), inicio_.end(), [&](const auto& e) { return e.first == v; });
  if (it != inicio_.end()) {
    const double t0 = it->second;
    inicio_.erase(it);
    if (const auto d = duracion(v)) medidos_.emplace_back(*d, ahora - t0);
  }
  // Runs even when `v` was not in progress, so each call takes the next waiting video.
  if (sig_ < orden_.size()) inicio_.emplace_back(orden_[sig_++], ahora);
}

std::vector<std::pair<std::string, double>> FrenteEscenas::en_curso(double ahora) const {
  std::vector<std::pair<std::string, double>> r;
  for (const auto& [v, t0] : inicio_) r.emplace_back(v, pct(v, ahora));
  return r;
}

}  // namespace ostrival
