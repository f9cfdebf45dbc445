// The HOG gradient rows made here against OpenCV's computeGradient of the same picture: every
// column's two shares and two bins, bit for bit, and zeros past the row's end.
#include "ostrival/hog_gradiente.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

bool hay_avx2() { return cv::checkHardwareSupport(CV_CPU_AVX2) && cv::checkHardwareSupport(CV_CPU_FMA3); }

// With the table taken 64 columns at a time by byte permutations (where the processor has them) and
// value by value.
void como_opencv(const cv::HOGDescriptor& hog, const cv::Mat& img, cv::Size relleno, const std::string& nombre) {
  for (const bool vectores : {true, false}) {
    const std::string caso = nombre + (vectores ? "" : ", table value by value");
    ASSERT_TRUE(ostrival::GradienteHog::disponible(hog, img, relleno)) << caso;
    cv::Mat grad, angulo;
    hog.computeGradient(img, grad, angulo, relleno, relleno);
    const std::size_t n = static_cast<std::size_t>(grad.cols), fases = (n + 7) / 8 + 1;
    ostrival::GradienteHog g(hog, img, relleno, fases, vectores);
    ASSERT_EQ(g.columnas(), grad.cols) << caso;
    // Left over from another row: every value is written.
    std::vector<float> a0(8 * fases + 8, -7.f), a1(a0.size(), -7.f);
    std::vector<int> h0(a0.size(), -7);
    int distintas = 0;
    for (int y = 0; y < grad.rows; ++y) {
      g.fila(y, a0.data(), a1.data(), h0.data());
      const float* e = grad.ptr<float>(y);
      const unsigned char* q = angulo.ptr<unsigned char>(y);
      for (std::size_t x = 0; x < 8 * fases; ++x) {
        const std::size_t d = (x % 8) * fases + x / 8;
        if (x >= n) {
          if (a0[d] != 0.f || a1[d] != 0.f) ++distintas;
          continue;
        }
        const int segundo = h0[d] + 1 < hog.nbins ? h0[d] + 1 : 0;
        if (std::memcmp(&a0[d], e + 2 * x, sizeof(float)) == 0 &&
            std::memcmp(&a1[d], e + 2 * x + 1, sizeof(float)) == 0 && h0[d] == q[2 * x] && segundo == q[2 * x + 1])
          continue;
        if (++distintas <= 3)
          ADD_FAILURE() << caso << ": row " << y << " column " << x << ": " << a0[d] << " " << a1[d] << " bin " << h0[d]
                        << ", OpenCV " << e[2 * x] << " " << e[2 * x + 1] << " bin " << int(q[2 * x]);
      }
    }
    EXPECT_EQ(distintas, 0) << caso;
  }
}

cv::Mat ruido(int filas, int columnas, int semilla, int hasta = 256) {
  cv::Mat m(filas, columnas, CV_8UC3);
  cv::RNG(static_cast<std::uint64_t>(semilla)).fill(m, cv::RNG::UNIFORM, 0, hasta);
  return m;
}

TEST(GradienteHog, ComoElDeOpenCV) {
  if (!hay_avx2()) GTEST_SKIP() << "OpenCV runs no AVX2 build here";
  cv::HOGDescriptor hog;
  cv::Mat suave = ruido(360, 640, 3);
  cv::GaussianBlur(suave, suave, {0, 0}, 3);
  cv::Mat grande = ruido(400, 700, 4);
  struct Caso {
    const char* nombre;
    cv::Mat img;
    cv::Size relleno;
  } casos[] = {
      {"view-sized smooth picture", suave, {16, 16}},
      {"noise, width not a multiple of four", ruido(301, 517, 11), {16, 16}},
      {"no padding", ruido(130, 203, 12), {0, 0}},
      {"uneven padding", ruido(97, 150, 13), {13, 5}},
      {"more padding than rows", ruido(20, 90, 14), {8, 40}},
      {"part of a larger picture", grande(cv::Rect(20, 30, 301, 200)), {16, 16}},
      {"part at the larger picture's corner", grande(cv::Rect(0, 0, 125, 90)), {16, 16}},
      {"one polar block", ruido(40, 992, 15), {16, 16}},
      {"the narrowest", ruido(30, 2, 16), {7, 3}},
  };
  for (const auto& c : casos) como_opencv(hog, c.img, c.relleno, c.nombre);
}

// Channels of equal magnitude everywhere (one the other's negative): OpenCV breaks the ties one way
// four columns at a time and the other way in the last columns, which a signed gradient shows.
TEST(GradienteHog, EmpatesEntreCanales) {
  if (!hay_avx2()) GTEST_SKIP() << "OpenCV runs no AVX2 build here";
  cv::HOGDescriptor hog;
  hog.gammaCorrection = false;
  hog.signedGradient = true;
  hog.nbins = 18;
  cv::Mat img = ruido(70, 123, 21), tenue = ruido(70, 123, 22, 40);
  std::vector<cv::Mat> c;
  cv::split(img, c);
  c[1] = 255 - c[0];
  std::vector<cv::Mat> t;
  cv::split(tenue, t);
  c[2] = t[2];
  cv::merge(c, img);
  como_opencv(hog, img, {16, 16}, "ties, signed");
  hog.gammaCorrection = true;
  hog.signedGradient = false;
  hog.nbins = 9;
  como_opencv(hog, img, {16, 16}, "ties, unsigned");
}

TEST(GradienteHog, LoQueDejaAOpenCV) {
  cv::HOGDescriptor hog;
  EXPECT_FALSE(ostrival::GradienteHog::disponible(hog, cv::Mat(100, 100, CV_8UC1, cv::Scalar(3)), {16, 16}));
  EXPECT_FALSE(ostrival::GradienteHog::disponible(hog, ruido(20, 993, 1), {16, 16}));  // past one polar block
  EXPECT_FALSE(ostrival::GradienteHog::disponible(hog, ruido(20, 10, 1), {2, 0}));      // under two vectors
  EXPECT_FALSE(ostrival::GradienteHog::disponible(hog, cv::Mat(), {16, 16}));
  EXPECT_EQ(ostrival::GradienteHog::disponible(hog, ruido(20, 600, 1), {16, 16}), hay_avx2());
}

}  // namespace
