// How tightly a clip frames its people at one instant, from the person boxes found there.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ostrival/detector_nombre.h"

namespace quibrano {

// People at an instant: corner boxes (x1, y1, x2, y2) in pixels of the upright frame of size
// (alto, ancho), or fractions of it with size (1, 1).
struct CajasPersonas {
  std::vector<std::array<double, 4>> cajas;
  double alto = 1.0, ancho = 1.0;
};

// The person boxes of `video_file` at `t` seconds, from the person box cache (cajas_personas.h),
// a new measurement made with `detector`.
CajasPersonas person_boxes_at(const std::string& video_file, double t, const ostrival::ObtenerDetector& detector);
// Where person boxes come from: the cache (personas_con), or a caller's own source (tests).
using FuentePersonas = std::function<CajasPersonas(const std::string& video_file, double t)>;
// person_boxes_at with `detector`.
FuentePersonas personas_con(ostrival::ObtenerDetector detector);

// "detail" (nobody), "wide" (largest person under 0.08 of the frame), "medium" (under 0.25),
// "close" (0.25 or more), from the boxes `personas` gives at `mid_t`.
std::string framing_label(const std::string& video_file, double mid_t, const FuentePersonas& personas);
std::string framing_de(const CajasPersonas& p);

}  // namespace quibrano
