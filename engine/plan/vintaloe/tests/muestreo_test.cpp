/*
 * Checks which frames the sampler hands to the detector and what it reports back, using generated
 * clips and a fake detector that keeps each image. Expected frames come from a fixed index table,
 * from numbers drawn in the pictures, or from a separate capture. The frame size returned with the
 * boxes is checked too, since the score is computed from both.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "config/video.h"
#include "detector_falso.h"
#include "media/generador.h"
#include "media/numerado.h"
#include "vintaloe/vintaloe.h"

namespace vintaloe {
namespace {

// With a key frame asked for every 12 frames, an index such as 256 lies past the one at 252, so
// exact seeking is put to the test.
std::filesystem::path clip(const std::string& fps, double dur, int rotacion = 0) {
  medios_prueba::Video v;
  v.duracion = dur;
  v.fps = fps;
  v.rotacion = rotacion;
  v.gop = 12;
  return medios_prueba::video(v);
}

// The frames at `indices` as a capture seeks and reads them.
std::vector<cv::Mat> cuadros_en(const std::filesystem::path& p, const std::vector<long long>& indices) {
  config::Video cap(p.string(), cv::CAP_FFMPEG);
  std::vector<cv::Mat> r;
  for (long long i : indices) {
    cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(i));
    // Declared inside the loop because copies of a Mat share their pixels; one reused Mat could
    // leave every entry showing the last frame.
    cv::Mat f;
    EXPECT_TRUE(cap.read(f)) << i;
    r.push_back(f);
  }
  return r;
}

// The middle two cases are an empty and a reversed range, both sampled over 0.5 s: 3.03125 s at 25
// fps gives 75.78, hence frame 75.
TEST(Muestreo, DetectorGetsTheFramesOfTheIndexTable) {
  struct Caso {
    std::string fps;
    double dur, a, b;
    std::vector<long long> indices;
  } casos[] = {
      {"25", 15, 10.0, 14.0, {256, 268, 281, 293, 306, 318, 331, 343}},
      {"30", 6, 5.0, 5.0, {150, 152, 154, 156, 158, 160, 162, 164}},
      {"25", 6, 3.0, 2.0, {75, 77, 78, 80, 82, 83, 85, 86}},
      {"30000/1001", 3, 0.0, 2.0, {3, 11, 18, 26, 33, 41, 48, 56}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.fps + " " + std::to_string(c.a));
    prueba::ConDetector con;
    const auto p = clip(c.fps, c.dur);
    // Reset after the clip is made and read before the reference capture opens, so the count
    // covers the sampler alone: one opening for all 8 frames.
    config::reiniciar_aperturas();
    const MuestraPersonas m = _sample_person_boxes(p.string(), c.a, c.b, 8, con.obtener());
    EXPECT_NE(config::aperturas_texto().find("personas: 1"), std::string::npos) << config::aperturas_texto();
    ASSERT_TRUE(m.cajas);
    ASSERT_EQ(m.cajas->size(), 8u);
    EXPECT_EQ(m.ancho, 320);
    EXPECT_EQ(m.alto, 180);
    EXPECT_EQ(m.detector, "falso");
    const auto esperados = cuadros_en(p, c.indices);
    ASSERT_EQ(con.d->imagenes.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
      cv::Mat bgr;
      // The detector receives RGB while the capture gives BGR. Swapping channels loses nothing, so
      // a maximum difference of zero means identical pixels.
      cv::cvtColor(con.d->imagenes[i], bgr, cv::COLOR_RGB2BGR);
      EXPECT_EQ(cv::norm(bgr, esperados[i], cv::NORM_INF), 0.0) << "sample " << i;
      EXPECT_EQ(con.d->umbrales[i], 0.5);
      // The dog is left out.
      ASSERT_EQ((*m.cajas)[i].size(), 1u);
    }
  }
}

// A camcorder's MPEG-TS (times from past 1.4 s, a key frame every half second or every 250 frames):
// the detector gets the frames of the index table, in the first key-frame interval as later.
TEST(Muestreo, MpegTsGivesTheFramesOfTheIndexTable) {
  for (const auto& p : medios_prueba::numerados_mp4_y_mts()) {
    const double fps = config::Video(p.string(), cv::CAP_FFMPEG).get(cv::CAP_PROP_FPS);
    for (const auto& [a, b] : {std::pair{0.2, 4.7}, std::pair{21.07, 24.0}}) {
      SCOPED_TRACE(p.filename().string() + " " + std::to_string(a));
      prueba::ConDetector con;
      _sample_person_boxes(p.string(), a, b, 8, con.obtener());
      std::vector<long long> vistos;
      for (const cv::Mat& rgb : con.d->imagenes) {
        cv::Mat gris;
        cv::cvtColor(rgb, gris, cv::COLOR_RGB2GRAY);
        // The number is read from the picture itself, so a seek that lands on a neighbouring frame
        // shows up.
        vistos.push_back(medios_prueba::numero_de(gris));
      }
      EXPECT_EQ(vistos, _indices_muestra(a, b, 8, fps));
    }
  }
}

TEST(Muestreo, TurnedClipIsScoredInTheFrameTheDetectorGot) {
  prueba::ConDetector con;
  const auto p = clip("25", 2, 90);
  const MuestraPersonas m = _sample_person_boxes(p.string(), 0.0, 2.0, 8, con.obtener());
  ASSERT_TRUE(m.cajas);
  ASSERT_FALSE(con.d->imagenes.empty());
  // A 320x180 clip turned by 90 degrees reaches the detector 180 wide. Size and boxes must refer
  // to that same turned image.
  EXPECT_EQ(m.ancho, con.d->imagenes[0].cols);
  EXPECT_EQ(m.alto, con.d->imagenes[0].rows);
  EXPECT_EQ(m.ancho, 180);
  // The centred person fills the frame the detector got: a full score.
  EXPECT_EQ(scene_speaker_presence(*m.cajas, m.ancho, m.alto), 1.0);
}

TEST(Muestreo, UnreadableFiles) {
  prueba::ConDetector con;
  const auto nada = _sample_person_boxes("/no/existe.mp4", 0, 2, 8, con.obtener());
  EXPECT_FALSE(nada.cajas);
  EXPECT_EQ(nada.ancho, 0);
  // Every read past the end fails: absent, not an empty list.
  const auto p = clip("25", 1);
  // At 25 fps the first index is 1253, far past the end of a one-second clip.
  const auto fuera = _sample_person_boxes(p.string(), 50, 52, 8, con.obtener());
  EXPECT_FALSE(fuera.cajas);
  EXPECT_TRUE(con.d->imagenes.empty());
}

}  // namespace
}  // namespace vintaloe
