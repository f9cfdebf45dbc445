// A clip with hard cuts at known frames read by every path the analysis has: the single read
// (scenes and the curve measured on its frames), OpenCV's capture and the exact reader. Each
// must put every frame at its own number: a scene starts at its first frame, and the curve's
// sample at a scene's first frame is that frame's. A curve measured again gives the read's
// numbers exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "config/video.h"
#include "curvas/conduccion.h"
#include "curvas/en_la_pasada.h"
#include "curvas/servicios.h"
#include "media/generador.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/servicios.h"
#include "pasada/lectura_chica.h"
#include "plataforma/subproceso.h"
#include "quibrano/gris.h"
#include "quibrano/muestreo.h"

namespace curvas {
namespace {

using herramientas::Json;

struct Tasa {
  const char* nombre;
  const char* fps;
};
void PrintTo(const Tasa& t, std::ostream* os) { *os << t.nombre; }

struct Clip {
  std::string ruta;
  double fps = 0;
  long long cuadros = 0;
  std::vector<long long> cortes;  // first frame of each scene after the first
};

// Four patterns one after the other, 1280 x 720 (the fast mode halves it and runs the graph here).
// The cut frames come from a full ffmpeg decode of the file, frame by frame.
Clip clip_con_cortes(const char* fps) {
  medios_prueba::Video v;
  v.ancho = 1280;
  v.alto = 720;
  v.fps = fps;
  v.segmentos = {{"testsrc2", 1.5, ""}, {"smptebars", 1.3, ""}, {"mandelbrot", 1.1, ""}, {"color", 1.2, "red"}};
  Clip c;
  c.ruta = medios_prueba::video(v).string();
  const auto barra = std::string(fps).find('/');
  c.fps = barra == std::string::npos ? std::stod(fps)
                                     : std::stod(std::string(fps).substr(0, barra)) / std::stod(std::string(fps).substr(barra + 1));
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  const auto r = plataforma::ejecutar({"ffmpeg", "-v", "error", "-nostdin", "-i", "file:" + c.ruta, "-vf",
                                       "scale=32:18,format=gray", "-f", "rawvideo", "pipe:1"},
                                      op);
  const std::size_t tam = 32 * 18;
  c.cuadros = static_cast<long long>(r.salida.size() / tam);
  for (long long k = 1; k < c.cuadros; ++k) {
    double d = 0;
    for (std::size_t i = 0; i < tam; ++i)
      d += std::abs(static_cast<unsigned char>(r.salida[k * tam + i]) - static_cast<unsigned char>(r.salida[(k - 1) * tam + i]));
    if (d / tam > 20) c.cortes.push_back(k);
  }
  return c;
}

Json meta_de(const Clip& c) {
  return {{"fps", c.fps},          {"frame_count", c.cuadros}, {"width", 1280},   {"height", 720},
          {"video_rotation", 0},   {"rot_flag", 0},            {"duration_seconds", static_cast<double>(c.cuadros) / c.fps}};
}

std::vector<long long> inicios(const std::vector<ostrival::Escena>& escenas) {
  std::vector<long long> r;
  for (std::size_t i = 1; i < escenas.size(); ++i) r.push_back(escenas[i].first.cuadros);
  return r;
}

double dif(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  return cv::mean(d)[0];
}

template <class T = double>
std::vector<T> serie(const Curva& c, const std::string& nombre) {
  for (const auto& [n, a] : c)
    if (n == nombre) return a.template como<T>();
  ADD_FAILURE() << "sin serie " << nombre;
  return {};
}

class LecturaExacta : public ::testing::TestWithParam<Tasa> {
 protected:
  void SetUp() override {
    ::unsetenv("RUVO_LECTURA");
    ::unsetenv("RUVO_RAPIDA");
    ::unsetenv("RUVO_LECTURA_NOREF");
    ostrival::ajustes_escenas().caras = false;
    ostrival::reiniciar_pasada();
    // The scene read's measurer and its rebuild, without the store.
    const ostrival::ServiciosCurvas todos = servicios_del_analisis(ostrival::get_detr_model);
    auto servicios = std::make_shared<ostrival::ServiciosAnalisis>();
    servicios->curvas.fabrica = todos.fabrica;
    servicios->curvas.de_volcado = todos.de_volcado;
    ostrival::AjustesPasada a;
    a.paso = PASO;
    a.servicios = servicios;
    ostrival::preparar_pasada(a);
  }
  void TearDown() override {
    ::unsetenv("RUVO_LECTURA");
    ostrival::reiniciar_pasada();
    ostrival::ajustes_escenas().caras = true;
  }
};

TEST_P(LecturaExacta, EveryPathPutsEachFrameAtItsOwnNumber) {
  const Clip c = clip_con_cortes(GetParam().fps);
  ASSERT_EQ(c.cortes.size(), 3u);

  // Scenes through the single read and through OpenCV's capture: the same first frames.
  auto unica = ostrival::pasada_de_escenas(c.ruta, meta_de(c), std::nullopt, true);
  ASSERT_NE(unica.unica, nullptr);
  EXPECT_FALSE(unica.unica->incompleta);
  EXPECT_EQ(unica.unica->frame_number(), c.cuadros);
  EXPECT_EQ(inicios(unica.scene_list), c.cortes);
  ::setenv("RUVO_LECTURA", "0", 1);
  const auto opencv = ostrival::pasada_de_escenas(c.ruta, meta_de(c), std::nullopt, true);
  ::unsetenv("RUVO_LECTURA");
  EXPECT_EQ(opencv.unica, nullptr);
  EXPECT_EQ(inicios(opencv.scene_list), c.cortes);

  // The frames on either side of each cut: the single read's thumbnail of frame k is the exact
  // reader's frame k, not its neighbour; the exact reader and a fresh capture give the same pixels.
  std::vector<long long> junto;
  for (long long k : c.cortes) junto.insert(junto.end(), {k - 1, k});
  std::vector<cv::Mat> de_la_lectura;
  {
    pasada::LecturaChica l(c.ruta, c.fps, c.cuadros);
    for (long long k = 0; l.read(); ++k)
      if (std::find(junto.begin(), junto.end(), k) != junto.end()) de_la_lectura.push_back(l.miniatura().clone());
  }
  const std::vector<cv::Mat> exactos = quibrano::frames_en_indices(c.ruta, junto, c.fps);
  std::vector<cv::Mat> capturados;
  {
    config::Video cap = config::abrir_video(c.ruta);
    cv::Mat f;
    for (long long k = 0; k <= junto.back() && cap.read(f); ++k)
      if (std::find(junto.begin(), junto.end(), k) != junto.end()) capturados.push_back(f.clone());
  }
  ASSERT_EQ(de_la_lectura.size(), junto.size());
  ASSERT_EQ(exactos.size(), junto.size());
  ASSERT_EQ(capturados.size(), junto.size());
  for (std::size_t i = 0; i < junto.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(junto[i]));
    EXPECT_EQ(cv::norm(exactos[i], capturados[i], cv::NORM_INF), 0.0);
    const cv::Mat propio = quibrano::gray_small(exactos[i]), otro = quibrano::gray_small(exactos[i ^ 1]);
    EXPECT_LT(dif(de_la_lectura[i], propio), 3.0);
    EXPECT_GT(dif(de_la_lectura[i], otro), 10.0);
  }

  // The curve measured on the single read against the curve measured again, as the curve stage
  // measures a clip whose stored curve was lost: the same numbers, every series, every sample.
  ASSERT_TRUE(unica.pasada);
  const auto* en_pasada = dynamic_cast<const EnLaPasada*>(unica.pasada.get());
  ASSERT_NE(en_pasada, nullptr);
  const auto leida = en_pasada->curva();
  const auto otra_vez = _medir_seguro(c.ruta);
  ASSERT_TRUE(leida && otra_vez);
  ASSERT_EQ(leida->size(), otra_vez->size());
  for (std::size_t e = 0; e < leida->size(); ++e) {
    SCOPED_TRACE((*leida)[e].first);
    EXPECT_EQ((*leida)[e].first, (*otra_vez)[e].first);
    EXPECT_EQ(herramientas::npz::a_npy((*leida)[e].second), herramientas::npz::a_npy((*otra_vez)[e].second));
  }

  // The exact reader's curve: the same grid, and the brightness within the colour conversion's
  // few levels of the read's.
  const auto medida = medir_curva(c.ruta);
  ASSERT_TRUE(medida);
  const auto idx = serie<int>(*medida, "idx");
  EXPECT_EQ(serie<int>(*leida, "idx"), idx);
  const auto brillo_leido = serie(*leida, "bright"), brillo = serie(*medida, "bright");
  ASSERT_EQ(brillo_leido.size(), brillo.size());
  for (std::size_t s = 0; s < brillo.size(); ++s) {
    SCOPED_TRACE("sample " + std::to_string(s) + " frame " + std::to_string(idx[s]));
    EXPECT_NEAR(brillo_leido[s], brillo[s], 2.5);
  }
}

// With the single read off the scene read is OpenCV's capture, and the curve measured again is
// the exact reader's: again the numbers of the read.
TEST_P(LecturaExacta, WithTheSingleReadOffTheCurveMeasuredAgainIsTheReadsToo) {
  const Clip c = clip_con_cortes(GetParam().fps);
  ::setenv("RUVO_LECTURA", "0", 1);
  const auto opencv = ostrival::pasada_de_escenas(c.ruta, meta_de(c), std::nullopt, true);
  const auto otra_vez = _medir_seguro(c.ruta);
  ::unsetenv("RUVO_LECTURA");
  const auto* en_pasada = dynamic_cast<const EnLaPasada*>(opencv.pasada.get());
  ASSERT_NE(en_pasada, nullptr);
  const auto leida = en_pasada->curva();
  ASSERT_TRUE(leida && otra_vez);
  ASSERT_EQ(leida->size(), otra_vez->size());
  for (std::size_t e = 0; e < leida->size(); ++e) {
    SCOPED_TRACE((*leida)[e].first);
    EXPECT_EQ(herramientas::npz::a_npy((*leida)[e].second), herramientas::npz::a_npy((*otra_vez)[e].second));
  }
}

INSTANTIATE_TEST_SUITE_P(Tasas, LecturaExacta,
                         ::testing::Values(Tasa{"fps25", "25"}, Tasa{"fps29_97", "30000/1001"}, Tasa{"fps50", "50"}),
                         [](const auto& i) { return std::string(i.param.nombre); });

}  // namespace
}  // namespace curvas
