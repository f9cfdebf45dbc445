// Rounding and medians of the clip measures, on the engine's shared numeric helpers: rounding is
// half to even on the exact binary value.
#pragma once

#include <vector>

#include "herramientas/numerico.h"

namespace quibrano {

// `x` to `decimales` places, an exact tie to the even digit.
using herramientas::redondear;
// Middle value, or the mean of the two middle ones; `vacio` for an empty list.
inline double mediana(const std::vector<double>& v, double vacio = 0.0) {
  return v.empty() ? vacio : herramientas::mediana(v);
}

}  // namespace quibrano
