#include "quibrano/encuadre.h"

#include <gtest/gtest.h>

#include "clips.h"
#include "ostrival/orientacion_detector.h"
#include "quibrano/cajas_personas.h"

namespace quibrano {
namespace {

TEST(Framing, EtiquetaPorLaPersonaMayor) {
  struct Caso {
    CajasPersonas p;
    const char* etiqueta;
  };
  for (const Caso& c : {
           Caso{{{}, 1080, 1920}, "detail"},
           Caso{{{}, 0, 0}, "detail"},
           Caso{{{{0.1, 0.1, 0.4, 0.4}}, 1, 1}, "medium"},   // 0.09
           Caso{{{{0.1, 0.1, 0.3, 0.3}}, 1, 1}, "wide"},     // 0.04
           Caso{{{{0, 0, 0.25, 0.2}, {0.5, 0.5, 0.75, 0.7}}, 1, 1}, "wide"},  // 0.05 each, not summed
           Caso{{{{0, 0, 0.5, 0.5}}, 1, 1}, "close"},        // exactly a quarter
           Caso{{{{0, 0, 0.4, 0.2}}, 1, 1}, "medium"},       // exactly 0.08
           Caso{{{{100, 100, 1060, 640}}, 1080, 1920}, "close"},  // 540 × 960 pixels
           Caso{{{{0, 0, 10, 10}}, 0, 1920}, "detail"},      // no frame size
       })
    EXPECT_EQ(framing_de(c.p), c.etiqueta) << c.etiqueta;
}

TEST(Framing, PreguntaPorElInstante) {
  std::string visto;
  double t = -1;
  const FuentePersonas fuente = [&](const std::string& v, double tt) {
    visto = v;
    t = tt;
    return CajasPersonas{{{0, 0, 960, 540}}, 1080, 1920};
  };
  EXPECT_EQ(framing_label("/v/a.mp4", 12.5, fuente), "close");
  EXPECT_EQ(visto, "/v/a.mp4");
  EXPECT_EQ(t, 12.5);
  // From the cache's source: an unreadable file gives no boxes.
  EXPECT_EQ(framing_label("/no/existe.mp4", 1.0, personas_con(ostrival::get_detr_model)), "detail");
}

// The cache's source handed no detector: a frame that is read fails saying so, and nothing is
// cached; an unreadable one still gives no boxes.
TEST(Framing, SinDetectorUnCuadroLeidoFallaDiciendolo) {
  pb_vaciar();
  const FuentePersonas sin = personas_con(ostrival::ObtenerDetector{});
  const std::string v = quibrano_prueba::clip(quibrano_prueba::base_h264()).string();
  try {
    sin(v, 1.0);
    ADD_FAILURE() << "midió sin detector";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "no se dio detector de personas");
  }
  EXPECT_EQ(_pb_tamano(), 0u);
  EXPECT_EQ(framing_label("/no/existe.mp4", 1.0, sin), "detail");
  pb_vaciar();
}

}  // namespace
}  // namespace quibrano
