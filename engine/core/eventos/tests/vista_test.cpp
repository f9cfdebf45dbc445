// Live viewer frames: sizes and turns, the rate gates on the fake clock, the rotating file names,
// the mosaic slots, following one clip, dropped writes, and turning boxes.
#include <filesystem>
#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "ayuda.h"
#include "prueba/carpeta.h"

namespace {

using herramientas::Json;
using prueba::CanalPrueba;
using prueba::t_falso;
namespace fs = std::filesystem;

struct CasoTamano {
  int ancho, alto, canales, girar;
  std::optional<double> aspecto;
  int lado;
  int ancho_final, alto_final;
};

TEST(Cuadro, TamanoYGiro) {
  const std::vector<CasoTamano> casos = {
      {1920, 1080, 3, 0, std::nullopt, 720, 720, 405},  {1920, 1080, 3, 90, std::nullopt, 720, 405, 720},
      {1920, 1080, 3, -90, std::nullopt, 720, 405, 720}, {1920, 1080, 3, 180, std::nullopt, 720, 720, 405},
      {640, 360, 3, 0, std::nullopt, 720, 640, 360},     {320, 180, 1, 0, 0.5625, 720, 101, 180},
      {1920, 1080, 3, 45, std::nullopt, 360, 360, 202},  {640, 360, 3, 0, 0.0, 720, 640, 360},
      {4000, 1, 1, 0, std::nullopt, 720, 720, 1},
  };
  for (const auto& c : casos) {
    cv::Mat img(c.alto, c.ancho, c.canales == 1 ? CV_8UC1 : CV_8UC3, cv::Scalar::all(100));
    cv::Mat r = eventos::preparar_cuadro(img, c.girar, c.aspecto, c.lado);
    EXPECT_EQ(r.cols, c.ancho_final) << c.ancho << "x" << c.alto << " girar " << c.girar;
    EXPECT_EQ(r.rows, c.alto_final) << c.ancho << "x" << c.alto << " girar " << c.girar;
    EXPECT_EQ(r.channels(), c.canales);
  }
  EXPECT_TRUE(eventos::preparar_cuadro(cv::Mat(), 0, std::nullopt, 720).empty());
}

TEST(Cuadro, UnCuartoDeVueltaAlaDerecha) {
  cv::Mat img(2, 4, CV_8UC1, cv::Scalar(0));
  img.at<uchar>(0, 0) = 255;  // top left
  cv::Mat r = eventos::preparar_cuadro(img, 90, std::nullopt, 720);
  ASSERT_EQ(r.size(), cv::Size(2, 4));
  EXPECT_EQ(r.at<uchar>(0, 1), 255);  // top left goes to top right
}

class Vista : public CanalPrueba {
 protected:
  void SetUp() override {
    CanalPrueba::SetUp();
    carpeta_ = ::prueba::carpeta("vista");
    fs::remove_all(carpeta_);
    eventos::preparar_vista(carpeta_ / "vista");
    t_falso = 5000 + 100 * (++corrida_);  // well past every earlier stamp of this process
  }
  void TearDown() override {
    CanalPrueba::TearDown();
    fs::remove_all(carpeta_);
  }
  static cv::Mat cuadro(int ancho = 1920, int alto = 1080) { return cv::Mat(alto, ancho, CV_8UC3, cv::Scalar(10, 120, 240)); }
  fs::path carpeta_;
  static inline int corrida_ = 0;
};

TEST_F(Vista, UnCuadroEscritoAlTamanoPedido) {
  ASSERT_TRUE(eventos::quiere_vista());
  eventos::vista(cuadro(), 90, std::nullopt, {{"archivo", "A001.mp4"}, {"t", 1.5}});
  auto v = de_tipo("vista");
  ASSERT_EQ(v.size(), 1u);
  const long long n = v[0]["n"].get<long long>();
  const fs::path imagen = v[0]["imagen"].get<std::string>();
  EXPECT_EQ(imagen, carpeta_ / "vista" / ("vista-" + std::to_string(n % 8) + ".jpg"));
  cv::Mat leido = cv::imread(imagen.string(), cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(leido.empty());
  EXPECT_EQ(leido.cols, 405);
  EXPECT_EQ(leido.rows, 720);
  std::vector<std::string> claves;
  for (auto it = v[0].begin(); it != v[0].end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"v", "tipo", "etapa", "imagen", "n", "archivo", "t"}));
  EXPECT_TRUE(v[0]["etapa"].is_null());
}

TEST_F(Vista, PuertaDeUnCuartoDeSegundoYNombresRotativos) {
  eventos::etapa("_espera", "pasos");
  eventos::vista(cuadro(64, 36));
  t_falso += 0.1;
  eventos::vista(cuadro(64, 36));  // closed gate
  t_falso += 0.15;
  eventos::vista(cuadro(64, 36));  // 0.25 s after the first
  for (int i = 0; i < 8; ++i) {
    t_falso += 0.25;
    eventos::vista(cuadro(64, 36));
  }
  auto v = de_tipo("vista");
  ASSERT_EQ(v.size(), 10u);
  for (size_t i = 0; i < v.size(); ++i) {
    const long long n = v[i]["n"].get<long long>();
    if (i) {
      EXPECT_EQ(n, v[i - 1]["n"].get<long long>() + 1);
    }
    EXPECT_EQ(fs::path(v[i]["imagen"].get<std::string>()).filename(), "vista-" + std::to_string(n % 8) + ".jpg");
    EXPECT_EQ(v[i]["etapa"], "pasos");
  }
  size_t archivos = 0;
  for (auto& e : fs::directory_iterator(carpeta_ / "vista")) archivos += e.path().extension() == ".jpg";
  EXPECT_EQ(archivos, 8u);
}

TEST_F(Vista, HojaYMosaicoCompartenElContador) {
  eventos::vista(cuadro(), 0, std::nullopt, {{"calidad", ""}});
  eventos::vista_mosaico(cuadro(), "/clips/uno.mp4", 0, std::nullopt, {{"ruta", "/clips/uno.mp4"}, {"mosaico", "x"}});
  t_falso += 0.25;
  eventos::vista(cuadro());
  t_falso += 0.25;
  eventos::vista(cuadro(), 0, std::nullopt, {{"decision", "elegido"}});
  auto v = de_tipo("vista");
  ASSERT_EQ(v.size(), 4u);
  const long long n0 = v[0]["n"].get<long long>();
  EXPECT_EQ(fs::path(v[0]["imagen"].get<std::string>()).filename().string().rfind("hoja-", 0), 0u);
  EXPECT_EQ(v[1]["n"], n0 + 1);
  EXPECT_EQ(v[1]["mosaico"], true);
  EXPECT_EQ(v[1].back(), true);  // after the caller's fields, replacing theirs
  EXPECT_EQ(fs::path(v[2]["imagen"].get<std::string>()).filename(), "vista-" + std::to_string((n0 + 2) % 8) + ".jpg");
  // Consecutive sheet frames take consecutive sheet slots.
  const auto hoja = [](const Json& e) { return std::stoi(fs::path(e["imagen"].get<std::string>()).stem().string().substr(5)); };
  EXPECT_EQ(hoja(v[3]), (hoja(v[0]) + 1) % 16);
  cv::Mat tesela = cv::imread(v[1]["imagen"].get<std::string>());
  EXPECT_EQ(tesela.cols, 360);
}

TEST_F(Vista, MosaicoPorClip) {
  const std::string a = "/clips/a-" + std::to_string(t_falso), b = "/clips/b-" + std::to_string(t_falso);
  ASSERT_TRUE(eventos::quiere_mosaico(a));
  eventos::vista_mosaico(cuadro(), a);
  t_falso += 1.0;
  EXPECT_FALSE(eventos::quiere_mosaico(a));  // same clip within 2 s
  eventos::vista_mosaico(cuadro(), a);
  EXPECT_TRUE(eventos::quiere_mosaico(b));
  eventos::vista_mosaico(cuadro(), b);
  t_falso += 0.1;
  EXPECT_FALSE(eventos::quiere_mosaico("/clips/otro"));  // 0.1 s after the last tile
  t_falso += 1.0;
  eventos::vista_mosaico(cuadro(), a);  // 2.1 s after its first tile
  auto v = de_tipo("vista");
  ASSERT_EQ(v.size(), 3u);
  const auto ranura = [](const Json& e) { return std::stoi(fs::path(e["imagen"].get<std::string>()).stem().string().substr(8)); };
  EXPECT_EQ(ranura(v[1]), (ranura(v[0]) + 1) % 32);
  EXPECT_EQ(ranura(v[2]), ranura(v[0]));
}

TEST_F(Vista, SeguirUnClipALaVez) {
  const std::string a = "A" + std::to_string(t_falso), b = "B" + std::to_string(t_falso);
  t_falso += 2.0;  // whoever was followed before has been silent long enough
  EXPECT_TRUE(eventos::seguir(a));
  for (int i = 0; i < 5; ++i) {
    t_falso += 0.2;
    EXPECT_TRUE(eventos::seguir(a));
    EXPECT_FALSE(eventos::seguir(b));
  }
  t_falso += 1.0;
  EXPECT_TRUE(eventos::seguir(b));
  t_falso += 0.5;
  EXPECT_FALSE(eventos::seguir(a));
}

TEST_F(Vista, CarpetaBorradaDescartaSinRecrearla) {
  fs::remove_all(carpeta_ / "vista");
  eventos::vista(cuadro());
  EXPECT_TRUE(de_tipo("vista").empty());
  EXPECT_FALSE(fs::exists(carpeta_ / "vista"));
  fs::create_directories(carpeta_ / "vista");
  t_falso += 0.25;
  eventos::vista(cuadro());
  ASSERT_EQ(de_tipo("vista").size(), 1u);
}

TEST_F(Vista, CampoReservadoFalla) {
  EXPECT_THROW(eventos::vista(cuadro(), 0, std::nullopt, {{"n", 3}}), std::invalid_argument);
}

TEST_F(Vista, CanalInactivoCierraLasPuertas) {
  eventos::fin("ok");
  vaciar();
  EXPECT_FALSE(eventos::quiere_vista());
  EXPECT_FALSE(eventos::quiere_mosaico("x"));
  eventos::vista(cuadro());
  EXPECT_EQ(texto(), "");
}

TEST(Cajas, GiroDeLasCajas) {
  const Json cajas = herramientas::cargar("[[0.1, 0.2, 0.3, 0.6, 0.9]]");
  struct Caso {
    int girar;
    const char* esperado;
  };
  const std::vector<Caso> casos = {
      {90, "[[0.4, 0.1, 0.8, 0.3, 0.9]]"},  {270, "[[0.2, 0.7, 0.6, 0.9, 0.9]]"},
      {-90, "[[0.2, 0.7, 0.6, 0.9, 0.9]]"}, {180, "[[0.7, 0.4, 0.9, 0.8, 0.9]]"},
      {-180, "[[0.7, 0.4, 0.9, 0.8, 0.9]]"},  // a half turn either way: boxes follow the frame
      {0, "[[0.1, 0.2, 0.3, 0.6, 0.9]]"},   {45, "[[0.1, 0.2, 0.3, 0.6, 0.9]]"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(eventos::girar_cajas(cajas, c.girar), herramientas::cargar(c.esperado)) << c.girar;
  }
}

}  // namespace
