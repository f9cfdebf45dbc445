// Recorder files that continue each other: the counter digits and the lane (device folder and
// role) read from a file's path alone, the pairs of files where one take was cut into two at the
// device's maximum length (judged by counters, lengths and modification times), and the anchoring
// of a file from its anchored neighbour in such a pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace velandra {

using herramientas::Json;

// The values of the runs of 3 or more ASCII digits of the path's stem, left to right (a run too
// long for 64 bits counts as the largest value).
std::vector<std::uint64_t> _cifras(std::string_view ruta);
// "<folder name>/<stem with each digit run replaced by #>": files of one device and role share it.
std::string _pista(std::string_view ruta);
// The digit position that differs in every path with the smallest spread (ties: the rightmost);
// nullopt when none does.
std::optional<std::size_t> _contador(const std::vector<std::string>& rutas);

using Par = std::pair<std::string, std::string>;
// The pairs (a, b) of `fichas` where b continues a without a gap: lanes in order of first
// appearance, pairs by ascending counter. Reads the files' modification times.
std::vector<Par> archivos_encadenados(const Json& fichas);

// Anchors, from an anchored neighbour of a pair, every file not anchored and placed at most by
// its device clock: it starts where the earlier file ends or ends where the later one starts.
// Replaces those records' `anclaje`; returns the paths anchored, in that order.
std::vector<std::string> anclar_por_continuidad(Json& fichas);

}  // namespace velandra
