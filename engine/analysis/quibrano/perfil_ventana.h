// The window profile: the cheap technical record of one span of one video file, from the
// version-2 curve, the profile table, the fast-mode curve or at most 60 frames, in that order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "quibrano/curvas_modo.h"
#include "quibrano/medidas.h"
#include "quibrano/tablas_perfil.h"

namespace quibrano {

// The profile of [start, end] of `video_file`; every caller asking for the same window key while
// it is cached gets the same record. Empty when fewer than 2 frames can be read.
PerfilPtr window_profile(const std::string& video_file, double start, double end);

// The measure of a span the tables do not serve (its key, file, start, end): entry
// "quibrano_medir_ventana" of the module quibrano (the frame reader), loaded when a span is
// still to measure.
using FirmaMedidorVentana = PerfilPtr(const ClaveVentana& k, const std::string& video_file, double start, double end);

// Frames the frame path reads for a span of `dur` seconds: one every 0.4 s, 2 to 60.
int frames_de_tramo(double dur);

// The fast-mode curve profile of the span, or nullptr (no curve, or the span yields nothing).
PerfilPtr _perfil_de_curva(const ClaveVentana& k, const std::string& video_file, double start, double end);

// The version-6 profile of greys taken at the curve grid (one every LAG grid points), by the
// formula and zoom measure of `almacen`.
Perfil perfil_v6_desde_grises(AlmacenCurvas& almacen, const std::vector<cv::Mat>& grises, double fps,
                              const std::vector<long long>& idx, double paso = 0.1);

}  // namespace quibrano
