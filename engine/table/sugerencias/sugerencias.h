// Module `sugerencias`: the per-user index of the project folders the plan builder ran in
// (caldovia/proyectos.json of the data folder), and the shorter minimum shot duration it
// suggests from the short spans the user pinned in (rescates.json) or added and shortened in the
// editing host (marnepo.jsonl) across those projects. A suggestion only: nothing applies it.
// Everything follows the switch `duracion_aprendida` of config::CRITERIO().
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace sugerencias {

using herramientas::Json;
namespace fs = std::filesystem;

// Most folders the index keeps.
inline constexpr std::size_t MAX_PROYECTOS = 200;

// The fixed temporary roots: /tmp, /private/tmp, /private/var/folders.
const std::vector<fs::path>& raices_temporales();

// Moves the folder (absolute, links resolved) to the end of the index; test and scratch folders
// (see _temporal, over `raices`) never enter. Failures to read or write the index are absorbed.
// `indice` empty: the configured.
void registrar(const fs::path& carpeta, const std::string& indice = "",
               const std::vector<fs::path>& raices = raices_temporales());
// The text items of the index; [] when it is missing. An unreadable one is copied byte for byte
// to `<indice>.bak` first (with a log line), then reads as [].
std::vector<std::string> _leer_indice(const std::string& indice);
// Under $TMPDIR or one of `raices`, or with a component "scratchpad" or starting "verif-".
bool _temporal(const std::string& c, const std::vector<fs::path>& raices = raices_temporales());

// One example: (seconds, source "rescate" | "premiere").
using Ejemplo = std::pair<double, std::string>;
// The "dentro" pins of the folder, then its host lines "agregado"/"acortado", in file order.
std::vector<Ejemplo> _duraciones(const fs::path& carpeta);
// {segundos, ejemplos, proyectos, actual, fuentes {rescate, premiere}}, or none.
std::optional<Json> duracion_minima(const std::vector<std::string>& carpetas, double min_actual);
// {"duracion_minima": record}, or {} when there is nothing to suggest.
Json calcular(double min_actual, const std::string& indice = "");

}  // namespace sugerencias
