// Clipping of twin recordings: plateaus at the top of the scale per minute of a file, channel by
// channel at its own rate, stored as `recortes_min` on the pairs (main and backup twin) that go
// to the cut, so the clean one can play first.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/por_clip.h"

namespace velandra {

// Plateaus (MUESTRAS_SEGUIDAS_RECORTE or more equal samples with magnitude ≥ 0.999) of the
// interleaved `x` with `canales` channels: the largest count over the channels.
int mesetas(std::span<const float> x, int canales);

// Seconds where the one-minute windows of a `dur_s` long file start (ascending, no repeats).
std::vector<double> inicios_recorte(double dur_s);

// Plateaus per minute over up to VENTANAS_RECORTE minutes of `archivo`, to 2 places; absent when
// it cannot be probed or nothing was read.
std::optional<double> recortes_por_minuto(const std::filesystem::path& archivo, double dur_s);

// Memo key of a file's figure: ["recortes", path].
std::string clave_recortes(const std::string& ruta);

// The clipping figure measurer medir_recortes uses (recortes_por_minuto unless replaced).
using MedirRecortes = std::function<std::optional<double>(const std::string& ruta, double dur_s)>;

// `recortes_min` on every record of a twin pair that goes to the cut.
void medir_recortes(herramientas::Json& fichas, Memo* memo = nullptr, const MedirRecortes& medir = {});

}  // namespace velandra
