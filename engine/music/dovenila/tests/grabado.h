// The recorded stand-in of yt-dlp for tests of the music searches: a folder of recorded answers
// keyed by the search text or address, RUVO_YTDLP pointed at the stand-in program and the site
// setting at an address nothing serves. The calls it received come back as argument lists.
// A test program that includes it is given YTDLP_GRABADO, the path of the program
// `ytdlp_grabado` (see the module's CMakeLists.txt).
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace prueba {

class YtdlpGrabado {
 public:
  static constexpr const char* SITIO = "http://sitio.prueba";

  YtdlpGrabado() { grabar(); }
  const std::filesystem::path& ruta() const { return dir_.ruta(); }

  // The answer to `objetivo` (what yt-dlp gets after "--"): a -J document, an error, a hang.
  void json(const std::string& objetivo, const herramientas::Json& documento, double retraso_s = 0) {
    respuestas_[objetivo] = {{"json", documento}};
    if (retraso_s > 0) respuestas_[objetivo]["retraso_s"] = retraso_s;
    grabar();
  }
  void entradas(const std::string& objetivo, const herramientas::Json& entries, double retraso_s = 0) {
    json(objetivo, herramientas::Json{{"_type", "playlist"}, {"entries", entries}}, retraso_s);
  }
  void error(const std::string& objetivo, const std::string& texto) {
    respuestas_[objetivo] = {{"error", texto}};
    grabar();
  }
  void colgar(const std::string& objetivo) {
    respuestas_[objetivo] = {{"colgar", true}};
    grabar();
  }
  // A download of video `id`: `archivo` copied as `<id>.raw.<ext>`.
  void descarga(const std::string& id, const std::filesystem::path& archivo, double retraso_s = 0,
                const std::string& ext = "m4a") {
    auto& r = respuestas_[std::string(SITIO) + "/watch?v=" + id];
    r = {{"archivo", archivo.string()}, {"ext", ext}};
    if (retraso_s > 0) r["retraso_s"] = retraso_s;
    grabar();
  }

  // Each call's arguments, argv[0] left out, in the order they came.
  std::vector<std::vector<std::string>> llamadas() const {
    std::vector<std::vector<std::string>> r;
    std::ifstream f(dir_ / "llamadas.jsonl");
    for (std::string l; std::getline(f, l);) r.push_back(herramientas::cargar(l).get<std::vector<std::string>>());
    return r;
  }

 private:
  void grabar() {
    std::ofstream(dir_ / "respuestas.json", std::ios::trunc) << herramientas::volcar(respuestas_);
  }
  Carpeta dir_{"ytdlp-grabado"};
  herramientas::Json respuestas_ = herramientas::Json::object();
  Entorno programa_{"RUVO_YTDLP", YTDLP_GRABADO};
  Entorno carpeta_{"YTDLP_GRABADO_DIR", dir_.ruta().string()};
  Entorno sitio_{"RUVO_MUSICA_SITIO", SITIO};
};

}  // namespace prueba
