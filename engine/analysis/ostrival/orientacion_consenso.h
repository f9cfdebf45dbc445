// Stored rotation and per-camera rotation consensus: the rotation mark a camera wrote into the
// container, and bringing each clip's rotation correction into line with the rest of its camera
// (the clips of one folder) when the detector confirms the camera's upright marks.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace ostrival {

// Rotation in degrees stored for the first video stream (as ffprobe reports it), 0 when there is
// none or it cannot be read. Never fails.
int rotacion_contenedor(const std::filesystem::path& archivo);
// The same from ffprobe's csv answer.
int rotacion_desde_salida(const std::string& salida);

struct CambioRotacion {
  std::string ruta;
  int antes = 0;
  int despues = 0;
  bool operator==(const CambioRotacion&) const = default;
};

// `metas`: file path -> video metadata record; changes `video_rotation` in place and lists each
// clip turned, in the order examined.
std::vector<CambioRotacion> rotar_por_camara(herramientas::Json& metas);

// The rotation every clip of `metas` ends with once the consensus has run; changes nothing.
herramientas::Json rotaciones_del_armado(const herramientas::Json& metas);

}  // namespace ostrival
