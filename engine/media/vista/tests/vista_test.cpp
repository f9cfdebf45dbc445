// The live view on a real event channel with the contract's fake clock: its three gates, the
// source in curve mode and outside it (the light file read in the process, the footage by
// ffmpeg), the fields it adds and the slots the frames land in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "../../../core/eventos/tests/ayuda.h"
#include "eventos/vista.h"
#include "media/generador.h"
#include "media/numerado.h"
#include "medios/indice.h"
#include "medios/rotaciones.h"
#include "prueba/carpeta.h"
#include "vista/vista.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using prueba::t_falso;

fs::path clip() {
  medios_prueba::Video v;
  v.duracion = 13.0;
  v.ancho = 320;
  v.alto = 180;
  return medios_prueba::video(v);
}

class Vista : public prueba::CanalPrueba {
 protected:
  void SetUp() override {
    CanalPrueba::SetUp();
    eventos::preparar_vista(d_ / "vista");
    t_falso = 10000.0 + 100.0 * ++corrida_;  // past every frame an earlier test accepted
    auto& s = vista::_servicios();
    s = {};
    s.al_buscar = [this] { ++buscadas_; };
  }
  void TearDown() override {
    ASSERT_TRUE(vista::_esperar(30.0));
    vista::_servicios() = {};
    medios::set_rotations(medios::Rotaciones{});
    CanalPrueba::TearDown();
  }
  // Asks and waits for the fetch, in the curve mode of `carpeta_` with a curve for every file when
  // `curva_`; the `vista` events written since the last call.
  std::vector<Json> pedir(const std::string& video, double t, const Json& datos) {
    vaciar();
    vista::plano(video, t, datos,
                 {[this] { return carpeta_; }, [this](const std::string&) { return curva_; }});
    EXPECT_TRUE(vista::_esperar(30.0));
    return de_tipo("vista");
  }
  static cv::Size tamano(const Json& ev) { return cv::imread(ev["imagen"].get<std::string>()).size(); }

  prueba::Carpeta d_{"vista-proyecto"};
  bool curva_ = false;
  std::optional<std::string> carpeta_;
  std::atomic<int> buscadas_{0};
  static inline int corrida_ = 0;
};

// The first entry of the first quantisation table (the luma DC step), 0 without one.
int primer_cuantizador(const std::string& j) {
  for (size_t i = 2; i + 5 < j.size(); ++i)
    if (static_cast<uint8_t>(j[i]) == 0xFF && static_cast<uint8_t>(j[i + 1]) == 0xDB) return static_cast<uint8_t>(j[i + 5]);
  return 0;
}

std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(Ppm, SoloUnaImagenEnteraDeCabeceraEstricta) {
  const std::string seis(6, 'x');
  struct Caso {
    std::string bytes;
    bool vale;
    int ancho, alto;
    size_t inicio;
  };
  const std::vector<Caso> casos = {
      {"P6\n2 1\n255\n" + seis, true, 2, 1, 11},
      {"P6 1 2 255 " + seis, true, 1, 2, 11},
      {"P6\n2\t1\r\n255\n" + std::string(6, '\n'), true, 2, 1, 12},  // pixels may look like blanks
      {"P6\n2 1\n255\n" + seis.substr(1), false, 0, 0, 0},            // short
      {"P6\n2 1\n255\n" + seis + "x", false, 0, 0, 0},                // one byte too many
      {"P6\n2 1\n255", false, 0, 0, 0},                                 // no pixels, no blank
      {"P6\n2 1\n", false, 0, 0, 0},
      {"P5\n2 1\n255\n" + std::string(2, 'x'), false, 0, 0, 0},      // grey
      {"P3\n2 1\n255\n" + seis, false, 0, 0, 0},
      {"P6\n1 1\n65535\n" + seis, false, 0, 0, 0},                     // 16 bits
      {"P6\n2 1\n254\n" + seis, false, 0, 0, 0},
      {"P6\n# ffmpeg\n2 1\n255\n" + seis, false, 0, 0, 0},            // comment
      {"P62 1\n255\n" + seis, false, 0, 0, 0},                          // no blank after the magic
      {"P6\n0 1\n255\n", false, 0, 0, 0},
      {"P6\n2 0\n255\n", false, 0, 0, 0},
      {"P6\n-2 1\n255\n" + seis, false, 0, 0, 0},
      {"P6\n100000 1\n255\n" + std::string(300000, 'x'), false, 0, 0, 0},  // six digits
      {"", false, 0, 0, 0},
      {"P", false, 0, 0, 0},
  };
  for (size_t k = 0; k < casos.size(); ++k) {
    const auto& c = casos[k];
    const auto r = vista::_ppm(c.bytes);
    ASSERT_EQ(r.has_value(), c.vale) << "case " << k;
    if (!r) continue;
    EXPECT_EQ(r->ancho, c.ancho) << "case " << k;
    EXPECT_EQ(r->alto, c.alto) << "case " << k;
    EXPECT_EQ(r->inicio, c.inicio) << "case " << k;
  }
}

TEST_F(Vista, LasTresPuertas) {
  const std::string v = clip().string();
  const Json et{{"decision", "elegido"}};
  // the first request passes (no frame accepted yet in this clock's terms)
  ASSERT_EQ(pedir(v, 1.0, et).size(), 1u);
  const double ultima = eventos::ultima_vista();
  EXPECT_EQ(ultima, t_falso);

  t_falso = ultima + 1.4;
  EXPECT_TRUE(pedir(v, 1.0, et).empty());
  EXPECT_EQ(buscadas_, 1);
  t_falso = ultima + 1.5;
  EXPECT_EQ(pedir(v, 1.0, et).size(), 1u);
  EXPECT_EQ(buscadas_, 2);

  // busy: the fetch under way holds, a second request is dropped, not queued
  std::mutex m;
  std::condition_variable cv;
  bool soltar = false;
  vista::_servicios().al_buscar = [&] {
    ++buscadas_;
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return soltar; });
  };
  t_falso += 10.0;
  vista::plano(v, 1.0, et);
  EXPECT_TRUE(vista::_ocupado());
  vista::plano(v, 2.0, et);
  {
    std::lock_guard g(m);
    soltar = true;
  }
  cv.notify_all();
  ASSERT_TRUE(vista::_esperar(30.0));
  EXPECT_EQ(buscadas_, 3);

  // outside the application: no thread at all
  vista::_servicios().activo = [] { return false; };
  t_falso += 10.0;
  vista::plano(v, 1.0, et);
  EXPECT_FALSE(vista::_ocupado());
  EXPECT_EQ(buscadas_, 3);
}

TEST_F(Vista, FueraDeCurvasElArchivoEnderezadoYSusCampos) {
  const std::string v = clip().string();
  medios::set_rotations(medios::Rotaciones{{v, 90}});
  const auto e = pedir(v, 12.34, Json{{"decision", "afuera"}, {"motivo", "borroso"}});
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["archivo"], fs::path(v).filename().string());
  EXPECT_EQ(e[0]["ruta"], v);
  EXPECT_EQ(e[0]["rot"], 90);
  EXPECT_EQ(e[0]["t"], 12.3);
  EXPECT_EQ(e[0]["motivo"], "borroso");
  EXPECT_EQ(tamano(e[0]), cv::Size(180, 320));  // turned upright
  // encoded by the viewer's own encoder, at the viewer's quality
  const uint8_t gris[3] = {128, 128, 128};
  const int q = primer_cuantizador(eventos::jpeg(gris, 1, 1));
  EXPECT_EQ(q, 6);
  EXPECT_EQ(primer_cuantizador(leer(e[0]["imagen"].get<std::string>())), q);
  EXPECT_EQ(fs::path(e[0]["imagen"].get<std::string>()).filename().string().rfind("hoja-", 0), 0u);

  // a person-pass frame goes to the viewer slots; a file without a rotation says 0
  medios::set_rotations(medios::Rotaciones{});
  t_falso += 10.0;
  const auto p = pedir(v, 1.0, Json{{"personas", Json::array({Json::array({0.1, 0.2, 0.3, 0.4})})}});
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0]["rot"], 0);
  EXPECT_EQ(fs::path(p[0]["imagen"].get<std::string>()).filename().string().rfind("vista-", 0), 0u);
  EXPECT_EQ(tamano(p[0]), cv::Size(320, 180));
}

// Each entry of the rotation table turns the frame as the frame reader turns it; the nearest of
// the four turns of the upright frame is the expected one.
TEST_F(Vista, CadaGiroComoElLector) {
  const std::string v = clip().string();
  const Json datos{{"decision", "elegido"}};
  const auto base = pedir(v, 6.0, datos);
  ASSERT_EQ(base.size(), 1u);
  const cv::Mat derecho = cv::imread(base[0]["imagen"].get<std::string>());
  std::vector<std::pair<int, cv::Mat>> giros{{-1, derecho}};
  for (int c : {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_COUNTERCLOCKWISE, cv::ROTATE_180}) {
    cv::Mat g;
    cv::rotate(derecho, g, c);
    giros.emplace_back(c, g);
  }
  const std::pair<int, int> casos[] = {{90, cv::ROTATE_90_CLOCKWISE}, {-90, cv::ROTATE_90_COUNTERCLOCKWISE},
                                       {270, cv::ROTATE_90_COUNTERCLOCKWISE}, {180, cv::ROTATE_180},
                                       {-180, -1}, {45, -1}};
  for (const auto& [grados, esperado] : casos) {
    SCOPED_TRACE(grados);
    medios::set_rotations(medios::Rotaciones{{v, grados}});
    t_falso += 10.0;
    const auto e = pedir(v, 6.0, datos);
    ASSERT_EQ(e.size(), 1u);
    const cv::Mat img = cv::imread(e[0]["imagen"].get<std::string>());
    int mejor = -2;
    double menor = 0.0;
    for (const auto& [codigo, g] : giros) {
      if (g.size() != img.size()) continue;
      const double d = cv::norm(img, g, cv::NORM_L1);
      if (mejor == -2 || d < menor) mejor = codigo, menor = d;
    }
    EXPECT_EQ(mejor, esperado);
  }
}

// A good end hands over the frame still being read and leaves it in the folder for a moment, so
// the application loads it before the folder is cleared; an old frame holds nothing, and without
// the application nothing waits.
TEST_F(Vista, UnBuenFinEntregaElCuadroQueSeLee) {
  const std::string v = clip().string();
  std::atomic<bool> soltar{false};
  vista::_servicios().al_buscar = [&] {
    while (!soltar) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  auto segundos = [](auto desde) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - desde).count();
  };
  vaciar();
  vista::plano(v, 1.0, Json{{"decision", "elegido"}});
  ASSERT_TRUE(vista::_ocupado());
  std::thread suelta([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    soltar = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  vista::entregar();
  const double espera = segundos(t0);
  suelta.join();
  const auto e = de_tipo("vista");
  ASSERT_EQ(e.size(), 1u);  // its line is out before the job's end
  EXPECT_TRUE(fs::exists(e[0]["imagen"].get<std::string>()));
  // the contract's clock stands still: the whole stay is still ahead once the frame is out
  EXPECT_GE(espera, 0.2 + vista::PERMANENCIA_S - 0.05);

  t_falso += vista::PERMANENCIA_S + 0.5;
  const auto t1 = std::chrono::steady_clock::now();
  vista::entregar();
  EXPECT_LT(segundos(t1), vista::PERMANENCIA_S - 0.1);

  soltar = false;
  t_falso += 10.0;
  vista::plano(v, 1.0, Json{{"decision", "elegido"}});
  ASSERT_TRUE(vista::_ocupado());
  vista::_servicios().activo = [] { return false; };
  vista::entregar();
  EXPECT_TRUE(vista::_ocupado());
  soltar = true;
  ASSERT_TRUE(vista::_esperar(30.0));  // before `soltar` goes
}

TEST_F(Vista, PedidosQueNoDanCuadro) {
  const std::string v = clip().string();
  // a field the fetch adds itself, then a time past the end: no event, idle again
  EXPECT_TRUE(pedir(v, 1.0, Json{{"t", 3}, {"decision", "elegido"}}).empty());
  EXPECT_FALSE(vista::_ocupado());
  EXPECT_TRUE(pedir(v, 50.0, Json{{"decision", "elegido"}}).empty());
  // nothing was accepted, so the next request passes at once
  EXPECT_EQ(pedir(v, 1.0, Json{{"decision", "elegido"}}).size(), 1u);
  EXPECT_EQ(buscadas_, 3);
}

TEST_F(Vista, EnModoCurvasLaCopiaDelVisor) {
  curva_ = true;
  const fs::path d = d_ / "proyecto";
  fs::create_directories(d / "proxies");
  const std::string directo = clip().string(), con_copia = "/camaras/C0002.MP4", sin_copia = "/camaras/C0003.MP4";
  Json indice = Json::object();
  indice[directo] = medios::entrada_nueva("k1");
  indice[directo]["directo"] = true;
  indice[con_copia] = medios::entrada_nueva("k2");
  indice[con_copia]["proxy"] = "proxies/k2.mp4";
  indice[sin_copia] = medios::entrada_nueva("k3");
  indice[sin_copia]["proxy"] = "proxies/k3.mp4";
  medios::guardar_indice(d, indice);
  fs::copy_file(clip(), d / "proxies" / "k2.mp4");
  carpeta_ = d.string();

  EXPECT_EQ(vista::_proxy(directo, carpeta_), fs::path(directo));
  EXPECT_EQ(vista::_proxy(con_copia, carpeta_), d / "proxies" / "k2.mp4");
  EXPECT_EQ(vista::_proxy(sin_copia, carpeta_), std::nullopt);
  EXPECT_EQ(vista::_proxy("/camaras/otro.MP4", carpeta_), std::nullopt);
  for (const std::optional<std::string>& fuera : {std::optional<std::string>(), std::optional<std::string>("")})
    EXPECT_EQ(vista::_proxy(directo, fuera), std::nullopt);  // out of curve mode: no copy

  // the direct file read plainly: not turned, though the table turns it
  medios::set_rotations(medios::Rotaciones{{directo, 90}});
  const auto e = pedir(directo, 1.0, Json{{"decision", "elegido"}});
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["rot"], 90);
  EXPECT_EQ(tamano(e[0]), cv::Size(320, 180));
  // the viewer copy stands for its footage file, which is never opened
  t_falso += 10.0;
  const auto c = pedir(con_copia, 1.0, Json{{"decision", "elegido"}});
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0]["ruta"], con_copia);
  // a copy missing on disk or no entry: dropped on the requester's thread
  for (const std::string& x : {sin_copia, std::string("/camaras/otro.MP4")}) {
    t_falso += 10.0;
    EXPECT_TRUE(pedir(x, 1.0, Json{{"decision", "elegido"}}).empty());
    EXPECT_FALSE(vista::_ocupado());
  }
  EXPECT_EQ(buscadas_, 2);
}

// A light file read in the process gives the frame ffmpeg shows at that moment; one with a
// display turn is left to ffmpeg, which shows it upright.
TEST_F(Vista, LaCopiaLeidaEnElProcesoEsElCuadroDeFfmpeg) {
  medios_prueba::Video v;
  v.duracion = 13.0;
  v.gop = 50;  // a seek lands inside a group of pictures
  const std::string directo = medios_prueba::video(v).string();
  v.rotacion = 90;
  const std::string girado = medios_prueba::video(v).string();
  const fs::path d = d_ / "proyecto";
  fs::create_directories(d);
  Json indice = Json::object();
  for (const auto& [f, k] : {std::pair{directo, "k1"}, std::pair{girado, "k2"}}) {
    indice[f] = medios::entrada_nueva(k);
    indice[f]["directo"] = true;
  }
  medios::guardar_indice(d, indice);
  const Json et{{"decision", "elegido"}};
  const auto cuadro = [&](const std::string& f, double t, bool de_copia) {
    curva_ = de_copia;
    carpeta_ = de_copia ? std::optional<std::string>(d.string()) : std::nullopt;
    t_falso += 10.0;
    const auto e = pedir(f, t, et);
    EXPECT_EQ(e.size(), 1u) << t;
    return e.empty() ? cv::Mat() : cv::imread(e[0]["imagen"].get<std::string>());
  };
  const double momentos[] = {0.0, 5.3, 12.9};
  std::vector<cv::Mat> de_ffmpeg;
  for (double t : momentos) de_ffmpeg.push_back(cuadro(directo, t, false));
  for (size_t i = 0; i < std::size(momentos); ++i) {
    SCOPED_TRACE(momentos[i]);
    const cv::Mat c = cuadro(directo, momentos[i], true);
    ASSERT_EQ(c.size(), cv::Size(320, 180));
    // the same moment is the nearest of ffmpeg's frames, and near in every pixel on average
    std::vector<double> lejos;
    for (const cv::Mat& f : de_ffmpeg) lejos.push_back(cv::norm(c, f, cv::NORM_L1) / (c.total() * 3));
    EXPECT_EQ(std::min_element(lejos.begin(), lejos.end()) - lejos.begin(), static_cast<long>(i));
    EXPECT_LT(lejos[i], 3.0);
  }
  EXPECT_EQ(cuadro(girado, 1.0, true).size(), cv::Size(180, 320));
  // past the end: no frame, and the module is idle again
  curva_ = true;
  t_falso += 10.0;
  EXPECT_TRUE(pedir(directo, 50.0, et).empty());
  EXPECT_FALSE(vista::_ocupado());
}

// Outside curve mode the footage is read by ffmpeg: on a camcorder's MPEG-TS (times from past
// 1.4 s; a key frame every half second, or every 250 frames) as on MP4, the live frame is the
// frame at the instant asked, the first at or after it.
TEST_F(Vista, ElCuadroDelMetrajeEsElDeSuInstante) {
  for (const fs::path& clip : medios_prueba::numerados_mp4_y_mts()) {
    const auto instantes = medios_prueba::instantes(clip);
    for (const double t : {0.2, 7.02, 21.07}) {
      SCOPED_TRACE(clip.filename().string() + " at " + std::to_string(t));
      t_falso += 10.0;
      const auto e = pedir(clip.string(), t, Json{{"decision", "elegido"}});
      ASSERT_EQ(e.size(), 1u);
      const double desvio = medios_prueba::desvio(instantes, leer(e[0]["imagen"].get<std::string>()), t);
      EXPECT_GE(desvio, -1e-4);
      EXPECT_LE(desvio, 1001.0 / 30000.0 + 1e-4);
    }
  }
}

}  // namespace
