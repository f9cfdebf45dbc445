/*
 * Checks the scene-cut detector on solid-colour frames, so that each expected cut and score can be
 * worked out by hand. One test pulls a fake stream through detectar_escenas and compares the cut
 * list, the per-cut callback and the scene ranges. The other feeds DetectorContenido directly,
 * frame by frame, and compares its score after each call. Frames are built in memory, so no clip
 * has to be decoded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ostrival/escenas_corte.h"

namespace {

// A stream of solid frames whose colour changes at given frames.
class FlujoColores : public pasada::FlujoVideo {
 public:
  FlujoColores(std::vector<cv::Scalar> colores, int ancho = 64) : colores_(std::move(colores)), ancho_(ancho) {}
  std::string backend_name() const override { return "prueba"; }
  const std::string& path() const override { return ruta_; }
  std::string name() const override { return "prueba"; }
  bool is_seekable() const override { return false; }
  double frame_rate() const override { return 25.0; }
  pasada::Tiempo duration() const override { return {static_cast<long long>(colores_.size()), 25.0}; }
  std::pair<int, int> frame_size() const override { return {ancho_, ancho_ / 2}; }
  double aspect_ratio() const override { return 1.0; }
  pasada::Tiempo position() const override { return {n_, 25.0}; }
  // 40 ms is one frame at 25 fps, so frame 30 lies at 1200 ms.
  double position_ms() const override { return n_ * 40.0; }
  long long frame_number() const override { return n_; }
  pasada::ResultadoLectura read(bool, bool) override {
    // A default result marks the end of the stream; n_ then stays at the frame count, so further
    // reads end the same way.
    if (n_ >= static_cast<long long>(colores_.size())) return {};
    pasada::ResultadoLectura r{true, cv::Mat(ancho_ / 2, ancho_, CV_8UC3, colores_[static_cast<size_t>(n_)])};
    ++n_;
    return r;
  }
  void reset() override { n_ = 0; }
  // Throwing here makes a detector that tries to seek fail the test instead of silently getting
  // wrong frames.
  void seek(const pasada::Tiempo&) override { throw pasada::NoSoportado("no"); }

 private:
  std::vector<cv::Scalar> colores_;
  int ancho_;
  long long n_ = 0;
  std::string ruta_ = "prueba";
};

// Expands runs into one colour per frame. Runs of 30, 40 and 30 give 100 entries, with new colours
// first appearing at indexes 30 and 70, which are the expected cuts.
std::vector<cv::Scalar> tramos(const std::vector<std::pair<int, cv::Scalar>>& t) {
  std::vector<cv::Scalar> v;
  for (const auto& [n, c] : t) v.insert(v.end(), static_cast<size_t>(n), c);
  return v;
}

// OpenCV's channel order is BGR, so red is the last component. The two greys differ by 15 in value
// alone, which scores 15 / 3 = 5: above the low threshold of 4 and far below 45.
const cv::Scalar kNegro(0, 0, 0), kBlanco(255, 255, 255), kRojo(0, 0, 255), kGris(120, 120, 120), kGris2(135, 135, 135);

TEST(DetectorContenido, CutsAtTheChangeOnceTheSceneIsLongEnough) {
  struct Caso {
    const char* nombre;
    std::vector<cv::Scalar> frames;
    double umbral;
    std::vector<long long> cortes;
  } casos[] = {
      {"two cuts", tramos({{30, kNegro}, {40, kBlanco}, {30, kRojo}}), 45.0, {30, 70}},
      {"flash shorter than the minimum", tramos({{30, kNegro}, {5, kBlanco}, {30, kNegro}}), 45.0, {30}},
      {"too early after the start", tramos({{10, kNegro}, {30, kBlanco}}), 45.0, {}},
      {"small change under the threshold", tramos({{30, kGris}, {30, kGris2}}), 45.0, {}},
      {"small change over a low threshold", tramos({{30, kGris}, {30, kGris2}}), 4.0, {30}},
      {"wide frames are reduced first", tramos({{20, kNegro}, {20, kBlanco}}), 45.0, {20}},
  };
  for (auto& c : casos) {
    // The case name selects the frame width, so renaming the "wide" case would quietly turn it
    // into a 64-pixel one.
    FlujoColores f(c.frames, std::string(c.nombre).find("wide") != std::string::npos ? 1024 : 64);
    std::vector<long long> vistos;
    std::vector<int> anchos;
    const auto r = ostrival::detectar_escenas(f, c.umbral, [&](const cv::Mat& m, long long n) {
      vistos.push_back(n);
      anchos.push_back(m.cols);
    });
    EXPECT_EQ(r.cortes, c.cortes) << c.nombre;
    EXPECT_EQ(vistos, c.cortes) << c.nombre;
    EXPECT_EQ(r.cuadros, static_cast<long long>(c.frames.size()));
    // Without a cut the scene list is empty, not one scene covering the stream; the caller has to
    // supply that scene itself.
    if (c.cortes.empty()) {
      EXPECT_TRUE(r.escenas.empty()) << c.nombre;
    } else {
      // Two cuts at 30 and 70 in 100 frames give the scenes 0-30, 30-70 and 70-100, each ending
      // where the next begins. The assert also guards the indexing below.
      ASSERT_EQ(r.escenas.size(), c.cortes.size() + 1) << c.nombre;
      EXPECT_EQ(r.escenas.front().first.cuadros, 0);
      EXPECT_EQ(r.escenas.back().second.cuadros, static_cast<long long>(c.frames.size()));
      for (size_t i = 0; i < c.cortes.size(); ++i) {
        EXPECT_EQ(r.escenas[i].second.cuadros, c.cortes[i]);
        EXPECT_EQ(r.escenas[i + 1].first.cuadros, c.cortes[i]);
      }
    }
  }
}

TEST(DetectorContenido, ScoreIsTheMeanOfTheHsvChanges) {
  struct Cuadro {
    int ancho;
    cv::Scalar color;
    double puntaje;  // against the frame just before
  };
  struct Caso {
    const char* nombre;
    std::vector<Cuadro> cuadros;
  } casos[] = {
      // value only, then saturation only (hue 0, value 255)
      {"value then saturation", {{8, kNegro, 0.0}, {8, kBlanco, 255.0 / 3}, {8, kRojo, 255.0 / 3}}},
      {"the same frame again", {{8, kRojo, 0.0}, {8, kRojo, 0.0}, {8, kBlanco, 255.0 / 3}}},
      // a frame of another size is not compared, and is the next frame's previous one
      {"a size change", {{8, kNegro, 0.0}, {16, kBlanco, 0.0}, {16, kBlanco, 0.0}, {16, kRojo, 255.0 / 3}, {8, kNegro, 0.0}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The detector remembers the previous frame, so each case needs a new one; its first frame
    // then has nothing to compare with and scores 0.
    ostrival::DetectorContenido d;
    for (std::size_t i = 0; i < c.cuadros.size(); ++i) {
      d.procesar(static_cast<long long>(i), cv::Mat(8, c.cuadros[i].ancho, CV_8UC3, c.cuadros[i].color));
      EXPECT_DOUBLE_EQ(d.ultimo_puntaje(), c.cuadros[i].puntaje) << i;
    }
  }
}

}  // namespace
