/*
 * Keeps the process's one detector slot and names the detector in use, asking the slot before the
 * configuration.
 */
#include "ostrival/detector_nombre.h"

#include <stdexcept>

#include "ajustes_base/ajustes.h"

namespace ostrival {

detail::RanuraDetector& detail::ranura_detector() {
  // Never deleted, so the slot stays valid while other static objects are destroyed.
  static auto* r = new RanuraDetector;
  return *r;
}

std::shared_ptr<DetectorPersonas> pedir_detector(const ObtenerDetector& obtener) {
  if (!obtener) throw std::invalid_argument("no se dio detector de personas");
  return obtener();
}

std::string nombre_detector_actual() {
  if (const auto m = std::atomic_load(&detail::ranura_detector().detector)) return m->nombre();
  return config::ruta("RUVO_RFDETR") ? "rfdetr" : "hog";
}

}  // namespace ostrival
