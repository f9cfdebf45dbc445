// The project language file `idiomas.json` {"idiomas": [codes], "ui": interface language}: written
// for the interface panel, read by the footage analysis. Reading never fails: every problem reads as
// nothing declared, and a file that is there but cannot be read is named in the log with its fault.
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
// The speech recogniser's language table, known without a model: the entry
// "transcriptor_idiomas_whisper" of the module transcriptor. A table of the caller's own may take
// its place; one that throws, or a module that cannot be loaded, means the table cannot be obtained.
using FirmaTablaWhisper = std::vector<std::string>();
using TablaWhisper = std::function<FirmaTablaWhisper>;

// The declared codes that are catalogue codes or known to the speech recogniser (`tabla`, empty:
// the module's), in file order.
std::vector<std::string> leer_idiomas_del_proyecto(const std::filesystem::path& carpeta, const TablaWhisper& tabla = {});

// True when `codigo` is in the recogniser's table; false when it is not or the table is unavailable.
bool _whisper_conoce(std::string_view codigo, const TablaWhisper& tabla = {});

}  // namespace idiomas
