// The project language file `idiomas.json` {"idiomas": [codes], "ui": interface language}: written
// for the interface panel, read by the footage analysis. Reading never fails: every problem reads as
// nothing declared.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "idiomas/catalogo.h"

namespace idiomas {

// Writes `carpeta`/idiomas.json (creating the folder). Failures reach the caller.
void guardar_idiomas_del_proyecto(const std::filesystem::path& carpeta, const std::vector<std::string>& codigos,
                                  std::string_view ui = UI_POR_DEFECTO);
// The declared codes that are catalogue codes or known to the speech recogniser, in file order.
std::vector<std::string> leer_idiomas_del_proyecto(const std::filesystem::path& carpeta);

// The speech recogniser's language table. The speech back end registers where to get it when it
// starts; a provider that throws, or none registered, means the table cannot be obtained.
void registrar_tabla_whisper(std::function<std::vector<std::string>()> proveedor);
// True when `codigo` is in the recogniser's table; false when it is not or the table is unavailable.
bool _whisper_conoce(std::string_view codigo);

}  // namespace idiomas
