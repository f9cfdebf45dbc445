// The path sort key and the H.264 encoder arguments (declared with the image files in imagen.h;
// kept apart from them so that they need no image library).
#include <filesystem>
#include <string>
#include <vector>

#include "plataforma/imagen.h"
#include "plataforma/sistema.h"

namespace fs = std::filesystem;

namespace plataforma {

std::string orden_ruta(const fs::path& ruta) {
  std::string texto = ruta.string();
  if (windows()) {
    for (char& c : texto) {
      if (c == '\\') c = '/';
    }
  }
  return texto;
}

std::vector<std::string> codificador_h264(const std::string& bitrate, int crf) {
  if (windows()) return {"-c:v", "h264_mf", "-b:v", bitrate};
  // Development systems: x264 at constant quality and a fast preset (the copies must be ready
  // within seconds); bitrate serves the hardware encoders.
  return {"-c:v", "libx264", "-crf", std::to_string(crf), "-preset", "veryfast"};
}

std::vector<std::string> codificador_copia(const std::string& bitrate, int crf) {
  std::vector<std::string> a = codificador_h264(bitrate, crf);
  if (windows()) return a;
  // A grainy source at this quality would take tens of Mbit/s: the rate buffer holds one second.
  a.insert(a.end(), {"-x264-params", "subme=1:me=dia", "-maxrate", bitrate, "-bufsize", bitrate});
  return a;
}

}  // namespace plataforma
