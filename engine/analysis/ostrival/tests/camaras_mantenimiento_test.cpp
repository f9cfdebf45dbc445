/*
 * Checks the upkeep that fills in camera model and orientation in the footage_analysis.json of a
 * folder, along with the header readers it is tested beside. The tag tests make small clips, some
 * tagged per stream by ffmpeg, and compare what the readers return. The upkeep tests copy clips
 * into a temporary folder, write a row per path, run one upkeep call and read the JSON back. They
 * look at the return value, the rows, the console lines and whether the file was replaced, because
 * a second call with nothing to do must leave it alone. A fake detector that answers from pixel
 * colours makes the orientation results predictable.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "contexto/modelo.h"
#include "herramientas/archivos.h"
#include "media/generador.h"
#include "ostrival/analisis_recetas.h"
#include "ostrival/camaras_mantenimiento.h"
#include "ostrival/camaras_modelo.h"
#include "ostrival/camaras_salida.h"
#include "ostrival/mesa_cola.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// A file made by one ffmpeg run (arguments between the input options and the output), cached.
fs::path hecho_con_ffmpeg(const std::string& nombre, const std::vector<std::string>& argumentos) {
  // The cache key is the name alone: changed arguments under an old name still return the old
  // file, so give them a new name. Tests that share a name, as two do with azul_con_caja.mp4, must
  // pass the same arguments.
  const fs::path destino = medios_prueba::carpeta_cache() / ("ostrival_" + nombre);
  if (fs::exists(destino)) return destino;
  // The process id keeps parallel test processes from writing to one partial file. The extension
  // is repeated at the end, as in ostrival_crudo.h264.1234.h264, because ffmpeg picks the output
  // format from it when no -f is given.
  const fs::path parcial = destino.string() + "." + std::to_string(getpid()) + destino.extension().string();
  std::vector<std::string> a{"ffmpeg", "-v", "error", "-nostdin", "-y"};
  a.insert(a.end(), argumentos.begin(), argumentos.end());
  a.push_back(parcial.string());
  EXPECT_EQ(plataforma::ejecutar(a).codigo, 0) << nombre;
  // The final name appears only once ffmpeg has ended, so another process that finds it in the
  // cache does not read a half-written clip. Both paths are in the same folder, which lets the
  // rename work without a copy.
  fs::rename(parcial, destino);
  return destino;
}

TEST(Tags, ContenedorYPrimerFlujoDeVideo) {
  medios_prueba::Video v;
  v.ancho = 160;
  v.alto = 90;
  v.marca = "Canon";
  v.modelo = "EOS R5";
  auto t = ostrival::leer_tags(medios_prueba::video(v));
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)["com.apple.quicktime.model"], "EOS R5");
  EXPECT_EQ(contexto::modelo_camara(*t), "Canon EOS R5");

  // The container's value wins over the stream's; only the first video stream is read.
  const auto dos = hecho_con_ffmpeg("dos_videos.mkv",
                                    {"-f", "lavfi", "-i", "testsrc2=s=160x90:d=1:r=10", "-f", "lavfi", "-i",
                                     "testsrc=s=160x90:d=1:r=10", "-map", "0", "-map", "1", "-c:v", "mpeg4",
                                     "-metadata:s:v:0", "comment=primera", "-metadata:s:v:1", "camara=segunda"});
  t = ostrival::leer_tags(dos);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)["COMMENT"], "primera");
  // The second video stream carries this tag and the first does not, so its absence shows that
  // streams are not merged.
  EXPECT_FALSE(t->contains("CAMARA"));
  // Matroska stores an encoder tag for the container, starting with Lavf, and ffmpeg writes
  // another on the encoded stream, starting with Lavc. The prefix tells which of the two was kept.
  EXPECT_EQ((*t)["ENCODER"].get<std::string>().rfind("Lavf", 0), 0u);
  const auto nut = hecho_con_ffmpeg("creacion_doble.nut",
                                    {"-f", "lavfi", "-i", "testsrc2=s=160x90:d=1:r=10", "-c:v", "mpeg4", "-metadata",
                                     "creation_time=2024-05-05 14:30:00", "-metadata:s:v:0",
                                     "creation_time=2024-05-06 10:00:00"});
  t = ostrival::leer_tags(nut);
  ASSERT_TRUE(t);
  // The container says 5 May and the stream 6 May, so the day shows which one won.
  EXPECT_EQ((*t)["creation_time"], "2024-05-05T14:30:00.000000Z");
  const auto audio_primero = hecho_con_ffmpeg(
      "audio_primero.mkv", {"-f", "lavfi", "-i", "sine=d=1", "-f", "lavfi", "-i", "testsrc2=s=160x90:d=1:r=10", "-map",
                            "0", "-map", "1", "-c:v", "mpeg4", "-metadata:s:a:0", "comment=audio", "-metadata:s:v:0",
                            "comment=video"});
  // The audio is stream 0 here: the reader has to choose by stream type and not by position.
  EXPECT_EQ((*ostrival::leer_tags(audio_primero))["COMMENT"], "video");

  // Read and empty is not the same as unreadable.
  const auto crudo = hecho_con_ffmpeg("crudo.h264", {"-f", "lavfi", "-i", "testsrc2=s=160x90:d=1:r=10", "-c:v",
                                                     "libx264", "-f", "h264"});
  t = ostrival::leer_tags(crudo);
  ASSERT_TRUE(t);
  // A raw H.264 stream has no container to hold tags, so the result is present but empty. A caller
  // can tell this from the missing result expected below for a broken or absent file.
  EXPECT_TRUE(t->empty());
  const fs::path dir = ::prueba::carpeta("ostrival_tags");
  std::ofstream(dir / "roto.mp4") << "nada de video aqui";
  EXPECT_FALSE(ostrival::leer_tags(dir / "roto.mp4"));
  EXPECT_FALSE(ostrival::leer_tags(dir / "no_existe.mp4"));
  fs::remove_all(dir);
}

// A file replaced under the same path is read again by every header reader, a failed read is not
// kept, and a version read before gives what it gave.
TEST(Tags, UnArchivoCambiadoSeLeeDeNuevo) {
  const auto clip = [](const std::string& modelo, int ancho, int alto, const std::string& creacion) {
    medios_prueba::Video v;
    v.ancho = ancho;
    v.alto = alto;
    v.marca = "Canon";
    v.modelo = modelo;
    v.creacion = creacion;
    return medios_prueba::video(v);
  };
  // What the readers must give while one version of the file is in place. The megapixels are width
  // times height over a million: 160 x 90 is 14400 pixels, so 0.0144, and 320 x 180 gives 0.0576.
  // The start is in Unix seconds, UTC.
  struct Version {
    fs::path origen;  // empty: a text that is no video
    const char* modelo;
    double mp;
    double inicio;  // the recording start its creation time gives
  } versiones[] = {
      {clip("EOS R5", 160, 90, "2024-05-01T10:00:00.000000Z"), "EOS R5", 0.0144, 1714557600.0},
      {clip("EOS R6", 320, 180, "2024-05-02T11:00:00.000000Z"), "EOS R6", 0.0576, 1714647600.0},
      {{}, nullptr, 0.0, 0.0},
      {clip("EOS R5", 160, 90, "2024-05-01T10:00:00.000000Z"), "EOS R5", 0.0144, 1714557600.0},
  };
  const fs::path dir = ::prueba::carpeta("ostrival_tags_cambia");
  const fs::path ruta = dir / "cambia.mp4";
  // The order matters: a video, a different one, a text, then the first video again. The third
  // step would expose values kept from the second, and the fourth a failure kept from the third.
  for (const Version& v : versiones) {
    SCOPED_TRACE(v.origen.string());
    if (v.origen.empty()) {
      std::ofstream(ruta, std::ios::trunc) << "ya no es un video";
    } else {
      fs::copy_file(v.origen, ruta, fs::copy_options::overwrite_existing);
    }
    // The second round repeats the reads with the file unchanged, so an answer kept from the first
    // round has to be equal to a fresh one, for the unreadable text too.
    for (int vez = 0; vez < 2; ++vez) {
      const auto t = ostrival::leer_tags(ruta);
      const auto m = ostrival::metadatos_rapidos(ruta);
      EXPECT_NEAR(ostrival::megapixeles_muestra({ruta}), v.mp, 1e-9);
      if (!v.modelo) {
        EXPECT_FALSE(t);
        EXPECT_FALSE(m);
        continue;
      }
      ASSERT_TRUE(t);
      EXPECT_EQ((*t)["com.apple.quicktime.model"], v.modelo);
      ASSERT_TRUE(m);
      EXPECT_DOUBLE_EQ((*m)["recording_start_time"].get<double>(), v.inicio);
    }
  }
  fs::remove_all(dir);
}

// The rows fix the precedence. Make and model come from one family of keys: a QuickTime make with
// no QuickTime model gives "Apple" and does not borrow "ZV-1" from the plain keys. Blank or
// non-text values count as missing. A DJI encoder goes before the brand, and the brand counts only
// when it begins with XAVC in either case, so "mp42XAVC" gives nothing.
TEST(ModeloCamara, Tabla) {
  struct Caso {
    Json tags;
    const char* modelo;
  } casos[] = {
      {nullptr, ""},
      {Json::object(), ""},
      {{{"com.apple.quicktime.make", "Apple"}, {"com.apple.quicktime.model", "iPhone 15"}}, "Apple iPhone 15"},
      {{{"com.apple.quicktime.model", " iPhone 15 "}}, "iPhone 15"},
      {{{"MAKE", "Sony"}, {"Model", "ZV-1"}}, "Sony ZV-1"},
      {{{"com.apple.quicktime.make", "Apple"}, {"make", "Sony"}, {"model", "ZV-1"}}, "Apple"},
      {{{"make", "   "}, {"model", 0}, {"encoder", "Lavf59.27.100"}}, ""},
      {{{"encoder", "AVC Coding"}, {"major_brand", "XAVC"}}, "Sony XAVC"},
      {{{"encoder", "DJI OsmoAction"}, {"major_brand", "XAVC"}}, "DJI OsmoAction"},
      {{{"encoder", "hevc encoder"}}, ""},
      {{{"major_brand", "xavcS"}}, "Sony XAVC"},
      {{{"major_brand", "mp42XAVC"}}, ""},
  };
  for (const auto& c : casos) EXPECT_EQ(contexto::modelo_camara(c.tags), c.modelo) << c.tags;
}

// Detector that answers by the frame: blue frames (white box in their top-left corner) lie and
// only their counter-clockwise quarter turn scores; other frames are upright with a close score
// for any quarter turn (the vote stays 0).
class DetectorPorColor : public ostrival::DetectorPersonas {
 public:
  std::string nombre() const override { return "por_color"; }
  std::vector<ostrival::Deteccion> predecir(const cv::Mat& rgb, double) override {
    // The frame is RGB, so index 2 is blue and index 0 red. The thresholds are loose because video
    // compression shifts the pure colours a little.
    const cv::Vec3b c = rgb.at<cv::Vec3b>(rgb.rows / 2, rgb.cols / 2);
    const bool azul = c[2] > 200 && c[0] < 60;
    // The clips are 160 x 90, so a wide frame is unturned or half turned and a tall one has had a
    // quarter turn.
    const bool ancho = rgb.cols > rgb.rows;
    auto con = [](double s) { return std::vector<ostrival::Deteccion>{{0, 0, 0, 1, 1, s}}; };
    if (azul) {
      // A counter-clockwise quarter turn carries the top-left box to the bottom left, and a
      // clockwise one carries it to the top right. This pixel lies well inside the 24-pixel box,
      // so it is white in just one of the two tall frames.
      const cv::Vec3b abajo = rgb.at<cv::Vec3b>(rgb.rows - 3, 2);
      const bool caja_abajo_izquierda = abajo[0] > 200 && abajo[1] > 200 && abajo[2] > 200;
      return (!ancho && caja_abajo_izquierda) ? con(5.0) : std::vector<ostrival::Deteccion>{};
    }
    // The quarter turns lead by 2.5 to 2.0, too little to win the vote. The clip's own answer
    // stays 0 and the consensus of its camera is free to decide.
    return con(ancho ? 2.0 : 2.5);
  }
};

class Mantenimiento : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::prueba::carpeta("ostrival_mant");
    ostrival::fijar_consola_camaras([this](const std::string& l) { lineas_.push_back(l); });
  }
  void TearDown() override {
    // The callback holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    ostrival::fijar_consola_camaras({});
    fs::remove_all(dir_);
  }
  fs::path copia(const fs::path& origen, const std::string& rel) {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    fs::copy_file(origen, p, fs::copy_options::overwrite_existing);
    return p;
  }
  // Rows are keyed by full path, so tests must build their keys here for them to match the files
  // made by copia.
  std::string ruta(const std::string& rel) { return (dir_ / rel).string(); }
  // The detector the upkeep is given, and how many times it was asked for.
  int pedidos_ = 0;
  // Passed as a function so that the tests can see whether the upkeep asks for a detector at all,
  // which it should not when no row needs one.
  const ostrival::ObtenerDetector detector_ = [this] {
    ++pedidos_;
    return std::shared_ptr<ostrival::DetectorPersonas>(std::make_shared<DetectorPorColor>());
  };
  void guardar(const Json& fa) { herramientas::escribir_json(dir_ / "footage_analysis.json", fa, herramientas::kFormaIndent2); }
  Json leer() { return herramientas::leer_json(dir_ / "footage_analysis.json"); }
  std::string bytes() {
    std::ifstream f(dir_ / "footage_analysis.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // A file replaced through a rename gets another inode even if its bytes are equal, so this
  // notices a needless rewrite that comparing contents would miss.
  ino_t inodo() {
    struct stat st {};
    stat((dir_ / "footage_analysis.json").c_str(), &st);
    return st.st_ino;
  }
  static fs::path clip(const std::string& color) {
    medios_prueba::Video v;
    v.ancho = 160;
    v.alto = 90;
    v.duracion = 1.0;
    v.patron = "color";
    v.color = color;
    v.marca = "Canon";
    v.modelo = "EOS R5";
    return medios_prueba::video(v);
  }
  fs::path dir_;
  std::vector<std::string> lineas_;
};

TEST_F(Mantenimiento, ModeloDeCamaraSoloDondeFalta) {
  const fs::path rojo = clip("red");
  copia(rojo, "cam/A.mp4");
  copia(rojo, "cam/B.mp4");
  std::ofstream(dir_ / "cam/roto.mp4") << "incompleto";
  copia(medios_prueba::imagen({}), "cam/foto.jpg");
  Json fa = Json::object();
  fa[ruta("cam/A.mp4")] = {{"type", "video"}, {"metadata", {{"fps", 25}}}, {"scenes", {{{"start", 0}}}}};
  fa[ruta("cam/B.mp4")] = {{"type", "video"}, {"metadata", {{"modelo_camara", ""}}}};
  fa[ruta("cam/falta.mp4")] = {{"type", "video"}, {"metadata", Json::object()}};
  fa[ruta("cam/roto.mp4")] = {{"type", "video"}, {"metadata", Json::object()}};
  fa[ruta("cam/foto.jpg")] = {{"type", "photo"}};
  guardar(fa);
  // The two rows filled are A.mp4 and foto.jpg. B.mp4 already has the key, falta.mp4 is not on
  // disk and roto.mp4 cannot be read.
  EXPECT_EQ(ostrival::ensure_modelo_camara(dir_), 2);
  const Json r = leer();
  EXPECT_EQ(r[ruta("cam/A.mp4")]["metadata"], Json({{"fps", 25}, {"modelo_camara", "Canon EOS R5"}}));
  EXPECT_EQ(r[ruta("cam/A.mp4")]["scenes"], fa[ruta("cam/A.mp4")]["scenes"]);
  // An empty model is a settled answer: the row is skipped although the clip does carry Canon
  // tags.
  EXPECT_EQ(r[ruta("cam/B.mp4")]["metadata"]["modelo_camara"], "");
  // No empty value is stored for a missing or unreadable file, since that would count as settled
  // and stop later calls from trying again.
  EXPECT_FALSE(r[ruta("cam/falta.mp4")]["metadata"].contains("modelo_camara"));
  EXPECT_FALSE(r[ruta("cam/roto.mp4")]["metadata"].contains("modelo_camara"));
  // The photo was read and names no camera, so it gets the empty answer, in a metadata object its
  // row did not have before.
  EXPECT_EQ(r[ruta("cam/foto.jpg")]["metadata"]["modelo_camara"], "");
  EXPECT_EQ(bytes(), herramientas::volcar(r, herramientas::kFormaIndent2));
  // Nothing new: the file is not written again.
  const ino_t antes = inodo();
  EXPECT_EQ(ostrival::ensure_modelo_camara(dir_), 0);
  EXPECT_EQ(inodo(), antes);
  EXPECT_TRUE(lineas_.empty());
  fs::remove(dir_ / "footage_analysis.json");
  EXPECT_EQ(ostrival::ensure_modelo_camara(dir_), 0);
  EXPECT_FALSE(fs::exists(dir_ / "footage_analysis.json"));
}

// A row already decided at the current version, 5, with a clear own answer: 5.0 for no turn
// against 1.0 for the next best. Its flag of -90 is what sets it apart from the clip under test,
// whose flag is 0.
Json marcado() {
  return {{"rot_flag", -90}, {"video_rotation", 0}, {"rot_propio", 0}, {"rotation_v", 5},
          {"rot_scores", {{"0", 5.0}, {"90", 1.0}, {"-90", 0.0}, {"180", 0.0}}}};
}

TEST_F(Mantenimiento, OrientacionDeLasFilasPendientesYConsenso) {
  copia(clip("red"), "cam/p1.mp4");
  copia(clip("red"), "otra/v4b.mp4");
  copia(clip("red"), "otra/viejo_detector.mp4");
  copia(hecho_con_ffmpeg("azul_con_caja.mp4", {"-f", "lavfi", "-i",
                                               "color=blue:s=160x90:d=1:r=25,drawbox=x=0:y=0:w=24:h=24:color=white:t=fill",
                                               "-c:v", "libx264", "-pix_fmt", "yuv420p"}),
        "azul/tumbado.mp4");
  Json fa = Json::object();
  // These three files are not on disk. Their rows alone form the consensus for the cam folder.
  for (const char* m : {"cam/m1.mp4", "cam/m2.mp4", "cam/m3.mp4"}) fa[ruta(m)] = {{"type", "video"}, {"metadata", marcado()}};
  fa[ruta("cam/p1.mp4")] = {{"type", "video"}, {"metadata", {{"frame_count", 25}}}};
  fa[ruta("otra/v4.mp4")] = {{"type", "video"}, {"metadata", {{"rotation_v", 4}, {"video_rotation", 90}}}};
  fa[ruta("otra/v4b.mp4")] = {{"type", "video"}, {"metadata", {{"rotation_v", 4}, {"video_rotation", 180}, {"frame_count", 25}}}};
  // The version is current but the detector name differs from the one passed in, which makes the
  // row pending again. The marcado rows have no detector name and are not measured again.
  fa[ruta("otra/viejo_detector.mp4")] = {
      {"type", "video"}, {"metadata", {{"rotation_v", 5}, {"video_rotation", 0}, {"rot_detector", "otro"}, {"frame_count", 25}}}};
  fa[ruta("otra/no_conectado.mp4")] = {{"type", "video"}, {"metadata", {{"frame_count", 25}}}};
  fa[ruta("azul/tumbado.mp4")] = {{"type", "video"}, {"metadata", {{"frame_count", 25}}}, {"scenes", Json::array()}};
  guardar(fa);

  // Four clips are measured but three change: p1, v4b and tumbado. The clip viejo_detector stays
  // at 0, and stamping v4 does not count.
  EXPECT_EQ(ostrival::ensure_rotation(dir_, detector_, "por_color"), 3);
  const Json r = leer();
  // Turned by the consensus of its camera; the detector's own answer is kept.
  const Json& p1 = r[ruta("cam/p1.mp4")]["metadata"];
  EXPECT_EQ(p1["video_rotation"], 90);
  EXPECT_EQ(p1["rot_propio"], 0);
  EXPECT_EQ(p1["rot_flag"], 0);
  EXPECT_EQ(p1["rotation_v"], 5);
  EXPECT_EQ(p1["rot_detector"], "por_color");
  // The wide frames, at 0 and 180, score 2.0 and the two tall ones 2.5, straight from the fake
  // detector.
  EXPECT_EQ(herramientas::volcar(p1["rot_scores"]), R"({"0": 2.0, "90": 2.5, "-90": 2.5, "180": 2.0})");
  // Version 4: stamped without detection, except a half turn, which is decided again.
  EXPECT_EQ(r[ruta("otra/v4.mp4")]["metadata"], Json({{"rotation_v", 5}, {"video_rotation", 90}}));
  // This is the same red clip as p1, but its folder has no decided rows to turn it, so the
  // undecided vote leaves it at 0.
  EXPECT_EQ(r[ruta("otra/v4b.mp4")]["metadata"]["video_rotation"], 0);
  EXPECT_EQ(r[ruta("otra/viejo_detector.mp4")]["metadata"]["rot_detector"], "por_color");
  EXPECT_EQ(r[ruta("azul/tumbado.mp4")]["metadata"]["video_rotation"], -90);
  EXPECT_EQ(r[ruta("azul/tumbado.mp4")]["scenes"], Json::array());
  // A disk not connected: left pending for a later call.
  EXPECT_FALSE(r[ruta("otra/no_conectado.mp4")]["metadata"].contains("rotation_v"));
  std::vector<std::string> resumen;
  for (const auto& l : lineas_)
    if (l.rfind("  [Rotation]", 0) == 0) resumen.push_back(l);
  // Lines follow the order in which the rows were added, so tumbado comes last although its folder
  // sorts first. The clip viejo_detector is counted among the four but has no line, as its
  // rotation did not change.
  EXPECT_EQ(resumen, (std::vector<std::string>{"  [Rotation] revisando la orientación de 4 archivo(s)…",
                                              "  [Rotation] p1.mp4: 0° → 90°", "  [Rotation] v4b.mp4: 180° → 0°",
                                              "  [Rotation] tumbado.mp4: 0° → -90°"}));

  EXPECT_GT(pedidos_, 0);

  // Right after a complete call: nothing pending, nothing stamped, nothing written, and the
  // detector is not asked for.
  lineas_.clear();
  pedidos_ = 0;
  const ino_t antes = inodo();
  // The row no_conectado is still undecided at this point. With its file absent it must not cause
  // a request for the detector, a console line or a write.
  EXPECT_EQ(ostrival::ensure_rotation(dir_, detector_, "por_color"), 0);
  EXPECT_EQ(inodo(), antes);
  EXPECT_TRUE(lineas_.empty());
  EXPECT_EQ(pedidos_, 0);
}

// A detector that allows concurrent calls measures the pending clips side by side: the same rows,
// byte for byte, as one clip after the other.
class DetectorPorColorConcurrente : public DetectorPorColor {
 public:
  bool concurrente() const override { return true; }
};

TEST_F(Mantenimiento, OrientacionEnParaleloComoEnTurno) {
  const fs::path azul = hecho_con_ffmpeg("azul_con_caja.mp4", {"-f", "lavfi", "-i",
                                                               "color=blue:s=160x90:d=1:r=25,drawbox=x=0:y=0:w=24:h=24:color=white:t=fill",
                                                               "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  Json fa = Json::object();
  // Folders go by i % 3 and colours by i % 2, so each folder mixes both kinds: cam0 gets red,
  // blue, red from clips 0, 3 and 6. Rows mixed up between clips measured at the same time would
  // then show as a difference.
  for (int i = 0; i < 9; ++i) {
    const std::string rel = "cam" + std::to_string(i % 3) + "/c" + std::to_string(i) + ".mp4";
    copia(i % 2 ? azul : clip("red"), rel);
    fa[ruta(rel)] = {{"type", "video"}, {"metadata", {{"frame_count", 25}}}};
  }
  guardar(fa);
  ASSERT_GT(ostrival::ensure_rotation(dir_, detector_, "por_color"), 0);
  const std::string en_turno = bytes();
  // Makes sure the reference holds a real turn, so the comparison below is not between two files
  // where nothing was decided.
  EXPECT_NE(en_turno.find("\"video_rotation\": -90"), std::string::npos);
  // Puts the pending rows back. Without this the second call would find them decided and the
  // comparison would prove nothing.
  guardar(fa);
  ostrival::ensure_rotation(
      dir_, [] { return std::shared_ptr<ostrival::DetectorPersonas>(std::make_shared<DetectorPorColorConcurrente>()); },
      "por_color");
  EXPECT_EQ(bytes(), en_turno);
}

TEST_F(Mantenimiento, AnalisisIlegibleEsUnErrorYNoSeToca) {
  // A cut-off object, valid JSON that is not an object, and an empty file. Each must throw instead
  // of passing for an analysis with no rows, which a later write could put in place of the user's
  // data.
  const std::string textos[] = {"{\"/a.mp4\": {\"type\": \"video\",", "[1, 2, 3]", ""};
  for (const auto& t : textos) {
    std::ofstream(dir_ / "footage_analysis.json") << t;
    EXPECT_THROW(ostrival::ensure_rotation(dir_, detector_, "por_color"), herramientas::ErrorJson) << t;
    EXPECT_THROW(ostrival::ensure_modelo_camara(dir_), herramientas::ErrorJson) << t;
    EXPECT_EQ(bytes(), t);
  }
  // The empty text from the last round is still on disk, so this call throws again, and the
  // message has to name the file at fault.
  try {
    ostrival::ensure_rotation(dir_, detector_, "por_color");
  } catch (const herramientas::ErrorJson& e) {
    EXPECT_NE(std::string(e.what()).find("footage_analysis.json"), std::string::npos);
  }
}

}  // namespace
