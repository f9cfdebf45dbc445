/*
 * Turns person boxes into a framing label: the boxes come from the given source, such as the
 * person cache, and the largest one's share of the frame decides.
 */
#include "quibrano/encuadre.h"

#include "quibrano/cajas_personas.h"

namespace quibrano {

CajasPersonas person_boxes_at(const std::string& video_file, double t, const ostrival::ObtenerDetector& detector) {
  // Capturing `detector` by reference is enough, because the measurement runs before this call
  // returns.
  return _person_boxes_cache(video_file, t,
                             [&detector](const std::string& v, double s) { return person_boxes_medir(v, s, detector); });
}

FuentePersonas personas_con(ostrival::ObtenerDetector detector) {
  return [detector = std::move(detector)](const std::string& v, double t) { return person_boxes_at(v, t, detector); };
}

std::string framing_de(const CajasPersonas& p) {
  if (p.cajas.empty()) return "detail";
  double mayor = 0.0;
  for (const auto& c : p.cajas) mayor = std::max(mayor, (c[2] - c[0]) * (c[3] - c[1]));
  const double marco = p.alto * p.ancho;
  if (!(marco > 0.0)) return "detail";  // no frame to measure against
  // A 480 by 540 box in a 1080 by 1920 frame gives 259200 / 2073600 = 0.125, so "medium".
  const double f = mayor / marco;
  if (f < 0.08) return "wide";
  if (f < 0.25) return "medium";
  return "close";
}

std::string framing_label(const std::string& video_file, double mid_t, const FuentePersonas& personas) {
  return framing_de(personas(video_file, mid_t));
}

}  // namespace quibrano
