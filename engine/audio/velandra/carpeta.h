// The audio files that the user put in a recorder folder, without what the program writes there:
// the accepted suffixes, the program's own folders and the listing every recorder-folder reader
// starts from.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "proyecto/solo.h"

namespace velandra {

// Accepted audio suffixes, lower case with the dot, in their stored order.
const std::vector<std::string>& EXTENSIONES();
// Names of the folders the program writes into (whole names, case-sensitive).
const std::set<std::string>& CARPETAS_DEL_PROGRAMA();

// True when the lower-cased suffix of `nombre` (from its last dot; none for a leading or a
// trailing dot) is one of EXTENSIONES.
bool extension_de_audio(const std::string& nombre);

// Every regular file below `carpeta` (links count by their target; links to folders are not
// walked) whose suffix is accepted, whose own name does not begin with "." and with no program
// folder between `carpeta` and it; ordered component by component, then narrowed to the loose
// audio files of `elegidos` when they cover the folder. Paths are `carpeta` joined with the
// relative path. Empty for a missing or unreadable folder.
std::vector<std::filesystem::path> archivos_de_audio(const std::filesystem::path& carpeta,
                                                     const solo::Elegidos& elegidos = {});

}  // namespace velandra
