// The rotation table as the frame readers apply it (`straighten`) and the seek threshold.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "quibrano/rotacion.h"

namespace {

using quibrano::straighten;

// Two rows by three columns: as the image is not square, a quarter turn also shows in its size.
cv::Mat marcado() {
  cv::Mat m(2, 3, CV_8UC3, cv::Scalar(0, 0, 0));
  m.at<cv::Vec3b>(0, 0) = {1, 2, 3};  // top-left corner marked
  return m;
}

TEST(Rotacion, CuartosDeVueltaEnElSentidoDeLaTabla) {
  struct Caso {
    int grados;
    int filas, columnas;
    cv::Point marca;  // where the top-left corner lands (x, y)
  };
  // Positive degrees turn clockwise: at 90 the top-left corner lands top right, at (1, 0). 270
  // gives the same result as -90.
  for (const Caso& c : {Caso{90, 3, 2, {1, 0}}, Caso{-90, 3, 2, {0, 2}}, Caso{270, 3, 2, {0, 2}},
                        Caso{180, 2, 3, {2, 1}}}) {
    SCOPED_TRACE(c.grados);
    medios::set_rotations(medios::Rotaciones{{"/v.mp4", c.grados}});
    const cv::Mat r = straighten("/v.mp4", marcado());
    ASSERT_EQ(r.rows, c.filas);
    ASSERT_EQ(r.cols, c.columnas);
    EXPECT_EQ(r.at<cv::Vec3b>(c.marca), cv::Vec3b(1, 2, 3));
  }
  // The table is global to the process, so it is emptied for the tests that follow.
  medios::set_rotations(medios::Rotaciones{});
}

TEST(Rotacion, SoloCuatroGiros_ElRestoDevuelveLaMismaImagen) {
  const cv::Mat f = marcado();
  for (int g : {360, -180, 45, 450, -270}) {
    SCOPED_TRACE(g);
    medios::set_rotations(medios::Rotaciones{{"/v.mp4", g}});
    EXPECT_EQ(medios::ROTATIONS().at("/v.mp4"), g);  // kept, but turns nothing
    // Equal data pointers show that the pixels were neither turned nor copied. 450 and -270 would
    // equal 90 modulo 360, but angles are not wrapped.
    EXPECT_EQ(straighten("/v.mp4", f).data, f.data);
  }
  EXPECT_EQ(straighten("/otro.mp4", f).data, f.data);  // not in the table
  medios::set_rotations(medios::Rotaciones{});
}

TEST(Rotacion, LaTablaSeReemplazaYSoloGuardaGirosVerdaderos) {
  medios::set_rotations(herramientas::Json::parse(R"({"/a": 90})"));
  medios::set_rotations(
      herramientas::Json::parse(R"({"/cero": 0, "/nulo": null, "/real": 90.0, "/falso": false, "/trunca": -90.7,
                                    "/casi": 0.4})"));
  // Fractions are cut towards zero, so -90.7 is kept as -90 while 0.4 becomes 0 and is dropped,
  // like null and false.
  EXPECT_EQ(medios::ROTATIONS(), (medios::Rotaciones{{"/real", 90}, {"/trunca", -90}}));
  const cv::Mat f = marcado();
  EXPECT_EQ(straighten("/cero", f).data, f.data);
  EXPECT_EQ(straighten("/a", f).data, f.data);  // the first table is gone
  // A value that is no rotation leaves the table as it was.
  EXPECT_THROW(medios::set_rotations(herramientas::Json::parse(R"({"/x": "90"})")), std::invalid_argument);
  EXPECT_EQ(medios::ROTATIONS().size(), 2u);
  medios::set_rotations(herramientas::Json::object());
  EXPECT_TRUE(medios::ROTATIONS().empty());
}

TEST(Rotacion, UmbralDeSaltoEsUnSegundoRedondeadoAlPar) {
  struct Caso {
    std::optional<double> fps;
    int salto;
  };
  // Halves go to the even neighbour (2.5 to 2, 3.5 to 4), the result is at least 1 (0.4 and 0.5),
  // and a missing or zero rate counts as 30.
  for (const Caso& c : {Caso{29.97, 30}, Caso{23.976, 24}, Caso{59.94, 60}, Caso{25.0, 25}, Caso{std::nullopt, 30},
                        Caso{0.0, 30}, Caso{0.4, 1}, Caso{0.5, 1}, Caso{2.5, 2}, Caso{3.5, 4}}) {
    SCOPED_TRACE(c.fps ? *c.fps : -1);
    EXPECT_EQ(quibrano::_salto_min(c.fps), c.salto);
  }
}

}  // namespace
