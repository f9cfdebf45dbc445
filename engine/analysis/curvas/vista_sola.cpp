/*
 * Loads the stored curve of each distinct clip, and for those that pass the people and folder
 * checks picks evenly spaced grid samples, reads their frames in batches and writes them as JPEGs.
 * The frame numbers and the rate come from the curve, so the sampling follows the grid it was
 * stored with. A view folder that is already there rules its clip out.
 */
#include "curvas/vista_sola.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <opencv2/videoio.hpp>

#include "config/video.h"
#include "curvas/almacen.h"
#include "curvas/conduccion.h"
#include "curvas/medir.h"
#include "filas/curvas.h"
#include "medios/rotaciones.h"
#include "ostrival/escenas_pasada.h"
#include "quibrano/muestreo.h"

namespace curvas {

std::vector<fs::path> vista_sola(const std::string& data_folder, const std::vector<std::string>& videos,
                                 const fs::path& carpeta, std::optional<double> paso,
                                 const std::function<bool()>& seguir) {
  std::vector<fs::path> hechas;
  std::set<std::string> vistos;
  const auto rotaciones = medios::ROTATIONS();
  for (const std::string& v : videos) {
    if (!vistos.insert(v).second) continue;
    const std::optional<Curva> c = cargar_curva(data_folder, v, Paso(paso));
    const auto rot = rotaciones.find(v);
    const fs::path sub = carpeta / ostrival::carpeta_personas(v, rot == rotaciones.end() ? 0 : rot->second);
    // Leaves the loop instead of returning, so the folders already written still reach the caller.
    if (seguir && !seguir()) break;
    std::error_code ec;
    if (!_sin_personas(c) || fs::is_directory(sub, ec)) continue;
    const std::vector<long long> idx = campo(*c, "idx").como<long long>();
    const double fps = campo(*c, filas::curvas::kFps).real();
    // Grid samples per second, rounded: a step of 0.5 gives 2, so samples 0, 2, 4 and so on are
    // kept. A step of 2.0 gives 0.5, which rounds to 0; the floor of 1 keeps the loop below
    // advancing.
    const long long cada = std::max(1LL, static_cast<long long>(std::nearbyint(1.0 / campo(*c, "paso").real())));
    std::vector<long long> ks;
    for (long long k = 0; k < static_cast<long long>(idx.size()); k += cada) ks.push_back(k);
    {
      config::Video cap = config::abrir_video(v);  // released on every way out of this block
      for (std::size_t desde = 0; desde < ks.size(); desde += TANDA) {
        // Ends this clip's batches only; its folder is still added to the result.
        if (seguir && !seguir()) break;
        const std::size_t hasta = std::min(ks.size(), desde + static_cast<std::size_t>(TANDA));
        std::vector<long long> indices;
        for (std::size_t i = desde; i < hasta; ++i) indices.push_back(idx[ks[i]]);
        const std::vector<cv::Mat> frames = quibrano::frames_en_indices(v, indices, fps, &cap);
        // Fewer frames than asked for may come back, so both lengths bound the loop. The view is
        // saved under its grid position, not its frame number in the video.
        for (std::size_t i = 0; i < frames.size() && desde + i < hasta; ++i)
          _vista_jpeg(v, sub, ks[desde + i], _a_640(v, frames[i]));
      }
    }
    hechas.push_back(sub);
  }
  return hechas;
}

}  // namespace curvas
