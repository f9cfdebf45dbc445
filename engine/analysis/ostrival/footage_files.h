// Footage discovery under the analysis' names: the finder itself is module `proyecto`'s
// (proyecto/metraje.h).
#pragma once

#include "proyecto/metraje.h"

namespace ostrival {

namespace fs = std::filesystem;

using proyecto::CARPETA_SALIDA;
using proyecto::CARPETAS_AJENAS;
using proyecto::IMAGE_EXTENSIONS;
using proyecto::VIDEO_EXTENSIONS;

using proyecto::get_image_files;
using proyecto::get_video_files;

using proyecto::antes_por_componentes;
using proyecto::extension_de;
using proyecto::normalizar_ruta;

}  // namespace ostrival
