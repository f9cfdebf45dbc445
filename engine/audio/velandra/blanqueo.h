// The inner loop of the whitened correlation, kept apart so it can be compiled for speed.
#pragma once

#include <cstddef>
#include <utility>

#include "herramientas/numerico.h"

namespace velandra {

// a[j] = a[j] × conj(b[j]) / max(|a[j] × conj(b[j])|, 1e-12)^beta for j < n.
// First and one-past-last bin of [desde, hasta] Hz among `bins` bins of an n-point transform at
// rate fs (bin k at k × fs / n Hz); bins exactly at an edge are inside.
std::pair<std::size_t, std::size_t> bins_de_banda(double desde, double hasta, int fs, std::size_t n, std::size_t bins);

void cruzar_blanqueado(herramientas::Complejo* a, const herramientas::Complejo* b, std::size_t n, double beta);

}  // namespace velandra
