// Picture and motion measures of clip frames, all on the 160-pixel gray copy (`gray_small`), and
// the two verdicts over a profile record. Pure: no state, nothing caught.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "herramientas/json.h"

namespace quibrano {

// A window or clip profile: named fields in a fixed order; the empty object is the profile of a
// span without measures. Shared records are never changed.
using Perfil = herramientas::Json;
using PerfilPtr = std::shared_ptr<const Perfil>;

// Variance of the Laplacian (3×3, 64-bit).
double sharpness(const cv::Mat& gray);
// Shares of pixels below 10 or above 245; above 245 only; below 10 only.
double exposure_bad(const cv::Mat& gray);
double quemado(const cv::Mat& gray);
double aplastado(const cv::Mat& gray);

// Burned share (`quemado`, else `exposure_bad`, else 0) above max_quemado, or crushed share above
// max_aplastado. A present value that is not a number throws.
bool exposicion_mala(const Perfil& profile);
// Sharp enough, well exposed, steady enough and not zooming (every limit inclusive). A missing
// `sharpness` or `shake` throws std::out_of_range when its test is reached.
bool quality_ok(const Perfil& profile);

using Vectores = std::vector<cv::Point2d>;

// Phase-correlation shift of each consecutive pair; empty for fewer than 2 frames.
Vectores _shake_vectors(const std::vector<cv::Mat>& frames);
// Length of each shift, 2 places; [0.0] when there is none. Given `vectores` are used as they are.
std::vector<double> shake_curve(const std::vector<cv::Mat>& frames, const Vectores* vectores = nullptr);
double shake(const std::vector<cv::Mat>& frames);
// Net movement over total movement, 3 places; 0 when nothing moves.
double rectitud(const std::vector<cv::Mat>& frames, const Vectores* vectores = nullptr);
// |ln scale| per second of each pair from tracked corners, 5 places; zeros when step_s <= 0.
std::vector<double> zoom_curve(const std::vector<cv::Mat>& frames, double step_s = 1.0);
// Mean absolute difference of each pair over 40, at most 1; [0.0] for fewer than 2 frames.
std::vector<double> motion_curve(const std::vector<cv::Mat>& frames);

}  // namespace quibrano
