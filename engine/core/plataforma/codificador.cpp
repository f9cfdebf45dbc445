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
  if (windows()) return codificador_h264(bitrate, crf);
  // x264's cheapest preset with its macroblock tree over a 10-frame lookahead: on camera footage
  // about a quarter less encoding than "veryfast" with its cheapest motion search, at no lower
  // PSNR for about a fifth more bits, and no scene-cut key frames of its own. Without the tree the
  // capped output changes from run to run. A grainy source at this quality would take tens of
  // Mbit/s: the rate buffer holds one second.
  return {"-c:v", "libx264", "-crf", std::to_string(crf), "-preset", "ultrafast",
          "-x264-params", "mbtree=1:rc-lookahead=10", "-maxrate", bitrate, "-bufsize", bitrate};
}

}  // namespace plataforma
