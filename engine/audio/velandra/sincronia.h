// Windowed delays of one camera clip against a recorder's audio, the robust line (offset and
// drift) through them, and the sync result that rules whether the line can be trusted: "fino",
// "aproximado" or "sin_medir", with every failed test in `motivo`. A line puts camera second s at
// recorder second off0 + desfase_s + (1 + deriva_ppm × 1e-6) × s; a window's delay is
// attributed to its start second.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/senal.h"

namespace velandra {

// One entry per measured window, in increasing window start.
struct Ventanas {
  std::vector<double> tiempos;    // window start, camera seconds
  std::vector<double> retardos;   // delay δ, seconds
  std::vector<double> nitideces;  // peak sharpness
};

// Lays windows over the stretch both signals share (searching BUSQUEDA_S either side in `pro`)
// and measures each window that has sound, on up to `hilos` threads. Throws std::invalid_argument
// when `paso_s` ≤ 0.
Ventanas medir_retardos(Vista cam, Vista pro, double off0, int fs = FS, double ventana_s = VENTANA_S,
                        double paso_s = PASO_S, int hilos = 1);

struct RectaRobusta {
  double desfase = 0.0;            // value at t = 0, seconds
  double deriva = 0.0;             // slope, seconds per second
  std::vector<bool> inliers;       // |d − line| ≤ tol, per point
  std::optional<double> residuo_rms;  // over the inliers; nullopt when there is none
};

// Theil-Sen line, refitted by least squares on its inliers when there are at least 3; nullopt
// with fewer than 3 points or no pair of distinct times.
std::optional<RectaRobusta> recta_robusta(const std::vector<double>& t, const std::vector<double>& d,
                                          double tol = CUADRO_S);

// The verdict on already measured windows (what sincronizar does after measuring).
herramientas::Json veredicto(const Ventanas& v);
// The sync result of camera audio `cam` against recorder audio `pro`, with camera second 0
// expected at recorder second `off0`.
herramientas::Json sincronizar(Vista cam, Vista pro, double off0, int fs = FS, int hilos = 1);
// The same from two media files decoded whole at FS.
herramientas::Json sincronizar_archivos(const std::filesystem::path& video, const std::filesystem::path& grabadora,
                                        double off0);

}  // namespace velandra
