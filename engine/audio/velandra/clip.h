// Placing one camera clip inside one recorder file: the whole clip is located first, then
// measured window by window (coarse and fine); windows are grouped into stretches, and a clip
// across which the recorder lost or repeated audio is placed stretch by stretch, with the dropout
// boundary found to about a tenth of a second. The result is the clip placement record:
// {pos_s, ok, motivo[, tramos][, deriva_ppm]}; clip second t plays at file second
// pos_s + t × (1 + deriva_ppm × 1e-6).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/sincronia.h"

namespace velandra {

// One stretch: window positions (indexes into the arrays given, in time order) and its level,
// the median delay of those windows.
struct Tramo {
  std::vector<std::size_t> ventanas;
  double nivel = 0.0;
};

std::vector<Tramo> tramos_de_ventanas(const std::vector<double>& ts, const std::vector<double>& ds,
                                      const std::vector<double>& nits, double tol = TOL_VENTANAS_CLIP);
// Window length (seconds) from the window starts: twice the smallest step, within 5 … 20 s.
double _largo_ventana(std::vector<double> ts);
// Clock drift (s/s) of the delays against the window centres; 0.0 when none can be trusted.
double _pendiente(const std::vector<double>& tc, const std::vector<double>& ds);
// Reasons against putting clip second 0 at off0 + d; empty when the position is trusted.
// `rango` restricts the check to those clip seconds; a `tol_env` of nullopt or 0 means
// TOL_ENV_CLIP_S.
std::vector<std::string> _fallas_clip(Vista cam, Vista pro, double off0, double d, const std::vector<double>& ds, int fs,
                                      std::optional<std::pair<double, double>> rango = std::nullopt,
                                      std::optional<double> tol_env = std::nullopt);
// The clip in one piece; the record carries `sospecha`.
herramientas::Json _medir_un_tramo(Vista cam, Vista pro, double off0, const std::vector<double>& ts,
                                   const std::vector<double>& ds, const std::vector<double>& nits, int fs,
                                   std::optional<double> tol_env = std::nullopt);

// 200–3800 Hz band-pass by FFT of the piece alone.
herramientas::Reales _banda(std::span<const float> x, int fs);
// Largest correlation coefficient of `a` against the stretches of `b` shifted 0 … 2m samples.
double _parecido(std::span<const double> a, std::span<const double> b, std::size_t m);
// Clip second where the stretch placed at `pos1` ends, searched between clip seconds t_a and t_b.
double borde_del_salto(Vista cam, Vista pro, double pos1, double pos2, double t_a, double t_b, int fs = FS);

herramientas::Json _medir_tramos(Vista cam, Vista pro, double off0, const std::vector<double>& ts,
                                 const std::vector<double>& ds, const std::vector<Tramo>& tramos, int fs,
                                 std::optional<double> tol_env = std::nullopt);
herramientas::Json _medir_con_ventanas(Vista cam, Vista pro, double off0, int fs, double ventana_s, double paso_s,
                                       std::optional<double> tol_env = std::nullopt);
// The choice between the coarse result `r` (its suspicion flag apart) and, for a clip of 30 s or
// more, the fine result with its own flag; the suspicion rule turns a clean-looking coarse
// result into a failure.
herramientas::Json _elegir_medicion(herramientas::Json r, bool sospecha,
                                    const std::optional<std::pair<herramientas::Json, bool>>& fina);
// The clip placement of clip `cam` in recorder audio `pro`, second 0 expected at `off0`; the
// coarse and the fine windows are measured on two threads, each voice envelope once.
herramientas::Json medir_clip(Vista cam, Vista pro, double off0, int fs = FS, std::optional<double> tol_env = std::nullopt);

}  // namespace velandra
