// Rounding and medians of the clip measures. Rounding is half to even on the exact binary value;
// it goes through the engine's one helper until the shared numeric helpers take its place.
#pragma once

#include <vector>

namespace quibrano {

// `x` to `decimales` places, an exact tie to the even digit.
double redondear(double x, int decimales);
// Middle value, or the mean of the two middle ones; `vacio` for an empty list.
double mediana(std::vector<double> v, double vacio = 0.0);

}  // namespace quibrano
