// The person detector's registry, kept without the detector's library: the name of the detector in
// use (the one a loaded detector gives, else the one the configuration asks for) and the RF-DETR
// builder (orientacion_detector.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ostrival {

// Name of the detector the configuration asks for: "rfdetr" when RUVO_RFDETR names weights,
// else "hog"; once a detector is loaded, that detector's name.
std::string nombre_detector_actual();

// The loaded detector's name, or nothing while none is loaded; the detector's library sets it as
// it loads.
void registrar_nombre_cargado(std::function<std::optional<std::string>()> nombre);

}  // namespace ostrival
