// The pyramid's resize against OpenCV's bit-exact bilinear resize: the same bytes at every size
// the pyramid takes and at sizes that reach the edge cases (one output row or column, enlarging,
// a part of a larger picture, halving).
#include "ostrival/hog_piramide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

namespace {

cv::Mat ruido(int filas, int columnas, int semilla) {
  cv::Mat m(filas, columnas, CV_8UC3);
  cv::RNG(static_cast<std::uint64_t>(semilla)).fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

// With each row's sums gathered by byte permutations (where the processor has them) and pixel by
// pixel.
void como_opencv(const cv::Mat& img, cv::Size t, const std::string& caso) {
  cv::Mat esperado;
  cv::resize(img, esperado, t, 0, 0, cv::INTER_LINEAR_EXACT);
  for (const bool permutaciones : {true, false}) {
    cv::Mat obtenido;
    ostrival::redimensionar_exacto(img, obtenido, t, permutaciones);
    ASSERT_EQ(obtenido.size(), t) << caso;
    ASSERT_EQ(obtenido.type(), img.type()) << caso;
    EXPECT_EQ(cv::norm(esperado, obtenido, cv::NORM_INF), 0)
        << caso << " to " << t << (permutaciones ? "" : ", pixel by pixel");
  }
}

TEST(PiramideHog, CadaNivelComoElDeOpenCV) {
  for (const cv::Size tam : {cv::Size(640, 360), cv::Size(360, 640), cv::Size(517, 301)}) {
    const cv::Mat img = ruido(tam.height, tam.width, tam.width);
    double s = 1.05;
    for (int l = 1; cvRound(tam.height / s) >= 64 && cvRound(tam.width / s) >= 32; ++l, s *= 1.05)
      como_opencv(img, {cvRound(tam.width / s), cvRound(tam.height / s)}, "level " + std::to_string(l));
  }
}

TEST(PiramideHog, BordesYOtrasEscalas) {
  const cv::Mat img = ruido(97, 131, 5);
  const cv::Mat grande = ruido(200, 300, 6);
  struct Caso {
    const char* nombre;
    cv::Mat img;
    cv::Size t;
  } casos[] = {
      {"one row and column", img, {1, 1}},
      {"one row", img, {50, 1}},
      {"a third", img, {44, 32}},
      {"a fifth (wider than two reads a group)", img, {26, 19}},
      {"the larger picture's last rows and columns", grande(cv::Rect(100, 120, 200, 80)), {151, 61}},
      {"weights of a half 256th, both ways", ruido(301, 301, 10), {256, 256}},
      {"enlarged", img, {300, 211}},
      {"wider, shorter", img, {200, 40}},
      {"two by two source", ruido(2, 2, 7), {5, 3}},
      {"part of a larger picture", grande(cv::Rect(13, 7, 251, 180)), {201, 150}},
      {"halved (by area)", ruido(90, 130, 8), {65, 45}},
      {"same size", img, img.size()},
  };
  for (const auto& c : casos) como_opencv(c.img, c.t, c.nombre);
  // Other pictures go to OpenCV's own resize.
  cv::Mat gris(80, 90, CV_8UC1);
  cv::RNG(9).fill(gris, cv::RNG::UNIFORM, 0, 256);
  cv::Mat esperado, obtenido;
  cv::resize(gris, esperado, {50, 40}, 0, 0, cv::INTER_LINEAR_EXACT);
  ostrival::redimensionar_exacto(gris, obtenido, {50, 40});
  EXPECT_EQ(cv::norm(esperado, obtenido, cv::NORM_INF), 0);
}

}  // namespace
