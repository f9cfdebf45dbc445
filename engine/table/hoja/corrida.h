// The thumbnail run as the light modules call it: the extraction module is loaded on first use.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "herramientas/json.h"

namespace hoja {

using EmisorRun = std::function<void(const std::string& tipo, const herramientas::Json& campos)>;
using GenerarFn = std::function<long long(const std::filesystem::path& d, const herramientas::Json& lista,
                                          const EmisorRun& ev, int hilos, std::optional<long long> tope)>;

// Set by the extraction module's installer.
void registrar_generar(GenerarFn f);
// Loads the module `ruvo_hoja` when nothing is registered yet, then runs it.
long long generar(const std::filesystem::path& d, const herramientas::Json& lista, const EmisorRun& ev,
                  int hilos = 6, std::optional<long long> tope = std::nullopt);

}  // namespace hoja
