// Names of the project's data files and folders that modules of several areas read or write, so
// that a reader never includes its writer's module for a name. Header only and without
// dependencies.
#pragma once

#include <array>

namespace proyecto {

// The recorder-audio results, in the project's data folder.
inline constexpr const char* ARCHIVO_VELANDRA = "velandra.json";
// The recorder-audio results' format versions still read: any other version (or a missing or
// broken file) reads as empty and the folder is measured anew.
inline constexpr std::array<int, 4> VELANDRA_LEIBLES = {2, 3, 4, 5};
// The recordings a measurement could not place because the speech model did not load.
inline constexpr const char* ARCHIVO_VELANDRA_SIN_MODELO = "velandra_sin_modelo.json";
// The speech candidates of the table.
inline constexpr const char* ARCHIVO_DISCURSOS = "speech_candidates.json";
// The analysis rows, path → row, that nearly every step after the analysis reads.
inline constexpr const char* ARCHIVO_ANALISIS = "footage_analysis.json";
// The thumbnail folder of the contact sheet and the scrub frames.
inline constexpr const char* CARPETA_MINIATURAS = "miniaturas";

}  // namespace proyecto
