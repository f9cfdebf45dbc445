// The face scan finds what OpenCV's cascade classifier finds: every window that passes the cascade
// (no grouping) and the grouped faces, on OpenCV's own cascades and on copies whose stage
// thresholds were lowered so that windows reach every stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "ostrival/calidad_serie.h"
#include "ostrival/caras_cascada.h"
#include "plataforma/imagen.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCarpeta = "/usr/share/opencv4/haarcascades";

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A copy of `origen` in `carpeta` whose stage thresholds are `cambio` applied to each.
template <typename F>
fs::path con_umbrales(const fs::path& origen, const fs::path& destino, F cambio) {
  const std::string texto = leer(origen);
  const std::regex umbral("<stageThreshold>([^<]+)</stageThreshold>");
  std::string salida;
  auto desde = texto.cbegin();
  for (std::sregex_iterator it(texto.begin(), texto.end(), umbral), fin; it != fin; ++it) {
    salida.append(desde, (*it)[0].first);
    char v[64];
    std::snprintf(v, sizeof v, "%.9g", cambio(std::stod((*it)[1].str())));
    salida += "<stageThreshold>" + std::string(v) + "</stageThreshold>";
    desde = (*it)[0].second;
  }
  salida.append(desde, texto.cend());
  std::ofstream(destino, std::ios::binary) << salida;
  return destino;
}

struct Cascadas {
  cv::CascadeClassifier opencv;
  ostrival::CascadaHaar propia;
};
Cascadas cargar(const fs::path& xml) {
  auto c = plataforma::cascada(xml);
  auto almacen = plataforma::almacen_cv(xml);
  EXPECT_TRUE(c && almacen) << xml;
  auto propia = ostrival::CascadaHaar::leer(almacen->getFirstTopLevelNode());
  EXPECT_TRUE(propia) << xml;
  return {*c, *propia};
}

std::vector<cv::Rect> ordenadas(std::vector<cv::Rect> r) {
  std::sort(r.begin(), r.end(), [](const cv::Rect& a, const cv::Rect& b) {
    return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
  });
  return r;
}

// Candidates clipped to the picture, as the classifier leaves them without grouping.
std::vector<cv::Rect> recortadas(const std::vector<cv::Rect>& r, cv::Size tam) {
  std::vector<cv::Rect> s;
  for (const cv::Rect& c : r)
    if (const cv::Rect i = cv::Rect({0, 0}, tam) & c; i.area() > 0) s.push_back(i);
  return s;
}

cv::Mat ruido(cv::Size tam, int semilla, double borroso) {
  cv::Mat m(tam, CV_8U);
  cv::RNG(semilla).fill(m, cv::RNG::UNIFORM, 0, 256);
  if (borroso > 0) cv::GaussianBlur(m, m, {0, 0}, borroso);
  return m;
}

// Light and dark blobs of many sizes, the kind of picture the first stages let through.
cv::Mat manchas(cv::Size tam, int semilla) {
  cv::Mat m(tam, CV_8U, cv::Scalar(120));
  cv::RNG rng(semilla);
  for (int i = 0; i < 60; ++i) {
    const cv::Point c(rng.uniform(0, tam.width), rng.uniform(0, tam.height));
    const cv::Size e(rng.uniform(2, 30), rng.uniform(2, 20));
    cv::ellipse(m, c, e, rng.uniform(0, 180), 0, 360, cv::Scalar(rng.uniform(0, 256)), -1, cv::LINE_AA);
  }
  cv::GaussianBlur(m, m, {0, 0}, 1.2);
  return m;
}

// Windows and faces of `c` on `img`, both ways, with `vecinos` 0 (every window) and 3.
void comparar(Cascadas& c, const cv::Mat& img, const std::string& que, std::size_t minimo_ventanas = 0) {
  std::vector<cv::Rect> esperadas;
  c.opencv.detectMultiScale(img, esperadas, 1.1, 0, 0, cv::Size(15, 15));
  const auto ventanas = recortadas(c.propia.candidatos(img, 1.1, cv::Size(15, 15)), img.size());
  EXPECT_EQ(ordenadas(ventanas), ordenadas(esperadas)) << que;
  EXPECT_GE(ventanas.size(), minimo_ventanas) << que;
  c.opencv.detectMultiScale(img, esperadas, 1.1, 3, 0, cv::Size(15, 15));
  EXPECT_EQ(ordenadas(c.propia.detectar(img, 1.1, 3, cv::Size(15, 15))), ordenadas(esperadas)) << que;
}

TEST(CascadaHaar, LasMismasVentanasYCarasQueOpenCV) {
  Cascadas c = cargar(kCarpeta / "haarcascade_frontalface_default.xml");
  cv::Mat color(180, 320, CV_8UC3);
  cv::RNG(5).fill(color, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(color, color, {0, 0}, 2);
  const cv::Mat grande = manchas({400, 300}, 9);
  const std::vector<std::pair<std::string, cv::Mat>> imagenes = {
      {"manchas 320x180", manchas({320, 180}, 1)},
      {"manchas 197x133", manchas({197, 133}, 2)},
      {"ruido", ruido({320, 180}, 3, 0)},
      {"ruido borroso", ruido({320, 180}, 4, 2.5)},
      {"plana", cv::Mat(180, 320, CV_8U, cv::Scalar(128))},
      {"una ventana justa", manchas({24, 24}, 5)},
      {"menor que una ventana", manchas({23, 40}, 6)},
      {"recorte de otra", grande(cv::Rect(37, 21, 250, 170))},
      {"color", color},
  };
  for (const auto& [que, img] : imagenes) comparar(c, img, que);
}

// Stage thresholds lowered by their size let many windows deep into the cascade (and pass), and
// at minus infinity every window goes through every stage: each sum and decision is compared.
// With only the first stage left as it is, every window it lets through is found, so the window
// OpenCV skips after each one the first stage turns down is checked too.
TEST(CascadaHaar, VentanasQueLleganATodasLasEtapas) {
  const fs::path carpeta = prueba::carpeta("cascada-umbrales");
  fs::create_directories(carpeta);
  const fs::path base = kCarpeta / "haarcascade_frontalface_default.xml";
  Cascadas bajos = cargar(con_umbrales(base, carpeta / "bajos.xml", [](double t) { return t - std::abs(t); }));
  comparar(bajos, manchas({320, 180}, 11), "umbrales bajos", 100);
  comparar(bajos, ruido({320, 180}, 12, 1.5), "umbrales bajos, ruido", 100);
  Cascadas todas = cargar(con_umbrales(base, carpeta / "todas.xml", [](double) { return -1e9; }));
  comparar(todas, manchas({96, 64}, 13), "todas las etapas", 400);
  int etapa = 0;
  Cascadas primera = cargar(con_umbrales(base, carpeta / "primera.xml", [&etapa](double t) { return etapa++ == 0 ? t : -1e9; }));
  comparar(primera, manchas({120, 80}, 14), "solo la primera etapa", 400);
  fs::remove_all(carpeta);
}

// OpenCV's other Haar cascades of single splits read and scan alike; cascades of trees, of LBP
// features or with tilted features are left to OpenCV.
TEST(CascadaHaar, OtrasCascadasDeOpenCV) {
  const cv::Mat img = manchas({320, 180}, 21);
  int leidas = 0;
  for (const auto& e : fs::directory_iterator(kCarpeta)) {
    auto almacen = plataforma::almacen_cv(e.path());
    ASSERT_TRUE(almacen) << e.path();
    const auto propia = ostrival::CascadaHaar::leer(almacen->getFirstTopLevelNode());
    if (!propia) continue;
    ++leidas;
    Cascadas c{*plataforma::cascada(e.path()), *propia};
    comparar(c, img, e.path().filename().string());
  }
  EXPECT_GE(leidas, 5);
  for (const char* otra : {"haarcascade_eye_tree_eyeglasses.xml", "../lbpcascades/lbpcascade_frontalface.xml"}) {
    auto almacen = plataforma::almacen_cv(kCarpeta / otra);
    ASSERT_TRUE(almacen) << otra;
    EXPECT_FALSE(ostrival::CascadaHaar::leer(almacen->getFirstTopLevelNode())) << otra;
  }
  const fs::path carpeta = prueba::carpeta("cascada-inclinada");
  fs::create_directories(carpeta);
  const fs::path inclinada = carpeta / "inclinada.xml";
  std::string texto = leer(kCarpeta / "haarcascade_frontalface_default.xml");
  const auto donde = texto.find("</rects>");
  ASSERT_NE(donde, std::string::npos);
  texto.insert(donde + std::strlen("</rects>"), "<tilted>1</tilted>");
  std::ofstream(inclinada, std::ios::binary) << texto;
  auto almacen = plataforma::almacen_cv(inclinada);
  ASSERT_TRUE(almacen);
  EXPECT_FALSE(ostrival::CascadaHaar::leer(almacen->getFirstTopLevelNode()));
  fs::remove_all(carpeta);
}

// The module's face count goes through its own scan for OpenCV's cascade and through OpenCV's
// classifier for a cascade the scan leaves alone, with the same faces either way.
TEST(CascadaHaar, LasCarasDelModulo) {
  const cv::Mat img = manchas({320, 180}, 31);
  EXPECT_TRUE(ostrival::cascada_propia());
  auto c = plataforma::cascada(ostrival::archivo_cascada());
  ASSERT_TRUE(c);
  std::vector<cv::Rect> esperadas;
  c->detectMultiScale(img, esperadas, 1.1, 3, 0, cv::Size(15, 15));
  EXPECT_EQ(ordenadas(ostrival::detectar_caras(img)), ordenadas(esperadas));

  const fs::path lbp = kCarpeta.parent_path() / "lbpcascades" / "lbpcascade_frontalface.xml";
  EXPECT_FALSE(ostrival::cascada_propia(lbp));
  auto l = plataforma::cascada(lbp);
  ASSERT_TRUE(l);
  l->detectMultiScale(img, esperadas, 1.1, 3, 0, cv::Size(15, 15));
  EXPECT_EQ(ordenadas(ostrival::detectar_caras(img, lbp)), ordenadas(esperadas));
  EXPECT_TRUE(ostrival::cascada_propia());
}

}  // namespace

// The check before a face count: a cascade either scan serves passes, one neither can load fails
// as the classifier's loading does.
TEST(CascadaHaar, LaComprobacionDeLaCascada) {
  const fs::path carpeta = prueba::carpeta("cascada-comprobada");
  fs::create_directories(carpeta);
  std::ofstream(carpeta / "vacia.xml") << "<?xml version=\"1.0\"?>\n<opencv_storage></opencv_storage>\n";
  for (const fs::path& buena : {ostrival::archivo_cascada(), kCarpeta.parent_path() / "lbpcascades" / "lbpcascade_frontalface.xml"})
    EXPECT_NO_THROW(ostrival::comprobar_cascada(buena)) << buena;
  for (const fs::path& mala : {carpeta / "falta.xml", carpeta / "vacia.xml"})
    EXPECT_THROW(ostrival::comprobar_cascada(mala), std::runtime_error) << mala;
  fs::remove_all(carpeta);
}
