#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "ajustes_base/ajustes.h"
#include "config/aperturas.h"
#include "config/potencia.h"
#include "config/video.h"
#include "media/figuras.h"
#include "media/generador.h"
#include "media/numerado.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/hog_ventanas.h"
#include "ostrival/orientacion_consenso.h"
#include "ostrival/detector_nombre.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "quibrano/cuadro_exacto.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// The built-in detector as the program loads it without weights: one instance, prepared.
ostrival::ObtenerDetector detector_incorporado() {
  const std::shared_ptr<ostrival::DetectorPersonas> d = ostrival::cargar_detector({});
  return [d] { return d; };
}

// Empties the process's detector slot, so the next get_detr_model loads again (this program's
// checks of the shared detector's own loading).
void olvidar_detector_compartido() {
  auto& r = ostrival::detail::ranura_detector();
  std::lock_guard<std::mutex> g(r.cerrojo);
  std::atomic_store(&r.detector, std::shared_ptr<ostrival::DetectorPersonas>());
}

// A frame that tells the fake detector which frame it is (green) and how it was turned (the red
// marker starts in the top-left corner).
cv::Mat cuadro_marcado(int id) {
  cv::Mat m(10, 20, CV_8UC3, cv::Scalar(0, id, 0));
  m.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, static_cast<unsigned char>(id), 255);
  return m;
}

// Scripted detector: detections per (frame id, orientation); records each prediction.
class DetectorGuionado : public ostrival::DetectorPersonas {
 public:
  std::map<std::pair<int, int>, std::vector<ostrival::Deteccion>> guion;
  std::vector<std::pair<int, int>> vistos;
  std::string nombre() const override { return "guion"; }
  std::vector<ostrival::Deteccion> predecir(const cv::Mat& rgb, double umbral) override {
    EXPECT_EQ(umbral, 0.3);
    const int id = rgb.at<cv::Vec3b>(rgb.rows / 2, rgb.cols / 2)[1];
    const int w = rgb.cols - 1, h = rgb.rows - 1;
    int giro = 0;
    if (rgb.at<cv::Vec3b>(0, w)[0] == 255) giro = 90;
    else if (rgb.at<cv::Vec3b>(h, 0)[0] == 255) giro = -90;
    else if (rgb.at<cv::Vec3b>(h, w)[0] == 255) giro = 180;
    else EXPECT_EQ(rgb.at<cv::Vec3b>(0, 0)[0], 255);
    vistos.emplace_back(id, giro);
    auto it = guion.find({id, giro});
    return it == guion.end() ? std::vector<ostrival::Deteccion>{} : it->second;
  }
  // One detection of another class whose confidence is the whole score.
  void puntaje(int id, int giro, double s) { guion[{id, giro}] = {{0, 0, 0, 10, 10, s}}; }
  // Scores of the four orientations of one frame.
  void puntajes(int id, double s0, double s90, double sm90, double s180) {
    puntaje(id, 0, s0);
    puntaje(id, 90, s90);
    puntaje(id, -90, sm90);
    puntaje(id, 180, s180);
  }
};

class Orientacion : public ::testing::Test {
 protected:
  void SetUp() override {
    det_ = std::make_shared<DetectorGuionado>();
    ostrival::fijar_consola_camaras([this](const std::string& l) { lineas_.push_back(l); });
  }
  void TearDown() override {
    ostrival::fijar_consola_camaras({});
  }
  // Frames: 0.5 -> id 1, 0.25 -> id 2, 0.75 -> id 3; `ilegibles` lists fractions that fail. The
  // scripted detector unless `detector` is given.
  ostrival::Orientacion decidir(int marca, std::vector<double> ilegibles = {}, ostrival::ObtenerDetector detector = {}) {
    if (!detector) detector = [this] { return std::shared_ptr<ostrival::DetectorPersonas>(det_); };
    leidos_.clear();
    auto cuadro_en = [this, ilegibles](double frac) -> std::optional<cv::Mat> {
      leidos_.push_back(frac);
      for (double x : ilegibles)
        if (x == frac) return std::nullopt;
      return cuadro_marcado(frac == 0.5 ? 1 : frac == 0.25 ? 2 : 3);
    };
    return ostrival::decidir_orientacion(cuadro_en, [marca] { return marca; }, "/x/C0001.MP4", 300, detector);
  }
  std::shared_ptr<DetectorGuionado> det_;
  std::vector<std::string> lineas_;
  std::vector<double> leidos_;
};

TEST_F(Orientacion, VotoDelCuadroDelMedio) {
  struct Caso {
    const char* nombre;
    double s0, s90, sm90, s180;
    int esperado;
  } casos[] = {
      {"minimo_justo", 0.0, 3.0, 0.0, 0.0, 90},  {"margen_justo", 2.0, 3.5, 0.0, 0.0, 90},
      {"empate_90_y_-90", 0.0, 4.0, 4.0, 0.0, 90}, {"a_-90", 0.5, 0.0, 5.0, 1.0, -90},
  };
  for (const auto& c : casos) {
    det_->guion.clear();
    det_->puntajes(1, c.s0, c.s90, c.sm90, c.s180);
    auto r = decidir(0);
    EXPECT_EQ(r.rotacion, c.esperado) << c.nombre;
    // No stored rotation: a turn of the middle frame stands without reading more frames.
    EXPECT_EQ(leidos_, std::vector<double>{0.5}) << c.nombre;
    EXPECT_EQ(r.detector, "guion");
  }
  // Below the minimum or the margin: vote 0, and the two extra frames (no detections) agree.
  for (auto [s0, s90] : {std::pair{0.0, 2.99}, std::pair{2.0, 3.49}}) {
    det_->guion.clear();
    det_->puntajes(1, s0, s90, 0, 0);
    auto r = decidir(0);
    EXPECT_EQ(r.rotacion, 0) << s90;
    EXPECT_EQ(leidos_, (std::vector<double>{0.5, 0.25})) << s90;
  }
}

TEST_F(Orientacion, SinDeteccionesNoLeeMasYDaCeros) {
  auto r = decidir(0);
  EXPECT_EQ(r.rotacion, 0);
  EXPECT_EQ(herramientas::volcar(r.scores), R"({"0": 0.0, "90": 0.0, "-90": 0.0, "180": 0.0})");
  EXPECT_EQ(leidos_, std::vector<double>{0.5});
  EXPECT_EQ(lineas_, std::vector<std::string>{"    [Orientation] C0001.MP4: 0°=0.00 +90=0.00 -90=0.00 180°=0.00 → 0°"});
}

TEST_F(Orientacion, ConfirmacionConMasCuadros) {
  auto voto = [this](int id, int v) {
    if (v == 0) det_->puntajes(id, 0.0, 0.0, 0.0, 0.0);
    else det_->puntaje(id, v, 5.0);
  };
  struct Caso {
    int marca;
    int v1, v2, v3;
    int esperado;
    std::vector<double> leidos;
  } casos[] = {
      {90, 90, 0, 0, 0, {0.5, 0.25, 0.75}},   {90, 90, 90, 0, 90, {0.5, 0.25, 0.75}},
      {-90, 90, 0, 180, 0, {0.5, 0.25, 0.75}}, {0, 0, 0, 90, 0, {0.5, 0.25}},
      {0, 0, 90, 90, 90, {0.5, 0.25, 0.75}},  {0, 0, 90, -90, 0, {0.5, 0.25, 0.75}},
  };
  for (const auto& c : casos) {
    det_->guion.clear();
    voto(1, c.v1);
    if (c.v1 == 0) det_->puntaje(1, 0, 1.0);  // some detection, still upright
    voto(2, c.v2);
    voto(3, c.v3);
    auto r = decidir(c.marca);
    EXPECT_EQ(r.rotacion, c.esperado) << c.v1 << "," << c.v2 << "," << c.v3;
    EXPECT_EQ(leidos_, c.leidos) << c.v1 << "," << c.v2 << "," << c.v3;
    // The score record always comes from the middle frame.
    EXPECT_EQ(r.scores["90"], c.v1 == 90 ? 5.0 : 0.0);
  }
  // Both extra frames unreadable: a lone turn gives 0.
  det_->guion.clear();
  voto(1, 90);
  EXPECT_EQ(decidir(90, {0.25, 0.75}).rotacion, 0);
}

TEST_F(Orientacion, RevisionDeMediaVuelta) {
  det_->puntajes(1, 0.0, 0.0, 0.0, 6.0);
  det_->puntajes(2, 4.0, 0.0, 0.0, 2.4);  // 4.0 < 1.5 * 2.4 + 0.5: look at the next frame
  det_->puntajes(3, 4.0, 0.0, 0.0, 2.0);  // 4.0 >= 3.5: upright after all
  EXPECT_EQ(decidir(0).rotacion, 0);
  EXPECT_EQ(leidos_, (std::vector<double>{0.5, 0.25, 0.75}));
  det_->puntajes(3, 4.0, 0.0, 0.0, 2.4);
  EXPECT_EQ(decidir(0).rotacion, 180);
  det_->puntajes(2, 4.0, 0.0, 0.0, 2.0);
  EXPECT_EQ(decidir(0).rotacion, 0);
  EXPECT_EQ(leidos_, (std::vector<double>{0.5, 0.25}));
}

TEST_F(Orientacion, PesoDeLaPersonaDePie) {
  // Upright person: 3 x confidence; square or lying person and other classes: once.
  det_->guion[{1, 90}] = {{ostrival::PERSON_CLASS_ID, 0, 0, 4, 8, 1.0}};
  det_->guion[{1, -90}] = {{ostrival::PERSON_CLASS_ID, 0, 0, 8, 8, 1.0}, {ostrival::PERSON_CLASS_ID, 0, 0, 8, 4, 0.5}};
  det_->guion[{1, 180}] = {{7, 0, 0, 4, 8, 0.9}};
  auto r = decidir(0);
  EXPECT_EQ(herramientas::volcar(r.scores), R"({"0": 0.0, "90": 3.0, "-90": 1.5, "180": 0.9})");
  EXPECT_EQ(r.rotacion, 90);
}

TEST_F(Orientacion, FallosDanCero) {
  // An unreadable middle frame: the detector is not even asked for.
  int pedidos = 0;
  auto r = decidir(0, {0.5}, [&] {
    ++pedidos;
    return std::shared_ptr<ostrival::DetectorPersonas>(det_);
  });
  EXPECT_EQ(pedidos, 0);
  EXPECT_EQ(r.rotacion, 0);
  EXPECT_TRUE(r.scores.empty());
  EXPECT_TRUE(lineas_.empty());
  // A detector that cannot be loaded.
  setenv("RUVO_RFDETR", "/no/existe/rf-detr-base.pth", 1);
  r = decidir(0, {}, [] { return ostrival::cargar_detector(ostrival::fabrica_rfdetr); });
  unsetenv("RUVO_RFDETR");
  EXPECT_EQ(r.rotacion, 0);
  EXPECT_TRUE(r.scores.empty());
  ASSERT_EQ(lineas_.size(), 1u);
  EXPECT_EQ(lineas_[0].rfind("    [Orientation] detection failed (", 0), 0u);
  EXPECT_NE(lineas_[0].find("), defaulting to 0°"), std::string::npos);
  // The file cannot be opened at all.
  EXPECT_EQ(ostrival::detect_clip_orientation("/no/existe.mp4", 100, {}, [this] { return std::shared_ptr<ostrival::DetectorPersonas>(det_); }).rotacion, 0);
}

TEST_F(Orientacion, SinDetectorDadoQuedaEnCeroYLoDice) {
  const auto r = ostrival::decidir_orientacion([](double) { return std::optional<cv::Mat>(cuadro_marcado(1)); },
                                               [] { return 90; }, "/x/C0001.MP4", 300, ostrival::ObtenerDetector{});
  EXPECT_EQ(r.rotacion, 0);
  EXPECT_TRUE(r.scores.empty());
  EXPECT_EQ(r.detector, "");
  EXPECT_EQ(lineas_, (std::vector<std::string>{
                         "    [Orientation] detection failed (no se dio detector de personas), defaulting to 0°"}));
}

TEST(DetectorCompartido, UnaSolaInstanciaYElHogPorDefecto) {
  olvidar_detector_compartido();
  // A failed load throws, loads nothing, and the next call tries again.
  setenv("RUVO_RFDETR", "/no/existe/rf-detr-base.pth", 1);
  EXPECT_THROW(ostrival::get_detr_model(), std::runtime_error);
  EXPECT_EQ(ostrival::nombre_detector_actual(), "rfdetr");
  unsetenv("RUVO_RFDETR");
  EXPECT_EQ(ostrival::nombre_detector_actual(), "hog");
  auto a = ostrival::get_detr_model();
  EXPECT_EQ(a, ostrival::get_detr_model());
  EXPECT_EQ(a->nombre(), "hog");
  olvidar_detector_compartido();
}

// With weights configured the RF-DETR builder is asked for them, the device and the threads; the
// builder is looked for only then, and missing weights are named before any module is loaded.
TEST(DetectorCompartido, ConPesosLaFabricaDeRfdetr) {
  olvidar_detector_compartido();
  int buscadas = 0;
  std::string pedido;
  const auto fabrica = [&]() -> ostrival::FabricaDetector {
    ++buscadas;
    return [&pedido](const std::string& pesos, const std::string& disp, int hilos) {
      pedido = pesos + "|" + disp + "|" + std::to_string(hilos);
      return std::unique_ptr<ostrival::DetectorPersonas>(std::make_unique<DetectorGuionado>());
    };
  };
  unsetenv("RUVO_RFDETR");
  EXPECT_EQ(ostrival::cargar_detector(fabrica)->nombre(), "hog");
  EXPECT_EQ(buscadas, 0);

  const std::string plantilla = (::prueba::carpeta("ostrival_pesos") / "pesos.pth").string();
  std::ofstream(plantilla).flush();
  setenv("RUVO_RFDETR", plantilla.c_str(), 1);
  EXPECT_EQ(ostrival::nombre_detector_actual(), "rfdetr");
  EXPECT_EQ(ostrival::cargar_detector(fabrica)->nombre(), "guion");
  EXPECT_EQ(pedido, std::string(plantilla) + "|cpu|" + std::to_string(config::hilos(2)));
  setenv("RUVO_DETR_DEVICE", "cuda", 1);
  ostrival::cargar_detector(fabrica);
  EXPECT_EQ(pedido, std::string(plantilla) + "|cuda|" + std::to_string(config::hilos(2)));
  unsetenv("RUVO_DETR_DEVICE");
  EXPECT_EQ(buscadas, 2);
  // Each call builds anew; the shared detector is not touched.
  EXPECT_EQ(ostrival::nombre_detector_actual(), "rfdetr");

  fs::remove(plantilla);
  try {
    ostrival::cargar_detector(fabrica);
    ADD_FAILURE() << "sin pesos";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no se encuentran los pesos de RF-DETR: " + plantilla), std::string::npos);
  }
  EXPECT_EQ(buscadas, 2);
  // A program without the builder says so.
  std::ofstream(plantilla).flush();
  EXPECT_THROW(ostrival::cargar_detector([] { return ostrival::FabricaDetector{}; }), std::runtime_error);
  unsetenv("RUVO_RFDETR");
  fs::remove(plantilla);
}

// Stored rotation.

TEST(RotacionGuardada, LecturaDeLaRespuesta) {
  struct Caso {
    const char* salida;
    int rot;
  } casos[] = {{"-90\n", -90}, {"90.0", 90}, {"-90,", -90}, {",-90", -90}, {"", 0},
               {"90\n-90\n", 0}, {"abc", 0}, {"  180 ", 180}, {"-180", -180}, {"45.9", 45}};
  for (const auto& c : casos) EXPECT_EQ(ostrival::rotacion_desde_salida(c.salida), c.rot) << c.salida;
}

TEST(RotacionGuardada, ClipsMarcados) {
  struct Caso {
    int rotacion;
    medios_prueba::Contenedor cont;
    int esperado;
  } casos[] = {{90, medios_prueba::Contenedor::mp4, 90},
               {180, medios_prueba::Contenedor::mp4, -180},
               {270, medios_prueba::Contenedor::mp4, -90},
               {-90, medios_prueba::Contenedor::mov, -90},
               {0, medios_prueba::Contenedor::mp4, 0}};
  for (const auto& c : casos) {
    medios_prueba::Video v;
    v.ancho = 160;
    v.alto = 90;
    v.rotacion = c.rotacion;
    v.contenedor = c.cont;
    EXPECT_EQ(ostrival::rotacion_contenedor(medios_prueba::video(v)), c.esperado) << c.rotacion;
  }
  EXPECT_EQ(ostrival::rotacion_contenedor("/no/existe.mp4"), 0);
  // Without ffprobe on the search path.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* dir = config::ajuste("RUVO_FFMPEG_DIR");
  std::string dir_previo = dir ? dir : "";
  unsetenv("RUVO_FFMPEG_DIR");
  setenv("PATH", "/nonexistent", 1);
  medios_prueba::Video v;
  v.rotacion = 90;
  const fs::path clip = [&] {
    setenv("PATH", path.c_str(), 1);
    auto p = medios_prueba::video(v);
    setenv("PATH", "/nonexistent", 1);
    return p;
  }();
  EXPECT_EQ(ostrival::rotacion_contenedor(clip), 0);
  setenv("PATH", path.c_str(), 1);
  if (dir) setenv("RUVO_FFMPEG_DIR", dir_previo.c_str(), 1);
}

// A red band along the top of the picture as encoded, turned by `filtro` when encoding and marked
// with the container rotation `marca`. Built once per run.
fs::path clip_con_banda(const std::string& filtro, int marca, const std::string& ext) {
  const fs::path cache = medios_prueba::carpeta_cache();
  const std::string base = "ostrival_banda_" + (filtro.empty() ? std::string("recto") : filtro) + "_" +
                           std::to_string(marca) + "." + ext;
  const fs::path destino = cache / base;
  if (fs::exists(destino)) return destino;
  const std::string sufijo = std::to_string(getpid());
  const fs::path codificado = cache / (base + "." + sufijo + ".enc." + ext);
  std::string grafo = "color=white:s=320x180:d=1:r=10,drawbox=x=0:y=0:w=320:h=30:color=red:t=fill";
  if (!filtro.empty()) grafo += "," + filtro;
  EXPECT_EQ(plataforma::ejecutar({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", grafo, "-c:v",
                                  "libx264", "-pix_fmt", "yuv420p", codificado.string()})
                .codigo,
            0);
  const fs::path parcial = cache / (base + "." + sufijo + "." + ext);
  std::vector<std::string> b{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", codificado.string(), "-c", "copy"};
  if (marca) b.insert(b.end(), {"-metadata:s:v:0", "rotate=" + std::to_string(marca)});
  b.push_back(parcial.string());
  EXPECT_EQ(plataforma::ejecutar(b).codigo, 0);
  fs::rename(parcial, destino);
  fs::remove(codificado);
  return destino;
}

// Scores a picture only when its red band lies along the top (as the clip was filmed).
class DetectorBanda : public ostrival::DetectorPersonas {
 public:
  std::string nombre() const override { return "banda"; }
  std::vector<ostrival::Deteccion> predecir(const cv::Mat& rgb, double) override {
    cv::Mat rojo;
    cv::inRange(rgb, cv::Scalar(180, 0, 0), cv::Scalar(255, 90, 90), rojo);
    const cv::Moments m = cv::moments(rojo, true);
    if (m.m00 == 0) return {};
    const double y = m.m01 / m.m00 / rgb.rows, x = m.m10 / m.m00 / rgb.cols;
    if (y < 0.2 && x > 0.3 && x < 0.7) return {{0, 0, 0, 1, 1, 5.0}};
    return {};
  }
};

TEST(RotacionGuardada, ElClipQuedaComoLoMuestranLosReproductores) {
  const auto banda = [] { return std::shared_ptr<ostrival::DetectorPersonas>(std::make_shared<DetectorBanda>()); };
  std::vector<std::string> lineas;
  ostrival::fijar_consola_camaras([&](const std::string& l) { lineas.push_back(l); });
  struct Caso {
    const char* filtro;
    int marca;
    const char* ext;
    int rot_flag;
    int esperado;
  } casos[] = {
      // Upright pictures under a mark: players show them turned, the correction turns them back.
      {"", 90, "mp4", 90, 90},
      {"", 180, "mp4", -180, 180},
      {"", 270, "mp4", -90, -90},
      {"", 90, "mov", 90, 90},
      // Pictures stored turned with the mark that shows them upright (a phone held upright).
      {"transpose=1", 90, "mp4", 90, 0},
      {"transpose=2", 270, "mov", -90, 0},
      {"transpose=1,transpose=1", 180, "mp4", -180, 0},
      {"", 0, "mp4", 0, 0},
  };
  for (const auto& c : casos) {
    const fs::path clip = clip_con_banda(c.filtro, c.marca, c.ext);
    const auto r = ostrival::detect_clip_orientation(clip, 10, {}, banda);
    EXPECT_EQ(r.rotacion, c.esperado) << clip;
    EXPECT_EQ(r.rot_flag.value_or(0), c.rot_flag) << clip;
    EXPECT_EQ(ostrival::rotacion_contenedor(clip), c.rot_flag) << clip;
  }
  struct Giro {
    int rotacion, giro;
  } giros[] = {{90, -90}, {-90, 90}, {270, 90}, {180, 180}, {-180, 180}, {0, 0}, {45, 0}, {450, -90}};
  for (const auto& g : giros) EXPECT_EQ(ostrival::giro_de_pantalla(g.rotacion), g.giro) << g.rotacion;
  ostrival::fijar_consola_camaras({});
}

// The detector's frames through the exact reader are, pixel for pixel, those of OpenCV's capture
// after a seek to the same frame number, turned by the stored rotation; files the exact reader
// does not take, and frames it cannot give, come from the capture, which is not opened otherwise.
TEST(CuadrosDeClip, LosDeLaCapturaTrasBuscar) {
  const ostrival::AbrirLectorExacto exacto = quibrano::cuadros_exactos;
  namespace mp = medios_prueba;
  struct Caso {
    const char* nombre;
    mp::Video v;
    bool exacto;  // the exact reader gives every frame
  };
  auto video = [](auto ajustar) {
    mp::Video v;
    v.ancho = 640;
    v.alto = 360;
    v.duracion = 3.0;
    v.segmentos = {{"testsrc2", 1.0}, {"mandelbrot", 1.0}, {"smptebars", 1.0}};
    ajustar(v);
    return v;
  };
  const Caso casos[] = {
      {"h264", video([](mp::Video&) {}), true},
      {"h264_720p_ntsc_mov_gop12", video([](mp::Video& v) {
         v.ancho = 1280;
         v.alto = 720;
         v.fps = "30000/1001";
         v.gop = 12;
         v.contenedor = mp::Contenedor::mov;
       }),
       true},
      {"hevc_10_bits", video([](mp::Video& v) {
         v.codec = mp::Codec::hevc;
         v.diez_bits = true;
         v.contenedor = mp::Contenedor::mov;
       }),
       true},
      {"yuvj420p", video([](mp::Video& v) { v.pix_fmt = "yuvj420p"; }), true},
      {"girado_90", video([](mp::Video& v) { v.rotacion = 90; }), false},
      {"girado_180_hevc", video([](mp::Video& v) {
         v.rotacion = 180;
         v.codec = mp::Codec::hevc;
       }),
       false},
      {"mkv", video([](mp::Video& v) { v.contenedor = mp::Contenedor::mkv; }), false},
  };
  const std::vector<double> fracciones{0.5, 0.25, 0.75, 0.0, 0.999, 0.5};
  for (const auto& c : casos) {
    const fs::path clip = mp::video(c.v);
    config::Video cap(clip.string(), cv::CAP_FFMPEG);
    ASSERT_TRUE(cap.isOpened()) << c.nombre;
    const long long n = static_cast<long long>(cap.get(cv::CAP_PROP_FRAME_COUNT));
    ASSERT_GT(n, 50) << c.nombre;
    ASSERT_TRUE(cap.set(cv::CAP_PROP_ORIENTATION_AUTO, 0));
    const int giro = ostrival::giro_de_pantalla(ostrival::rotacion_contenedor(clip));
    ostrival::CuadrosDeClip cuadros(clip, n, exacto);
    ASSERT_TRUE(cuadros.abierto()) << c.nombre;
    for (double frac : fracciones) {
      cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(static_cast<long long>(n * frac)));
      cv::Mat esperado;
      ASSERT_TRUE(cap.read(esperado)) << c.nombre << " " << frac;
      esperado = ostrival::girar(esperado, giro);
      const auto f = cuadros.cuadro_en(frac);
      ASSERT_TRUE(f) << c.nombre << " " << frac;
      ASSERT_EQ(f->size(), esperado.size()) << c.nombre << " " << frac;
      ASSERT_EQ(f->type(), esperado.type()) << c.nombre << " " << frac;
      EXPECT_EQ(cv::norm(*f, esperado, cv::NORM_INF), 0.0) << c.nombre << " " << frac;
    }
    EXPECT_EQ(cuadros.exactos(), c.exacto ? static_cast<int>(fracciones.size()) : 0) << c.nombre;
    // The capture is opened only for the frames the exact reader does not give.
    EXPECT_EQ(cuadros.con_captura(), !c.exacto) << c.nombre;
    EXPECT_EQ(cuadros.marca_leida().value_or(0), ostrival::rotacion_contenedor(clip)) << c.nombre;
  }
  // A frame the exact reader cannot give (past the end of a cut file) is the capture's answer.
  mp::Video v = video([](mp::Video&) {});
  v.truncar_bytes = std::filesystem::file_size(mp::video(v)) / 2;
  const fs::path cortado = mp::video(v);
  config::Video cap(cortado.string(), cv::CAP_FFMPEG);
  const long long n = static_cast<long long>(cap.get(cv::CAP_PROP_FRAME_COUNT));
  ostrival::CuadrosDeClip cuadros(cortado, n, exacto);
  for (double frac : {0.25, 0.9}) {
    cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(static_cast<long long>(n * frac)));
    cv::Mat esperado;
    const bool hay = cap.read(esperado) && !esperado.empty();
    const auto f = cuadros.cuadro_en(frac);
    ASSERT_EQ(f.has_value(), hay) << frac;
    if (hay) { EXPECT_EQ(cv::norm(*f, esperado, cv::NORM_INF), 0.0) << frac; }
  }
}

// Without the exact reader (the orientation upkeep's reading, or where OpenCV is built on other
// libraries) the capture gives the frames numbered frame_count × frac of a camcorder's MPEG-TS
// (times from past 1.4 s), those of the same stream in MP4: in a take with a single key frame
// (where its seek lands past the end), before the second key frame (where it lands on that one)
// and later. On MP4 they are the capture's after a seek to that number.
TEST(CuadrosDeClip, SinLectorExactoLosDeSuNumeroEnMpegTs) {
  namespace mp = medios_prueba;
  const fs::path corto = mp::clip_numerado(4.0, "30000/1001");
  const fs::path largo = mp::clip_numerado(30.0, "30000/1001");
  const fs::path medio_segundo = mp::clip_numerado(30.0, "30000/1001", 15);
  const std::pair<fs::path, fs::path> casos[] = {
      {corto, corto},
      {mp::como_mts(corto), corto},
      {mp::como_mts(largo), largo},
      {mp::por_ffmpeg({"-i", largo.string(), "-c", "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}, "m2ts"), largo},
      {medio_segundo, medio_segundo},
      {mp::como_mts(medio_segundo), medio_segundo},
  };
  for (const auto& [clip, mp4] : casos) {
    config::Video cap(mp4.string(), cv::CAP_FFMPEG);
    const long long n = static_cast<long long>(config::Video(clip.string(), cv::CAP_FFMPEG).get(cv::CAP_PROP_FRAME_COUNT));
    ASSERT_EQ(n, static_cast<long long>(cap.get(cv::CAP_PROP_FRAME_COUNT))) << clip;
    ostrival::CuadrosDeClip cuadros(clip, n, {});
    config::reiniciar_aperturas();
    for (double frac : {0.5, 0.25, 0.75, 0.0, 0.999}) {
      SCOPED_TRACE(clip.filename().string() + " at " + std::to_string(frac));
      const long long idx = static_cast<long long>(static_cast<double>(n) * frac);
      cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(idx));
      cv::Mat esperado, gris;
      ASSERT_TRUE(cap.read(esperado));
      const auto f = cuadros.cuadro_en(frac);
      ASSERT_TRUE(f);
      cv::cvtColor(*f, gris, cv::COLOR_BGR2GRAY);
      EXPECT_EQ(mp::numero_de(gris), idx);
      ASSERT_EQ(f->size(), esperado.size());
      EXPECT_EQ(cv::norm(*f, esperado, cv::NORM_INF), 0.0);
    }
    // On MP4 one capture serves every frame.
    if (clip == mp4) {
      EXPECT_EQ(config::aperturas_texto().find("video: 1 "), std::string("[Aperturas] ").size()) << clip;
    }
  }
}

// Per-camera consensus.

Json registro(int flag, int rot, double s0, double s90, double sm90 = 0) {
  Json r = {{"rot_flag", flag}, {"video_rotation", rot}, {"rot_scores", {{"0", s0}, {"90", s90}, {"-90", sm90}, {"180", 0.0}}}};
  return r;
}

TEST(ConsensoPorCamara, CarpetaDeCincoClips) {
  Json metas = Json::object();
  metas["/cam/1.mp4"] = registro(-90, 0, 5, 1);
  metas["/cam/2.mp4"] = registro(0, 0, 1, 2);  // 90 scores at least the upright: turned
  metas["/cam/3.mp4"] = registro(-90, 0, 5, 1);
  metas["/cam/4.mp4"] = registro(0, 0, 3, 1);  // upright scores higher: stays
  metas["/cam/5.mp4"] = registro(-90, 0, 5, 1);
  metas["/otra/1.mp4"] = registro(0, 0, 0, 9);  // another folder: a camera of its own
  metas["/cam/6.mp4"] = {{"rot_flag", 0}, {"video_rotation", 0}, {"rot_scores", Json::object()}};
  const Json antes = metas;
  EXPECT_EQ(herramientas::volcar(ostrival::rotaciones_del_armado(metas)),
            R"({"/cam/1.mp4": 0, "/cam/2.mp4": 90, "/cam/3.mp4": 0, "/cam/4.mp4": 0, "/cam/5.mp4": 0, "/otra/1.mp4": 0, "/cam/6.mp4": 0})");
  EXPECT_EQ(metas, antes);
  auto cambios = ostrival::rotar_por_camara(metas);
  EXPECT_EQ(cambios, (std::vector<ostrival::CambioRotacion>{{"/cam/2.mp4", 0, 90}}));
  EXPECT_EQ(metas["/cam/2.mp4"]["video_rotation"], 90);
  // A second run over its own output changes nothing.
  EXPECT_TRUE(ostrival::rotar_por_camara(metas).empty());
  EXPECT_TRUE(ostrival::rotaciones_del_armado(Json::object()).empty());
}

TEST(ConsensoPorCamara, CondicionesDelGrupo) {
  struct Caso {
    const char* nombre;
    std::vector<Json> clips;  // the last clip is the unmarked one under test
    int esperado;
  } casos[] = {
      {"dos_marcados", {registro(90, 0, 1, 0), registro(90, 0, 1, 0), registro(0, 0, 0, 0, 5)}, 0},
      {"ochenta_por_ciento",
       {registro(90, 0, 1, 0), registro(90, 0, 1, 0), registro(90, 0, 1, 0), registro(90, 0, 1, 0),
        registro(90, 90, 1, 0), registro(0, 0, 1, 0, 1)},
       -90},
      {"setenta_y_cinco",
       {registro(90, 0, 1, 0), registro(90, 0, 1, 0), registro(90, 0, 1, 0), registro(90, -90, 1, 0),
        registro(0, 0, 1, 0, 1)},
       0},
      {"tres_de_siete",
       {registro(-90, 0, 1, 0), registro(-90, 0, 1, 0), registro(-90, 0, 1, 0), registro(0, 0, 0, 0),
        registro(0, 0, 0, 0), registro(0, 0, 0, 0), registro(0, 0, 0, 5)},
       0},
      {"empate_gana_la_primera_marca",
       {registro(-90, 0, 1, 0), registro(-90, 0, 1, 0), registro(90, 0, 1, 0), registro(90, 0, 1, 0),
        registro(0, 0, 1, 2)},
       90},
      {"empate_al_reves",
       {registro(90, 0, 1, 0), registro(90, 0, 1, 0), registro(-90, 0, 1, 0), registro(-90, 0, 1, 0),
        registro(0, 0, 1, 0, 2)},
       -90},
      {"ya_girado_por_el_detector",
       {registro(-90, 0, 1, 0), registro(-90, 0, 1, 0), registro(-90, 0, 1, 0), registro(0, -90, 0, 5)},
       -90},
      {"marca_de_media_vuelta",
       {registro(-90, 0, 1, 0), registro(-90, 0, 1, 0), registro(-90, 0, 1, 0), registro(180, 0, 0, 5)},
       0},
  };
  for (const auto& c : casos) {
    Json metas = Json::object();
    for (size_t i = 0; i < c.clips.size(); ++i) metas["/cam/" + std::to_string(i) + ".mp4"] = c.clips[i];
    const std::string ultimo = "/cam/" + std::to_string(c.clips.size() - 1) + ".mp4";
    ostrival::rotar_por_camara(metas);
    EXPECT_EQ(metas[ultimo]["video_rotation"], c.esperado) << c.nombre;
  }
}

// The built-in detector on generated clips of standing figures.

// A one-second clip of three standing figures, turned by ffmpeg's `filtro` ("" none) and with the
// container rotation `marca` (0 none). Built once per run.
fs::path clip_de_figuras(const std::string& filtro, int marca) {
  const fs::path cache = medios_prueba::carpeta_cache();
  const std::string base = "ostrival_figuras_" + (filtro.empty() ? std::string("recto") : filtro) + "_" + std::to_string(marca);
  const fs::path destino = cache / (base + ".mp4");
  if (fs::exists(destino)) return destino;
  const std::string sufijo = std::to_string(getpid());
  const cv::Mat img = figuras_prueba::tres_figuras();
  const fs::path png = cache / (base + "." + sufijo + ".png");
  cv::imwrite(png.string(), img);
  const fs::path codificado = cache / (base + "." + sufijo + ".enc.mp4");
  std::vector<std::string> a{"ffmpeg", "-v", "error", "-nostdin", "-y", "-loop", "1", "-i", png.string(), "-t", "1",
                             "-r", "10"};
  if (!filtro.empty()) a.insert(a.end(), {"-vf", filtro});
  a.insert(a.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", codificado.string()});
  EXPECT_EQ(plataforma::ejecutar(a).codigo, 0);
  const fs::path parcial = cache / (base + "." + sufijo + ".mp4");
  std::vector<std::string> b{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", codificado.string(), "-c", "copy"};
  if (marca) b.insert(b.end(), {"-metadata:s:v:0", "rotate=" + std::to_string(marca)});
  b.push_back(parcial.string());
  EXPECT_EQ(plataforma::ejecutar(b).codigo, 0);
  fs::rename(parcial, destino);
  fs::remove(png);
  fs::remove(codificado);
  return destino;
}

TEST(DetectorIncorporado, FigurasDePieYTumbadas) {
  unsetenv("RUVO_RFDETR");
  const ostrival::ObtenerDetector hog = detector_incorporado();
  struct Caso {
    const char* filtro;
    int marca;
    int esperado;
  } casos[] = {
      {"", 0, 0},
      // Turned a quarter clockwise when encoded: a quarter counter-clockwise puts them upright.
      {"transpose=1", 0, -90},
      {"transpose=2", 0, 90},
      // A phone held upright: lying pictures with a rotation mark that the reader applies.
      {"transpose=1", 90, 0},
      {"transpose=2", 270, 0},
      // A wrong mark: the picture is shown lying, and the extra frames confirm the turn back.
      {"", 90, 90},
      {"", 270, -90},
  };
  for (const auto& c : casos) {
    const auto r = ostrival::detect_clip_orientation(clip_de_figuras(c.filtro, c.marca), 10, {}, hog);
    EXPECT_EQ(r.rotacion, c.esperado) << c.filtro << " " << r.scores;
    EXPECT_EQ(r.detector, "hog");
    EXPECT_EQ(r.scores.size(), 4u);
  }
}

// Standing figures of five sizes on a light ground, `ancho` x `alto`.
cv::Mat cuadro_de_figuras(int ancho, int alto) {
  cv::Mat img(alto, ancho, CV_8UC3, cv::Scalar(230, 230, 230));
  const double k = alto / 480.0;
  for (int i = 0; i < 5; ++i)
    figuras_prueba::figura(img, ancho * (i + 1) / 6, static_cast<int>((100 + 20 * i) * k), static_cast<int>((140 + 25 * i) * k));
  cv::GaussianBlur(img, img, {5, 5}, 1.5);
  return img;
}

struct HilosDeOpenCV {
  explicit HilosDeOpenCV(int n) { cv::setNumThreads(n); }
  ~HilosDeOpenCV() { cv::setNumThreads(antes); }
  int antes = cv::getNumThreads();
};

std::vector<std::array<double, 5>> cajas_de(const std::vector<ostrival::Deteccion>& ds) {
  std::vector<std::array<double, 5>> r;
  for (const auto& d : ds) r.push_back({d.x1, d.y1, d.x2, d.y2, d.confianza});
  return r;
}

// The detection in order gives what OpenCV's own multi-scale detection gives with a pool of one
// thread: the same boxes, margins and order, at every pyramid size and grouping.
TEST(DetectorIncorporado, EnOrdenComoElDeOpenCVEnUnHilo) {
  cv::HOGDescriptor hog;
  hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
  struct Caso {
    cv::Mat img;
    double escala;
    int grupo;
  } casos[] = {
      {cuadro_de_figuras(853, 480), 1.05, 2},
      {cuadro_de_figuras(480, 853), 1.05, 2},
      {cuadro_de_figuras(853, 480), 1.2, 0},
      {cuadro_de_figuras(853, 480)(cv::Rect(120, 60, 200, 300)).clone(), 1.05, 2},
      {cv::Mat(128, 64, CV_8UC3, cv::Scalar(200, 90, 30)), 1.05, 2},  // one level
  };
  HilosDeOpenCV uno(1);
  for (std::size_t i = 0; i < std::size(casos); ++i) {
    const auto& c = casos[i];
    std::vector<cv::Rect> esperadas, cajas;
    std::vector<double> pesos_esperados, pesos;
    hog.detectMultiScale(c.img, esperadas, pesos_esperados, 0, {8, 8}, {16, 16}, c.escala, c.grupo, false);
    ostrival::hog_en_orden(hog, c.img, cajas, pesos, 0, {8, 8}, {16, 16}, c.escala, c.grupo);
    EXPECT_EQ(cajas, esperadas) << "caso " << i;
    EXPECT_EQ(pesos, pesos_esperados) << "caso " << i;
    if (i == 0) { EXPECT_GE(cajas.size(), 4u); }  // enough people for their order to matter
  }
}

// Every window's margin, hit or not (the threshold below every margin), is the one OpenCV's own
// window scan gives, bit for bit: figures, noise, flat and tiny pictures, gray and colour, other
// paddings, and window steps the block-wise scan leaves to OpenCV.
TEST(DetectorIncorporado, MargenesDeCadaVentanaComoLosDeOpenCV) {
  cv::HOGDescriptor hog;
  hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
  cv::Mat ruido(301, 517, CV_8UC3), gris;
  cv::RNG(11).fill(ruido, cv::RNG::UNIFORM, 0, 256);
  cv::cvtColor(cuadro_de_figuras(640, 360), gris, cv::COLOR_BGR2GRAY);
  struct Caso {
    cv::Mat img;
    cv::Size paso, relleno;
  } casos[] = {
      {cuadro_de_figuras(853, 480), {8, 8}, {16, 16}},
      {cuadro_de_figuras(480, 853), {8, 8}, {16, 16}},
      {ruido, {8, 8}, {16, 16}},
      {ruido, {8, 8}, {0, 0}},
      {ruido, {8, 8}, {13, 5}},  // padding rounded up to whole blocks
      {ruido, {8, 8}, {8, 72}},  // more padding than a strip of the gradient holds
      {ruido(cv::Rect(20, 30, 300, 200)), {8, 8}, {16, 16}},  // the gradient reads past the cut
      {ruido(cv::Rect(0, 0, 200, 130)), {8, 8}, {0, 0}},      // one strip
      {gris, {8, 8}, {16, 16}},
      {cv::Mat(128, 64, CV_8UC3, cv::Scalar(200, 90, 30)), {8, 8}, {16, 16}},
      {cv::Mat(100, 40, CV_8UC3, cv::Scalar(20, 90, 30)), {8, 8}, {16, 16}},
      {ruido, {16, 16}, {16, 16}},
      {ruido, {4, 8}, {16, 16}},
  };
  // A detector of blocks of nine cells: 81 histogram entries, not a whole number of fours.
  cv::HOGDescriptor nueve({64, 128}, {24, 24}, {8, 8}, {8, 8}, 9);
  std::vector<float> pesos_nueve(nueve.getDescriptorSize() + 1);
  cv::RNG(5).fill(pesos_nueve, cv::RNG::UNIFORM, -0.05, 0.05);
  nueve.setSVMDetector(pesos_nueve);
  const auto comparar = [](const cv::HOGDescriptor& h, const cv::Mat& img, cv::Size paso, cv::Size relleno,
                           const std::string& caso) {
    // With the mask registers where this processor has them, and with the selects of any AVX2 one.
    for (const bool mascaras : {true, false}) {
      std::vector<cv::Point> esperados, hits;
      std::vector<double> margenes_esperados, margenes;
      h.detect(img, esperados, margenes_esperados, -1e9, paso, relleno);
      ostrival::detectar_hog(h, img, hits, margenes, -1e9, paso, relleno, mascaras);
      EXPECT_EQ(hits, esperados) << caso << " " << mascaras;
      EXPECT_EQ(margenes, margenes_esperados) << caso << " " << mascaras;
      std::vector<cv::Point> aciertos_esperados, aciertos;
      h.detect(img, aciertos_esperados, margenes_esperados, 0.5, paso, relleno);
      ostrival::detectar_hog(h, img, aciertos, margenes, 0.5, paso, relleno, mascaras);
      EXPECT_EQ(aciertos, aciertos_esperados) << caso << " " << mascaras;
      EXPECT_EQ(margenes, margenes_esperados) << caso << " " << mascaras;
    }
  };
  for (std::size_t i = 0; i < std::size(casos); ++i)
    comparar(hog, casos[i].img, casos[i].paso, casos[i].relleno, "caso " + std::to_string(i));
  comparar(nueve, ruido, {8, 8}, {16, 16}, "bloques de nueve celdas");
  // An empty picture, and one whose padded size holds no window: no hit, and what was in the
  // vectors goes.
  for (const cv::Mat& img : {cv::Mat(), cv::Mat(100, 40, CV_8UC3, cv::Scalar(20, 90, 30))}) {
    std::vector<cv::Point> hits{{1, 1}};
    std::vector<double> margenes{1.0};
    ostrival::detectar_hog(hog, img, hits, margenes, -1e9, {8, 8}, {0, 0});
    EXPECT_TRUE(hits.empty());
    EXPECT_TRUE(margenes.empty());
  }
}

// Several images detected at once give each image what its own detection in order gives, whatever
// the number of threads; an empty image among them gives nothing and disturbs no other.
TEST(DetectorIncorporado, VariasImagenesALaVezComoCadaUna) {
  cv::HOGDescriptor hog;
  hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
  const cv::Mat ancho = cuadro_de_figuras(853, 480);
  std::vector<cv::Mat> imgs{ancho, cuadro_de_figuras(480, 853), cv::Mat(), ancho(cv::Rect(120, 60, 200, 300)).clone(),
                            cv::Mat(128, 64, CV_8UC3, cv::Scalar(200, 90, 30))};
  cv::Mat girada;
  cv::rotate(ancho, girada, cv::ROTATE_90_CLOCKWISE);
  imgs.push_back(girada);
  for (const auto& [escala, grupo] : {std::pair{1.05, 2}, std::pair{1.2, 0}}) {
    std::vector<std::vector<cv::Rect>> esperadas(imgs.size());
    std::vector<std::vector<double>> pesos_esperados(imgs.size());
    for (std::size_t i = 0; i < imgs.size(); ++i)
      ostrival::hog_en_orden(hog, imgs[i], esperadas[i], pesos_esperados[i], 0, {8, 8}, {16, 16}, escala, grupo);
    EXPECT_GE(esperadas[0].size(), 4u);
    for (int hilos : {1, 3, 16}) {
      std::vector<std::vector<cv::Rect>> cajas{{cv::Rect(1, 1, 1, 1)}};  // stale contents go
      std::vector<std::vector<double>> pesos;
      ostrival::hog_en_orden_varios(hog, imgs, cajas, pesos, 0, {8, 8}, {16, 16}, escala, grupo, hilos);
      ASSERT_EQ(cajas.size(), imgs.size());
      ASSERT_EQ(pesos.size(), imgs.size());
      for (std::size_t i = 0; i < imgs.size(); ++i) {
        EXPECT_EQ(cajas[i], esperadas[i]) << "imagen " << i << ", " << hilos << " hilos, escala " << escala;
        EXPECT_EQ(pesos[i], pesos_esperados[i]) << "imagen " << i << ", " << hilos << " hilos, escala " << escala;
      }
    }
  }
  std::vector<std::vector<cv::Rect>> cajas;
  std::vector<std::vector<double>> pesos;
  ostrival::hog_en_orden_varios(hog, {}, cajas, pesos, 0, {8, 8}, {16, 16}, 1.05, 2, 4);
  EXPECT_TRUE(cajas.empty());
  EXPECT_TRUE(pesos.empty());
}

// The shared detector's answer for several images is its answer for each one alone, with OpenCV's
// pool free or held by another detection meanwhile.
TEST(DetectorIncorporado, PredecirVariosComoPredecirCadaUna) {
  const auto det = ostrival::detector_hog();
  cv::Mat rgb;
  cv::cvtColor(cuadro_de_figuras(1280, 720), rgb, cv::COLOR_BGR2RGB);
  std::vector<cv::Mat> rgbs{rgb};
  for (auto giro : {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_COUNTERCLOCKWISE, cv::ROTATE_180}) {
    cv::Mat g;
    cv::rotate(rgb, g, giro);
    rgbs.push_back(g);
  }
  rgbs.push_back(cv::Mat());
  std::vector<std::vector<std::array<double, 5>>> solas;
  for (const auto& m : rgbs) solas.push_back(cajas_de(det->predecir(m, ostrival::UMBRAL_DETECCION)));
  ASSERT_GE(solas[0].size(), 2u);
  EXPECT_TRUE(solas.back().empty());
  auto comparar = [&](const char* caso) {
    const auto juntas = det->predecir_varios(rgbs, ostrival::UMBRAL_DETECCION);
    ASSERT_EQ(juntas.size(), rgbs.size()) << caso;
    for (std::size_t i = 0; i < rgbs.size(); ++i) EXPECT_EQ(cajas_de(juntas[i]), solas[i]) << caso << " imagen " << i;
  };
  comparar("pool libre");
  std::atomic<bool> listo{false};
  std::jthread ocupado([&] {
    cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range&) {
      while (!listo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  });
  comparar("pool ocupado");
  listo = true;
}

// The shared HOG detector's boxes and their order do not depend on OpenCV's pool, nor on other
// threads detecting at the same time.
TEST(DetectorIncorporado, LasMismasCajasConCualquierPoolYEnVariosHilos) {
  const auto det = ostrival::detector_hog();
  ASSERT_TRUE(det->concurrente());
  cv::Mat rgb;
  cv::cvtColor(cuadro_de_figuras(640, 360), rgb, cv::COLOR_BGR2RGB);
  std::vector<std::array<double, 5>> una;
  {
    HilosDeOpenCV h(1);
    una = cajas_de(det->predecir(rgb, ostrival::UMBRAL_DETECCION));
  }
  ASSERT_GE(una.size(), 3u);
  HilosDeOpenCV h(8);
  for (int vez = 0; vez < 3; ++vez) EXPECT_EQ(cajas_de(det->predecir(rgb, ostrival::UMBRAL_DETECCION)), una);
  std::vector<std::vector<std::array<double, 5>>> r(4);
  {
    std::vector<std::jthread> hs;
    for (auto& x : r) hs.emplace_back([&] { x = cajas_de(det->predecir(rgb, ostrival::UMBRAL_DETECCION)); });
  }
  for (const auto& x : r) EXPECT_EQ(x, una);
}

// The people stage's scan of a view: a 640 px view as it is (the boxes of one scan of the picture
// itself), while the orientation's frames are still brought to 480 lines; a view too small for the
// window or wider than 960 px is scaled, with its boxes inside the view.
TEST(DetectorIncorporado, LaVistaTalCualYLosCuadrosA480Lineas) {
  const auto det = ostrival::detector_hog();
  cv::HOGDescriptor hog;
  hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
  cv::Mat rgb;
  cv::cvtColor(cuadro_de_figuras(640, 360), rgb, cv::COLOR_BGR2RGB);
  std::vector<cv::Rect> cajas;
  std::vector<double> pesos;
  ostrival::hog_en_orden(hog, rgb, cajas, pesos, 0, {8, 8}, {16, 16}, 1.05, 2);
  std::vector<std::array<double, 5>> esperadas;
  for (std::size_t i = 0; i < cajas.size(); ++i) {
    const double conf = 1.0 / (1.0 + std::exp(-3.0 * (pesos[i] - 2.2)));
    if (conf >= ostrival::UMBRAL_DETECCION)
      esperadas.push_back({double(cajas[i].x), double(cajas[i].y), double(cajas[i].br().x), double(cajas[i].br().y), conf});
  }
  ASSERT_GE(esperadas.size(), 3u);
  EXPECT_EQ(cajas_de(det->predecir_vista(rgb, ostrival::UMBRAL_DETECCION)), esperadas);
  EXPECT_NE(cajas_de(det->predecir(rgb, ostrival::UMBRAL_DETECCION)), esperadas);
  for (const cv::Size t : {cv::Size(100, 60), cv::Size(40, 200), cv::Size(1280, 720)}) {
    cv::Mat v;
    cv::resize(rgb, v, t, 0, 0, cv::INTER_AREA);
    for (const auto& d : det->predecir_vista(v, 0.0)) {
      EXPECT_GE(d.x1, -1e-6) << t;
      EXPECT_GE(d.y1, -1e-6) << t;
      EXPECT_LE(d.x2, t.width + 1e-6) << t;
      EXPECT_LE(d.y2, t.height + 1e-6) << t;
    }
  }
  EXPECT_TRUE(det->predecir_vista(cv::Mat(), 0.0).empty());
}

// Upright footage without people, of every picture the test media make: the built-in detector
// finds no orientation worth a vote, at small and large sizes alike.
class SinPersonas : public ::testing::TestWithParam<const char*> {};

TEST_P(SinPersonas, QuedaDerechoEnCadaTamano) {
  unsetenv("RUVO_RFDETR");
  const ostrival::ObtenerDetector hog = detector_incorporado();
  for (const auto& [ancho, alto] : {std::pair{640, 360}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
    medios_prueba::Video v;
    v.patron = GetParam();
    v.ancho = ancho;
    v.alto = alto;
    v.duracion = 3.0;
    v.fps = "25";
    const auto r = ostrival::detect_clip_orientation(medios_prueba::video(v), 75, {}, hog);
    const std::string caso = std::string(GetParam()) + " " + std::to_string(ancho) + "x" + std::to_string(alto);
    EXPECT_EQ(r.rotacion, 0) << caso << " " << r.scores;
    EXPECT_EQ(r.detector, "hog");
    for (const auto& [giro, puntaje] : r.scores.items())
      EXPECT_LT(puntaje.get<double>(), ostrival::MIN_SCORE_ORIENTACION) << caso << " " << giro;
  }
}

INSTANTIATE_TEST_SUITE_P(Patrones, SinPersonas,
                         ::testing::Values("testsrc", "testsrc2", "smptebars", "color", "mandelbrot", "noise"));

// A marked clip without people keeps the turn of its mark: no correction on top of it.
TEST(SinPersonasMarcado, ConservaElGiroDeSuMarca) {
  unsetenv("RUVO_RFDETR");
  const ostrival::ObtenerDetector hog = detector_incorporado();
  struct Caso {
    int rotacion;
    int marca;
  } casos[] = {{90, 90}, {-90, -90}, {180, -180}};
  for (const auto& c : casos) {
    medios_prueba::Video v;
    v.ancho = 640;
    v.alto = 360;
    v.duracion = 3.0;
    v.rotacion = c.rotacion;
    const fs::path clip = medios_prueba::video(v);
    const auto r = ostrival::detect_clip_orientation(clip, 75, {}, hog);
    EXPECT_EQ(r.rotacion, 0) << c.rotacion << " " << r.scores;
    EXPECT_EQ(ostrival::rotacion_contenedor(clip), c.marca);
  }
}

}  // namespace
