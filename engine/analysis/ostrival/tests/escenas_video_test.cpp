/*
 * Runs detect_scenes_and_metadata on small generated clips and checks what a read leaves behind:
 * scenes, metadata, quality series, viewer copy, curve and child processes. Part of the result is
 * returned and part is kept in process-wide stores looked up by the clip's path, such as serie_de
 * and curva_de. Settings and services go in through preparar_pasada, which has to be called before
 * the detection that uses them. The fixture clears that shared state around each test. The last
 * tests need no clip and check time texts, the turn of the live view and the threshold setting.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/video.h"
#include "escenas_medios.h"
#include "herramientas/sondeo.h"
#include "media/generador.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/escenas_corte.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/escenas_video.h"
#include "ostrival/servicios.h"
#include "pasada/lectura_chica.h"
#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// The analysis' services with only the viewer copy's file key.
std::shared_ptr<const ostrival::ServiciosAnalisis> con_clave(std::function<std::string(const std::string&, long long)> clave) {
  auto s = std::make_shared<ostrival::ServiciosAnalisis>();
  s->visor.clave = std::move(clave);
  return s;
}

// Black, test pattern and bars: hard cuts at 2 s and 6 s of an 18 s clip at 25 fps.
fs::path tres_tramos() {
  medios_prueba::Video v;
  v.ancho = 640;
  v.alto = 360;
  v.fps = "25";
  // The segments add up to 2 + 4 + 12 = 18 s, or 450 frames at 25 fps, the count the metadata is
  // checked against.
  v.segmentos = {{"color", 2.0, "black"}, {"testsrc2", 4.0, "blue"}, {"smptebars", 12.0, "blue"}};
  return medios_prueba::video(v);
}

// Gives each test a clean start: no reading or threshold variables in the environment, no pass
// settings, no stored series, and an empty temporary folder. Log lines are collected so that tests
// can check what was reported.
class EscenasVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("RUVO_ESCENAS_UMBRAL");
    ::unsetenv("RUVO_LECTURA");
    ::unsetenv("RUVO_CALIDAD_PASADA");
    ostrival::ajustes_escenas().caras = false;
    // The listener writes under m_ and lineas_con reads under it, so lines may arrive from another
    // thread while a test is looking.
    ostrival::fijar_salida_analisis([this](const std::string& l) {
      std::lock_guard lk(m_);
      lineas_.push_back(l);
    });
    ostrival::reiniciar_pasada();
    ostrival::olvidar_series();
    tmp_ = prueba::carpeta("escenas-video");
    fs::create_directories(tmp_);
  }
  void TearDown() override {
    // The listener captures this, so it has to be removed before the fixture is destroyed; a later
    // log line would otherwise write into a dead object.
    ostrival::fijar_salida_analisis({});
    ostrival::reiniciar_pasada();
    ostrival::olvidar_series();
    // The settings object outlives the fixture, so the switch turned off in SetUp is put back for
    // whatever runs next.
    ostrival::ajustes_escenas().caras = true;
    // A pending stop is process-wide too. Without this, a stop test that failed halfway would
    // interrupt the tests after it.
    plataforma::limpiar_interrupcion();
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }
  std::vector<std::string> lineas_con(const std::string& trozo) {
    std::lock_guard lk(m_);
    std::vector<std::string> r;
    for (const auto& l : lineas_)
      if (l.find(trozo) != std::string::npos) r.push_back(l);
    return r;
  }
  // The pass makes the viewer copy in tmp_/proxies, named "k" and its turn.
  void con_copias() {
    ostrival::AjustesPasada a;
    a.proxies = tmp_ / "proxies";
    // The turn is part of the key, so an upright copy is k0.mp4 and one turned by 90 is k90.mp4;
    // tests can tell from the file name which pass made it.
    a.servicios = con_clave([](const std::string&, long long giro) { return "k" + std::to_string(giro); });
    ostrival::preparar_pasada(a);
  }
  // The default orientation parts, with a `detectar` that counts the readers decoding as it is
  // called (by an ffmpeg child or in this process) into `lectores`, then answers `giro` (after
  // `antes`, when given).
  static ostrival::Orientador contando_lectores(std::size_t& lectores, int giro, std::function<void()> antes = {}) {
    ostrival::Orientador o = ostrival::orientador_por_defecto();
    // The counter is captured by reference, so the caller's variable has to outlive the returned
    // Orientador. The count is taken before `antes` runs, because `antes` may throw.
    o.detectar = [&lectores, giro, antes](const fs::path&, long long) {
      lectores = static_cast<std::size_t>(pasada::lectores_abiertos());
      if (antes) antes();
      return std::make_pair(giro, Json::object());
    };
    return o;
  }
  std::mutex m_;
  std::vector<std::string> lineas_;
  fs::path tmp_;
};

void cortes_esperados(const Json& escenas) {
  // An assert in a helper returns from the helper alone; the calling test carries on with its
  // remaining checks.
  ASSERT_EQ(escenas.size(), 3u) << escenas.dump();
  const double inicios[] = {0.0, 2.0, 6.0}, fines[] = {2.0, 6.0, 18.0};
  const char* tipos[] = {"detail", "couple", "ceremony"};
  // The ratio is the scene's start over the clip's length, so the second scene has 2 / 18 = 0.111.
  const double pos[] = {0.0, 2.0 / 18, 6.0 / 18};
  for (size_t i = 0; i < 3; ++i) {
    const Json& e = escenas[i];
    EXPECT_EQ(e["scene_index"], static_cast<long long>(i));
    // One frame at 25 fps lasts 0.040 s, so each boundary may be off by one frame. The duration
    // may be off by two, one at each end, hence 0.081.
    EXPECT_NEAR(e["start_sec"].get<double>(), inicios[i], 0.041) << i;
    EXPECT_NEAR(e["end_sec"].get<double>(), fines[i], 0.041) << i;
    EXPECT_NEAR(e["duration"].get<double>(), fines[i] - inicios[i], 0.081);
    EXPECT_NEAR(e["pos_ratio"].get<double>(), pos[i], 0.005);
    EXPECT_EQ(e["scene_type"], tipos[i]) << i;
    // Twelve characters is the length of HH:MM:SS.mmm.
    EXPECT_EQ(e["timecode_start"].get<std::string>().size(), 12u);
  }
  EXPECT_EQ(escenas[0]["timecode_start"], "00:00:00.000");
  EXPECT_EQ(escenas[2]["timecode_end"], "00:00:18.000");
  std::vector<std::string> claves;
  for (const auto& [k, _] : escenas[1].items()) claves.push_back(k);
  // The expected list is not alphabetical, so this fixes the order in which the keys are written
  // as well as their names.
  EXPECT_EQ(claves, (std::vector<std::string>{"scene_index", "start_sec", "end_sec", "duration", "pos_ratio", "scene_type",
                                              "timecode_start", "timecode_end"}));
}

TEST_F(EscenasVideo, SingleReadFindsTheCutsAndKeepsTheSeries) {
  const fs::path clip = tres_tramos();
  const auto d = ostrival::detect_scenes_and_metadata(clip);
  EXPECT_EQ(d.ruta, clip.string());
  cortes_esperados(d.escenas);

  std::vector<std::string> claves;
  for (const auto& [k, _] : d.meta.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"fps", "frame_count", "width", "height", "duration_seconds", "video_rotation",
                                              "rot_scores", "rot_propio", "rot_flag", "rotation_v", "file_size_mb"}));
  EXPECT_EQ(d.meta["frame_count"], 450);
  EXPECT_NEAR(d.meta["duration_seconds"].get<double>(), 18.0, 1e-9);

  const auto serie = ostrival::serie_de(clip.string());
  ASSERT_NE(serie, nullptr);
  EXPECT_EQ(serie->cuadros(), 450);
  // the stored series serves a scene: black first, bars later
  EXPECT_LT(serie->brillo[10], 20.0);
  EXPECT_GT(serie->brillo[300], 60.0);
  EXPECT_EQ(lineas_con("[Detecting] " + clip.filename().string() + ": 3 escenas encontradas").size(), 1u);
}

TEST_F(EscenasVideo, OrientationAndCameraModelComeFromTheCamerasPart) {
  medios_prueba::Video v;
  v.duracion = 1;
  const fs::path clip = medios_prueba::video(v);
  // Each part is replaced by a stub with a recognisable answer, so each metadata field can be
  // traced to the part that filled it.
  ostrival::Orientador o;
  o.detectar = [](const fs::path&, long long n) {
    // The clip lasts one second at the generator's default of 25 fps, so the detector is handed
    // the frame count.
    EXPECT_EQ(n, 25);
    return std::make_pair(90, Json{{"0", 1.0}, {"90", 9.5}});
  };
  o.rotacion_contenedor = [](const fs::path&) { return -90; };
  o.leer_tags = [](const fs::path&) { return std::optional<Json>(Json{{"make", "X"}}); };
  o.modelo_camara = [](const Json& t) { return t.value("make", "") + " Cam"; };
  o.version = 5;
  const auto d = ostrival::detect_scenes_and_metadata(clip, o);
  EXPECT_EQ(d.meta["video_rotation"], 90);
  EXPECT_EQ(d.meta["rot_propio"], 90);
  // The container's mark is stored as it was read: -90 stays -90 and is not turned into 270.
  EXPECT_EQ(d.meta["rot_flag"], -90);
  EXPECT_EQ(d.meta["rotation_v"], 5);
  EXPECT_EQ(d.meta["rot_scores"]["90"], 9.5);
  EXPECT_EQ(d.meta["modelo_camara"], "X Cam");
  // a container rotation mark: no quality series from the pass
  EXPECT_EQ(ostrival::serie_de(clip.string()), nullptr);
  // A clip without cuts still yields one scene here, from start to end, although the cut detector
  // itself returns an empty list.
  ASSERT_EQ(d.escenas.size(), 1u);
  EXPECT_EQ(d.escenas[0]["timecode_end"], "00:00:01.000");
}

TEST_F(EscenasVideo, OpenCvReadGivesTheSameCutsAndNoSeries) {
  ::setenv("RUVO_LECTURA", "0", 1);
  const fs::path clip = tres_tramos();
  const auto d = ostrival::detect_scenes_and_metadata(clip);
  ::unsetenv("RUVO_LECTURA");
  cortes_esperados(d.escenas);
  // The series is a product of the single read, so callers have to cope with a null one after
  // reading through OpenCV.
  EXPECT_EQ(ostrival::serie_de(clip.string()), nullptr);
}

TEST_F(EscenasVideo, ViewerCopyMadeInTheSameRead) {
  const fs::path clip = tres_tramos();
  con_copias();
  const auto d = ostrival::detect_scenes_and_metadata(clip);
  EXPECT_EQ(d.meta.value("proxy_hecho", false), true);
  EXPECT_GT(fs::file_size(tmp_ / "proxies" / "k0.mp4"), 0u);
  // an existing copy is not made again
  EXPECT_EQ(ostrival::_proxy_de_la_pasada(clip, d.meta), std::nullopt);
  Json marcado = d.meta;
  marcado["rot_flag"] = 90;
  // The file is removed before the marked call, so that its empty answer comes from the container
  // mark and not from an existing copy. The last call, with the unmarked metadata, shows that a
  // copy is due again.
  fs::remove(tmp_ / "proxies" / "k0.mp4");
  EXPECT_EQ(ostrival::_proxy_de_la_pasada(clip, marcado), std::nullopt);
  EXPECT_EQ(ostrival::_proxy_de_la_pasada(clip, d.meta), tmp_ / "proxies" / "k0.mp4");
}

// The pass's reader starts while the orientation is being found, as for an upright clip; a clip
// found turned gets the turned pass, copy and frames, and nothing of the first start is left.
TEST_F(EscenasVideo, PassStartsBesideTheOrientationAndAgainForATurnedClip) {
  const fs::path clip = tres_tramos();
  for (const int giro : {0, 90}) {
    SCOPED_TRACE(giro);
    // Both rounds use the same clip, so the pass state and the copies of the upright round are
    // dropped first, and con_copias then sets the pass up anew.
    ostrival::reiniciar_pasada();
    fs::remove_all(tmp_ / "proxies");
    con_copias();
    std::size_t lectores_al_orientar = 0;
    const auto d = ostrival::detect_scenes_and_metadata(clip, contando_lectores(lectores_al_orientar, giro));
    // At least one reader must already be open while the orientation is being found; this is what
    // shows that the two run side by side.
    EXPECT_GE(lectores_al_orientar, 1u);
    cortes_esperados(d.escenas);
    EXPECT_EQ(d.meta["video_rotation"], giro);
    EXPECT_EQ(d.meta.value("proxy_hecho", false), true);
    std::vector<std::string> copias;
    for (const auto& e : fs::directory_iterator(tmp_ / "proxies")) copias.push_back(e.path().filename().string());
    // In the turned round a k0.mp4 left by the first start would show up here as a second name.
    EXPECT_EQ(copias, std::vector<std::string>{"k" + std::to_string(giro) + ".mp4"});
    const auto p = config::propiedades_video(tmp_ / "proxies" / copias.at(0));
    ASSERT_TRUE(p.has_value());
    // The source is 640 x 360, so an upright copy is wider than tall and one turned by 90 is
    // taller than wide.
    EXPECT_EQ(p->ancho > p->alto, giro == 0) << p->ancho << "x" << p->alto;
    // The helper counts zombies as well, so the children must have been waited for, not just
    // ended.
    EXPECT_TRUE(escenas_prueba::hijas_ffmpeg().empty());
    EXPECT_EQ(pasada::lectores_abiertos(), 0);
  }
}

// A stop while the orientation is found ends the pass's reader started beside it and its copy.
TEST_F(EscenasVideo, StopDuringTheOrientationEndsTheEarlyPass) {
  const fs::path clip = tres_tramos();
  con_copias();
  std::size_t lectores_al_orientar = 0;
  // The stop is registered as a SIGINT would be, and the check right after it throws from inside
  // the orientation step, while the early reader is open.
  const ostrival::Orientador o = contando_lectores(lectores_al_orientar, 0, [] {
    plataforma::registrar_interrupcion(SIGINT);
    plataforma::comprobar_interrupcion();
  });
  EXPECT_THROW(ostrival::detect_scenes_and_metadata(clip, o), plataforma::Interrupcion);
  plataforma::limpiar_interrupcion();
  // Without this the checks below would also pass if no reader had ever been started.
  EXPECT_GE(lectores_al_orientar, 1u);
  EXPECT_TRUE(escenas_prueba::hijas_ffmpeg().empty());
  EXPECT_EQ(pasada::lectores_abiertos(), 0);
  std::error_code ec;
  // The error code covers a copies folder that was never created: the loop then has nothing to
  // visit and the test passes.
  for (const auto& e : fs::directory_iterator(tmp_ / "proxies", ec)) ADD_FAILURE() << "left behind: " << e.path();
}

// The single read asks the run's services for the file's shared probe and the hardware check
// (refused here: the read stays in software).
TEST_F(EscenasVideo, SingleReadAsksTheRunsProbeAndHardwareCheck) {
  const fs::path clip = tres_tramos();
  // The test probes the clip itself beforehand, so the service can hand out a real document and
  // the read can do its work from it.
  const auto r = herramientas::sondear({"-v", "error", "-show_streams", "-show_format", "-of", "json"}, clip, 15.0);
  ASSERT_EQ(r.codigo, 0);
  const Json doc = herramientas::cargar(r.salida);
  std::vector<std::string> sondas, pruebas;
  ostrival::ServiciosAnalisis s;
  s.lectura.sonda = [&](const std::string& ruta) -> std::optional<Json> {
    sondas.push_back(ruta);
    return doc;
  };
  s.lectura.hardware = [&](const std::string& ruta) {
    pruebas.push_back(ruta);
    return false;
  };
  ostrival::AjustesPasada a;
  a.servicios = std::make_shared<const ostrival::ServiciosAnalisis>(std::move(s));
  ostrival::preparar_pasada(a);
  const auto d = ostrival::detect_scenes_and_metadata(clip);
  cortes_esperados(d.escenas);
  EXPECT_NE(ostrival::serie_de(clip.string()), nullptr);  // read by the single read
  // One entry in each list means the service was asked exactly once, and with the path as the
  // caller gave it.
  EXPECT_EQ(sondas, std::vector<std::string>{clip.string()});
  EXPECT_EQ(pruebas, std::vector<std::string>{clip.string()});
}

TEST_F(EscenasVideo, LightFileGetsNoCopyOnlyWhereTheViewerOpensIt) {
  const fs::path clip = tres_tramos();
  const Json meta = {{"video_rotation", 0}, {"rot_flag", 0}};
  struct Caso {
    bool liviano, abre, copia;
  };
  // No copy is made when the file is light and the viewer can open it. A light file the viewer
  // cannot open gets a copy, and so does a heavy one that it can.
  for (const Caso c : {Caso{true, true, false}, Caso{true, false, true}, Caso{false, true, true}}) {
    ostrival::ServiciosAnalisis s;
    s.visor.clave = [](const std::string&, long long) { return std::string("k"); };
    s.visor.tec = [](const std::string&) { return Json{{"codec", "H.264"}}; };
    s.visor.liviano = [&c](const Json& tec, long long giro) { return c.liviano && tec.contains("codec") && giro == 0; };
    s.visor.abre = [&c, &clip](const std::string& ruta) { return c.abre && ruta == clip.string(); };
    ostrival::AjustesPasada a;
    a.proxies = tmp_ / "proxies";
    a.servicios = std::make_shared<const ostrival::ServiciosAnalisis>(std::move(s));
    ostrival::preparar_pasada(a);
    EXPECT_EQ(ostrival::_proxy_de_la_pasada(clip, meta).has_value(), c.copia) << c.liviano << c.abre;
  }
}

TEST_F(EscenasVideo, TruncatedWithoutIndexIsUnreadable) {
  medios_prueba::Video v;
  v.duracion = 3;
  // Without fast start the MP4 index is written at the end of the file, so the truncation below
  // takes the index away and no reader can find the frames.
  v.inicio_rapido = false;
  v.truncar_bytes = 20000;
  const fs::path clip = medios_prueba::video(v);
  const auto d = ostrival::detect_scenes_and_metadata(clip);
  EXPECT_TRUE(d.escenas.empty());
  EXPECT_EQ(d.meta.value("ilegible", false), true);
  // An unreadable clip lacks the rotation and size keys altogether, so code using this metadata
  // has to test for them before reading.
  EXPECT_FALSE(d.meta.contains("video_rotation"));
  EXPECT_FALSE(d.meta.contains("file_size_mb"));
  EXPECT_EQ(lineas_con("[ILEGIBLE] " + clip.filename().string()).size(), 1u);
}

TEST_F(EscenasVideo, ShortSingleReadFallsBackToOpenCvAndDropsItsCopy) {
  medios_prueba::Video v;
  v.duracion = 6;
  v.ancho = 640;
  v.alto = 360;
  v.gop = 10;
  // The whole clip is generated first because its size is needed to cut the second one in half.
  // That second clip opens normally and then delivers fewer frames than it announces.
  const fs::path entero = medios_prueba::video(v);
  v.truncar_bytes = fs::file_size(entero) / 2;
  const fs::path clip = medios_prueba::video(v);
  ostrival::AjustesPasada a;
  a.proxies = tmp_ / "proxies";
  a.servicios = con_clave([](const std::string&, long long) { return std::string("corto"); });
  ostrival::preparar_pasada(a);
  const auto d = ostrival::detect_scenes_and_metadata(clip);
  const auto l = lineas_con("[Lectura] " + clip.filename().string() + ": la lectura entregó ");
  ASSERT_EQ(l.size(), 1u) << (lineas_.empty() ? "" : lineas_.back());
  EXPECT_NE(l[0].find("de nuevo por OpenCV"), std::string::npos) << l[0];
  EXPECT_FALSE(d.escenas.empty());
  EXPECT_FALSE(d.meta.contains("sin_escenas"));
  EXPECT_FALSE(d.meta.contains("proxy_hecho"));  // the OpenCV read makes no copy
  EXPECT_EQ(ostrival::serie_de(clip.string()), nullptr);
  // This iterator has no error code and throws on a missing folder, so the copies folder has to
  // exist and be empty.
  for (const auto& e : fs::directory_iterator(tmp_ / "proxies")) ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(EscenasVideo, FailedSceneReadKeepsOneWholeClipBoundary) {
  ::setenv("RUVO_ESCENAS_UMBRAL", "mucho", 1);
  medios_prueba::Video v;
  v.duracion = 2;
  const fs::path clip = medios_prueba::video(v);
  const auto d = ostrival::detect_scenes_and_metadata(clip);
  ::unsetenv("RUVO_ESCENAS_UMBRAL");
  // An unparsable threshold makes the scene read fail, yet the caller still gets one scene. It is
  // recognisable by its "unknown" end, the middle ratio 0.5, the type "general" and the error
  // text, while sin_escenas marks the metadata.
  ASSERT_EQ(d.escenas.size(), 1u);
  const Json& e = d.escenas[0];
  EXPECT_EQ(e["timecode_end"], "unknown");
  EXPECT_EQ(e["pos_ratio"], 0.5);
  EXPECT_EQ(e["scene_type"], "general");
  EXPECT_NE(e.value("error", "").find("RUVO_ESCENAS_UMBRAL"), std::string::npos);
  EXPECT_EQ(d.meta.value("sin_escenas", false), true);
  EXPECT_EQ(lineas_con("[Detecting] WARNING " + clip.filename().string()).size(), 1u);
}

// A curve that asks for a stop after a few frames.
class CurvaQueCorta : public ostrival::CurvaPasada {
 public:
  void cuadro(const cv::Mat&, double, pasada::ImagenesLectura* imagenes) override {
    con_miniatura = imagenes != nullptr && !imagenes->miniatura().empty();
    // The comparison is an equality, so the stop is registered once, at frame 20. A counter
    // started far below zero does not reach it within a short clip.
    if (++n == 20) plataforma::registrar_interrupcion(SIGINT);
  }
  int n = 0;
  bool con_miniatura = false;
};

TEST_F(EscenasVideo, EarlyStopLeavesNoFfmpegChild) {
  const fs::path clip = tres_tramos();
  auto curva = std::make_shared<CurvaQueCorta>();
  auto servicios = std::make_shared<ostrival::ServiciosAnalisis>();
  // The factory returns the curve the test holds, so its counters can be read after the pass has
  // ended.
  servicios->curvas.fabrica = [curva](const std::string&, double, int, bool confiar, const auto&) {
    EXPECT_TRUE(confiar);
    return curva;
  };
  ostrival::AjustesPasada a;
  a.paso = 1.0;
  a.servicios = servicios;
  ostrival::preparar_pasada(a);
  EXPECT_THROW(ostrival::detect_scenes_and_metadata(clip), plataforma::Interrupcion);
  plataforma::limpiar_interrupcion();
  // The stop must be noticed before the next frame is handed on; one frame more would make this
  // 21.
  EXPECT_EQ(curva->n, 20);
  EXPECT_TRUE(curva->con_miniatura);
  EXPECT_TRUE(escenas_prueba::hijas_ffmpeg().empty());
  // The curve of an interrupted read covers just part of the clip, so it must not be stored as the
  // clip's curve.
  EXPECT_EQ(ostrival::curva_de(clip.string()), nullptr);
}

TEST_F(EscenasVideo, CurveOfACompleteReadIsKept) {
  medios_prueba::Video v;
  v.duracion = 2;
  const fs::path clip = medios_prueba::video(v);
  auto curva = std::make_shared<CurvaQueCorta>();
  curva->n = -100000;  // never stops
  auto servicios = std::make_shared<ostrival::ServiciosAnalisis>();
  servicios->curvas.fabrica = [curva](const std::string&, double, int, bool, const auto&) { return curva; };
  // The voice part works in two steps: the outer call starts it and returns a waiter, and calling
  // the waiter gives the values that end up in the curve's voz.
  const ostrival::VozDeFondo voz = [](const fs::path&, const Json&) {
    return ostrival::EsperaVoz([] { return std::optional<std::vector<int>>(std::vector<int>{1, 0}); });
  };
  ostrival::AjustesPasada a;
  a.paso = 1.0;
  a.servicios = servicios;
  ostrival::preparar_pasada(a);
  ostrival::detect_scenes_and_metadata(clip, ostrival::orientador_por_defecto(), voz);
  ASSERT_EQ(ostrival::curva_de(clip.string()), curva);
  // Two seconds at 25 fps are 50 frames, so each frame reached the curve exactly once.
  EXPECT_EQ(curva->n, -100000 + 50);
  EXPECT_EQ(curva->voz, (std::vector<int>{1, 0}));
}

TEST(EscenasFormas, TimecodesAndLiveTurn) {
  // 3725.5 s is 3600 + 2 * 60 + 5.5, hence 01:02:05.500.
  EXPECT_EQ(ostrival::fin_sin_cortes(3725.5), "01:02:05.500");
  EXPECT_EQ(ostrival::fin_sin_cortes(7.25), "00:00:07.250");
  // A time is a frame count with its rate: 151 / 25 = 6.04 s.
  EXPECT_EQ(ostrival::texto_tiempo({151, 25.0}), "00:00:06.040");
  EXPECT_EQ(ostrival::texto_tiempo({30000 * 60 * 61, 30000}), "01:01:00.000");
  const Json ancho = {{"width", 1920}, {"height", 1080}};
  auto con = [&](int rot, int marca) {
    Json m = ancho;
    m["video_rotation"] = rot;
    m["rot_flag"] = marca;
    return m;
  };
  EXPECT_EQ(ostrival::giro_vista(con(90, 0), 144, 256), 90);
  // Turns come back within -180 to 179, so 270 becomes -90 and 180 becomes -180. In the marked
  // case below, 90 and the mark's 90 make 180, which again reads -180.
  EXPECT_EQ(ostrival::giro_vista(con(270, 0), 144, 256), -90);
  EXPECT_EQ(ostrival::giro_vista(con(180, 0), 144, 256), -180);
  EXPECT_EQ(ostrival::giro_vista(con(90, 90), 256, 144), -180);  // lying frame with a mark
  EXPECT_EQ(ostrival::giro_vista(con(0, 90), 144, 256), 0);      // mark ignored when the frame agrees
}

TEST(EscenasFormas, ThresholdFromTheEnvironment) {
  ::unsetenv("RUVO_ESCENAS_UMBRAL");
  EXPECT_EQ(ostrival::_umbral_escenas(), 45.0);
  ::setenv("RUVO_ESCENAS_UMBRAL", "30", 1);
  EXPECT_EQ(ostrival::_umbral_escenas(), 30.0);
  ::setenv("RUVO_ESCENAS_UMBRAL", "3O", 1);
  EXPECT_THROW(ostrival::_umbral_escenas(), std::invalid_argument);
  ::unsetenv("RUVO_ESCENAS_UMBRAL");
}

}  // namespace
