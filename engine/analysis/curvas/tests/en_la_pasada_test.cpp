#include "curvas/en_la_pasada.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "config/video.h"
#include "media/generador.h"
#include "medios/rotaciones.h"
#include "prueba/carpeta.h"
#include "quibrano/gris.h"

namespace curvas {
namespace {

std::string clip(double duracion) {
  medios_prueba::Video v;
  v.duracion = duracion;
  v.patron = "testsrc2";
  return medios_prueba::video(v).string();
}

std::vector<std::pair<std::string, std::string>> bytes(const Curva& c) {
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& [n, a] : c) r.emplace_back(n, herramientas::npz::a_npy(a));
  return r;
}

// A reader's pictures held as they are.
struct Imagenes : pasada::ImagenesLectura {
  cv::Mat gris, bgr;
  const cv::Mat& miniatura() override { return gris; }
  const cv::Mat& vista() override { return bgr; }
};

// Every frame of the file through OpenCV, with the time the engine's streams give it (its
// number over the rate); `hasta` frames at most.
void leer_todo(const std::string& v, EnLaPasada& e, bool con_gris = false, long long hasta = -1,
               long long mentir_en = -1) {
  config::Video cap = config::abrir_video(v);
  cv::Mat f;
  for (long long k = 0; (hasta < 0 || k < hasta) && cap.read(f); ++k) {
    double t = static_cast<double>(k) * 1000.0 / cap.get(cv::CAP_PROP_FPS);
    if (k == mentir_en) t += 1000.0;
    Imagenes im;
    im.gris = quibrano::gray_small(f);
    im.bgr = f;
    e.cuadro(f, t, con_gris ? &im : nullptr);
  }
}

TEST(EnLaPasada, UnaLecturaOrdinariaDaLaMismaCurvaQueMedirla) {
  const std::string v = clip(4.0);
  EnLaPasada e(v, PASO, 0);
  EXPECT_TRUE(e.ok);
  EXPECT_FALSE(e.vt);
  leer_todo(v, e);
  const auto c = e.curva(), m = medir_curva(v);
  ASSERT_TRUE(c && m);
  EXPECT_EQ(bytes(*c), bytes(*m));

  // Dumped and restored, the same curve.
  const auto r = EnLaPasada::de_volcado(v, e.volcado());
  ASSERT_TRUE(r);
  r->confiar = false;
  EXPECT_EQ(bytes(*r->curva()), bytes(*c));
  auto z = e.volcado();
  z[0].second = herramientas::npz::Arreglo::escalar(std::int64_t{1});
  EXPECT_FALSE(EnLaPasada::de_volcado(v, z));
  z.erase(z.begin() + 1);
  z[0].second = herramientas::npz::Arreglo::escalar(std::int64_t{2});
  EXPECT_THROW(EnLaPasada::de_volcado(v, z), herramientas::npz::ErrorNpz);

  // The rotation the table gives the clip now differs from the read's.
  medios::set_rotations(medios::Rotaciones{{v, 90}});
  EXPECT_FALSE(e.curva());
  EXPECT_TRUE(e.ok);
  medios::set_rotations(medios::Rotaciones{});
}

TEST(EnLaPasada, CasosDeLaLectura) {
  const std::string v = clip(2.0);  // 25 fps: 50 frames, grid of 20 ending at frame 48
  struct Caso {
    const char* nombre;
    bool confiar;
    long long hasta;     // frames fed
    long long mentir_en; // frame whose time lies
    bool curva;
  };
  for (const Caso& c : {Caso{"ordinaria entera", false, -1, -1, true},
                        Caso{"tiempo falso antes del ultimo", false, -1, 30, false},
                        Caso{"tiempo falso despues del ultimo", false, -1, 49, true},
                        Caso{"ordinaria sin la ultima muestra", false, 48, -1, false},
                        Caso{"unica sin 3 muestras", true, 41, -1, true},
                        Caso{"unica sin 4 muestras", true, 38, -1, false}}) {
    EnLaPasada e(v, PASO, 0, c.confiar);
    leer_todo(v, e, c.confiar, c.hasta, c.mentir_en);
    EXPECT_EQ(e.curva().has_value(), c.curva) << c.nombre;
  }
  // A one-entry grid ignores every frame but counts it.
  EnLaPasada nada("/no/existe.mp4", PASO, 0);
  EXPECT_FALSE(nada.ok);
  nada.cuadro(cv::Mat(4, 4, CV_8UC3), 0.0, nullptr);
  EXPECT_EQ(nada.n, 1);
}

TEST(EnLaPasada, LaLecturaUnicaDejaUnaVistaPorSegundo) {
  const std::string v = clip(2.5);
  const fs::path d = prueba::carpeta("curvas-pasada");
  fs::remove_all(d);
  EnLaPasada e(v, PASO, 0, true, d);
  leer_todo(v, e, true);
  std::vector<std::string> nombres;
  for (const auto& f : fs::directory_iterator(*e.personas)) nombres.push_back(f.path().filename().string());
  std::sort(nombres.begin(), nombres.end());
  EXPECT_EQ(nombres, (std::vector<std::string>{"0000000.jpg", "0000010.jpg", "0000020.jpg"}));
  fs::remove_all(d);
}

// The frames a single read is told to make views for ahead are the frames whose view the
// curve asks for, whatever the step between views; none without a view folder.
TEST(EnLaPasada, LasVistasDeAntemanoSonLasQueLaCurvaPide) {
  const std::string v = clip(2.5);
  const fs::path d = prueba::carpeta("curvas-vistas");
  struct Apuntadas : Imagenes {
    std::vector<long long> pedidas;
    long long k = 0;
    const cv::Mat& vista() override {
      if (pedidas.empty() || pedidas.back() != k) pedidas.push_back(k);
      return bgr;
    }
  };
  for (int cada : {10, 3, 1}) {
    SCOPED_TRACE("cada " + std::to_string(cada));
    fs::remove_all(d);
    EnLaPasada e(v, PASO, 0, true, d);
    e.cada = cada;
    const std::vector<long long> antes = e.vistas();
    config::Video cap = config::abrir_video(v);
    Apuntadas im;
    cv::Mat f;
    for (long long k = 0; cap.read(f); ++k) {
      im.k = k;
      im.gris = quibrano::gray_small(f);
      im.bgr = f;
      e.cuadro(f, static_cast<double>(k) * 1000.0 / cap.get(cv::CAP_PROP_FPS), &im);
    }
    e.terminar();
    EXPECT_FALSE(antes.empty());
    EXPECT_EQ(antes, im.pedidas);
  }
  fs::remove_all(d);
  EXPECT_TRUE(EnLaPasada(v, PASO, 0, true).vistas().empty());
}

// The measures run beside the read: one that fails (a thumbnail of another size cannot be
// correlated with the one before) is raised to the read, and the curve is not kept.
TEST(EnLaPasada, UnaMedidaQueFallaLlegaALaLectura) {
  const std::string v = clip(2.0);
  EnLaPasada e(v, PASO, 0, true);
  ASSERT_TRUE(e.ok);
  config::Video cap = config::abrir_video(v);
  cv::Mat f;
  bool lanzada = false;
  for (long long k = 0; cap.read(f); ++k) {
    Imagenes im;
    im.gris = quibrano::gray_small(f);
    if (k > e.idx[0]) cv::resize(im.gris, im.gris, cv::Size(), 0.5, 0.5);
    im.bgr = f;
    try {
      e.cuadro(f, static_cast<double>(k) * 1000.0 / cap.get(cv::CAP_PROP_FPS), &im);
    } catch (const cv::Exception&) {
      lanzada = true;
      break;
    }
  }
  if (!lanzada) { EXPECT_THROW(e.terminar(), cv::Exception); }
  EXPECT_THROW(e.terminar(), cv::Exception);  // the failure stays
  EXPECT_FALSE(e.curva());
  EXPECT_TRUE(e.volcado().empty());
}

}  // namespace
}  // namespace curvas
