#include "chapurel/chapurel.h"

#include <algorithm>

#include "config/tablas.h"

namespace chapurel {

double reaction_score_at(const Json& events, double t, const Json& cfg) {
  if (!events.is_array() || events.empty()) return 0.0;
  const double preroll = cfg.at("preroll").get<double>();
  double mejor = 0.0;
  for (const Json& ev : events) {
    const double start = ev.at("start").get<double>();
    const double end = ev.at("end").get<double>();
    const double strength = ev.at("strength").get<double>();
    if (t < start - preroll || t > end) continue;
    double v = strength;
    if (t < start) v *= 0.6 + 0.4 * (t - (start - preroll)) / preroll;
    mejor = std::max(mejor, v);
  }
  return mejor;
}

double reaction_score_at(const Json& events, double t) { return reaction_score_at(events, t, config::AUDIO()); }

}  // namespace chapurel
