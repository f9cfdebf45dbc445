// The container reader behind the quick inspection: FFmpeg's libavformat, in the module
// proyecto_contenedor (libproyecto_contenedor.so), loaded the first time a file's headers are
// read, so that the project's other commands map no video library.
#pragma once

#include <filesystem>
#include <functional>

#include "herramientas/json.h"

namespace proyecto {

// The module's entries: "proyecto_video", "proyecto_duracion", "proyecto_etiquetas".
using FirmaVideo = herramientas::Json(const std::filesystem::path& archivo);
using FirmaDuracion = double(const std::filesystem::path& archivo);
using FirmaEtiquetas = herramientas::Json(const std::filesystem::path& archivo);

struct LectorContenedor {
  // {ancho, alto, fps (3 decimals, 0 when unknown), codec, cuadros_b} of the first video stream;
  // throws std::runtime_error when the file cannot be opened or has no video stream.
  std::function<FirmaVideo> video;
  // Container duration in seconds, 0.0 when unknown; throws when the file cannot be opened.
  std::function<FirmaDuracion> duracion;
  // Container tags merged with those of the first video stream; throws when it cannot be opened.
  std::function<FirmaEtiquetas> etiquetas;
};

// The reader, loading its module on first use (plataforma::ModuloAusente when it cannot).
LectorContenedor contenedor();

}  // namespace proyecto
