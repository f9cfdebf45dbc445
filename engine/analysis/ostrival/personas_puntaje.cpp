/*
 * Each frame is reduced to one number through its largest person box, and a scene to the share of
 * its frames whose number reaches a configured threshold. The scene function runs the frame
 * function once per frame with a single frame size, so a scene's boxes must share that size.
 * Neither keeps anything between calls.
 */
#include "ostrival/personas_puntaje.h"

#include <algorithm>
#include <cmath>

#include "config/tablas.h"
#include "eventos/interno.h"

namespace ostrival {

double frame_speaker_score(const std::vector<CajaPersona>& person_boxes, double frame_w, double frame_h) {
  if (person_boxes.empty() || frame_w <= 0 || frame_h <= 0) return 0.0;
  const auto area = [](const CajaPersona& b) { return (b[2] - b[0]) * (b[3] - b[1]); };
  const CajaPersona* mayor = &person_boxes.front();
  for (const CajaPersona& b : person_boxes)
    if (area(b) > area(*mayor)) mayor = &b;
  const herramientas::Json& s = config::SPEAKER();
  // A box inverted on one axis has a negative area, which counts here as zero size.
  const double frac = std::max(0.0, area(*mayor)) / (frame_w * frame_h);
  const double tamano = std::min(1.0, frac / s.at("min_size_frac").get<double>());
  const double centro = ((*mayor)[0] + (*mayor)[2]) / 2 / frame_w;
  // With a center_tol of 0.25, a box centred at 0.6 of the width gets 1 - 0.1 / 0.25 = 0.6.
  const double centrado = std::max(0.0, 1.0 - std::fabs(centro - 0.5) / s.at("center_tol").get<double>());
  return tamano * centrado;
}

double scene_speaker_presence(const std::vector<std::vector<CajaPersona>>& per_frame_boxes, double frame_w,
                              double frame_h) {
  if (per_frame_boxes.empty()) return 0.0;
  const double pasa = config::SPEAKER().at("frame_pass").get<double>();
  long long n = 0;
  for (const auto& cajas : per_frame_boxes)
    if (frame_speaker_score(cajas, frame_w, frame_h) >= pasa) ++n;
  return eventos::interno::redondear(static_cast<double>(n) / static_cast<double>(per_frame_boxes.size()), 3);
}

}  // namespace ostrival
