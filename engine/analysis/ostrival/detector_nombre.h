// The person detector's name and slot, kept without the detector's library: the name of the
// detector in use (the one the loaded detector gives, else the one the configuration asks for) and
// the process's one loaded detector (orientacion_detector.h loads it).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ostrival {

class DetectorPersonas;  // orientacion_detector.h

// A person detector as its users take it: called when first needed (so a path that needs none
// loads none); it may throw when the detector cannot be loaded. The program's is get_detr_model.
using ObtenerDetector = std::function<std::shared_ptr<DetectorPersonas>()>;

// The detector `obtener` gives; an empty getter (no detector was handed in) throws
// std::invalid_argument saying so.
std::shared_ptr<DetectorPersonas> pedir_detector(const ObtenerDetector& obtener);

// Name of the detector the configuration asks for: "rfdetr" when RUVO_RFDETR names weights,
// else "hog"; once a detector is loaded, that detector's name.
std::string nombre_detector_actual();

namespace detail {
// The loaded detector: one per process, as its weights are loaded once (orientacion_detector.h
// loads it). Loading it takes `cerrojo`; `detector` is read and written
// with std::atomic_load / std::atomic_store.
struct RanuraDetector {
  std::mutex cerrojo;
  std::shared_ptr<DetectorPersonas> detector;
};
RanuraDetector& ranura_detector();
}  // namespace detail

}  // namespace ostrival
