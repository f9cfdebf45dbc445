// The contact sheet listing: the chosen shots of the cut in cut order, then the listed discards,
// each with its thumbnail reference when one exists. A pure read of edit_plan.json,
// footage_analysis.json and the thumbnail folder.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "herramientas/json.h"

namespace hoja {

// The items {clave, ruta, archivo, camara, cuando, inicio, fin, giro, miniatura, ...}. Empty
// without a usable cut. A broken footage_analysis.json or a plan entry missing a key throws.
herramientas::Json planos(const std::filesystem::path& d, const herramientas::Json& camaras,
                          const std::set<std::string>& enteros);

}  // namespace hoja
