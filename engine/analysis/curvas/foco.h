// Focus measured on people: the sharpness (variance of the Laplacian) of the sharpest person of
// a frame and of the whole frame at each people instant of a clip, and the stage that gives it to
// every stored curve with people but no focus, then refreshes each camera's typical values.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "herramientas/json.h"

namespace curvas {

inline constexpr int FOCO_ALTO = 128;
inline constexpr int FOCO_MIN_ALTO = 96;
inline constexpr int FOCO_ENTERA_LADO = 480;
inline constexpr int FOCO_PROCESOS = 3;

// Sharpest upper half of the boxes (fractions x1 y1 x2 y2) with at least FOCO_MIN_ALTO rows,
// each brought to FOCO_ALTO rows; NaN when none is measurable.
double _foco_cuadro(const cv::Mat& gris, const std::vector<std::array<float, 4>>& cajas);
// The whole frame brought to FOCO_ENTERA_LADO on its long side.
double _foco_entera(const cv::Mat& gris);
// (pers_foco, pers_entera) of a clip from its people fields: NaN where nobody was found; only
// the frames with people are decoded (none: the video is not opened). Errors propagate.
std::pair<std::vector<float>, std::vector<float>> _foco_clip(const std::string& video_file, double fps,
                                                            const std::vector<float>& ts,
                                                            const std::vector<long long>& ns,
                                                            const std::vector<float>& cajas);

// Measures the focus of every pending clip of the analysis rows (curve with people, without
// `pers_entera`), storing every CADA clips and whenever the measuring ends, then refreshes the
// cameras' references. A clip that fails prints its line and stays pending. Returns the clips
// measured.
long long ensure_foco(const std::string& data_folder, const herramientas::Json& footage_analysis,
                      const std::function<void(long long, long long)>& progreso = {});

}  // namespace curvas
