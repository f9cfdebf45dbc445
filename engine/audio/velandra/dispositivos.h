// Recorder clocks. A recorder's clock may say any year, but the modification times of the files
// it wrote keep their spacing: modification time minus duration is a file's local start on that
// device's own timeline, and ONE offset per device turns it into the day's. The device pass of
// the anchoring lets anchored files (or files that agree on an offset) place the others.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/anclaje_consenso.h"

namespace velandra {

// Modification time minus duration for every path of `mtimes`, in its order (no duration: 0.0).
PorRuta<double> inicios_locales(const std::map<std::string, double>& duraciones, const PorRuta<double>& mtimes);

// Whether one device's local starts still hold its spacing: at least two files, spread strictly
// greater than twice the longest duration (1.0 s when none is given).
bool mtimes_confiables(const PorRuta<double>& locales, const PorRuta<double>& duraciones);

// The device offset (epoch − local start) supported by the most files within `tol_s`, median of
// the supporting offsets, and those files sorted; (nullopt, {}) when fewer than `min_archivos`
// agree. Device candidates, candidates without epoch, files without a local start and `excluir`
// never count.
std::pair<std::optional<double>, std::vector<std::string>> ajustar_dispositivo(
    const PorRuta<Candidatos>& candidatos, const PorRuta<double>& locales,
    const std::optional<std::string>& excluir = std::nullopt, double tol_s = TOL_DISPOSITIVO_S,
    std::size_t min_archivos = 2);

// Every path of `locales` placed from the anchor: ancla_epoch + (its local start − the anchor's).
// Empty when the anchor has no local start.
PorRuta<double> propagar_por_dispositivo(const PorRuta<double>& locales, const std::string& ancla, double ancla_epoch);

// Path → consensus record for every path of `candidatos`, in two passes: each file alone, then by
// device (the records of the second pass carry `aparato`). "dispositivo" candidates are appended
// to `candidatos`.
herramientas::Json anclar_con_dispositivo(PorRuta<Candidatos>& candidatos, const PorRuta<std::string>& dispositivos,
                                          const PorRuta<double>& locales,
                                          const std::map<std::string, double>& duraciones,
                                          double tol_s = TOL_CONSENSO_S);

}  // namespace velandra
