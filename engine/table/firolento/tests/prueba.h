// What the hand-marked speech tests share: a project folder with footage_analysis.json rows of the
// shape the analysis writes, the files those rows name, and the bytes of a file to compare.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "firolento/firolento.h"
#include "herramientas/archivos.h"
#include "prueba/carpeta.h"

namespace firolento::prueba_f {

namespace fs = std::filesystem;

// An analysis row of a video: camera, start on the event clock (none: unknown), length.
inline Json fila(const std::string& camara, std::optional<double> inicio, double duracion) {
  Json f = {{"type", "video"}, {"camera_id", camara}};
  f["recording_start_time"] = inicio ? Json(*inicio) : Json();
  f["metadata"] = {{"duration_seconds", duracion}, {"width", 1280}, {"height", 720}, {"video_rotation", 0}};
  f["scenes"] = Json::array({{{"start_time", 0.0}, {"end_time", duracion}}});
  return f;
}

inline std::string bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A project folder; `ruta(n)` names a video inside it, made on disk by `video(n, ...)`.
class Proyecto {
 public:
  std::string ruta(const std::string& n) const { return (c / "cams" / n).string(); }
  void video(const std::string& n, const std::string& camara, std::optional<double> inicio, double duracion) {
    c.escribir("cams/" + n, "x");
    fa[ruta(n)] = fila(camara, inicio, duracion);
    guardar_fa();
  }
  void guardar_fa() const { herramientas::escribir_json(c / "footage_analysis.json", fa, herramientas::kFormaIndent2); }
  void json(const std::string& nombre, const Json& v) const { herramientas::escribir_json(c / nombre, v, herramientas::kFormaIndent2Utf8); }
  std::string archivo() const { return bytes(c / ARCHIVO); }
  const fs::path& d() const { return c.ruta(); }

  prueba::Carpeta c{"firolento"};
  Json fa = Json::object();
};

}  // namespace firolento::prueba_f
