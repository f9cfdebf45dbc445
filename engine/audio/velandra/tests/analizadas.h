// Footage rows as the footage analyser writes them, for the tests that read analysis rows:
// generated camera clips carrying a given sound, analysed by the `ostrival` program itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace velandra::prueba {

// One camera clip: the sound of `audio` under a small grey picture at one frame a second,
// recorded by camera folder
// `camara` from `inicio` (epoch seconds, its creation time).
struct ClipDeCamara {
  std::string camara;
  std::string nombre;  // file name, e.g. "C0001.MOV"
  std::filesystem::path audio;
  long long inicio = 0;
};

// The clips written under `raiz/<camara>/<nombre>` and analysed (transcription off): the rows
// of the footage_analysis.json the analyser wrote under `raiz/analisis`.
herramientas::Json filas_de_analisis(const std::filesystem::path& raiz, const std::vector<ClipDeCamara>& clips);

}  // namespace velandra::prueba
