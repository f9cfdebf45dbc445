#include "config/video.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "config/potencia.h"
#include "config/sistema.h"
#include "entorno.h"
#include "media/generador.h"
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

  cv::VideoCapture cap = abrir_video(clip);
  ASSERT_TRUE(cap.isOpened());
  cv::Mat cuadro;
  ASSERT_TRUE(cap.read(cuadro));
  EXPECT_EQ(cuadro.cols, 320);
  EXPECT_EQ(cuadro.rows, 180);

  {
    AperturasComo como("personas");
    cv::VideoCapture falta = abrir_video(clip.parent_path() / "no_existe.mp4");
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
