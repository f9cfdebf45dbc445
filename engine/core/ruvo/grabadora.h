// Recorder audio as the set-up commands see it: the file kinds that count as recorder audio, the
// folders the program itself makes (never listed), the listing of a recorder folder, and the key
// phrases searched in the recordings (the start-up defaults, the suggestions and the project's
// own list in `frases_clave.json`).
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velandra/ajustes.h"

namespace ruvo {

namespace fs = std::filesystem;

// Recorder-audio extensions, lower case with the dot, in their stored order.
const std::vector<std::string>& EXTENSIONES_AUDIO();
// Names of the folders the program creates; audio listings skip everything inside them.
const std::set<std::string>& CARPETAS_DEL_PROGRAMA();

const std::vector<std::string>& FRASES_POR_DEFECTO();
// The defaults followed by the other suggested phrases.
const std::vector<std::string>& FRASES_SUGERIDAS();
inline constexpr const char* ARCHIVO_FRASES = velandra::ARCHIVO_FRASES;

// The audio files below `carpeta` at any depth: regular files whose lower-cased extension is a
// recorder-audio one, whose name does not begin with ".", with no program folder between
// `carpeta` and the file; ordered by path components, then narrowed to the chosen files when the
// process registered a list for the folder. Empty when `carpeta` is not a folder.
std::vector<fs::path> archivos_de_audio(const fs::path& carpeta);

// The typed phrase text split at commas, semicolons and line ends, pieces trimmed, empty ones
// dropped; order, repeats and letter case kept.
std::vector<std::string> _partir_frases(std::string_view texto);

// Writes `frases_clave.json` in `dir` ({"frases": [...]}, trimmed, empty ones dropped), creating
// the folder when missing. An empty list is stored as a declared empty list.
void guardar_frases_clave(const fs::path& dir, const std::vector<std::string>& frases);

// The phrase list in force for the project `dir`: `defecto` without `frases_clave.json`, and also
// (with a line in the technical log) when it cannot be read; otherwise its phrases, trimmed,
// empty ones dropped.
std::vector<std::string> leer_frases_clave(const fs::path& dir);
std::vector<std::string> leer_frases_clave(const fs::path& dir, const std::vector<std::string>& defecto);

}  // namespace ruvo
