#include "curvas/lumas.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "config/video.h"
#include "media/generador.h"
#include "quibrano/muestreo.h"

namespace curvas {
namespace {

std::string clip(const std::string& pix_fmt = "", int rotacion = 0) {
  medios_prueba::Video v;
  v.duracion = 3.0;
  v.gop = 25;
  v.pix_fmt = pix_fmt;
  v.rotacion = rotacion;
  v.patron = "mandelbrot";
  return medios_prueba::video(v).string();
}

// The exact path's grey images: the frames converted from colour.
std::vector<cv::Mat> referencia(const std::string& v, const std::vector<long long>& idx, double fps) {
  std::vector<cv::Mat> r;
  for (const auto& c : quibrano::frames_en_indices(v, idx, fps)) {
    cv::Mat g;
    cv::cvtColor(c, g, cv::COLOR_BGR2GRAY);
    r.push_back(g);
  }
  return r;
}

std::vector<cv::Mat> todos(void (*leer)(const std::string&, const std::vector<long long>&, double, const Consumidor&),
                           const std::string& v, const std::vector<long long>& idx, double fps) {
  std::vector<cv::Mat> r;
  leer(v, idx, fps, [&](const cv::Mat& g) {
    r.push_back(g.clone());
    return true;
  });
  return r;
}

double diferencia_media(const cv::Mat& a, const cv::Mat& b) {
  EXPECT_EQ(a.size(), b.size());
  EXPECT_EQ(a.type(), CV_8UC1);
  return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total());
}

bool iguales(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].size() != b[i].size() || cv::norm(a[i], b[i], cv::NORM_INF) != 0) return false;
  return true;
}

TEST(Lumas, TablaDeRangoYFormatos) {
  const auto& t = LUT_RANGO();
  for (auto [v, esperado] : std::vector<std::pair<int, int>>{{0, 0}, {16, 0}, {17, 1}, {126, 128}, {235, 255}, {255, 255}})
    EXPECT_EQ(t[v], esperado) << v;
  EXPECT_EQ(_bits_luma("yuvj422p"), 8);
  EXPECT_EQ(_bits_luma("yuv422p10le"), 10);
  EXPECT_EQ(_bits_luma("yuv422p10be"), std::nullopt);
  EXPECT_EQ(_bits_luma("rgb24"), std::nullopt);
}

// The luma plane is the grey picture of the exact path, give or take the colour round trip.
TEST(Lumas, ElPlanoYEsElGrisDelCaminoExacto) {
  const std::vector<long long> idx = {0, 12, 13, 40, 74, 12};
  for (const std::string pix : {"", "yuvj420p", "yuv420p10le"}) {
    const std::string v = clip(pix);
    const auto rapidos = todos(_lumas, v, idx, 25.0);
    const auto exactos = referencia(v, {0, 12, 13, 40, 74}, 25.0);
    ASSERT_EQ(rapidos.size(), idx.size()) << pix;
    for (size_t i = 0; i + 1 < idx.size(); ++i) EXPECT_LT(diferencia_media(rapidos[i], exactos[i]), 2.5) << pix << " " << idx[i];
    EXPECT_TRUE(iguales({rapidos[5]}, {rapidos[1]}));  // a number asked twice is read twice
    // Neighbouring frames differ: each image is its own frame.
    EXPECT_GT(diferencia_media(rapidos[1], rapidos[3]), 1.0) << pix;
  }
}

TEST(Lumas, LasDudasPasanAlCaminoExacto) {
  struct Caso {
    std::string nombre, video;
    std::vector<long long> idx;
    double fps;
    size_t rapidos;  // images the fast path gives before it throws
  };
  const std::vector<Caso> casos = {
      {"otro fps", clip(), {5, 20, 30}, 30.0, 0},
      {"giro guardado", clip("", 90), {5, 20}, 25.0, 0},
      {"formato sin plano de luma conocido", clip("yuv444p10le"), {5, 20}, 25.0, 0},
      {"cuadro pasado el final", clip(), {10, 30, 200, 201}, 25.0, 2},
  };
  for (const auto& c : casos) {
    size_t dados = 0;
    EXPECT_THROW(_lumas(c.video, c.idx, c.fps,
                        [&](const cv::Mat&) {
                          ++dados;
                          return true;
                        }),
                 std::exception)
        << c.nombre;
    EXPECT_EQ(dados, c.rapidos) << c.nombre;
    const auto grises = todos(_grises, c.video, c.idx, c.fps);
    const auto exactos = referencia(c.video, c.idx, c.fps);
    // Past the fast part the images are the exact path's, bit for bit; the file's end ends them.
    ASSERT_EQ(grises.size(), std::max(c.rapidos, exactos.size())) << c.nombre;
    const std::vector<cv::Mat> cola(grises.begin() + static_cast<std::ptrdiff_t>(c.rapidos), grises.end());
    const std::vector<cv::Mat> cola_exacta(exactos.begin() + static_cast<std::ptrdiff_t>(std::min(c.rapidos, exactos.size())),
                                           exactos.end());
    EXPECT_TRUE(iguales(cola, cola_exacta)) << c.nombre;
  }
}

// A camcorder's take in MPEG-TS (its times past 1.4 s, one key frame at 0 and the next at 250)
// gives the very images of the same stream in MP4, from the fast path: before, at and just past
// the second key frame, and after it.
TEST(Lumas, UnaTomaMTSDaLosCuadrosDeSuMP4) {
  medios_prueba::Video v;
  v.duracion = 12.0;
  v.fps = "30000/1001";
  const std::string mp4 = medios_prueba::video(v).string();
  const std::string mts = medios_prueba::como_mts(mp4).string();
  const double fps = 30000.0 / 1001.0;
  const std::vector<long long> idx = {3, 40, 249, 250, 251, 300, 340};
  const auto de_mts = todos(_lumas, mts, idx, fps);
  EXPECT_EQ(de_mts.size(), idx.size());
  EXPECT_TRUE(iguales(de_mts, todos(_lumas, mp4, idx, fps)));
  EXPECT_TRUE(iguales(todos(_grises, mts, idx, fps), todos(_grises, mp4, idx, fps)));
}

TEST(Lumas, ElQueConsumePuedeParar) {
  const std::string v = clip();
  config::reiniciar_aperturas();
  int dados = 0;
  _grises(v, {0, 10, 20, 30}, 25.0, [&](const cv::Mat&) { return ++dados < 2; });
  EXPECT_EQ(dados, 2);
  EXPECT_EQ(config::aperturas_texto().rfind("[Aperturas] video: 1 ", 0), 0u) << config::aperturas_texto();
  dados = 0;
  _grises(v, {}, 25.0, [&](const cv::Mat&) { return ++dados > 0; });
  EXPECT_EQ(dados, 0);
}

TEST(Lumas, UnErrorDelQueConsumeNoEsUnaDuda) {
  const std::string v = clip();
  int dados = 0;
  EXPECT_THROW(_grises(v, {0, 10}, 25.0,
                       [&](const cv::Mat&) -> bool {
                         ++dados;
                         throw std::logic_error("del consumidor");
                       }),
               std::logic_error);
  EXPECT_EQ(dados, 1);
}

}  // namespace
}  // namespace curvas
