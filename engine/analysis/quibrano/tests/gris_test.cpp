// The small gray copy and the ARM-exact resize.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "quibrano/gris.h"

namespace {

using quibrano::_achicar_como_arm64;
using quibrano::_tablas_carotene;

// The upper bound is exclusive, so bytes run from 0 to 255. The seed makes the same image on every
// run.
cv::Mat azar(int filas, int columnas, int tipo, unsigned semilla) {
  cv::Mat m(filas, columnas, tipo);
  cv::RNG rng(semilla);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

// The resize written out pixel by pixel from its formulas: positions exact in double and rounded
// once to single, weights in single precision, both passes rounded to whole levels.
cv::Mat a_mano(const cv::Mat& g, int w, int h) {
  const int H = g.rows, W = g.cols;
  // The ratio is formed as one over the scale, in double, and rounded to single at the end.
  // Dividing W by w directly could differ in the last bit and move a weight.
  const float rx = float(1.0 / (double(w) / W)), ry = float(1.0 / (double(h) / H));
  const float cx = 0.5f * rx - 0.5f, cy = 0.5f * ry - 0.5f;
  cv::Mat v(h, W, CV_32S), out(h, w, CV_8U);
  for (int i = 0; i < h; ++i) {
    const float y = float(double(i) * double(ry) + double(cy));
    const int f = int(std::floor(y));
    const int top = std::max(f, 0), bot = std::min(f + 1, H - 1);
    // Weights are in 128ths and truncated. At y = 5.5 the upper row is 5 and its weight is (6 -
    // 5.5) * 128 = 64.
    const int wt = int((float(f + 1) - y) * 128.0f);
    for (int j = 0; j < W; ++j)
      v.at<int>(i, j) = (g.at<uchar>(top, j) * wt + g.at<uchar>(bot, j) * (128 - wt) + 64) >> 7;
  }
  for (int k = 0; k < w; ++k) {
    const float x = float(double(k) * double(rx) + double(cx));
    // Columns start from the ceiling, rows from the floor. At a whole position such as 31 a row
    // takes 31 with weight 128, while a column takes 30 with weight 0 and 31 with all of it.
    const int c2 = int(std::ceil(x));
    const int left = std::clamp(c2 - 1, 0, W - 1), right = std::min(c2, W - 1);
    const int wl = int((float(c2) - x) * 128.0f);
    for (int i = 0; i < h; ++i)
      out.at<uchar>(i, k) = uchar((v.at<int>(i, left) * wl + v.at<int>(i, right) * (128 - wl) + 64) >> 7);
  }
  return out;
}

// Default interpolation, which is bilinear, as the reference for the sizes left to OpenCV.
cv::Mat opencv(const cv::Mat& g, int w, int h) {
  cv::Mat r;
  cv::resize(g, r, cv::Size(w, h));
  return r;
}

bool igual(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(Gris, HD_DoceAUno_PromediaDosFilasYDosColumnas) {
  const auto t = _tablas_carotene(1920, 1080, 160, 90);
  for (int i = 0; i < 90; ++i) {
    // Twelve to one puts the sample at 12i + 5.5, halfway between two rows, hence the equal
    // weights of 64. The last column pair ends at 12 * 159 + 6 = 1914.
    EXPECT_EQ(t->arriba[size_t(i)], 12 * i + 5);
    EXPECT_EQ(t->abajo[size_t(i)], 12 * i + 6);
    EXPECT_EQ(t->peso_arriba[size_t(i)], 64);
  }
  for (int k = 0; k < 160; ++k) {
    EXPECT_EQ(t->izquierda[size_t(k)], 12 * k + 5);
    EXPECT_EQ(t->peso_izquierda[size_t(k)], 64);
  }
  EXPECT_EQ(t->derecha.back(), 1914);
  EXPECT_EQ(t->abajo.back(), 1074);
  const cv::Mat frame = azar(1080, 1920, CV_8UC3, 1);
  cv::Mat g;
  cv::cvtColor(frame, g, cv::COLOR_BGR2GRAY);
  const cv::Mat r = quibrano::gray_small(frame);
  ASSERT_EQ(r.size(), cv::Size(160, 90));
  for (int i = 0; i < 90; i += 7)
    for (int k = 0; k < 160; k += 11) {
      // The rows are averaged and rounded first, then the columns. The two roundings matter: for
      // column averages of 0 and 0.5 the first pass gives 0 and 1 and the second gives 1, while
      // the true mean is 0.25.
      auto v = [&](int c) { return (g.at<uchar>(12 * i + 5, c) + g.at<uchar>(12 * i + 6, c) + 1) >> 1; };
      EXPECT_EQ(r.at<uchar>(i, k), (v(12 * k + 5) + v(12 * k + 6) + 1) >> 1);
    }
  // Here the two-pass path is taken, not OpenCV's x86 resize.
  EXPECT_FALSE(igual(r, opencv(g, 160, 90)));
}

TEST(Gris, VectoresDeTablas) {
  {  // 1440×1080 to 160×120: a pure sampling
    // The ratio is 9 and the offset 4, so index 3 falls exactly on 9 * 3 + 4 = 31.
    const auto t = _tablas_carotene(1440, 1080, 160, 120);
    EXPECT_EQ(t->arriba[3], 31);
    EXPECT_EQ(t->peso_arriba[3], 128);
    EXPECT_EQ(t->izquierda[3], 30);
    EXPECT_EQ(t->derecha[3], 31);
    EXPECT_EQ(t->peso_izquierda[3], 0);
  }
  {  // enlarging 100×60 to 160×96
    // The ratio is 0.625 and the offset -0.1875. Column 0 lies left of the image, so both its
    // neighbours are clamped to 0 and the weight of 24 has no effect; column 1 lies at 0.4375 and
    // gives 0.5625 * 128 = 72.
    const auto t = _tablas_carotene(100, 60, 160, 96);
    const std::vector<std::array<long, 3>> esperadas = {{0, 0, 24}, {0, 1, 72}, {1, 2, 120}, {1, 2, 40}};
    for (size_t k = 0; k < esperadas.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(t->izquierda[k], esperadas[k][0]);
      EXPECT_EQ(t->derecha[k], esperadas[k][1]);
      EXPECT_EQ(t->peso_izquierda[k], esperadas[k][2]);
    }
    EXPECT_EQ(t->izquierda.back(), 99);
    EXPECT_EQ(t->derecha.back(), 99);
    EXPECT_EQ(t->peso_izquierda.back(), 104);
  }
  {  // portrait 1080×1920 at the default width
    const cv::Mat r = quibrano::gray_small(cv::Mat(1920, 1080, CV_8UC3, cv::Scalar(1, 2, 3)));
    // The height follows the proportions: 160 * 1920 / 1080 is 284.4, cut to 284. The vertical
    // ratio is then slightly above the horizontal 6.75, which is why the first weights are 15 and
    // 16.
    EXPECT_EQ(r.size(), cv::Size(160, 284));
    const auto t = _tablas_carotene(1080, 1920, 160, 284);
    EXPECT_EQ(t->arriba[0], 2);
    EXPECT_EQ(t->abajo[0], 3);
    EXPECT_EQ(t->peso_arriba[0], 15);
    EXPECT_EQ(t->izquierda[0], 2);
    EXPECT_EQ(t->derecha[0], 3);
    EXPECT_EQ(t->peso_izquierda[0], 16);
  }
  {  // one rounding of i·r + c: 4096 columns to 160, column 42
    // The position is 42 * 25.6 + 12.3 = 1087.5, which gives 64. Rounding the product to single
    // before the sum would land just above 1087.5, and the truncated weight would be 63.
    const auto t = _tablas_carotene(4096, 2304, 160, 90);
    EXPECT_EQ(t->izquierda[42], 1087);
    EXPECT_EQ(t->derecha[42], 1088);
    EXPECT_EQ(t->peso_izquierda[42], 64);
  }
  const cv::Mat chica = azar(90, 160, CV_8UC1, 2);
  EXPECT_TRUE(igual(quibrano::gray_small(chica), chica));  // not shrinking: the source itself
}

// The two passes serve 8-bit images when a side shrinks to less than half or when neither side
// shrinks. Sizes in between, and a source width or target side below 8, go to OpenCV.
TEST(Gris, ElRepartoEntreLasDosPasadasYElResizeDeOpenCV) {
  struct Caso {
    int W, H, w, h;
    bool dos_pasadas;
  };
  for (const Caso& c : {Caso{320, 180, 160, 90, false},   // exactly half
                        Caso{321, 180, 160, 90, true},    // more than half in width
                        Caso{200, 120, 160, 96, false},   // between one and two
                        Caso{160, 200, 160, 96, true},    // more than two in height only
                        Caso{100, 60, 160, 96, true},     // enlarging
                        Caso{7, 60, 160, 96, false},      // source width below 8
                        Caso{100, 60, 7, 96, false},      // target width below 8
                        Caso{100, 60, 160, 7, false},     // target height below 8
                        Caso{640, 6, 160, 96, true}}) {   // a short source alone does not switch
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + "->" + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    const cv::Mat g = azar(c.H, c.W, CV_8UC1, unsigned(c.W * 7 + c.H));
    const cv::Mat r = _achicar_como_arm64(g, c.w, c.h);
    EXPECT_TRUE(igual(r, c.dos_pasadas ? a_mano(g, c.w, c.h) : opencv(g, c.w, c.h)));
  }
  // The same size in 8 bits takes the two passes; a float image does not.
  const cv::Mat flotante = azar(180, 321, CV_32FC1, 3);
  EXPECT_TRUE(igual(_achicar_como_arm64(flotante, 160, 90), opencv(flotante, 160, 90)));
}

TEST(Gris, PropiedadContraLasFormulasEnTamanosAlAzar) {
  std::mt19937 rng(20261227);
  std::uniform_int_distribution<int> lado(8, 1400);
  int dos = 0, propias = 0;
  for (int n = 0; n < 300; ++n) {
    const int W = lado(rng), H = lado(rng);
    // Sides are at least 8, so the upper limit is at least 16 and the range is never empty.
    const int w = std::uniform_int_distribution<int>(8, std::min(400, W * 2))(rng);
    const int h = std::uniform_int_distribution<int>(8, std::min(400, H * 2))(rng);
    const cv::Mat g = azar(H, W, CV_8UC1, unsigned(n));
    // True when neither side is more than halved and at least one shrinks, the range left to
    // OpenCV.
    const bool entre = W <= 2 * w && H <= 2 * h && !(W <= w && H <= h);
    const cv::Mat esperado = entre ? opencv(g, w, h) : a_mano(g, w, h);
    ASSERT_TRUE(igual(_achicar_como_arm64(g, w, h), esperado)) << W << "x" << H << " -> " << w << "x" << h;
    (entre ? propias : dos)++;
  }
  // Guards against a draw of sizes that would leave one of the two paths almost untested.
  EXPECT_GT(dos, 50);
  EXPECT_GT(propias, 10);
}

TEST(Gris, LasTablasSeGuardanParaLosUltimos64Tamanos) {
  const auto primera = _tablas_carotene(999, 555, 160, 88);
  // Equal pointers mean that the stored table was returned, not an equal one built again.
  EXPECT_EQ(_tablas_carotene(999, 555, 160, 88), primera);
  // These 63 and the first make 64, so nothing is dropped yet.
  for (int i = 0; i < 63; ++i) _tablas_carotene(1000 + i, 500, 160, 80);
  EXPECT_EQ(_tablas_carotene(999, 555, 160, 88), primera);  // refreshed: now the newest
  for (int i = 0; i < 64; ++i) _tablas_carotene(2000 + i, 500, 160, 80);
  const auto nueva = _tablas_carotene(999, 555, 160, 88);
  // `primera` keeps the dropped table alive, so the new one cannot reuse its address and the
  // comparison of pointers is meaningful.
  EXPECT_NE(nueva, primera);
  EXPECT_EQ(nueva->izquierda, primera->izquierda);
  // Concurrent callers get equal tables.
  std::vector<std::thread> hilos;
  // One slot for each thread, read only after the joins, so the vector itself needs no lock.
  std::vector<std::shared_ptr<const quibrano::TablasCarotene>> r(8);
  for (int t = 0; t < 8; ++t)
    hilos.emplace_back([&, t] {
      // The threads go round 100 sizes, more than the 64 kept, so lookups, insertions and removals
      // overlap.
      for (int i = 0; i < 200; ++i) r[size_t(t)] = _tablas_carotene(3000 + (i + t) % 100, 700, 160, 80);
    });
  for (auto& h : hilos) h.join();
  for (const auto& t : r) EXPECT_EQ(t->izquierda.size(), 160u);
}

}  // namespace
