// The reader's threads: its share of the cores, the count of running readers, and pictures and
// viewer copy that are the same whatever the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "config/potencia.h"
#include "media/generador.h"
#include "pasada/lectura_chica.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

using namespace pasada;
namespace fs = std::filesystem;
namespace mp = medios_prueba;

namespace {

std::string valor_tras(const std::vector<std::string>& v, const std::string& clave) {
  auto it = std::find(v.begin(), v.end(), clave);
  return it != v.end() && it + 1 != v.end() ? *(it + 1) : std::string();
}

// A video's pictures as gray frames, decoded by ffmpeg.
std::vector<cv::Mat> cuadros_grises(const fs::path& ruta) {
  const std::string alto = mp::valor(ruta, "stream=height", "v:0"), ancho = mp::valor(ruta, "stream=width", "v:0");
  const auto r = plataforma::ejecutar({"ffmpeg", "-v", "error", "-nostdin", "-i", "file:" + ruta.string(), "-f", "rawvideo",
                                       "-pix_fmt", "gray", "-"});
  std::vector<cv::Mat> cuadros;
  if (r.codigo != 0 || alto.empty() || ancho.empty()) return cuadros;
  const int h = std::stoi(alto), w = std::stoi(ancho);
  const std::size_t paso = static_cast<std::size_t>(w) * h;
  for (std::size_t i = 0; i + paso <= r.salida.size(); i += paso) {
    cuadros.push_back(cv::Mat(h, w, CV_8UC1, const_cast<char*>(r.salida.data() + i)).clone());
  }
  return cuadros;
}

bool iguales(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

std::string clip_chico() {
  mp::Video v;
  v.duracion = 1.0;
  v.fps = "10";
  v.ancho = 320;
  v.alto = 180;
  return mp::video(v).string();
}

}  // namespace

TEST(PasadaHilos, ShareOfTheCores) {
  struct Caso {
    int nucleos, lectores, hilos;
  };
  for (const Caso& c : {Caso{15, 1, 12}, Caso{8, 1, 12}, Caso{6, 1, 9}, Caso{15, 2, 7}, Caso{15, 3, 5},
                        Caso{15, 6, 2}, Caso{15, 15, 2}, Caso{4, 1, 6}, Caso{1, 1, 2}, Caso{15, 0, 12},
                        Caso{64, 4, 8}, Caso{8, 3, 2}}) {
    EXPECT_EQ(hilos_por_lector(c.nucleos, c.lectores), c.hilos) << c.nucleos << " / " << c.lectores;
  }
}

TEST(PasadaHilos, ReadersStartingTogetherShareTheCoresByCost) {
  struct Caso {
    int nucleos;
    std::vector<double> costos;
    std::vector<int> hilos;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Caso& c : {
           Caso{8, {1, 1, 1, 1}, {4, 4, 4, 4}},  // equal clips end together: 8 + 4 + 2 + 2 shared
           Caso{8, {1, 1}, {6, 6}},
           Caso{15, {5, 5, 5}, {7, 7, 7}},
           Caso{8, {3.72, 2.99, 2.99, 1.84, 2.16, 2.16}, {5, 4, 4, 2, 3, 3}},
           Caso{8, {10, 1, 1, 1}, {8, 2, 2, 2}},  // at most 8, at least 2
           Caso{8, {3}, {12}},  // alone
           Caso{64, {1, 1}, {8, 8}},
           Caso{4, {1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}},
           Caso{8, {2, 0, -1, nan}, {4, 4, 4, 4}},  // no usable cost: the others' mean
           Caso{8, {0, 0}, {6, 6}},
           Caso{8, {}, {}},
       }) {
    EXPECT_EQ(hilos_de_tanda(c.nucleos, c.costos), c.hilos) << c.nucleos << " cores, " << c.costos.size() << " readers";
  }
}

TEST(PasadaHilos, ABatchsThreadsAreGivenAheadOnlyAtFullPowerAndUnfixed) {
  prueba::Entorno potencia("QUELMORA_POTENCIA", nullptr);
  {
    prueba::Entorno fijo("RUVO_LECTURA_HILOS", nullptr);
    const int antes = lectores_abiertos();
    EXPECT_EQ(hilos_en_tanda({4, 1}), hilos_de_tanda(config::nucleos(), {4, 1}));
    EXPECT_EQ(lectores_abiertos(), antes);  // nothing is reserved ahead
  }
  {
    // A fixed count or a reduced power level leaves the choice to the reader.
    prueba::Entorno fijo("RUVO_LECTURA_HILOS", "5");
    EXPECT_EQ(hilos_en_tanda({1}), std::nullopt);
  }
  prueba::Entorno liviana("QUELMORA_POTENCIA", "liviana");
  EXPECT_EQ(hilos_en_tanda({1}), std::nullopt);
}

TEST(PasadaHilos, ReadersAreCountedWhileTheirChildRuns) {
  prueba::Entorno rapida("RUVO_RAPIDA", "0");
  const std::string ruta = clip_chico();
  const int antes = lectores_abiertos();
  {
    LecturaChica a(ruta, 10.0, 10);
    EXPECT_EQ(lectores_abiertos(), antes + 1);
    {
      LecturaChica b(ruta, 10.0, 10);
      EXPECT_EQ(lectores_abiertos(), antes + 2);
      b.reset();  // a new child for the same reader
      EXPECT_EQ(lectores_abiertos(), antes + 2);
      while (b.read()) {
      }
      EXPECT_EQ(lectores_abiertos(), antes + 1);  // the end of the pass closes it
    }
    EXPECT_EQ(lectores_abiertos(), antes + 1);
    a.cerrar();
    EXPECT_EQ(lectores_abiertos(), antes);
  }
  EXPECT_EQ(lectores_abiertos(), antes);
  // A file without video starts no child and leaves no count behind.
  prueba::Carpeta dir;
  const fs::path nada = dir.ruta() / "nada.mp4";
  std::ofstream(nada) << "no es un video";
  EXPECT_THROW(LecturaChica(nada.string(), 10.0, 10), std::runtime_error);
  EXPECT_EQ(lectores_abiertos(), antes);
}

TEST(PasadaHilos, UnsetThreadsTakeTheShareOrTheFixedCount) {
  prueba::Entorno rapida("RUVO_RAPIDA", "0");
  prueba::Entorno potencia("QUELMORA_POTENCIA", nullptr);
  const std::string ruta = clip_chico();
  {
    prueba::Entorno fijo("RUVO_LECTURA_HILOS", nullptr);
    const int antes = lectores_abiertos();
    LecturaChica a(ruta, 10.0, 10);
    const std::string uno = std::to_string(hilos_por_lector(config::nucleos(), antes + 1));
    EXPECT_EQ(valor_tras(a.comando(), "-threads"), uno);
    // A 320x180 picture's graph gets one thread, whatever the share.
    EXPECT_EQ(valor_tras(a.comando(), "-filter_complex_threads"), "1");
    LecturaChica b(ruta, 10.0, 10);
    EXPECT_EQ(valor_tras(b.comando(), "-threads"), std::to_string(hilos_por_lector(config::nucleos(), antes + 2)));
    LecturaChica dado(ruta, 10.0, 10, 0, std::nullopt, std::nullopt, 3);  // the caller's count wins
    EXPECT_EQ(valor_tras(dado.comando(), "-threads"), "3");
    EXPECT_EQ(valor_tras(dado.comando(), "-filter_complex_threads"), "1");
  }
  for (const char* malo : {"0", "-2", "tres", ""}) {
    prueba::Entorno fijo("RUVO_LECTURA_HILOS", malo);
    LecturaChica a(ruta, 10.0, 10);
    EXPECT_EQ(valor_tras(a.comando(), "-threads"), std::to_string(hilos_por_lector(config::nucleos(), lectores_abiertos())))
        << malo;
  }
  {
    prueba::Entorno fijo("RUVO_LECTURA_HILOS", "5");
    LecturaChica a(ruta, 10.0, 10);
    EXPECT_EQ(valor_tras(a.comando(), "-threads"), "5");
    EXPECT_EQ(valor_tras(a.comando(), "-filter_complex_threads"), "5");
  }
  {
    // A reduced power level keeps the command's own limits.
    prueba::Entorno fijo("RUVO_LECTURA_HILOS", nullptr);
    prueba::Entorno liviana("QUELMORA_POTENCIA", "liviana");
    LecturaChica a(ruta, 10.0, 10);
    EXPECT_EQ(valor_tras(a.comando(), "-threads"), "1");
    EXPECT_EQ(valor_tras(a.comando(), "-filter_complex_threads"), "2");
  }
}

// Every picture handed out, read with two threads and with eight, in the default fast mode
// (halving) and the exact mode, on sizes whose graphs differ. The viewer copy has the
// same frames; its encoded bytes are the same in the exact mode (in the fast mode x264's output
// follows the filter graph's thread count, not the pictures).
class PasadaHilosIguales : public ::testing::TestWithParam<int> {};

TEST_P(PasadaHilosIguales, PicturesAndCopyDoNotDependOnThreads) {
  struct Caso {
    mp::Video v;
    int rot;
  };
  mp::Video hd;
  hd.duracion = 2.0;
  hd.fps = "25";
  hd.ancho = 1920;
  hd.alto = 1080;
  hd.patron = "mandelbrot";
  hd.audio.tipo = mp::TipoAudio::seno;
  mp::Video hevc;
  hevc.duracion = 2.0;
  hevc.fps = "30";
  hevc.ancho = 1280;
  hevc.alto = 720;
  hevc.codec = mp::Codec::hevc;
  hevc.diez_bits = true;
  hevc.contenedor = mp::Contenedor::mov;
  // Small enough to be read whole: the child makes the detector and quality frames itself.
  mp::Video chico = hd;
  chico.fps = "30";
  chico.ancho = 640;
  chico.alto = 360;
  const Caso casos[] = {{hd, 0}, {hevc, 90}, {chico, 0}};
  const Caso& c = casos[GetParam()];
  const std::string ruta = mp::video(c.v).string();
  const long long total = static_cast<long long>(2.0 * std::stod(c.v.fps));
  for (const char* rapida : {"1", "0"}) {
    prueba::Entorno modo("RUVO_RAPIDA", rapida);
    prueba::Carpeta dir;
    const fs::path proxy2 = dir.ruta() / "proxies" / "dos.mp4", proxy8 = dir.ruta() / "proxies" / "ocho.mp4";
    // Fixed counts set the filter graph's threads too (a count given is sized to the picture).
    std::optional<prueba::Entorno> fijo(std::in_place, "RUVO_LECTURA_HILOS", "2");
    LecturaChica dos(ruta, std::stod(c.v.fps), total, c.rot, std::nullopt, proxy2);
    fijo.emplace("RUVO_LECTURA_HILOS", "8");
    LecturaChica ocho(ruta, std::stod(c.v.fps), total, c.rot, std::nullopt, proxy8);
    fijo.reset();
    ASSERT_EQ(valor_tras(dos.comando(), "-filter_complex_threads"), "2");
    ASSERT_EQ(valor_tras(ocho.comando(), "-filter_complex_threads"), "8");
    long long n = 0;
    while (true) {
      const auto a = dos.read();
      const auto b = ocho.read();
      ASSERT_EQ(a.ok, b.ok) << "frame " << n;
      if (!a.ok) break;
      ASSERT_TRUE(iguales(a.cuadro, b.cuadro)) << "detector frame " << n;
      ASSERT_TRUE(iguales(dos.vista(), ocho.vista())) << "live view " << n;
      ASSERT_TRUE(iguales(dos.miniatura(), ocho.miniatura())) << "thumbnail " << n;
      ASSERT_TRUE(iguales(dos.calidad, ocho.calidad)) << "quality frame " << n;
      ++n;
    }
    EXPECT_GE(n, total - 3) << rapida;
    ASSERT_TRUE(dos.terminar_proxy());
    ASSERT_TRUE(ocho.terminar_proxy());
    EXPECT_EQ(mp::valor(proxy2, "stream=nb_frames", "v:0"), mp::valor(proxy8, "stream=nb_frames", "v:0"));
    EXPECT_EQ(mp::valor(proxy2, "stream=duration", "v:0"), mp::valor(proxy8, "stream=duration", "v:0"));
    if (std::string(rapida) == "0") {
      // x264's rate buffer plans each frame from the sizes of the frames still being coded on its
      // other threads, so two copies of the same pictures may differ in bytes: the pictures are
      // compared. Two such codings of one picture stay above 34 dB even where the buffer starves
      // them; a picture turned, cut or of another moment of the moving pattern falls under 30.
      const auto c2 = cuadros_grises(proxy2), c8 = cuadros_grises(proxy8);
      ASSERT_FALSE(c2.empty());
      ASSERT_EQ(c2.size(), c8.size());
      for (std::size_t i = 0; i < c2.size(); ++i) {
        const double psnr = iguales(c2[i], c8[i]) ? 100.0 : cv::PSNR(c2[i], c8[i]);
        EXPECT_GE(psnr, 30.0) << "viewer copies differ at frame " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tamanos, PasadaHilosIguales, ::testing::Values(0, 1, 2));
