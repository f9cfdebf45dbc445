// The person detector's frame of an instant: the frame it is shown is the one at that instant on a
// camcorder's MPEG-TS as on MP4.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "media/numerado.h"
#include "ostrival/detector_nombre.h"
#include "quibrano/cajas_personas.h"

namespace quibrano {
namespace {

namespace fs = std::filesystem;

// One person whose left edge is the number the frame shows.
class DetectorNumero : public ostrival::DetectorPersonas {
 public:
  std::string nombre() const override { return "numero"; }
  std::vector<ostrival::Deteccion> predecir(const cv::Mat& rgb, double) override {
    cv::Mat gris;
    cv::cvtColor(rgb, gris, cv::COLOR_RGB2GRAY);
    ostrival::Deteccion d;
    d.x1 = medios_prueba::numero_de(gris);
    d.x2 = d.x1 + 1;
    d.y2 = 1;
    d.confianza = 1;
    return {d};
  }
};

// Times from past 1.4 s, a key frame every half second or every 250 frames: in the first key-frame
// interval, where the capture's own seek lands on the second key frame, as later.
TEST(CajasDetector, ElCuadroMedidoEsElDeSuInstante) {
  const DetectorMedida detector = [] { return std::make_shared<DetectorNumero>(); };
  for (const fs::path& clip : medios_prueba::numerados_mp4_y_mts()) {
    const auto instantes = medios_prueba::instantes(clip);
    for (const double t : {0.2, 3.37, 21.07}) {
      SCOPED_TRACE(clip.filename().string() + " at " + std::to_string(t));
      const CajasPersonas c = person_boxes_medir(clip.string(), t, detector);
      ASSERT_EQ(c.cajas.size(), 1u);
      const double desvio = medios_prueba::desvio(instantes, static_cast<int>(c.cajas[0][0]), t);
      EXPECT_LE(std::abs(desvio), 1001.0 / 30000.0);
    }
  }
}

}  // namespace
}  // namespace quibrano
