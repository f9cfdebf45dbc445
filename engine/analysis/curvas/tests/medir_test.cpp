#include "curvas/medir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "media/generador.h"
#include "ostrival/escenas_pasada.h"
#include "prueba/carpeta.h"
#include "quibrano/gris.h"

namespace curvas {
namespace {

namespace mp = medios_prueba;

std::string clip(double duracion, const std::string& fps = "25", const std::string& filtro = "") {
  mp::Video v;
  v.duracion = duracion;
  v.fps = fps;
  v.patron = "testsrc2";
  v.filtro = filtro;
  return mp::video(v).string();
}

// Every field's .npy bytes: equal only when byte-identical.
std::vector<std::pair<std::string, std::string>> bytes(const Curva& c) {
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& [n, a] : c) r.emplace_back(n, herramientas::npz::a_npy(a));
  return r;
}

// A textured gray image with corners everywhere.
cv::Mat textura() {
  cv::Mat g(90, 160, CV_8UC1);
  cv::RNG rng(7);
  rng.fill(g, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(g, g, cv::Size(5, 5), 1.5);
  return g;
}

cv::Mat escalada(const cv::Mat& g, double s) {
  const cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(g.cols / 2.0f, g.rows / 2.0f), 0.0, s);
  cv::Mat r;
  cv::warpAffine(g, r, M, g.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  return r;
}

TEST(Grilla, CuadrosDeLaGrillaRedondeadosAlPar) {
  struct Caso {
    std::string fps;
    double paso;
    std::vector<int> inicio;
  };
  for (const Caso& c : {Caso{"25", 0.1, {0, 2, 5, 8, 10, 12, 15, 18, 20, 22}},
                        Caso{"15", 0.05, {0, 1, 2, 2, 3, 4, 5, 5}},
                        Caso{"30", 0.2, {0, 6, 12, 18, 24, 30}}}) {
    const std::string v = clip(2.0, c.fps);
    const auto [idx, fps] = _indices(v, c.paso);
    ASSERT_GE(idx.size(), c.inicio.size()) << c.fps;
    EXPECT_EQ(std::vector<int>(idx.begin(), idx.begin() + static_cast<long>(c.inicio.size())), c.inicio) << c.fps;
    EXPECT_EQ(fps, std::stod(c.fps));
    // The grid ends at the last instant below the frame count (2 s: 2 · fps frames).
    EXPECT_LT(idx.back(), static_cast<int>(2 * fps));
    EXPECT_GE(std::nearbyint(idx.size() * c.paso * fps), 2 * fps) << c.fps;
  }
  const auto [vacio, fps] = _indices("/no/existe.mp4", 0.1);
  EXPECT_TRUE(vacio.empty());
  EXPECT_EQ(fps, 30.0);
  EXPECT_FALSE(medir_curva("/no/existe.mp4"));
}

TEST(Zoom, EscalaEntreDosMiniaturas) {
  const cv::Mat a = textura(), b = escalada(a, 1.25);
  EXPECT_NEAR(_zoomlog(a, b), std::log(1.25), 0.01);
  EXPECT_NEAR(_zoomlog(b, a), -std::log(1.25), 0.01);
  const cv::Mat plana(90, 160, CV_8UC1, cv::Scalar(128));
  EXPECT_EQ(_zoomlog(plana, plana), 0.0);
}

TEST(Medidas, LaColaGuardaLasUltimasCuatro) {
  std::vector<cv::Mat> siete;
  for (int i = 0; i < 7; ++i) siete.push_back(cv::Mat(90, 160, CV_8UC1, cv::Scalar(i * 10)));
  MedidasCuadros m(siete);
  EXPECT_EQ(m.n, 4);
  ASSERT_EQ(m.cola().size(), 4u);
  EXPECT_EQ(m.cola().front().at<unsigned char>(0, 0), 30);
  MedidasCuadros dos({siete[0], siete[1]});
  dos.agregar(textura());
  EXPECT_EQ(dos.m[5].second.size(), 1u);  // dx1
  EXPECT_EQ(dos.m[7].second.size(), 0u);  // dx4
  // A flat thumbnail: fractions and brightness as counted.
  MedidasCuadros plana;
  cv::Mat g(10, 10, CV_8UC1, cv::Scalar(250));
  g.rowRange(0, 3).setTo(5);
  plana.agregar(g);
  EXPECT_DOUBLE_EQ(plana.m[1].second[0], 0.7);  // quemado
  EXPECT_DOUBLE_EQ(plana.m[2].second[0], 0.3);  // aplastado
  EXPECT_DOUBLE_EQ(plana.m[3].second[0], 1.0);  // exposure
  EXPECT_DOUBLE_EQ(plana.m[4].second[0], 176.5);
}

// A reader may write each thumbnail into the buffer of the last one: the pairs still compare
// the frames as they were.
TEST(Medidas, UnBufferReusadoMideComoCuadrosPropios) {
  const cv::Mat base = textura();
  MedidasCuadros propios, reusado;
  cv::Mat buffer(base.size(), base.type());
  for (int i = 0; i < 7; ++i) {
    cv::Mat g;
    const cv::Mat M = (cv::Mat_<double>(2, 3) << 1, 0, 2.0 * i, 0, 1, -1.0 * i);
    cv::warpAffine(base, g, M, base.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    propios.agregar(g.clone());
    g.copyTo(buffer);
    reusado.agregar(buffer);
  }
  ASSERT_EQ(propios.m[5].second.size(), 6u);
  EXPECT_NEAR(propios.m[5].second[0], 2.0, 0.2);  // dx1: the shift between neighbours
  for (std::size_t k = 0; k < propios.m.size(); ++k) EXPECT_EQ(reusado.m[k].second, propios.m[k].second) << propios.m[k].first;
}

// The pair series are those of OpenCV's phase correlation, frame difference and corner tracking
// on the two thumbnails of each pair, to the last bit: each thumbnail's spectrum and pyramid are
// made once and used in all its pairs, also where a reading is seeded with the frames before it,
// and for a thumbnail of a size the DFT pads or takes odd.
TEST(Medidas, LosParesIgualanLaFormulaSobreCadaPar) {
  for (const cv::Size tam : {cv::Size(160, 90), cv::Size(161, 91), cv::Size(90, 160)}) {
    SCOPED_TRACE(std::to_string(tam.width) + "x" + std::to_string(tam.height));
    cv::Mat base;
    cv::resize(textura(), base, tam, 0, 0, cv::INTER_LINEAR);
    std::vector<cv::Mat> g;
    for (int i = 0; i < 10; ++i) {
      // A pan, then a zoom in, then a still stretch.
      const double s = i < 4 ? 1.0 : 1.0 + 0.04 * std::min(i - 3, 4);
      cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(tam.width / 2.0f, tam.height / 2.0f), 0.0, s);
      M.at<double>(0, 2) += i < 4 ? 3.0 * i : 9.0;
      cv::Mat f;
      cv::warpAffine(base, f, M, tam, cv::INTER_LINEAR, cv::BORDER_REFLECT);
      g.push_back(f);
    }
    const auto flotante = [](const cv::Mat& m) {
      cv::Mat f;
      m.convertTo(f, CV_32F);
      return f;
    };
    std::vector<std::vector<double>> esperado(6);  // dx1 dy1 dx4 dy4 motion4 zoom4
    for (std::size_t i = 1; i < g.size(); ++i) {
      const cv::Point2d d1 = cv::phaseCorrelate(flotante(g[i - 1]), flotante(g[i]));
      esperado[0].push_back(d1.x);
      esperado[1].push_back(d1.y);
      if (i < static_cast<std::size_t>(LAG)) continue;
      const cv::Mat a = flotante(g[i - LAG]), b = flotante(g[i]);
      const cv::Point2d d4 = cv::phaseCorrelate(a, b);
      esperado[2].push_back(d4.x);
      esperado[3].push_back(d4.y);
      cv::Mat dif;
      cv::absdiff(a, b, dif);
      esperado[4].push_back(std::min(1.0, cv::mean(dif)[0] / 40.0));
      esperado[5].push_back(_zoomlog(g[i - LAG], g[i]));
    }
    MedidasCuadros todo;
    for (const cv::Mat& f : g) todo.agregar(f);
    for (std::size_t k = 0; k < esperado.size(); ++k) EXPECT_EQ(todo.m[5 + k].second, esperado[k]) << todo.m[5 + k].first;
    EXPECT_GT(std::abs(esperado[0][0]), 2.0);  // the pan is seen
    EXPECT_GT(esperado[5].back(), 0.05);       // and the zoom

    // Seeded with the first six, the rest measures as the tail of the whole reading.
    MedidasCuadros seguida({g.begin(), g.begin() + 6});
    for (std::size_t i = 6; i < g.size(); ++i) seguida.agregar(g[i]);
    for (std::size_t k = 0; k < esperado.size(); ++k) {
      const auto& serie = todo.m[5 + k].second;
      const std::vector<double> cola(serie.end() - 4, serie.end());
      EXPECT_EQ(seguida.m[5 + k].second, cola) << todo.m[5 + k].first;
    }
  }
}

TEST(Curva, LaCurvaEnteraTieneSusSeriesDeLargosCorrectos) {
  const std::string v = clip(2.0);
  const auto c = medir_curva(v);
  ASSERT_TRUE(c);
  const std::size_t n = campo(*c, "idx").como<int>().size();
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(version_de(*c), 2);
  for (const auto& s : POR_MUESTRA) EXPECT_EQ(campo(*c, s).como<double>().size(), n) << s;
  for (const auto& s : ENTRE_1) EXPECT_EQ(campo(*c, s).como<double>().size(), n - 1) << s;
  for (const auto& s : ENTRE_LAG) EXPECT_EQ(campo(*c, s).como<double>().size(), n - LAG) << s;
  EXPECT_EQ(campo(*c, "zoomlog4").como<double>().size(), n - LAG);
  EXPECT_EQ(c->back().first, "zoomlog4");
  EXPECT_EQ(campo(*c, "idx").tipo(), herramientas::npz::Tipo::i4);
}

TEST(Curva, PorPiezasDaLaMismaCurvaQueEntera) {
  const std::string v = clip(10.0);
  const auto [idx, fps] = _indices(v, PASO);
  ASSERT_EQ(idx.size(), 100u);
  const auto entera = medir_curva(v);
  const Pieza a = _medir_tandas(v, idx, fps, 0, 40), b = _medir_tandas(v, idx, fps, 40, 100);
  EXPECT_EQ(a.hechos, 40);
  EXPECT_FALSE(a.cortado);
  ASSERT_EQ(b.entrada.size(), 4u);
  ASSERT_EQ(a.salida.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cv::norm(a.salida[i], b.entrada[i], cv::NORM_INF), 0.0);
  const auto junta = _curva(v, PASO, fps, idx, {a, b});
  ASSERT_TRUE(entera && junta);
  EXPECT_EQ(bytes(*junta), bytes(*entera));
  // A piece from 20 starts its pairs across the border.
  const Pieza c = _medir_tandas(v, idx, fps, 20, 40);
  EXPECT_EQ(c.m[5].second.size(), 20u);
  EXPECT_EQ(c.m[7].second.size(), 20u);
  EXPECT_EQ(c.m[7].second[0], entera ? campo(*entera, "dx4").como<double>()[16] : 0.0);
}

TEST(Curva, UnaGrillaQueSobreestimaElArchivoCortaLaCurva) {
  const std::string v = clip(2.0);
  auto [idx, fps] = _indices(v, PASO);
  for (int k = 0; k < 15; ++k) idx.push_back(1000 + k);  // frames the file does not have
  const Pieza p = _medir_tandas(v, idx, fps, 0, static_cast<int>(idx.size()));
  EXPECT_TRUE(p.cortado);
  EXPECT_EQ(p.hechos, 20);
  const auto c = _curva(v, PASO, fps, idx, {p});
  ASSERT_TRUE(c);
  EXPECT_EQ(campo(*c, "idx").como<int>().size(), 20u);
}

TEST(Vista, LaLecturaDejaUnaVistaPorSegundoDeGrilla) {
  const std::string v = clip(3.0);
  const fs::path d = prueba::carpeta("curvas-vista");
  fs::remove_all(d);
  const auto c = medir_curva(v, PASO, std::make_pair(d, 10));
  ASSERT_TRUE(c);
  const fs::path sub = d / ostrival::carpeta_personas(v, 0);
  std::vector<std::string> nombres;
  for (const auto& e : fs::directory_iterator(sub)) nombres.push_back(e.path().filename().string());
  std::sort(nombres.begin(), nombres.end());
  EXPECT_EQ(nombres, (std::vector<std::string>{"0000000.jpg", "0000010.jpg", "0000020.jpg"}));
  // Measuring with views gives the same curve as without.
  EXPECT_EQ(bytes(*c), bytes(*medir_curva(v)));
  fs::remove_all(d);
  const cv::Mat grande(1080, 1920, CV_8UC3), chico(270, 480, CV_8UC3);
  EXPECT_EQ(_a_640(v, grande).size(), cv::Size(640, 360));
  EXPECT_EQ(_a_640(v, chico).size(), cv::Size(480, 270));
}

}  // namespace
}  // namespace curvas
