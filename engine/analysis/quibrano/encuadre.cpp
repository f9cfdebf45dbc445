#include "quibrano/encuadre.h"

#include <mutex>

#include "quibrano/cajas_personas.h"

namespace quibrano {
namespace {

std::mutex g_m;
FuentePersonas g_fuente;

}  // namespace

void registrar_person_boxes_at(FuentePersonas fuente) {
  std::lock_guard g(g_m);
  g_fuente = std::move(fuente);
}

CajasPersonas person_boxes_at(const std::string& video_file, double t) {
  FuentePersonas f;
  {
    std::lock_guard g(g_m);
    f = g_fuente;
  }
  return f ? f(video_file, t) : _person_boxes_cache(video_file, t);
}

std::string framing_de(const CajasPersonas& p) {
  if (p.cajas.empty()) return "detail";
  double mayor = 0.0;
  for (const auto& c : p.cajas) mayor = std::max(mayor, (c[2] - c[0]) * (c[3] - c[1]));
  const double marco = p.alto * p.ancho;
  if (!(marco > 0.0)) return "detail";  // no frame to measure against
  const double f = mayor / marco;
  if (f < 0.08) return "wide";
  if (f < 0.25) return "medium";
  return "close";
}

std::string framing_label(const std::string& video_file, double mid_t) {
  return framing_de(person_boxes_at(video_file, mid_t));
}

}  // namespace quibrano
