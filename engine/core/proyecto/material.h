// The analysis held against what the camera folders hold now: the analysed clips that are gone
// (named, or counted under a camera whose folder is gone), the videos of the folders that have no
// analysis row yet, and the notice that says both with what mends them. Reads folders and file
// status only; writes nothing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/json.h"

namespace proyecto {

using herramientas::Json;
namespace fs = std::filesystem;

struct ClipDelMaterial {
  std::string ruta;     // as the analysis keys it, or as the folder lists it
  std::string archivo;  // its file name
  std::string camara;   // the camera's name, "" when no camera of the project holds it
};

struct Material {
  // Analysed clips (videos and photos) whose file is not there, in the analysis's order, each in
  // a camera folder that is there (or in no camera's folder): put it back, or point the camera
  // at the folder it is in now.
  std::vector<ClipDelMaterial> faltan;
  // Videos the camera folders hold that have no analysis row, in camera and listing order.
  std::vector<ClipDelMaterial> nuevos;
  // Per camera of the manifest, in its order: whether its folder is there now.
  std::vector<bool> carpeta_esta;
  // Analysed clips whose file is there.
  long long presentes = 0;
  // Videos the camera folders hold now; meaningful only when `listado`.
  long long en_carpetas = 0;
  // Every camera folder is there and was listed whole (the analysis reads the camera folders,
  // not a days manifest's): `nuevos` and `en_carpetas` are the whole truth.
  bool listado = false;

  bool sin_cambios() const;
};

// The manifest `p` (as `leer` gives it) and the analysis rows `fa` against the disk now.
Material material(const Json& p, const Json& fa);

// The fields of the notice "material_cambiado": `faltan` and `nuevos` ([{archivo, camara}]),
// `sin_carpeta` ([{camara, carpeta}]) and the `mensaje` and `accion` texts ({es, en}).
Json aviso_material(const Material& m, const Json& p);

}  // namespace proyecto
