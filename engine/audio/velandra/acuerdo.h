// Whether a recorder file's placement can be trusted: the agreement verdict across the cameras
// that measured it, the one-camera confirmation by the whole common take (correlation and voice
// envelope), and the consistency check of a single camera against its clip measured apart. All
// three are pure: they return a new record and change nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/sincronia.h"

namespace velandra {

// One entry of the measurement map: a camera's sync result and the recorder file's start epoch
// by that camera's line (nullopt when the line gave no offset). The order of the entries decides
// ties, the order of `camaras` and the cameras named in the disagreement text.
struct Medicion {
  std::string camara;
  herramientas::Json resultado;
  std::optional<double> epoch;
};

herramientas::Json consolidar(const std::vector<Medicion>& mediciones, double cuadro_s = CUADRO_S);

// `r` must carry `desfase_s`.
herramientas::Json confirmar_una_camara(Vista cam, Vista pro, double off0, const herramientas::Json& r, int fs = FS);
// The record of confirmar_una_camara from its measured values (whole-take delay and sharpness,
// envelope delay, the delay the line predicts, the take's length).
herramientas::Json confirmacion_de(double nitidez, double tau_g, double tau_e, double esperado, double toma_s);

// `medido` is the clip placement of the camera's clip (nullopt or null when there is none).
herramientas::Json confirmar_por_consistencia(const herramientas::Json& r, double pos_recta,
                                              const std::optional<herramientas::Json>& medido);

}  // namespace velandra
