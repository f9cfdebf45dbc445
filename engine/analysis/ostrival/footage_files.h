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

using proyecto::_archivos;
using proyecto::get_image_files;
using proyecto::get_video_files;

using proyecto::_de_un_proyecto;
using proyecto::_es_fantasma;
using proyecto::_es_proxy_ajeno;
using proyecto::_es_salida;

using proyecto::antes_por_componentes;
using proyecto::extension_de;
using proyecto::normalizar_ruta;

}  // namespace ostrival
