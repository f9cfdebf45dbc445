// The thumbnail run as the light modules call it: the extraction module is loaded on first use.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "herramientas/json.h"

namespace hoja {

using EmisorRun = std::function<void(const std::string& tipo, const herramientas::Json& campos)>;
// The run, as the module `ruvo_hoja` exports it (entry "hoja_generar").
using FirmaGenerar = long long(const std::filesystem::path& d, const herramientas::Json& lista, const EmisorRun& ev,
                               int hilos, std::optional<long long> tope);

// Loads the module `ruvo_hoja` the first time, then runs it.
long long generar(const std::filesystem::path& d, const herramientas::Json& lista, const EmisorRun& ev,
                  int hilos = 6, std::optional<long long> tope = std::nullopt);

}  // namespace hoja
