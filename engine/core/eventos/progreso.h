// Progress: each report in a step's own units becomes the run's global fraction (never going
// back), at most one "progreso" line every half second within a stage, with a remaining-time
// range once the run has a stable pace.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace eventos {

// `previo`: part of the stage an earlier run already did (0 to 1); `parcial`: units of the items
// still in progress. Nothing happens while the channel is inactive or when `total` is 0.
void progreso(long long hecho, long long total, std::string_view unidad, double previo = 0.0,
              double parcial = 0.0);

// [minimum, maximum] whole seconds left, nullopt while there is no stable estimate (less than 3%
// done since `desde`, or less than 20 s elapsed).
std::optional<std::pair<long long, long long>> restante(double global_, double transcurrido,
                                                        std::optional<double> desde = 0.0);

}  // namespace eventos
