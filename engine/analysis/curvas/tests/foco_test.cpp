// Focus measured on people: the crops of one frame, the whole frame, and the focus stage over
// generated clips with their references.
#include "curvas/foco.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "curvas/almacen.h"
#include "curvas/medir.h"
#include "curvas/personas.h"
#include "media/generador.h"
#include "medios/rotaciones.h"
#include "prueba/carpeta.h"
#include "quibrano/tablas_perfil.h"

namespace curvas {
namespace {

namespace npz = herramientas::npz;
using herramientas::Json;

// Sharp noise on the left half, the same noise blurred on the right half.
cv::Mat cuadro(int alto, int ancho) {
  cv::Mat g(alto, ancho, CV_8U);
  // The seed is fixed, so two calls of the same size give identical pixels and the tests can
  // compare exact values.
  cv::RNG rng(7);
  rng.fill(g, cv::RNG::UNIFORM, 0, 256);
  // `derecha` is a view into g, so the blur writes straight into g's right half. The source is a
  // clone because OpenCV filters read past the edge of a submatrix into its parent: without it,
  // sharp pixels from the left half would bleed into the blurred columns along the seam.
  cv::Mat derecha = g(cv::Rect(ancho / 2, 0, ancho - ancho / 2, alto));
  cv::GaussianBlur(derecha.clone(), derecha, cv::Size(9, 9), 3);
  return g;
}

TEST(Foco, LasFilasMedibles) {
  const cv::Mat g = cuadro(200, 200);
  struct Caso {
    std::vector<std::array<float, 4>> cajas;
    bool medible;
  };
  // Boxes are x0, y0, x1, y1 as fractions of the picture. On 200 rows, 0.955 ends at row 191 and
  // 0.945 at row 189, one on each side of the height limit. NaN is the answer when no box can be
  // measured, an empty list included.
  for (const Caso& c : {Caso{{}, false},
                        Caso{{{0.0f, 0.0f, 0.4f, 0.955f}}, true},    // 96 rows
                        Caso{{{0.0f, 0.0f, 0.4f, 0.945f}}, false},   // 95 rows
                        Caso{{{1.2f, 0.0f, 1.5f, 1.0f}}, false},     // wholly outside
                        Caso{{{0.2f, 0.0f, 0.2f, 1.0f}}, true},      // one column wide
                        Caso{{{0.1f, -0.5f, 0.4f, 1.5f}}, true}})    // cut at the edges
    EXPECT_EQ(!std::isnan(_foco_cuadro(g, c.cajas)), c.medible) << c.cajas.size();
  // The sharper of two people decides.
  const double nitida = _foco_cuadro(g, {{0.0f, 0.0f, 0.45f, 1.0f}});
  // The two boxes cover columns 0 to 90 and 110 to 200, so neither touches the seam at column 100.
  const double borrosa = _foco_cuadro(g, {{0.55f, 0.0f, 1.0f, 1.0f}});
  EXPECT_GT(nitida, 4 * borrosa);
  // The blurred person comes first here, so the result can't depend on the order of the boxes.
  EXPECT_EQ(_foco_cuadro(g, {{0.55f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.45f, 1.0f}}), nitida);
  // The second box is sharp but only 60 rows high, too short to be measured, and must leave the
  // result unchanged.
  EXPECT_EQ(_foco_cuadro(g, {{0.0f, 0.0f, 0.45f, 1.0f}, {0.0f, 0.0f, 0.1f, 0.3f}}), nitida);
}

TEST(Foco, LaImagenEnteraAlLadoLargo) {
  const cv::Mat g = cuadro(270, 480);
  cv::Mat girada;
  cv::transpose(g, girada);
  EXPECT_NEAR(_foco_entera(g), _foco_entera(girada), 1e-6 * _foco_entera(g));
  cv::Mat grande;
  // Nearest-neighbour doubling turns each pixel into a 2 x 2 block of equal values, so averaging
  // the blocks gives g back.
  cv::resize(g, grande, cv::Size(960, 540), 0, 0, cv::INTER_NEAREST);
  EXPECT_NEAR(_foco_entera(grande), _foco_entera(g), 1e-9 * _foco_entera(g));  // both become 480 x 270
}

TEST(Foco, SinPersonasNoSeAbreElVideo) {
  // The fourth argument counts the people at each instant and the fifth holds their boxes, four
  // numbers per person. With zero people the result is still one NaN per instant.
  const auto [f, e] = _foco_clip("/no/existe.mp4", 25, {0.0f, 1.0f}, {0, 0}, {});
  ASSERT_EQ(f.size(), 2u);
  EXPECT_TRUE(std::isnan(f[0]) && std::isnan(e[1]));
  EXPECT_TRUE(_foco_clip("/no/existe.mp4", 25, {}, {}, {}).first.empty());
  // One person forces a read of the missing file, and this throw shows that the calls above never
  // tried to open it.
  EXPECT_ANY_THROW(_foco_clip("/no/existe.mp4", 25, {0.0f}, {1}, {0, 0, 1, 1}));
}

class EnsureFoco : public ::testing::Test {
 protected:
  void SetUp() override {
    _olvidar();
    medios::set_rotations(medios::Rotaciones{});
    medios_prueba::Video d;
    d.duracion = 2.0;
    d.alto = 240;
    video_ = medios_prueba::video(d).string();
  }
  void TearDown() override { _olvidar(); }
  // `n` copies of the clip, each with people at its two view instants, stored.
  Json clips(int n, const std::string& camara) {
    // The clip is measured once and its curve reused for each copy, with only `clave` changed to
    // the copy's own key.
    auto c = medir_curva(video_);
    Json fa = Json::object();
    Almacen todas;
    for (int i = 0; i < n; ++i) {
      const fs::path copia = datos_ / (camara + std::to_string(i) + ".mp4");
      fs::copy_file(video_, copia);
      const std::string fk = quibrano::wp_file_key(copia.string());
      Curva r = *c;
      for (auto& [nombre, a] : r)
        if (nombre == "clave") a = npz::Arreglo::texto(fk);
      MedidaPersonas m;
      // The second view has an empty list of people, which is why the tests expect NaN at index 1.
      m.ks = {0, 10};
      m.resultados = {CajasVista{{0.0, 0.0, 1.0, 1.0}}, CajasVista{}};
      todas.emplace_back(_h(fk), con_personas(r, m, "x", "hog"));
      fa[copia.string()] = {{"type", "video"}, {"camera_id", camara}};
    }
    guardar(datos_.ruta(), todas);
    return fa;
  }
  prueba::Carpeta datos_;
  std::string video_;
};

TEST_F(EnsureFoco, MideLoPendienteFijaReferenciasYNoRepite) {
  Json fa = clips(12, "cam_a");
  fa["/fotos/f.jpg"] = {{"type", "photo"}};
  // A clip whose file is gone: its line, not counted, still pending.
  Curva perdida = *medir_curva(video_);
  for (auto& [nombre, a] : perdida)
    if (nombre == "clave") a = npz::Arreglo::texto(quibrano::wp_file_key("/no/perdido.mp4"));
  MedidaPersonas m;
  m.ks = {0};
  m.resultados = {CajasVista{{0.0, 0.0, 1.0, 1.0}}};
  // This second save must leave the clips already stored in place: the 12 measured below come from
  // the earlier one.
  guardar(datos_.ruta(), {{_h(quibrano::wp_file_key("/no/perdido.mp4")), con_personas(perdida, m, "x", "hog")}});
  fa["/no/perdido.mp4"] = {{"type", "video"}, {"camera_id", "cam_a"}};

  std::vector<std::pair<long long, long long>> avances;
  testing::internal::CaptureStdout();
  // The return value counts the clips measured, 12, while progress also advances for the one that
  // fails and ends at 13 of 13. The photo enters neither number.
  EXPECT_EQ(ensure_foco(datos_.ruta().string(), fa, [&](long long h, long long t) { avances.emplace_back(h, t); }), 12);
  const std::string salida = testing::internal::GetCapturedStdout();
  EXPECT_NE(salida.find("  [Foco] perdido.mp4: no se pudo medir ("), std::string::npos) << salida;
  ASSERT_EQ(avances.size(), 13u);
  EXPECT_EQ(avances.back(), (std::pair<long long, long long>{13, 13}));

  const auto c = cargar_curva(datos_.ruta(), (datos_ / "cam_a0.mp4").string());
  ASSERT_TRUE(c);
  const auto foco = npz::buscar(*c, "pers_foco")->como<double>();
  const auto entera = npz::buscar(*c, "pers_entera")->como<double>();
  ASSERT_EQ(foco.size(), 2u);
  EXPECT_GT(foco[0], 0);
  EXPECT_TRUE(std::isnan(foco[1]) && std::isnan(entera[1]));  // nobody at the second instant
  ASSERT_TRUE(npz::buscar(*c, "pers_foco_ref"));  // 12 values of one camera
  EXPECT_EQ(npz::buscar(*c, "pers_foco_ref")->tipo(), npz::Tipo::f4);
  EXPECT_TRUE(npz::buscar(*c, "pers_entera_ref"));

  const auto firma = _firma(_ruta(datos_.ruta()));
  // The lost clip still has no focus, yet a run that measures nothing new returns 0 and must leave
  // the store's signature as it was.
  EXPECT_EQ(ensure_foco(datos_.ruta().string(), fa), 0);
  EXPECT_EQ(_firma(_ruta(datos_.ruta())), firma);  // nothing rewritten
}

TEST_F(EnsureFoco, PocosValoresNoDanReferencia) {
  const Json fa = clips(2, "cam_b");
  EXPECT_EQ(ensure_foco(datos_.ruta().string(), fa), 2);
  const auto c = cargar_curva(datos_.ruta(), (datos_ / "cam_b1.mp4").string());
  // Two clips give the camera only two finite values: each clip's own measures are stored, but no
  // reference is.
  EXPECT_TRUE(npz::buscar(*c, "pers_entera"));
  EXPECT_FALSE(npz::buscar(*c, "pers_foco_ref"));
}

}  // namespace
}  // namespace curvas
