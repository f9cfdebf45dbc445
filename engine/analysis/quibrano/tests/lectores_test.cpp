// The reader pool and the one entry to exact reading.
#include <gtest/gtest.h>

#include <barrier>
#include <regex>
#include <thread>

#include "clips.h"
#include <csignal>

#include "config/video.h"
#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"
#include "quibrano/muestreo.h"
#include "quibrano/lectores.h"

namespace {

using namespace quibrano_prueba;
using quibrano::LECTORES;
using quibrano::_lector_av;
using quibrano::_soltar;

// `n` path texts for one clip (links in a folder of their own): the pool keys by text.
std::vector<std::string> archivos(int n, const std::string& carpeta) {
  const fs::path base = clip(base_h264());
  const fs::path dir = prueba::carpeta("quibrano");
  fs::create_directories(dir);
  std::vector<std::string> r;
  for (int i = 1; i <= n; ++i) {
    const fs::path p = dir / ("f" + std::to_string(i) + ".mp4");
    if (!fs::exists(p)) fs::create_symlink(base, p);
    r.push_back(p.string());
  }
  return r;
}

class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    quibrano::cerrar_lectores();
    quibrano::fijar_lectores_max(8);
  }
  void TearDown() override {
    quibrano::cerrar_lectores();
    quibrano::fijar_lectores_max(8);
  }
  // Asks for `f` and gives it back at once.
  static std::weak_ptr<quibrano::LectorAV> usar(const std::string& f) {
    auto l = _lector_av(f, 25.0);
    std::weak_ptr<quibrano::LectorAV> w = l;
    _soltar(l);
    return w;
  }
};

TEST_F(Pool, ElNovenoArchivoCierraElPedidoHaceMasTiempo) {
  const auto f = archivos(10, "nueve");
  std::vector<std::weak_ptr<quibrano::LectorAV>> w;
  for (int i = 0; i < 9; ++i) w.push_back(usar(f[size_t(i)]));
  EXPECT_TRUE(w[0].expired());  // closed and dropped
  EXPECT_EQ(LECTORES(), std::vector<std::string>(f.begin() + 1, f.begin() + 9));
  // Asking again for the oldest makes it the newest: the next eviction takes the second oldest.
  EXPECT_EQ(usar(f[1]).lock(), w[1].lock());
  usar(f[9]);
  EXPECT_TRUE(w[2].expired());
  EXPECT_FALSE(w[1].expired());
  const auto t = LECTORES();
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t.front(), f[3]);
  EXPECT_EQ(t[6], f[1]);
  EXPECT_EQ(t.back(), f[9]);
}

TEST_F(Pool, ConOchoEnUsoElNovenoEntraIgual) {
  const auto f = archivos(10, "ocho");
  std::vector<std::shared_ptr<quibrano::LectorAV>> en_uso;
  for (int i = 0; i < 9; ++i) en_uso.push_back(_lector_av(f[size_t(i)], 25.0));
  EXPECT_EQ(LECTORES().size(), 9u);
  for (auto& l : en_uso) EXPECT_FALSE(l->cerrado());
  // One still held while the idle ones are closed.
  for (size_t i = 1; i < en_uso.size(); ++i) _soltar(en_uso[i]);
  usar(f[9]);
  auto t = LECTORES();
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t.front(), f[0]);  // in use, passed over
  EXPECT_EQ(t[1], f[3]);
  quibrano::cerrar_lectores();
  EXPECT_EQ(LECTORES(), std::vector<std::string>{f[0]});
  EXPECT_FALSE(en_uso[0]->cerrado());
  _soltar(en_uso[0]);
}

TEST_F(Pool, ConLimiteDosElTerceroCierraElMasViejo) {
  const auto f = archivos(3, "dos");
  quibrano::fijar_lectores_max(2);
  EXPECT_EQ(quibrano::LECTORES_MAX(), 2);
  const auto primero = usar(f[0]);
  usar(f[1]);
  usar(f[2]);
  EXPECT_TRUE(primero.expired());
  EXPECT_EQ(LECTORES(), (std::vector<std::string>{f[1], f[2]}));
}

TEST_F(Pool, DosHilosConUnArchivoNuevoCompartenUnLector) {
  const auto f = archivos(1, "hilos");
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    quibrano::cerrar_lectores();
    std::barrier salida(2);
    std::shared_ptr<quibrano::LectorAV> a, b;
    std::thread t1([&] {
      salida.arrive_and_wait();
      a = _lector_av(f[0], 25.0);
    });
    std::thread t2([&] {
      salida.arrive_and_wait();
      b = _lector_av(f[0], 25.0);
    });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->usuarios, 2);
    EXPECT_FALSE(a->cerrado());
    EXPECT_EQ(LECTORES().size(), 1u);
    _soltar(a);
    _soltar(b);
  }
}

TEST_F(Pool, UnLectorQueNoSePuedeHacerDejaLaTablaComoEstaba) {
  const auto f = archivos(2, "falla");
  usar(f[0]);
  EXPECT_THROW(_lector_av(f[1], 30.0).reset(), quibrano::NoExacto);  // refused: the rate differs
  EXPECT_THROW(_lector_av("/no/existe.mp4", 25.0).reset(), quibrano::ErrorAV);
  EXPECT_EQ(LECTORES(), std::vector<std::string>{f[0]});
}

long long aperturas() {
  const std::string t = config::aperturas_texto();
  std::smatch m;
  return std::regex_search(t, m, std::regex(R"(video: (\d+))")) ? std::stoll(m[1]) : -1;
}

TEST_F(Pool, CadaFirmaSeComparaUnaVezConOpenCV) {
  medios_prueba::Video v = base_h264();
  v.ancho = 288;  // a signature no other test of this process uses
  const std::string a = clip(v).string();
  v.duracion = 2.0;
  const std::string b = clip(v).string();
  config::reiniciar_aperturas();
  EXPECT_FALSE(quibrano::_cuadros_av(a, {}, 25.0));  // opens nothing
  EXPECT_EQ(aperturas(), 0);
  ASSERT_TRUE(quibrano::_cuadros_av(a, {3, 4}, 25.0));
  EXPECT_EQ(aperturas(), 2);  // the reader and OpenCV's capture for the comparison
  EXPECT_TRUE(quibrano::AV_OK("h264/yuv420p/288x192"));
  ASSERT_TRUE(quibrano::_cuadros_av(a, {30}, 25.0));
  EXPECT_EQ(aperturas(), 2);
  ASSERT_TRUE(quibrano::_cuadros_av(b, {30}, 25.0));
  EXPECT_EQ(aperturas(), 3);  // its reader only
}

TEST_F(Pool, UnaFirmaVistaPrimeroEnMPEGTSSeComparaConElPrimerCuadroLeidoHaciaAdelante) {
  // OpenCV's seek lands anywhere in a transport stream: a frame it seeks to is no reference.
  // (A size of its own: its signature has not been compared in this process.)
  const std::string ts = codificado({"-f", "lavfi", "-i", "testsrc2=s=336x184:r=30000/1001:d=8", "-c:v", "libx264",
                                     "-preset", "veryfast", "-pix_fmt", "yuv420p", "-f", "mpegts"},
                                    "MTS")
                             .string();
  ASSERT_TRUE(quibrano::_av_exacto());
  const std::vector<long long> idx = {200, 201, 230};
  const auto r = quibrano::_cuadros_av(ts, idx, fps_opencv(ts));
  ASSERT_TRUE(r) << quibrano::AV_NO(ts).value_or("");
  EXPECT_TRUE(iguales(*r, referencia_adelante(ts, idx)));
  EXPECT_TRUE(quibrano::AV_OK("h264/yuv420p/336x192"));
  EXPECT_TRUE(quibrano::_av_exacto());
}

TEST_F(Pool, UnArchivoRechazadoNoSeLeeMasAunqueOtroTengaSuLector) {
  medios_prueba::Video v = base_h264();
  v.ancho = 272;  // signature not compared yet
  const std::string f = clip(v).string();
  auto mio = _lector_av(f, 25.0);
  std::weak_ptr<quibrano::LectorAV> w = mio;
  EXPECT_FALSE(quibrano::_cuadros_av(f, {400}, 25.0));  // nothing to compare
  EXPECT_TRUE(quibrano::AV_NO(f));
  EXPECT_TRUE(LECTORES().empty()) << LECTORES().front();
  EXPECT_FALSE(mio->cerrado());  // still mine
  config::reiniciar_aperturas();
  EXPECT_FALSE(quibrano::_cuadros_av(f, {1}, 25.0));
  EXPECT_EQ(aperturas(), 0);
  _soltar(mio);
  EXPECT_TRUE(w.expired());
}

TEST_F(Pool, HilosLeyendoVentanasDeUnArchivoRecibenLasDeOpenCV) {
  const std::string f = clip(base_h264()).string();
  const std::vector<std::vector<long long>> ventanas = {{0, 3, 6}, {10, 11}, {40, 41, 70}, {2, 2}, {60}};
  std::vector<std::vector<cv::Mat>> ref;
  for (const auto& v : ventanas) ref.push_back(referencia(f, v));
  std::vector<std::thread> hilos;
  std::atomic<int> malas{0};
  for (int t = 0; t < 4; ++t) {
    hilos.emplace_back([&, t] {
      for (int r = 0; r < 5; ++r) {
        const size_t i = size_t(t + r) % ventanas.size();
        auto got = quibrano::_cuadros_av(f, ventanas[i], 25.0);
        if (!got || !iguales(*got, ref[i])) ++malas;
      }
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(malas.load(), 0);
}

TEST_F(Pool, UnaPausaPasaSinDejarElArchivoComoNoLegible) {
  const std::string f = clip(base_h264()).string();
  plataforma::registrar_interrupcion(SIGINT);
  EXPECT_THROW(quibrano::_cuadros_av(f, {5, 40}, 25.0), plataforma::Interrupcion);
  EXPECT_THROW(quibrano::frames_en_indices(f, {5, 40}, 25.0), plataforma::Interrupcion);
  plataforma::limpiar_interrupcion();
  EXPECT_FALSE(quibrano::AV_NO(f));
  EXPECT_TRUE(LECTORES().empty());
  const auto r = quibrano::_cuadros_av(f, {5, 40}, 25.0);
  ASSERT_TRUE(r);
  EXPECT_TRUE(iguales(*r, referencia(f, {5, 40})));
}

TEST_F(Pool, SiOpenCVNoDaElCuadroComparadoElProcesoVuelveAOpenCV) {
  // This OpenCV cannot seek to the first frames of a file whose first packets do not decode.
  // (A size of its own: its signature has not been compared in this process.)
  const fs::path sin_b = codificado({"-f", "lavfi", "-i", "testsrc2=s=304x176:r=25:d=3", "-c:v", "libx264", "-preset",
                                     "veryfast", "-bf", "0", "-g", "25", "-sc_threshold", "0"},
                                    "mp4");
  const std::string cortado = derivado(sin_b, {"-c", "copy", "-bsf:v", "noise=drop=lt(n\\,23)"}, "mp4").string();
  ASSERT_TRUE(quibrano::_av_exacto());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(quibrano::_cuadros_av(cortado, {0}, 25.0));
  const std::string aviso = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(aviso.find("no dio el cuadro de OpenCV en " + fs::path(cortado).filename().string()), std::string::npos)
      << aviso;
  EXPECT_EQ(quibrano::AV_NO(cortado).value_or(""), "_NoExacto: distinto de OpenCV");
  EXPECT_FALSE(quibrano::_av_exacto());
  EXPECT_FALSE(quibrano::_cuadros_av(clip(base_h264()).string(), {3}, 25.0));  // any file, any signature
  quibrano::_reiniciar_av_exacto();
}

}  // namespace
