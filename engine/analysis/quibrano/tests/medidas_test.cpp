/*
 * Checks the picture and motion measures on synthetic frames whose right answers can be worked out
 * by hand. Flat pictures pin the exposure limits, and a fixed-seed texture that is shifted or
 * scaled by known amounts drives the shake, zoom and motion curves. The two verdict functions are
 * fed small JSON profiles, so their limits are tested apart from the measuring.
 */
#include "quibrano/medidas.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "quibrano/gris.h"

namespace quibrano {
namespace {

using herramientas::Json;

cv::Mat uniforme(int v, int w = 160, int h = 90) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(v)); }

// A textured picture with corners everywhere.
cv::Mat textura(int w = 320, int h = 180) {
  cv::Mat m(h, w, CV_8UC1);
  // The fixed seed makes each call with the same size return the same picture, so separate calls
  // can be compared or shifted against each other.
  cv::RNG rng(7);
  rng.fill(m, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);
  return m;
}

cv::Mat desplazada(const cv::Mat& src, double dx, double dy) {
  // warpAffine reads this matrix as source to destination, so a positive dx moves the content
  // right. The reflected border fills the uncovered edge with texture instead of a black band that
  // would count as movement.
  cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy), out;
  cv::warpAffine(src, out, m, src.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  return out;
}

cv::Mat escalada(const cv::Mat& src, double s) {
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(src.cols / 2.f, src.rows / 2.f), 0, s), out;
  cv::warpAffine(src, out, m, src.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  return out;
}

TEST(Exposicion, LimitesEstrictosDeLasTresFracciones) {
  struct Caso {
    int valor;
    double quemado, aplastado, malo;
  };
  // Both limits are strict: 245 is not yet burnt and 246 is, 10 is not yet crushed and 9 is. A
  // flat picture lies wholly on one side, so each fraction is exactly 0 or 1.
  for (const Caso& c : {Caso{10, 0, 0, 0}, Caso{128, 0, 0, 0}, Caso{245, 0, 0, 0}, Caso{246, 1, 0, 1},
                        Caso{9, 0, 1, 1}, Caso{0, 0, 1, 1}}) {
    const cv::Mat g = uniforme(c.valor);
    EXPECT_EQ(quemado(g), c.quemado) << c.valor;
    EXPECT_EQ(aplastado(g), c.aplastado) << c.valor;
    EXPECT_EQ(exposure_bad(g), c.malo) << c.valor;
    EXPECT_EQ(sharpness(g), 0.0) << c.valor;
  }
  cv::Mat mitad = uniforme(0);
  // The right 80 of 160 columns turn white and the rest stay black, so each side counts half the
  // pixels and exposure_bad is their sum, 1.0.
  mitad(cv::Rect(80, 0, 80, 90)).setTo(255);
  EXPECT_EQ(quemado(mitad), 0.5);
  EXPECT_EQ(aplastado(mitad), 0.5);
  EXPECT_EQ(exposure_bad(mitad), 1.0);
}

TEST(Medidas, ElCuadroEnColorYSuCopiaGrisDanLoMismo) {
  cv::Mat color;
  cv::cvtColor(textura(640, 360), color, cv::COLOR_GRAY2BGR);
  // The white patch keeps the burnt fraction above zero, so the comparison of the colour frame
  // with its gray copy is not just 0 against 0.
  color(cv::Rect(0, 0, 100, 100)).setTo(cv::Scalar(255, 255, 255));
  const cv::Mat g = gray_small(color);
  EXPECT_EQ(sharpness(color), sharpness(g));
  EXPECT_GT(sharpness(g), 0.0);
  EXPECT_EQ(quemado(color), quemado(g));
  EXPECT_GT(quemado(g), 0.0);
  EXPECT_EQ(aplastado(color), aplastado(g));
  EXPECT_EQ(exposure_bad(color), exposure_bad(g));
}

TEST(Veredictos, ExposicionMalaPorLado) {
  struct Caso {
    const char* perfil;
    bool mala;
  };
  // With quemado or aplastado present the verdict goes by side and ignores exposure_bad, so 0.2
  // burnt passes despite a total of 0.9. The side limits are strict, 0.5 for burnt and 0.6 for
  // crushed. The total decides only when neither side is given, and an empty profile is not bad.
  for (const Caso& c : {Caso{R"({"quemado":0.0,"aplastado":0.35})", false},
                        Caso{R"({"exposure_bad":0.55})", true}, Caso{R"({"exposure_bad":0.45})", false},
                        Caso{R"({"quemado":0.2,"exposure_bad":0.9})", false}, Caso{R"({"quemado":0.5})", false},
                        Caso{R"({"quemado":0.51})", true}, Caso{R"({"aplastado":0.6})", false},
                        Caso{R"({"aplastado":0.61})", true}, Caso{R"({})", false}})
    EXPECT_EQ(exposicion_mala(Json::parse(c.perfil)), c.mala) << c.perfil;
  // A null value is not treated as a missing key: it throws.
  EXPECT_ANY_THROW(exposicion_mala(Json::parse(R"({"quemado":null})")));
}

TEST(Veredictos, CalidadConLimitesInclusivos) {
  struct Caso {
    const char* perfil;
    bool ok;
  };
  // Sharpness 40 and shake 6 still pass. Zoom is judged by its median: [0.0, 0.04, 0.04, 0.2]
  // passes with 0.04 although its mean is 0.07, while [0.0, 0.04, 0.06, 0.1] fails with 0.05. A
  // missing, empty or null zoom does not count against the clip.
  for (const Caso& c : {Caso{R"({"sharpness":40.0,"shake":6.0,"zoom":[0.04]})", true},
                        Caso{R"({"sharpness":40.0,"shake":6.0})", true},
                        Caso{R"({"sharpness":40.0,"shake":6.0,"zoom":[]})", true},
                        Caso{R"({"sharpness":40.0,"shake":6.0,"zoom":null})", true},
                        Caso{R"({"sharpness":40.0,"shake":6.01})", false},
                        Caso{R"({"sharpness":90.0,"shake":1.0,"zoom":[0.0,0.05,0.1]})", false},
                        Caso{R"({"sharpness":90.0,"shake":1.0,"zoom":[0.0,0.04,0.06,0.1]})", false},
                        Caso{R"({"sharpness":90.0,"shake":1.0,"zoom":[0.0,0.04,0.04,0.2]})", true},
                        Caso{R"({"sharpness":90.0,"shake":1.0,"quemado":0.7})", false},
                        Caso{R"({"sharpness":39.9})", false}})
    EXPECT_EQ(quality_ok(Json::parse(c.perfil)), c.ok) << c.perfil;
  // Sharpness is looked at first: 39.9 gives false without needing shake, but 50.0 goes on to
  // shake and throws when it is absent.
  EXPECT_THROW(quality_ok(Json::parse(R"({"sharpness":50.0})")), std::out_of_range);
  EXPECT_THROW(quality_ok(Json::parse(R"({"shake":1.0})")), std::out_of_range);
}

TEST(Movimiento, MenosDeDosCuadros) {
  // With no pair to compare, the curves hold a single 0.0 rather than being empty, so there is a
  // value to read.
  for (const std::vector<cv::Mat>& f : {std::vector<cv::Mat>{}, std::vector<cv::Mat>{textura()}}) {
    EXPECT_TRUE(_shake_vectors(f).empty());
    EXPECT_EQ(shake_curve(f), std::vector<double>{0.0});
    EXPECT_EQ(zoom_curve(f), std::vector<double>{0.0});
    EXPECT_EQ(motion_curve(f), std::vector<double>{0.0});
    EXPECT_EQ(shake(f), 0.0);
    EXPECT_EQ(rectitud(f), 0.0);
  }
}

TEST(Movimiento, PanoramicaFirmeYTemblor) {
  // The 320-wide frames shrink to 160: a 6-pixel shift becomes 3 pixels of the gray copy.
  const cv::Mat base = textura();
  std::vector<cv::Mat> pan, temblor;
  for (int i = 0; i < 5; ++i) {
    // Shifts grow by 6 per frame, giving four equal vectors, so net travel over path length is 1.
    // The other clip swings between 0 and 6, so its vectors cancel and the ratio is 0.
    pan.push_back(desplazada(base, 6.0 * i, 0));
    temblor.push_back(desplazada(base, i % 2 ? 6.0 : 0.0, 0));
  }
  EXPECT_EQ(rectitud(pan), 1.0);
  EXPECT_EQ(rectitud(temblor), 0.0);
  for (double s : shake_curve(pan)) {
    EXPECT_NEAR(s, 3.0, 0.1);
    // The curve is already rounded to two decimals.
    EXPECT_EQ(s, std::round(s * 100) / 100);
  }
  const std::vector<cv::Mat> iguales{base, base.clone()};
  EXPECT_EQ(shake_curve(iguales), std::vector<double>{0.0});
  // No movement at all means a path length of zero, which must give 0.0 and not NaN.
  EXPECT_EQ(rectitud(iguales), 0.0);
  EXPECT_EQ(motion_curve(iguales), std::vector<double>{0.0});
  EXPECT_EQ(zoom_curve(iguales), std::vector<double>{0.0});
}

TEST(Movimiento, VectoresDadosSeUsanTalCual) {
  const Vectores vacios;
  const std::vector<cv::Mat> f{textura(), desplazada(textura(), 10, 0)};
  // An empty vector list that is passed in is used as it is, even though these frames are 10
  // pixels apart and would measure otherwise.
  EXPECT_EQ(shake_curve(f, &vacios), std::vector<double>{0.0});
  EXPECT_EQ(rectitud(f, &vacios), 0.0);
  const Vectores v{{3, 4}, {3, 4}, {-3, -4}};
  // The vectors sum to (3, 4), length 5, over a path of 15: 0.333 after rounding to three
  // decimals.
  EXPECT_EQ(rectitud({}, &v), 0.333);
  EXPECT_EQ(shake_curve({}, &v), (std::vector<double>{5.0, 5.0, 5.0}));
}

TEST(Movimiento, ZoomDelDiezPorCiento) {
  const cv::Mat base = textura(640, 360);
  const auto acerca = zoom_curve({base, escalada(base, 1.1)}, 0.5);
  const auto aleja = zoom_curve({base, escalada(base, 0.9)}, 0.5);
  ASSERT_EQ(acerca.size(), 1u);
  // The curve is the absolute log of the scale per second: ln(1.1) / 0.5 = 0.19062, and ln(0.9) /
  // 0.5 gives 0.21072 without its sign.
  EXPECT_NEAR(acerca[0], 0.19062, 0.01);
  EXPECT_NEAR(aleja[0], 0.21072, 0.01);
  // A zero step must not turn into a division by zero; five frames still give four values.
  EXPECT_EQ(zoom_curve(std::vector<cv::Mat>(5, base), 0.0), std::vector<double>(4, 0.0));
  // A pair without texture is 0.0 while the textured one is measured.
  const auto mixta = zoom_curve({uniforme(100, 640, 360), uniforme(100, 640, 360), base, escalada(base, 1.1)}, 0.5);
  EXPECT_EQ(mixta[0], 0.0);
  EXPECT_NEAR(mixta[2], 0.19062, 0.01);
}

TEST(Movimiento, DiferenciaMedia) {
  // The mean gray difference is divided by 40 and capped at 1: 20 gives 0.5, and 60 would give 1.5
  // but stays at 1.0.
  EXPECT_EQ(motion_curve({uniforme(100), uniforme(120)}), std::vector<double>{0.5});
  EXPECT_EQ(motion_curve({uniforme(100), uniforme(40)}), std::vector<double>{1.0});
}

}  // namespace
}  // namespace quibrano
