// The container reader behind the quick inspection: FFmpeg's libavformat, in the module
// proyecto_contenedor (libproyecto_contenedor.so), loaded the first time a file's headers are
// read, so that the project's other commands map no video library.
#pragma once

#include <filesystem>
#include <functional>

#include "herramientas/json.h"

namespace proyecto {

struct LectorContenedor {
  // {ancho, alto, fps (3 decimals, 0 when unknown), codec, cuadros_b} of the first video stream;
  // throws std::runtime_error when the file cannot be opened or has no video stream.
  std::function<herramientas::Json(const std::filesystem::path&)> video;
  // Container duration in seconds, 0.0 when unknown; throws when the file cannot be opened.
  std::function<double(const std::filesystem::path&)> duracion;
  // Container tags merged with those of the first video stream; throws when it cannot be opened.
  std::function<herramientas::Json(const std::filesystem::path&)> etiquetas;
};

// The reader, loading its module on first use (plataforma::ModuloAusente when it cannot).
const LectorContenedor& contenedor();
// Called by the module's installer.
void fijar_contenedor(LectorContenedor lector);

}  // namespace proyecto
