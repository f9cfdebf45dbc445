// Local form of the frame reader's services for the pool diagnosis: the measurement itself is the
// frame reader's (quibrano), with the engine's shared person detector.
#include "perfilado.h"

#include <memory>
#include <utility>

#include "ostrival/orientacion_detector.h"
#include "quibrano/cajas_personas.h"

namespace crabelin {
namespace {

// A registered RF-DETR function as the engine's shared detector; its boxes are persons, kept as
// they come.
class Registrado : public ostrival::DetectorPersonas {
 public:
  explicit Registrado(crabelin::DetectorPersonas f) : f_(std::move(f)) {}
  std::string nombre() const override { return "rfdetr"; }
  std::vector<ostrival::Deteccion> predecir(const cv::Mat& rgb, double) override {
    std::vector<ostrival::Deteccion> r;
    for (const Caja& c : f_(rgb)) {
      ostrival::Deteccion d;
      d.x1 = c.x1;
      d.y1 = c.y1;
      d.x2 = c.x2;
      d.y2 = c.y2;
      d.confianza = 1.0;
      r.push_back(d);
    }
    return r;
  }

 private:
  crabelin::DetectorPersonas f_;
};

}  // namespace

MedidaPersonas _person_boxes_medir(const std::string& video, double t) {
  const quibrano::CajasPersonas c = quibrano::person_boxes_medir(video, t);
  MedidaPersonas m;
  m.alto = static_cast<int>(c.alto);
  m.ancho = static_cast<int>(c.ancho);
  for (const auto& b : c.cajas) m.cajas.push_back({b[0], b[1], b[2], b[3]});
  return m;
}

void registrar_detector_rfdetr(DetectorPersonas detector) {
  ostrival::fijar_detector(detector ? std::make_shared<Registrado>(std::move(detector)) : nullptr);
}

}  // namespace crabelin
