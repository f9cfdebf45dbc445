// The hardware-decoder decision per file and its window reader, driven by a fake decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "clips.h"
#include "config/video.h"
#include "medios/rotaciones.h"
#include "plataforma/interrupcion.h"
#include "quibrano/lectura_hw.h"
#include "quibrano/muestreo.h"

namespace {

using quibrano::DecodificadorHw;
using quibrano::Ventana;

// The arguments of one leer call, kept so that tests can check what was asked of the decoder and
// how often.
struct Llamada {
  std::string ruta;
  std::vector<long long> indices;
  double fps;
  bool convertir;
};

// A decoder that opens no file. Tests set its fields to choose the stream, a refusal, an error or
// an interruption, then read the counters.
class Falso : public DecodificadorHw {
 public:
  Flujo flujo_{"h264", "yuv420p", 25.0};
  bool lee = true;
  bool falla_flujo = false;
  bool interrumpe = false;
  int flujos = 0;
  std::vector<Llamada> llamadas;

  bool disponible() const override { return true; }
  Flujo flujo(const std::string&) override {
    // Counted before any throw, so flujos holds attempts and not successes.
    ++flujos;
    if (interrumpe) throw plataforma::Interrupcion(2);
    if (falla_flujo) throw std::runtime_error("no abre");
    return flujo_;
  }
  std::optional<Ventana> leer(const std::string& ruta, const std::vector<long long>& indices, double fps,
                              bool convertir) override {
    // Recorded before the refusal below, so a refused read still shows as a decoding attempt.
    llamadas.push_back({ruta, indices, fps, convertir});
    if (!lee) return std::nullopt;
    Ventana v;
    // Each converted frame carries its index in the first channel, so a test can tell which frame
    // it received. Unconverted ones are empty images, one per index.
    for (long long i : indices)
      v.push_back(convertir ? cv::Mat(2, 3, CV_8UC3, cv::Scalar(double(i), 0, 0)) : cv::Mat());
    return v;
  }
};

// Unique paths per test: decisions live for the whole process.
std::string ruta(const std::string& nombre) { return "/falso/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/" + nombre; }

// Installs a new fake for each test and removes it afterwards, since the decoder is global.
// RUVO_VT is cleared on both sides so that no test inherits a setting.
class Hw : public ::testing::Test {
 protected:
  void SetUp() override {
    falso = std::make_shared<Falso>();
    quibrano::fijar_decodificador_hw(falso);
    ::unsetenv("RUVO_VT");
  }
  void TearDown() override {
    quibrano::fijar_decodificador_hw(nullptr);
    ::unsetenv("RUVO_VT");
  }
  std::shared_ptr<Falso> falso;
};

TEST(HwSinDecodificador, RechazaSinAbrirElArchivoYLoGuarda) {
  const std::string v = quibrano_prueba::clip(quibrano_prueba::base_h264()).string();
  config::reiniciar_aperturas();
  EXPECT_FALSE(quibrano::vt_archivo(v));
  // The stored value is optional: this comparison holds only for a stored no, not for a missing
  // decision.
  EXPECT_EQ(quibrano::vt_archivo_guardado(v), false);
  EXPECT_FALSE(quibrano::_sample_frames_vt(v, {0, 1}, 25.0));
  EXPECT_NE(config::aperturas_texto().find("video: 0 "), std::string::npos) << config::aperturas_texto();
}

TEST_F(Hw, LaSondaLeeElPrimerSegundoSinConvertirUnaVezPorArchivo) {
  const std::string v = ruta("a.mp4");
  EXPECT_TRUE(quibrano::vt_archivo(v));
  ASSERT_EQ(falso->llamadas.size(), 1u);
  const Llamada& l = falso->llamadas[0];
  // One second at 25 fps is frames 0 to 24.
  EXPECT_EQ(l.indices.size(), 25u);
  EXPECT_EQ(l.indices.front(), 0);
  EXPECT_EQ(l.indices.back(), 24);
  EXPECT_FALSE(l.convertir);
  EXPECT_EQ(l.fps, 25.0);
  EXPECT_TRUE(quibrano::vt_archivo(v));
  EXPECT_EQ(falso->flujos, 1);  // decided once

  falso->flujo_.fps = 1.0;
  // A new path is needed because the decision for a.mp4 is already stored. At 1 fps a second holds
  // one frame, yet the probe asks for two.
  EXPECT_TRUE(quibrano::vt_archivo(ruta("lento.mp4")));
  EXPECT_EQ(falso->llamadas.back().indices, (std::vector<long long>{0, 1}));
}

TEST_F(Hw, FormatosFueraDeLaTablaSeRechazanSinDecodificar) {
  struct Caso {
    std::string codec, pix_fmt;
    double fps;
    bool lee;
    bool decision;
    bool decodifica;
  };
  // The columns are codec, pixel format, rate, whether the decoder reads, the expected decision
  // and whether decoding is tried. A format outside the table or a rate of 0 is refused before
  // leer is called; only the last case is refused by the read itself.
  const std::vector<Caso> casos = {
      {"h264", "yuv422p", 25, true, false, false}, {"vp9", "yuv420p", 25, true, false, false},
      {"hevc", "yuv420p10le", 25, true, true, true}, {"hevc", "yuv422p10le", 25, true, true, true},
      {"hevc", "yuvj420p", 25, true, false, false}, {"h264", "yuv420p", 0, true, false, false},
      {"h264", "yuv420p", 25, false, false, true},
  };
  int i = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.codec + "/" + c.pix_fmt);
    falso->flujo_ = {c.codec, c.pix_fmt, c.fps};
    falso->lee = c.lee;
    falso->llamadas.clear();
    const std::string v = ruta(std::to_string(i++));
    EXPECT_EQ(quibrano::vt_archivo(v), c.decision);
    EXPECT_EQ(!falso->llamadas.empty(), c.decodifica);
    EXPECT_EQ(quibrano::vt_archivo_guardado(v), c.decision);
    EXPECT_EQ(quibrano::vt_archivo(v), c.decision);
    // The second vt_archivo call must use the stored decision, so at most one probe was made.
    EXPECT_LE(falso->llamadas.size(), 1u);
  }
}

TEST_F(Hw, UnErrorEsUnNoGuardado_UnaInterrupcionPasaSinGuardar) {
  falso->falla_flujo = true;
  EXPECT_FALSE(quibrano::vt_archivo(ruta("roto.mp4")));
  EXPECT_EQ(quibrano::vt_archivo_guardado(ruta("roto.mp4")), false);
  falso->falla_flujo = false;
  falso->interrumpe = true;
  EXPECT_THROW(quibrano::vt_archivo(ruta("pausa.mp4")), plataforma::Interrupcion);
  // Here the optional must be empty. A stored no would keep the file from the decoder after the
  // pause; instead, the next call probes again and accepts it.
  EXPECT_FALSE(quibrano::vt_archivo_guardado(ruta("pausa.mp4")));
  falso->interrumpe = false;
  EXPECT_TRUE(quibrano::vt_archivo(ruta("pausa.mp4")));
}

TEST_F(Hw, UnaDecisionGuardadaPorOtroSeRespetaHastaQueSeQuita) {
  const std::string v = ruta("puesto.mp4");
  quibrano::fijar_vt_archivo(v, false);
  EXPECT_FALSE(quibrano::vt_archivo(v));
  // The stored no is used without asking the decoder about the stream.
  EXPECT_EQ(falso->flujos, 0);
  quibrano::quitar_vt_archivo(v);
  EXPECT_TRUE(quibrano::vt_archivo(v));
  EXPECT_EQ(falso->flujos, 1);
}

TEST_F(Hw, RUVO_VT_CeroApagaLaLectura_OtroValorLaDeja) {
  const std::string v = ruta("v.mp4");
  ::setenv("RUVO_VT", "0", 1);
  EXPECT_FALSE(quibrano::_sample_frames_vt(v, {0, 5}, 25.0));
  // The switch is checked before the file is probed, so nothing is decided for v yet.
  EXPECT_EQ(falso->flujos, 0);
  // Only "0" turns reading off; even an empty value or "no" leaves it on.
  for (const char* otro : {"1", "", "no"}) {
    ::setenv("RUVO_VT", otro, 1);
    EXPECT_TRUE(quibrano::_sample_frames_vt(v, {0, 5}, 25.0));
  }
  ::unsetenv("RUVO_VT");
  EXPECT_FALSE(quibrano::_sample_frames_vt(v, {}, 25.0));
}

TEST_F(Hw, LosCuadrosDelDecodificadorSalenDerechosYConSuNumero) {
  const std::string v = ruta("derecho.mp4");
  medios::set_rotations(medios::Rotaciones{{v, 90}});
  const auto f = quibrano::frames_en_indices(v, {0, 0, 5}, 25.0);
  medios::set_rotations(medios::Rotaciones{});
  ASSERT_EQ(f.size(), 3u);
  // The fake gives 2 rows by 3 columns, which is Size(3, 2); a quarter turn swaps them.
  EXPECT_EQ(f[0].size(), cv::Size(2, 3));  // turned
  EXPECT_EQ(f[2].at<cv::Vec3b>(0, 0)[0], 5);
  EXPECT_TRUE(falso->llamadas.back().convertir);
  // The last call is the window read, after the probe. The repeated 0 reaches the decoder as it
  // was asked.
  EXPECT_EQ(falso->llamadas.back().indices, (std::vector<long long>{0, 0, 5}));
}

}  // namespace
