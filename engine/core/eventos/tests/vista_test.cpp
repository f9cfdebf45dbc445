// Live viewer frames: sizes and turns, the rate gates on the fake clock, the rotating file names,
// the mosaic slots, following one clip, dropped writes, and turning boxes.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ayuda.h"
#include "prueba/carpeta.h"

namespace {

using herramientas::Json;
using prueba::CanalPrueba;
using prueba::t_falso;
namespace fs = std::filesystem;

// One input picture with its turn, aspect and longest side allowed, and the width and height
// expected back.
struct CasoTamano {
  int ancho, alto, canales, girar;
  std::optional<double> aspecto;
  int lado;
  int ancho_final, alto_final;
};

// The longer side is brought down to `lado` and never up: 1920x1080 gives 720x405, while 640x360
// stays. A quarter turn swaps the sides; 45 degrees is not a turn the function makes and leaves
// them.
TEST(Cuadro, TamanoYGiro) {
  // The aspect is width over height: 320x180 with 0.5625 keeps its height and becomes 180 × 0.5625
  // = 101.25, so 101 wide. An aspect of 0.0 is ignored. For 4000x1 the scaled height would be
  // 0.18, and it is held at one pixel because a picture cannot have zero rows.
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

// Pins the direction of the turn, which the size test cannot tell: 90 and -90 give the same sides.
TEST(Cuadro, UnCuartoDeVueltaAlaDerecha) {
  cv::Mat img(2, 4, CV_8UC1, cv::Scalar(0));
  img.at<uchar>(0, 0) = 255;  // top left
  cv::Mat r = eventos::preparar_cuadro(img, 90, std::nullopt, 720);
  ASSERT_EQ(r.size(), cv::Size(2, 4));
  EXPECT_EQ(r.at<uchar>(0, 1), 255);  // top left goes to top right
}

// The first entry of the first quantisation table (the luma DC step), 0 without one.
int primer_cuantizador(const std::string& j) {
  // Starts after the two-byte start marker. FF DB opens a quantisation table; two length bytes and
  // one byte for precision and table number follow, so the first step is at i + 5. The bound keeps
  // that index inside the text.
  for (size_t i = 2; i + 5 < j.size(); ++i)
    if (static_cast<uint8_t>(j[i]) == 0xFF && static_cast<uint8_t>(j[i + 1]) == 0xDB) return static_cast<uint8_t>(j[i + 5]);
  return 0;
}

std::vector<uint8_t> plano_rgb(int ancho, int alto, uint8_t r, uint8_t g, uint8_t b) {
  // Widened before multiplying, so that the product is not computed in int.
  std::vector<uint8_t> px(static_cast<size_t>(ancho) * alto * 3);
  for (size_t i = 0; i < px.size(); i += 3) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
  }
  return px;
}

// The sizes include single pixels, thin strips and sides that are no multiple of the 8-pixel
// block, where the encoder has to pad and the reader has to crop back to the true size.
TEST(Jpeg, UnColorPlanoVuelveDelMismoTamanoYColor) {
  struct Caso {
    int ancho, alto;
    uint8_t r, g, b;
  };
  const std::vector<Caso> casos = {{1, 1, 0, 0, 0},      {16, 8, 255, 255, 255}, {33, 17, 240, 120, 10},
                                   {720, 405, 10, 200, 90}, {405, 720, 128, 128, 128}, {2000, 3, 60, 30, 220}};
  for (const auto& c : casos) {
    const auto px = plano_rgb(c.ancho, c.alto, c.r, c.g, c.b);
    const std::string j = eventos::jpeg(px.data(), c.ancho, c.alto);
    ASSERT_FALSE(j.empty()) << c.ancho << "x" << c.alto;
    // The Mat only wraps the bytes, without copying; the const_cast is there because its
    // constructor takes a plain pointer.
    const cv::Mat d = cv::imdecode(cv::Mat(1, static_cast<int>(j.size()), CV_8UC1, const_cast<char*>(j.data())),
                                   cv::IMREAD_COLOR);
    ASSERT_EQ(d.size(), cv::Size(c.ancho, c.alto)) << c.ancho << "x" << c.alto;
    const cv::Scalar media = cv::mean(d);  // BGR
    // JPEG loses a little in the colour conversion and in the quantiser, hence the margin of 4
    // levels. OpenCV decodes to BGR, so red is channel 2.
    EXPECT_NEAR(media[2], c.r, 4) << c.ancho << "x" << c.alto;
    EXPECT_NEAR(media[1], c.g, 4) << c.ancho << "x" << c.alto;
    EXPECT_NEAR(media[0], c.b, 4) << c.ancho << "x" << c.alto;
  }
}

// The quality is the one asked for: its quantiser steps, and a busy picture is smaller at 80
// than at 95 and grows past the encoder's first buffer without losing a byte.
TEST(Jpeg, LaCalidadPedida) {
  const int w = 720, h = 405;
  std::vector<uint8_t> ruido(static_cast<size_t>(w) * h * 3);
  // A fixed seed and a simple generator give the same noise on each run and platform. The top byte
  // is used because the low bits of such a generator repeat quickly.
  uint32_t x = 12345;
  for (auto& v : ruido) v = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  const std::string q80 = eventos::jpeg(ruido.data(), w, h), q95 = eventos::jpeg(ruido.data(), w, h, 95);
  ASSERT_FALSE(q80.empty());
  ASSERT_FALSE(q95.empty());
  // The usual scaling for qualities from 50 up is 200 - 2q percent. At 80 that is 40%, so 16
  // becomes 6.4 and rounds to 6; at 95 it is 10%, so 1.6 rounds to 2.
  EXPECT_EQ(primer_cuantizador(q80), 6);  // 16 scaled to 40%
  EXPECT_EQ(primer_cuantizador(q95), 2);  // 16 scaled to 10%
  EXPECT_LT(q80.size(), q95.size());
  EXPECT_GT(q80.size(), 64u * 1024u);
  EXPECT_EQ(static_cast<uint8_t>(q80[q80.size() - 2]), 0xFF);  // ends with its end marker
  EXPECT_EQ(static_cast<uint8_t>(q80.back()), 0xD9);
  const cv::Mat d = cv::imdecode(cv::Mat(1, static_cast<int>(q80.size()), CV_8UC1, const_cast<char*>(q80.data())),
                                 cv::IMREAD_COLOR);
  EXPECT_EQ(d.size(), cv::Size(w, h));
  // the same picture twice gives the same bytes
  EXPECT_EQ(eventos::jpeg(ruido.data(), w, h), q80);
}

// The viewer's frames from OpenCV pictures (BGR and grey) come out as OpenCV's own encoder made
// them at the same quality, byte for byte.
TEST(Jpeg, ComoElCodificadorDeOpenCV) {
  cv::Mat color(405, 720, CV_8UC3), gris(202, 360, CV_8UC1);
  // The colour picture is noise softened by a blur, so that it has gradients as well as detail;
  // `gris` and `impar` stay raw noise.
  cv::randu(color, 0, 255);
  cv::randu(gris, 0, 255);
  cv::GaussianBlur(color, color, cv::Size(9, 9), 3);
  cv::Mat impar(359, 641, CV_8UC3);  // odd sides: the chroma's last block half outside
  cv::randu(impar, 0, 255);
  for (int calidad : {eventos::CALIDAD_JPEG, 95}) {
    // The pairs copy only the Mat headers and share the pixels.
    for (const auto& [img, orden] : {std::pair{color, eventos::Pixeles::bgr}, std::pair{gris, eventos::Pixeles::gris},
                                     std::pair{impar, eventos::Pixeles::bgr}}) {
      std::vector<uchar> ref;
      ASSERT_TRUE(cv::imencode(".jpg", img, ref, {cv::IMWRITE_JPEG_QUALITY, calidad}));
      // Just a pointer and the two sides are passed, no row step, so the rows must lie back to
      // back. These pictures are allocated whole, which gives that; a region cut out of a larger
      // Mat would not.
      const std::string j = eventos::jpeg(img.data, img.cols, img.rows, calidad, orden);
      EXPECT_EQ(j, std::string(ref.begin(), ref.end())) << img.cols << "x" << img.rows << " q" << calidad;
    }
  }
}

// Decoded, the bytes give OpenCV's reader's pixels, in every order; what is no JPEG gives none.
TEST(Jpeg, ComoElLectorDeOpenCV) {
  // An odd-sided colour picture, a one-channel one and a single pixel, each read in all three
  // orders. That also covers a grey file asked for in colour and a colour file asked for in grey.
  cv::Mat color(359, 641, CV_8UC3), gris(180, 320, CV_8UC1), punto(1, 1, CV_8UC3, cv::Scalar(10, 200, 30));
  cv::randu(color, 0, 255);
  cv::GaussianBlur(color, color, cv::Size(5, 5), 2);
  cv::randu(gris, 0, 255);
  for (const cv::Mat& img : {color, gris, punto}) {
    std::vector<uchar> bytes;
    ASSERT_TRUE(cv::imencode(".jpg", img, bytes, {cv::IMWRITE_JPEG_QUALITY, 95}));
    const std::string_view b(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    cv::Mat bgr = cv::imdecode(bytes, cv::IMREAD_COLOR), rgb, un_canal = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    for (const auto& [orden, ref] : {std::pair{eventos::Pixeles::bgr, bgr}, std::pair{eventos::Pixeles::rgb, rgb},
                                     std::pair{eventos::Pixeles::gris, un_canal}}) {
      // Start at -1 so that the checks can tell a size written by the function from one left
      // untouched.
      int w = -1, h = -1;
      const std::vector<uint8_t> px = eventos::pixeles_jpeg(b, w, h, orden);
      ASSERT_EQ(cv::Size(w, h), img.size());
      // Checked before the comparison, which walks `px` and would read past the reference if it
      // were longer.
      ASSERT_EQ(px.size(), ref.total() * ref.elemSize());
      EXPECT_TRUE(std::equal(px.begin(), px.end(), ref.data)) << img.cols << "x" << img.rows << " " << ref.channels();
    }
    int w = -1, h = -1;
    EXPECT_TRUE(eventos::pixeles_jpeg(b.substr(0, 40), w, h).empty());  // cut inside its header
    // A failed read also sets the width to 0, so the caller is not left with the size of an
    // earlier picture.
    EXPECT_EQ(w, 0);
  }
  int w = -1, h = -1;
  for (const std::string_view mala : {std::string_view(), std::string_view("no es una imagen")})
    EXPECT_TRUE(eventos::pixeles_jpeg(mala, w, h).empty());
}

// Bad input gives an empty text and no exception. The cases are a null pointer, a zero and a
// negative side, qualities just outside 1 to 100, and a width of 70000, which the 16-bit size
// field of a JPEG cannot hold. `px` has only 4 × 4 × 3 = 48 bytes, so that last width must be
// refused before any pixel is read.
TEST(Jpeg, LoQueNoSeCodificaNoDaBytes) {
  const auto px = plano_rgb(4, 4, 1, 2, 3);
  struct Caso {
    const uint8_t* rgb;
    int ancho, alto, calidad;
  };
  for (const auto& c : std::vector<Caso>{{nullptr, 4, 4, 80}, {px.data(), 0, 4, 80}, {px.data(), 4, -1, 80},
                                         {px.data(), 4, 4, 0}, {px.data(), 4, 4, 101}, {px.data(), 70000, 1, 80}})
    EXPECT_TRUE(eventos::jpeg(c.rgb, c.ancho, c.alto, c.calidad).empty()) << c.ancho << "x" << c.alto << " q" << c.calidad;
}

// Gives each test an empty folder and a fake clock that moves forward from test to test. Frame
// numbers, slots and gate stamps outlive a test, so the tests work out names from the `n` they
// read and never assume it starts at zero.
class Vista : public CanalPrueba {
 protected:
  void SetUp() override {
    CanalPrueba::SetUp();
    carpeta_ = ::prueba::carpeta("vista");
    // Clears what an interrupted earlier run may have left, which would upset the file counts.
    fs::remove_all(carpeta_);
    eventos::preparar_vista(carpeta_ / "vista");
    // Has to come after the base SetUp, and 100 s per test is far more than the longest wait used
    // here, so no gate is still shut by the previous test.
    t_falso = 5000 + 100 * (++corrida_);  // well past every earlier stamp of this process
  }
  void TearDown() override {
    CanalPrueba::TearDown();
    fs::remove_all(carpeta_);
  }
  static cv::Mat cuadro(int ancho = 1920, int alto = 1080) { return cv::Mat(alto, ancho, CV_8UC3, cv::Scalar(10, 120, 240)); }
  fs::path carpeta_;
  // Static because googletest builds a new fixture object for each test; a plain member would
  // restart at 0 and repeat the same times.
  static inline int corrida_ = 0;
};

// A 1920x1080 frame turned by 90 comes out as 405x720, and the file is read back from disk to
// prove it. The name uses n modulo 8.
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
  // The caller's fields come after the fixed ones, in the order given; consumers see `imagen` and
  // `n` at the same place whatever is added.
  EXPECT_EQ(claves, (std::vector<std::string>{"v", "tipo", "etapa", "imagen", "n", "archivo", "t"}));
  EXPECT_TRUE(v[0]["etapa"].is_null());
}

// One frame at the start, one 0.25 s later and eight more make ten events. The frame at 0.1 s is
// dropped without using up a number, which is why `n` still goes up by one each time.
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
  // Ten frames over eight names: the last two overwrite the oldest files, so the folder does not
  // grow with the length of the run.
  size_t archivos = 0;
  for (auto& e : fs::directory_iterator(carpeta_ / "vista")) archivos += e.path().extension() == ".jpg";
  EXPECT_EQ(archivos, 8u);
}

// A `calidad` or `decision` field, even an empty one, sends the frame to the `hoja-` files. All
// three kinds draw `n` from one counter. The tile is written at the same instant as the first
// frame, so it does not wait for the quarter-second gate of the others.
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
  // Tiles are limited to a longest side of 360, half of what a full frame gets.
  EXPECT_EQ(tesela.cols, 360);
}

// Two gates apply: the same clip waits 2 s, and tiles of different clips need a short gap, for
// which 0.1 s is too little and 1 s enough. Four calls give three events, as the repeat of `a` at
// 1 s is dropped.
TEST_F(Vista, MosaicoPorClip) {
  // The clock goes into the names so that these clips are new to the process, since slots and
  // stamps are remembered per clip.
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
  // A new clip takes the next of 32 slots, and a clip seen before goes back to its own, so its
  // tile is replaced in place and does not wander over the mosaic.
  EXPECT_EQ(ranura(v[1]), (ranura(v[0]) + 1) % 32);
  EXPECT_EQ(ranura(v[2]), ranura(v[0]));
}

// The first clip to ask holds the turn for as long as it keeps asking. Each call by `a` renews it,
// here every 0.2 s, so `b` is refused even though the loop lasts a full second in total.
TEST_F(Vista, SeguirUnClipALaVez) {
  const std::string a = "A" + std::to_string(t_falso), b = "B" + std::to_string(t_falso);
  t_falso += 2.0;  // whoever was followed before has been silent long enough
  EXPECT_TRUE(eventos::seguir(a));
  for (int i = 0; i < 5; ++i) {
    t_falso += 0.2;
    EXPECT_TRUE(eventos::seguir(a));
    EXPECT_FALSE(eventos::seguir(b));
  }
  // One second without a call from `a` frees the turn, and `b` takes it; half a second later `a`
  // is refused in the same way.
  t_falso += 1.0;
  EXPECT_TRUE(eventos::seguir(b));
  t_falso += 0.5;
  EXPECT_FALSE(eventos::seguir(a));
}

// A write that fails gives no event, so no line points to a file that does not exist. The state
// recovers by itself: once the folder is back, the next frame is written.
TEST_F(Vista, CarpetaBorradaDescartaSinRecrearla) {
  fs::remove_all(carpeta_ / "vista");
  eventos::vista(cuadro());
  EXPECT_TRUE(de_tipo("vista").empty());
  EXPECT_FALSE(fs::exists(carpeta_ / "vista"));
  fs::create_directories(carpeta_ / "vista");
  // Lets the rate gate open, whether or not the dropped frame used up its turn.
  t_falso += 0.25;
  eventos::vista(cuadro());
  ASSERT_EQ(de_tipo("vista").size(), 1u);
}

// `n` is one of the event's own keys; a caller's field with that name is rejected with an
// exception, unlike `mosaico` above, which is silently replaced.
TEST_F(Vista, CampoReservadoFalla) {
  EXPECT_THROW(eventos::vista(cuadro(), 0, std::nullopt, {{"n", 3}}), std::invalid_argument);
}

TEST_F(Vista, CanalInactivoCierraLasPuertas) {
  eventos::fin("ok");
  // Removes the `fin` line, so that an empty text means the frame wrote nothing.
  vaciar();
  EXPECT_FALSE(eventos::quiere_vista());
  EXPECT_FALSE(eventos::quiere_mosaico("x"));
  eventos::vista(cuadro());
  EXPECT_EQ(texto(), "");
}

// A box is x0, y0, x1, y1 in fractions of the frame, and the fifth value passes through untouched.
// At 90 the new box is 1 - y1, x0, 1 - y0, x1: from 0.1, 0.2, 0.3, 0.6 that is 0.4, 0.1, 0.8, 0.3.
// The corners are reordered so that the smaller one still comes first.
TEST(Cajas, GiroDeLasCajas) {
  const Json cajas = herramientas::cargar("[[0.1, 0.2, 0.3, 0.6, 0.9]]");
  struct Caso {
    int girar;
    const char* esperado;
  };
  // -90 must equal 270, and 45 must leave the box alone just as the frame is left alone; otherwise
  // boxes would be drawn off their subject.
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
