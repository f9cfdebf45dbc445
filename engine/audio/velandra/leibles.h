// The recorder-audio results file's name and the format versions still read. Header only and
// without dependencies, so readers that must start quickly (the transcript search) share these
// values without loading the measurement module.
#pragma once

#include <array>

namespace velandra {

// In the project's data folder.
inline constexpr const char* ARCHIVO_RESULTADOS = "velandra.json";
// Any other version (or a missing or broken file) reads as empty and the folder is measured anew.
inline constexpr std::array<int, 4> LEIBLES = {2, 3, 4, 5};

}  // namespace velandra
