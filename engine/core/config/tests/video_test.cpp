#include "config/video.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "config/potencia.h"
#include "config/sistema.h"
#include "entorno.h"
#include "media/generador.h"
#include "media/numerado.h"
#include "plataforma/modulos.h"
#include "prueba/carpeta.h"

namespace config {
namespace {

using herramientas::Json;
using prueba::Entorno;

class Aperturas : public ::testing::Test {
 protected:
  void SetUp() override { reiniciar_aperturas(); }
  void TearDown() override { reiniciar_aperturas(); }
};

TEST_F(Aperturas, OpensAGeneratedClipAndCountsEveryOpening) {
  medios_prueba::Video d;
  d.duracion = 1.0;
  const std::filesystem::path clip = medios_prueba::video(d);

  Video cap = abrir_video(clip);
  ASSERT_TRUE(cap.isOpened());
  cv::Mat cuadro;
  ASSERT_TRUE(cap.read(cuadro));
  EXPECT_EQ(cuadro.cols, 320);
  EXPECT_EQ(cuadro.rows, 180);

  {
    AperturasComo como("personas");
    Video falta = abrir_video(clip.parent_path() / "no_existe.mp4");
    EXPECT_FALSE(falta.isOpened());  // a failed opening counts too
  }
  EXPECT_EQ(aperturas_texto(), "[Aperturas] video: 2 (personas: 1, pasada fina: 0, otras: 1)");
}

// The properties follow the file: a clip replaced under the same path is opened again, one read
// before gives what it gave without opening, and a file that does not open gives none, not kept.
TEST_F(Aperturas, PropertiesAreReadOnceForEachVersionOfAFile) {
  const auto clip = [](int ancho, double segundos) {
    medios_prueba::Video d;
    d.ancho = ancho;
    d.alto = ancho / 2;
    d.duracion = segundos;
    return medios_prueba::video(d);
  };
  struct Version {
    std::filesystem::path origen;  // empty: a text that is no video
    double ancho, cuadros;
  } versiones[] = {
      {clip(160, 1.0), 160, 25}, {clip(320, 2.0), 320, 50}, {{}, 0, 0}, {clip(160, 1.0), 160, 25},
  };
  const std::filesystem::path dir = ::prueba::carpeta("config_propiedades_video");
  const std::filesystem::path ruta = dir / "cambia.mp4";
  long long abiertas = 0;
  for (const Version& v : versiones) {
    SCOPED_TRACE(v.origen.string());
    if (v.origen.empty()) std::ofstream(ruta, std::ios::trunc) << "ya no es un video";
    else std::filesystem::copy_file(v.origen, ruta, std::filesystem::copy_options::overwrite_existing);
    for (int vez = 0; vez < 2; ++vez) {
      const auto p = propiedades_video(ruta);
      if (v.origen.empty()) {
        EXPECT_FALSE(p);
        abiertas += 1;
        continue;
      }
      if (vez == 0) abiertas += 1;
      ASSERT_TRUE(p);
      EXPECT_EQ(p->ancho, v.ancho);
      EXPECT_EQ(p->alto, v.ancho / 2);
      EXPECT_EQ(p->cuadros, v.cuadros);
      EXPECT_EQ(p->fps, 25.0);
    }
    EXPECT_EQ(aperturas_texto(), "[Aperturas] video: " + std::to_string(abiertas) +
                                     " (personas: 0, pasada fina: 0, otras: " + std::to_string(abiertas) + ")");
  }
}

// The properties are read without OpenCV's capture, and must be what the capture reports (but
// for an MPEG-TS's frame count, below): the rows' frame counts, rates and sizes come from them. Compared with the capture itself (this test
// links OpenCV's video library) on the containers, codecs, rates and turns cameras give.
TEST_F(Aperturas, PropertiesAreTheCapturesOwn) {
  const auto clip = [](auto cambiar) {
    medios_prueba::Video d;
    d.duracion = 1.2;
    cambiar(d);
    return medios_prueba::video(d);
  };
  const struct {
    const char* nombre;
    std::filesystem::path ruta;
  } casos[] = {
      {"mp4 h264 25", clip([](auto&) {})},
      {"mov hevc 29.97 with sound", clip([](auto& d) {
         d.contenedor = medios_prueba::Contenedor::mov;
         d.codec = medios_prueba::Codec::hevc;
         d.fps = "30000/1001";
         d.audio.tipo = medios_prueba::TipoAudio::seno;
       })},
      {"mkv without a frame count", clip([](auto& d) {
         d.contenedor = medios_prueba::Contenedor::mkv;
         d.fps = "50";
       })},
      {"turned a quarter", clip([](auto& d) {
         d.rotacion = 90;
         d.ancho = 256;
         d.alto = 144;
       })},
      {"turned half", clip([](auto& d) { d.rotacion = 180; })},
      {"10-bit 4:2:2", clip([](auto& d) { d.pix_fmt = "yuv422p10le"; })},
      {"index at the end", clip([](auto& d) { d.inicio_rapido = false; })},
      {"cut short", clip([](auto& d) {
         d.duracion = 3.0;
         d.truncar_bytes = 20000;
       })},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    cv::VideoCapture cap(c.ruta.string(), cv::CAP_FFMPEG);
    const auto p = propiedades_video(c.ruta);
    ASSERT_EQ(p.has_value(), cap.isOpened());
    if (!p) continue;
    EXPECT_EQ(p->fps, cap.get(cv::CAP_PROP_FPS));
    EXPECT_EQ(p->cuadros, cap.get(cv::CAP_PROP_FRAME_COUNT));
    EXPECT_EQ(p->ancho, cap.get(cv::CAP_PROP_FRAME_WIDTH));
    EXPECT_EQ(p->alto, cap.get(cv::CAP_PROP_FRAME_HEIGHT));
    EXPECT_EQ(p->giro_apagable, cap.set(cv::CAP_PROP_ORIENTATION_AUTO, 0) && cap.get(cv::CAP_PROP_ORIENTATION_AUTO) == 0);
  }

  // What the capture does not open gives none: no file, a text, a sound without picture.
  const std::filesystem::path dir = ::prueba::carpeta("config_propiedades_captura");
  std::ofstream(dir / "texto.mp4") << "no es un video";
  medios_prueba::Grabacion g;
  g.duracion = 0.5;
  for (const std::filesystem::path& ruta : {dir / "falta.mp4", dir / "texto.mp4", medios_prueba::wav(g)}) {
    SCOPED_TRACE(ruta.string());
    EXPECT_FALSE(cv::VideoCapture(ruta.string(), cv::CAP_FFMPEG).isOpened());
    EXPECT_FALSE(propiedades_video(ruta));
  }
}

// A camcorder's take (MPEG-TS, its sound starting before its picture) counts the frames its
// picture holds; the capture counts the whole file's length, a frame more. The rest is the
// capture's.
TEST_F(Aperturas, AnMtsTakeCountsThePicturesOwnFrames) {
  const struct {
    const char* fps;
    double segundos;
  } casos[] = {{"30", 1.94}, {"25", 2.4}, {"30000/1001", 2.0}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.fps);
    medios_prueba::Video d;
    d.fps = c.fps;
    d.duracion = c.segundos;
    d.audio.tipo = medios_prueba::TipoAudio::seno;
    const std::filesystem::path toma = medios_prueba::como_mts(medios_prueba::video(d));
    ASSERT_LT(std::stod(medios_prueba::valor(toma, "stream=start_time", "a:0")),
              std::stod(medios_prueba::valor(toma, "stream=start_time", "v:0")));
    const double cuadros = std::stod(medios_prueba::sondear(
        toma, {"-count_packets", "-select_streams", "v:0", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0"}));
    const auto p = propiedades_video(toma);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->cuadros, cuadros);
    cv::VideoCapture cap(toma.string(), cv::CAP_FFMPEG);
    EXPECT_EQ(p->fps, cap.get(cv::CAP_PROP_FPS));
    EXPECT_EQ(p->ancho, cap.get(cv::CAP_PROP_FRAME_WIDTH));
    EXPECT_EQ(p->alto, cap.get(cv::CAP_PROP_FRAME_HEIGHT));
  }
}

// Asking properties, or a capture never opened, loads no module; the first capture opened loads
// the capture's. Looked at in a process of its own: other tests open captures.
TEST_F(Aperturas, TheCaptureModuleLoadsAtTheFirstCapture) {
  medios_prueba::Video d;
  d.duracion = 0.5;
  const std::filesystem::path clip = medios_prueba::video(d);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool antes = plataforma::modulo_presente("config_captura");
        const bool leidas = propiedades_video(clip).has_value();
        const bool tras_propiedades = plataforma::modulo_presente("config_captura");
        const bool abierta = abrir_video(clip).isOpened();
        const bool tras_captura = plataforma::modulo_presente("config_captura");
        std::exit(!antes && leidas && !tras_propiedades && abierta && tras_captura ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  // A capture not opened answers as OpenCV's; an opened one moves.
  Video vacia;
  cv::Mat m(2, 2, CV_8UC1);
  EXPECT_FALSE(vacia.isOpened());
  EXPECT_FALSE(vacia.read(m));
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(vacia.get(cv::CAP_PROP_FPS), 0.0);
  Video cap = abrir_video(clip);
  ASSERT_TRUE(cap.isOpened());
  EXPECT_EQ(cap.get(cv::CAP_PROP_FPS), 25.0);
  Video movida = std::move(cap);
  EXPECT_FALSE(cap.isOpened());
  ASSERT_TRUE(movida.grab());
  ASSERT_TRUE(movida.read(m));
  EXPECT_EQ(m.size(), cv::Size(320, 180));
  movida.release();
  EXPECT_FALSE(movida.isOpened());
}

TEST_F(Aperturas, SummaryByKind) {
  EXPECT_EQ(aperturas_texto(), "[Aperturas] video: 0 (personas: 0, pasada fina: 0, otras: 0)");
  {
    AperturasComo como("personas");
    for (int i = 0; i < 3; ++i) contar_apertura();
  }
  {
    AperturasComo como("pasada fina");
    contar_apertura();
  }
  contar_apertura();
  contar_apertura(std::string());  // an empty kind is no kind
  EXPECT_EQ(aperturas_texto(), "[Aperturas] video: 6 (personas: 3, pasada fina: 1, otras: 2)");

  contar_apertura(std::string("miniaturas"), 4);  // counted in the total only
  EXPECT_EQ(aperturas_texto(), "[Aperturas] video: 10 (personas: 3, pasada fina: 1, otras: 2)");

  reiniciar_aperturas();
  EXPECT_EQ(aperturas_texto(), "[Aperturas] video: 0 (personas: 0, pasada fina: 0, otras: 0)");
}

TEST_F(Aperturas, KindsNestPerThreadAndSurviveErrors) {
  {
    AperturasComo fuera("personas");
    contar_apertura(std::string("otras"));  // an explicit kind wins
    try {
      AperturasComo dentro("pasada fina");
      contar_apertura();
      std::thread otro([] { contar_apertura(); });  // another thread keeps its own kind
      otro.join();
      throw std::runtime_error("falla");
    } catch (const std::runtime_error&) {
    }
    contar_apertura();  // back to the outer kind
  }
  contar_apertura();
  EXPECT_EQ(aperturas_texto(), "[Aperturas] video: 5 (personas: 1, pasada fina: 1, otras: 3)");
}

TEST_F(Aperturas, ManyThreadsCountExactly) {
  std::vector<std::thread> hilos;
  for (int t = 0; t < 8; ++t) {
    hilos.emplace_back([t] {
      AperturasComo como(t % 2 ? "personas" : "otras");
      for (int i = 0; i < 5000; ++i) contar_apertura();
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(aperturas_texto(), "[Aperturas] video: 40000 (personas: 20000, pasada fina: 0, otras: 20000)");
}

// The number a numbered clip's frame shows (media/numerado.h), read from its blue channel: the
// bars are white or black.
int numero_de(const cv::Mat& bgr) {
  cv::Mat azul;
  cv::extractChannel(bgr, azul, 0);
  return medios_prueba::numero_de(azul);
}

// The frame of an instant, on a camcorder's MPEG-TS (times from past 1.4 s) as on MP4: before the
// second key frame (where the capture's seek lands on it), in a take with a single key frame
// (where it lands past the end), among the frames the decoder gives at the end of the file, and
// later; numbered n at n over the rate. Past the last frame none. MP4 never opens another capture.
TEST(LeerEn, FrameOfTheInstantOnMpegTsAsOnMp4) {
  namespace mp = medios_prueba;
  const std::filesystem::path corto = mp::clip_numerado(4.0, "30000/1001");
  const std::filesystem::path largo = mp::clip_numerado(30.0, "30000/1001");
  const std::pair<std::filesystem::path, std::vector<int>> casos[] = {
      {corto, {0, 1, 60, 110, 119}},
      {mp::como_mts(corto), {0, 1, 60, 110, 119}},
      {mp::como_mts(largo), {0, 5, 127, 300, 890, 898}},
      {mp::como_mts(mp::clip_numerado(30.0, "30000/1001", 15)), {0, 14, 16, 300, 898}},
  };
  for (const auto& [clip, numeros] : casos) {
    const bool mp4 = clip.extension() == ".mp4";
    int nuevas = 0;
    const auto de_nuevo = [&, clip = clip] {
      ++nuevas;
      return Video(clip.string(), cv::CAP_FFMPEG);
    };
    Video cap(clip.string(), cv::CAP_FFMPEG);
    const double fps = cap.get(cv::CAP_PROP_FPS);
    for (const int n : numeros) {
      SCOPED_TRACE(clip.filename().string() + " frame " + std::to_string(n));
      cv::Mat f;
      ASSERT_TRUE(leer_en(cap, n / fps, f, de_nuevo));
      EXPECT_EQ(numero_de(f), n);
      f.release();
      ASSERT_TRUE(leer_cuadro(cap, n, f, de_nuevo));
      EXPECT_EQ(numero_de(f), n);
    }
    cv::Mat f;
    EXPECT_FALSE(leer_en(cap, cap.get(cv::CAP_PROP_FRAME_COUNT) / fps + 1.0, f, de_nuevo)) << clip;
    if (mp4) {
      EXPECT_EQ(nuevas, 0) << clip;
    }
  }
}

TEST(Resolucion, LargestFrameOfTheProject) {
  const struct {
    const char* nombre;
    Json analisis;
    double mp;
  } casos[] = {
      {"empty", Json::object(), 2.1},
      {"no sizes", Json{{"a.mp4", {{"metadata", {{"width", 1920}}}}}, {"b.mp4", {{"metadata", Json::object()}}},
                        {"c.mp4", Json::object()}},
       2.1},
      {"largest wins", Json{{"a.mp4", {{"metadata", {{"width", 1920}, {"height", 1080}}}}},
                            {"b.mp4", {{"metadata", {{"width", 3840}, {"height", 2160}}}}}},
       8.2944},
      {"one sized", Json{{"a.mp4", {{"metadata", {{"width", 1280}, {"height", 720}}}}}, {"b.mp4", Json::object()}},
       0.9216},
  };
  for (const auto& c : casos) EXPECT_DOUBLE_EQ(mp_de(c.analisis), c.mp) << c.nombre;
}

TEST(Resolucion, VideoWorkersFollowTheFrameSize) {
  Entorno e;
  e.poner("RUVO_WORKERS", std::nullopt).poner("QUELMORA_POTENCIA", std::nullopt);
  Sistema m;
  m.nucleos = [] { return 64; };
  m.ram_total_gb = [] { return 12.0; };  // 4 GB above the reserve
  m.memoria_disponible_gb = [] { return std::optional<double>(); };
  m.tope_procesos = [](int n) { return n; };
  SistemaDePrueba s(m);
  olvidar_memoria_disponible();

  EXPECT_EQ(trabajadores_video(), 5);  // 4 / 0.678
  EXPECT_EQ(trabajadores_video(mp_de(Json::object())), 5);
  const double uhd = mp_de(Json{{"a.mp4", {{"metadata", {{"width", 3840}, {"height", 2160}}}}}});
  EXPECT_EQ(trabajadores_video(uhd), 2);  // 4 / 1.792992
  e.poner("RUVO_WORKERS", "3");
  EXPECT_EQ(trabajadores_video(uhd), 3);
}

TEST(HilosDecodificador, SharedCoresAtLeastTwo) {
  const struct {
    int nucleos;
    int lecturas;
    int esperado;
  } casos[] = {{10, 9, 2}, {10, 1, 10}, {10, 0, 10}, {10, -3, 10}, {4, 3, 2}, {1, 1, 2}, {0, 1, 4}, {16, 4, 4}};
  for (const auto& c : casos) {
    SistemaDePrueba s({.nucleos = [n = c.nucleos] { return n; }});
    EXPECT_EQ(hilos_para(c.lecturas), c.esperado) << c.nucleos << " cores, " << c.lecturas << " readings";
  }
}

TEST(HilosDecodificador, BlocksSetTheProcessValueAndRestoreIt) {
  SistemaDePrueba s({.nucleos = [] { return 10; }});
  EXPECT_EQ(hilos_decodificador(), 2);
  {
    Decodificando fuera(9);
    EXPECT_EQ(hilos_decodificador(), 2);
    {
      Decodificando dentro(1);
      EXPECT_EQ(hilos_decodificador(), 10);
      int visto = 0;
      std::thread([&] { visto = hilos_decodificador(); }).join();  // every thread sees it
      EXPECT_EQ(visto, 10);
    }
    EXPECT_EQ(hilos_decodificador(), 2);
  }
  EXPECT_EQ(hilos_decodificador(), 2);
  {
    Entorno e;
    e.poner("QUELMORA_POTENCIA", "liviana");
    Decodificando d(1);
    EXPECT_EQ(hilos_apertura(), 1);  // reduced power: one thread whatever the block says
    e.poner("QUELMORA_POTENCIA", "toda");
    EXPECT_EQ(hilos_apertura(), 10);
  }
  try {
    Decodificando d(1);
    throw std::runtime_error("falla");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(hilos_decodificador(), 2);
}

}  // namespace
}  // namespace config
