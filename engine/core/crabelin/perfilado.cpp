// Local form of the frame reader's services for the pool diagnosis: the measurement itself is the
// frame reader's (quibrano), with the engine's shared person detector.
#include "perfilado.h"

#include <memory>
#include <utility>

#include "quibrano/cajas_personas.h"

namespace crabelin {

MedidaPersonas _person_boxes_medir(const std::string& video, double t, const quibrano::DetectorMedida& detector,
                                   const MedirPersonas& medir) {
  const quibrano::CajasPersonas c = medir ? medir(video, t) : quibrano::person_boxes_medir(video, t, detector);
  MedidaPersonas m;
  m.alto = static_cast<int>(c.alto);
  m.ancho = static_cast<int>(c.ancho);
  for (const auto& b : c.cajas) m.cajas.push_back({b[0], b[1], b[2], b[3]});
  return m;
}

}  // namespace crabelin
