#include "pasada/lectura_chica.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "media/generador.h"
#include "pasada/cupos.h"
#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"
#include "restos.h"

using namespace pasada;
namespace fs = std::filesystem;
namespace mp = medios_prueba;

namespace {

bool existe_proceso(pid_t pid) { return pid > 0 && fs::exists("/proc/" + std::to_string(pid)); }

// A clip of `cuadros` frames at 10 fps.
std::string clip(int cuadros, int w = 320, int h = 180, bool audio = false) {
  mp::Video v;
  v.duracion = cuadros / 10.0;
  v.fps = "10";
  v.ancho = w;
  v.alto = h;
  v.gop = 5;
  if (audio) v.audio.tipo = mp::TipoAudio::seno;
  return mp::video(v).string();
}

class Carpeta {
 public:
  Carpeta() {
    ruta = ::prueba::carpeta("pasada_prueba");
  }
  ~Carpeta() { fs::remove_all(ruta); }
  fs::path ruta;
};

bool iguales(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class Lectura : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RUVO_RAPIDA", "0", 1);  // normal delivery unless a test asks otherwise
    ::unsetenv("RUVO_LECTURA_NOREF");
  }
  void TearDown() override {
    ::unsetenv("RUVO_RAPIDA");
    ::unsetenv("RUVO_LECTURA_NOREF");
  }
};

int leer_todo(LecturaChica& l) {
  int n = 0;
  while (l.read()) ++n;
  return n;
}

}  // namespace

TEST(PasadaActiva, OnlyZeroTurnsItOff) {
  const char* valores[] = {nullptr, "1", "", "no", " 0"};
  for (const char* v : valores) {
    if (v) ::setenv("RUVO_LECTURA", v, 1);
    else ::unsetenv("RUVO_LECTURA");
    EXPECT_TRUE(activa()) << (v ? v : "(unset)");
  }
  ::setenv("RUVO_LECTURA", "0", 1);
  EXPECT_FALSE(activa());
  ::unsetenv("RUVO_LECTURA");
}

TEST(PasadaError, LastLineOfErrorOutput) {
  struct Caso {
    std::string salida, esperado;
  };
  const std::string largo(500, 'x');
  const Caso casos[] = {
      {"", ""},
      {"  \n\n \t\n", ""},
      {"first\nsecond problem\n", "second problem"},
      {"a\r\nb\r\n", "b"},
      {"only line", "only line"},
      // A last line longer than the 400 bytes looked at: its tail within them, cut to 200.
      {"head\n" + largo, std::string(200, 'x')},
      {"ok\n\xff\xfe broken\n", "\xEF\xBF\xBD\xEF\xBF\xBD broken"},
  };
  for (const auto& c : casos) EXPECT_EQ(ultima_linea_error(c.salida), c.esperado);
  // 200 characters, not bytes.
  std::string acentos;
  for (int i = 0; i < 150; ++i) acentos += "\xC3\xA9";  // é, 300 bytes
  acentos += "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";
  std::string r = ultima_linea_error(acentos);
  EXPECT_EQ(r.substr(0, 4), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(r.size(), 150u * 2 + 50);
}

TEST_F(Lectura, CountsLikeOpenCvAndEndsOnce) {
  const std::string ruta = clip(12);
  LecturaChica l(ruta, 10.0, 12);
  EXPECT_EQ(l.backend_name(), "ffmpeg-pipe");
  EXPECT_EQ(l.name(), fs::path(ruta).filename().string());
  EXPECT_FALSE(l.is_seekable());
  EXPECT_EQ(l.frame_size(), std::make_pair(256, 144));
  EXPECT_EQ(l.duration(), (Tiempo{12, 10.0}));
  EXPECT_EQ(l.frame_number(), 0);
  EXPECT_EQ(l.position_ms(), 0.0);
  EXPECT_TRUE(l.miniatura().empty());

  // decode=false counts the frame and leaves the pictures alone.
  auto r = l.read(false);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.cuadro.empty());
  EXPECT_TRUE(l.vista().empty());
  EXPECT_EQ(l.frame_number(), 1);
  EXPECT_EQ(l.position_ms(), 0.0);
  EXPECT_EQ(l.position(), (Tiempo{0, 10.0}));

  r = l.read();
  ASSERT_TRUE(r.ok);
  EXPECT_DOUBLE_EQ(l.position_ms(), 100.0);
  cv::Mat mini = l.miniatura();
  cv::Mat vista = l.vista();
  EXPECT_EQ(l.read(false).ok, true);
  EXPECT_TRUE(iguales(l.miniatura(), mini));  // unchanged by a read without decoding

  EXPECT_THROW(
      {
        try {
          l.seek({5, 10.0});
        } catch (const NoSoportado& e) {
          EXPECT_STREQ(e.what(), "la lectura única no salta");
          throw;
        }
      },
      NoSoportado);
  EXPECT_EQ(l.frame_number(), 3);  // seek changed nothing

  int resto = leer_todo(l);
  EXPECT_EQ(resto, 9);
  EXPECT_FALSE(l.incompleta);
  EXPECT_EQ(l.pid_hija(), -1);
  EXPECT_FALSE(l.read().ok);  // stays ended
  EXPECT_EQ(l.frame_number(), 12);
  // Pictures of earlier frames stay valid after the pass ended.
  EXPECT_EQ(vista.rows, l.geometria().h);
}

// Frames that come in pairs on one timestamp (a stream copied from a broken recorder): the raw
// outputs' writing thread passes every one on, in order, as the plain raw muxer does.
TEST_F(Lectura, FramesSharingATimestampAreAllRead) {
  Carpeta c;
  const fs::path ruta = c.ruta / "pares.mkv";
  const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=320x180:rate=10:duration=3 "
                          "-vf \"setpts='floor(N/2)*2'\" -fps_mode passthrough -c:v ffv1 -f matroska '" +
                          ruta.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  LecturaChica l(ruta.string(), 10.0, 30);
  std::vector<cv::Mat> vistas;
  while (l.read()) vistas.push_back(l.vista());
  EXPECT_EQ(vistas.size(), 30u);
  EXPECT_FALSE(l.incompleta);
  // testsrc2 moves every frame: two neighbours with one timestamp are still two pictures.
  ASSERT_GE(vistas.size(), 2u);
  EXPECT_FALSE(iguales(vistas[0], vistas[1]));
}

TEST_F(Lectura, ShortPassRuleAndResetStartsOver) {
  const std::string ruta = clip(10);
  struct Caso {
    long long esperados;
    bool incompleta;
  };
  // 10 frames delivered: 3 missing is complete, 4 missing is short; more than expected is fine.
  for (auto c : {Caso{13, false}, Caso{14, true}, Caso{8, false}}) {
    LecturaChica l(ruta, 10.0, c.esperados);
    EXPECT_EQ(leer_todo(l), 10);
    EXPECT_EQ(l.incompleta, c.incompleta) << c.esperados;
    EXPECT_EQ(l.frame_number(), 10);
  }
  LecturaChica l(ruta, 10.0, 10);
  cv::Mat primero = l.read().cuadro.clone();
  leer_todo(l);
  l.reset();
  EXPECT_EQ(l.frame_number(), 0);
  auto r = l.read();
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(iguales(r.cuadro, primero));
  EXPECT_EQ(leer_todo(l), 9);
}

TEST_F(Lectura, SkippedFramesRepeatTheLastDecodedOneAtTheirOwnIndex) {
  // B-frames that no frame refers to, which the skipping decoder drops: in the exact mode on a
  // source read whole (its three pipes) and in the fast mode on a source it halves (the rest of
  // the graph run here).
  struct Caso {
    const char* rapida;
    int w, h;
  };
  for (const Caso& c : {Caso{"0", 320, 180}, Caso{"1", 1280, 720}}) {
    SCOPED_TRACE(c.w);
    ::setenv("RUVO_RAPIDA", c.rapida, 1);
    ::unsetenv("RUVO_LECTURA_NOREF");
    const std::string ruta = clip(30, c.w, c.h);
    std::vector<cv::Mat> todos;
    {
      LecturaChica l(ruta, 10.0, 30);
      ASSERT_FALSE(l.noref());
      while (auto r = l.read()) todos.push_back(r.cuadro);
    }
    ::setenv("RUVO_LECTURA_NOREF", "1", 1);
    LecturaChica l(ruta, 10.0, 30);
    ASSERT_TRUE(l.noref());
    EXPECT_GT(l.hilos_grafo(), 0);
    std::vector<cv::Mat> f;
    while (auto r = l.read()) f.push_back(r.cuadro);
    ASSERT_EQ(f.size(), todos.size());
    EXPECT_FALSE(l.incompleta);
    EXPECT_TRUE(iguales(f[0], todos[0]));
    int repetidos = 0;
    for (std::size_t k = 1; k < f.size(); ++k) {
      // Frame k of the file, or the one before it where the decoder skipped k: never a later one.
      if (iguales(f[k], todos[k])) continue;
      EXPECT_TRUE(iguales(f[k], f[k - 1])) << k;
      ++repetidos;
    }
    EXPECT_GT(repetidos, 0);
    // A viewer copy needs every frame: the switch gives way to it.
    Carpeta dir;
    LecturaChica con_copia(ruta, 10.0, 30, 0, std::nullopt, dir.ruta / "proxies" / "c.mp4");
    EXPECT_FALSE(con_copia.noref());
  }
}

TEST_F(Lectura, FailsCleanlyWithoutVideo) {
  mp::Grabacion g;
  g.duracion = 0.5;
  for (const std::string& ruta : std::vector<std::string>{mp::wav(g).string(), "/nonexistent/x.mp4"}) {
    try {
      LecturaChica l(ruta, 10.0, 5);
      ADD_FAILURE() << "constructed on " << ruta;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "ffprobe sin dimensiones");
    }
  }
}

TEST_F(Lectura, HardwareModesAreDeclinedAndSlotsReturned) {
  // A stand-in check that accepts every file, and two hybrid slots (a pool keeps the size of its
  // first use in the process: the decision test's, whichever runs first).
  ServiciosLectura todo_hardware;
  todo_hardware.hardware = [](const std::string&) { return true; };
  ::setenv("RUVO_VT_HIBRIDO", "2", 1);
  auto ambos_libres = [] {
    Cupo a = _cupo("RUVO_VT_HIBRIDO"), b = _cupo("RUVO_VT_HIBRIDO");
    EXPECT_TRUE(a.concedido());
    EXPECT_TRUE(b.concedido());
    devolver(a);
    devolver(b);
  };
  const std::string ruta = clip(3);
  for (auto pedido : {std::optional<Decodificacion>{}, std::optional(Decodificacion::hardware),
                      std::optional(Decodificacion::gpu)}) {
    LecturaChica l(ruta, 10.0, 3, 0, pedido, std::nullopt, std::nullopt, todo_hardware);
    EXPECT_EQ(l.hw, Decodificacion::software);
    for (const auto& a : l.comando()) EXPECT_EQ(a.find("videotoolbox"), std::string::npos);
    EXPECT_EQ(leer_todo(l), 3);
  }
  // Every slot is free again.
  ambos_libres();
  // A failing construction (the copy's parent folder is missing) also leaves them free.
  EXPECT_ANY_THROW(
      LecturaChica(ruta, 10.0, 3, 0, std::nullopt, fs::path("/nonexistent/a/b/c.mp4"), std::nullopt, todo_hardware));
  ambos_libres();
  ::unsetenv("RUVO_VT_HIBRIDO");
}

TEST_F(Lectura, ViewerCopyInstalledAfterCompletePass) {
  Carpeta dir;
  const fs::path proxy = dir.ruta / "proxies" / "0123456789abcdef.mp4";
  struct Caso {
    mp::Video v;
    int rot;
    int w, h;  // expected copy size
  };
  mp::Video base;
  base.duracion = 2.0;
  base.fps = "25";
  base.ancho = 1920;
  base.alto = 1080;
  base.audio.tipo = mp::TipoAudio::seno;
  mp::Video diez = base;
  diez.codec = mp::Codec::hevc;
  diez.diez_bits = true;
  diez.audio.tipo = mp::TipoAudio::ninguno;
  ::unsetenv("RUVO_RAPIDA");  // the default fast mode, as the analysis runs
  for (const Caso& c : {Caso{base, 0, 960, 540}, Caso{diez, 90, 540, 960}}) {
    const std::string ruta = mp::video(c.v).string();
    LecturaChica l(ruta, 25.0, 50, c.rot, std::nullopt, proxy);
    ASSERT_TRUE(l.parcial());
    const fs::path parcial = *l.parcial();
    EXPECT_EQ(parcial.parent_path(), proxy.parent_path());
    EXPECT_TRUE(fs::is_directory(proxy.parent_path()));
    int n = leer_todo(l);
    EXPECT_GE(n, 47);
    EXPECT_FALSE(l.incompleta);
    EXPECT_TRUE(l.terminar_proxy());
    EXPECT_FALSE(fs::exists(parcial));
    ASSERT_TRUE(fs::exists(proxy));
    EXPECT_FALSE(l.terminar_proxy());  // second call: nothing left to do
    EXPECT_EQ(mp::valor(proxy, "stream=codec_name", "v:0"), "h264");
    EXPECT_EQ(mp::valor(proxy, "stream=pix_fmt", "v:0"), "yuv420p");
    EXPECT_EQ(mp::valor(proxy, "stream=width", "v:0"), std::to_string(c.w));
    EXPECT_EQ(mp::valor(proxy, "stream=height", "v:0"), std::to_string(c.h));
    const double fuente = std::stod(mp::valor(ruta, "stream=duration", "v:0"));
    EXPECT_NEAR(std::stod(mp::valor(proxy, "stream=duration", "v:0")), fuente, 0.1);
    if (c.v.audio.tipo != mp::TipoAudio::ninguno) {
      EXPECT_EQ(mp::valor(proxy, "stream=codec_name", "a:0"), "aac");
      EXPECT_EQ(mp::valor(proxy, "stream=channels", "a:0"), "2");
    } else {
      EXPECT_EQ(mp::valor(proxy, "stream=codec_type", "a:0"), "");
    }
    fs::remove(proxy);
  }
}

TEST_F(Lectura, ViewerCopyHoldsEveryFrameAtTheSourceRate) {
  // The default fast mode on B-frame footage: 12 s at 30 fps, halved and filtered here.
  ::unsetenv("RUVO_RAPIDA");
  mp::Video v;
  v.duracion = 12.0;
  v.fps = "30";
  v.ancho = 1280;
  v.alto = 720;
  v.patron = "testsrc2";
  v.audio.tipo = mp::TipoAudio::seno;
  const std::string ruta = mp::video(v).string();
  ASSERT_NE(mp::valor(ruta, "stream=has_b_frames", "v:0"), "0");
  Carpeta dir;
  const fs::path proxy = dir.ruta / "proxies" / "b30.mp4";
  LecturaChica l(ruta, 30.0, 360, 0, std::nullopt, proxy);
  EXPECT_GT(l.hilos_grafo(), 0);
  EXPECT_EQ(leer_todo(l), 360);
  EXPECT_FALSE(l.incompleta);
  ASSERT_TRUE(l.terminar_proxy());
  EXPECT_EQ(mp::valor(proxy, "stream=avg_frame_rate", "v:0"), "30/1");
  const std::string leidos =
      mp::sondear(proxy, {"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                          "default=nw=1:nk=1"});
  EXPECT_EQ(std::stoi(leidos), 360);
  EXPECT_NEAR(std::stod(mp::valor(proxy, "stream=duration", "v:0")), 12.0, 0.05);
}

namespace {

// Per video frame of `f`, in presentation order: its time and whether it is a key frame.
std::vector<std::pair<double, bool>> cuadros_de(const fs::path& f) {
  std::istringstream in(mp::sondear(f, {"-select_streams", "v:0", "-show_entries", "frame=pts_time,key_frame", "-of",
                                        "csv=p=0"}));
  std::vector<std::pair<double, bool>> r;
  for (std::string l; std::getline(in, l);) {
    const auto coma = l.find(',');
    if (coma == std::string::npos) continue;
    r.emplace_back(std::stod(l.substr(coma + 1)), l.substr(0, coma) == "1");
  }
  return r;
}

}  // namespace

TEST_F(Lectura, ViewerCopyKeepsItsShapeAndBitrateCapOnGrainyFootage) {
  // Grain that changes every frame, on B-frame footage, as a camera at dusk writes it: at the
  // copy's quality it would take tens of Mbit/s.
  ::unsetenv("RUVO_RAPIDA");
  mp::Video v;
  v.duracion = 4.0;
  v.fps = "30";
  v.ancho = 1920;
  v.alto = 1080;
  v.filtro = "noise=alls=80:allf=t";
  v.audio.tipo = mp::TipoAudio::seno;
  const fs::path fuente = mp::video(v);
  ASSERT_NE(mp::valor(fuente, "stream=has_b_frames", "v:0"), "0");
  Carpeta dir;
  const fs::path proxy = dir.ruta / "proxies" / "grano.mp4";
  LecturaChica l(fuente.string(), 30.0, 120, 0, std::nullopt, proxy);
  EXPECT_EQ(leer_todo(l), 120);
  ASSERT_TRUE(l.terminar_proxy());
  EXPECT_EQ(mp::valor(proxy, "stream=width", "v:0") + "x" + mp::valor(proxy, "stream=height", "v:0"), "960x540");
  EXPECT_EQ(mp::valor(proxy, "stream=has_b_frames", "v:0"), "0");
  // Every source frame at its own time; a key frame on the first frame at or after every half second.
  const auto origen = cuadros_de(fuente), copia = cuadros_de(proxy);
  ASSERT_EQ(copia.size(), origen.size());
  double siguiente = 0.0;
  for (std::size_t i = 0; i < copia.size(); ++i) {
    EXPECT_NEAR(copia[i].first, origen[i].first, 1e-3) << i;
    const bool toca = copia[i].first >= siguiente - 1e-6;
    EXPECT_EQ(copia[i].second, toca) << "frame " << i << " at " << copia[i].first;
    if (toca) siguiente += 0.5;
  }
  // At most 1500 kbit/s over the copy's length, one second of it buffered.
  std::istringstream tamanos(mp::sondear(proxy, {"-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0"}));
  double bits = 0;
  for (std::string t; std::getline(tamanos, t);)
    if (!t.empty()) bits += 8.0 * std::stod(t);
  EXPECT_LE(bits, 1.5e6 * (v.duracion + 1.0));
  EXPECT_GT(bits, 1.5e6 * v.duracion * 0.5);  // the grain is there to be capped
}

TEST_F(Lectura, ViewerCopyKeepsTheSoundWhereTheSourceHasIt) {
  // The copy's sound is encoded apart from its pictures: a source whose sound starts later or
  // earlier than its pictures keeps that offset in the copy.
  const std::string base = clip(30, 640, 360, true);
  Carpeta dir;
  for (const double desfase : {0.4, -0.4}) {
    SCOPED_TRACE(desfase);
    const std::string d = std::to_string(std::abs(desfase));
    const std::vector<std::string> tarde = {"-i", base, "-itsoffset", d, "-i", base};
    const std::vector<std::string> temprano = {"-itsoffset", d, "-i", base, "-i", base};
    std::vector<std::string> a = desfase > 0 ? tarde : temprano;
    a.insert(a.end(), {"-map", "0:v:0", "-map", "1:a:0", "-c", "copy", "-movflags", "+faststart"});
    const fs::path fuente = mp::por_ffmpeg(a, "mp4");
    const auto inicio = [](const fs::path& f, const char* s) { return std::stod(mp::valor(f, "stream=start_time", s)); };
    const double esperado = inicio(fuente, "a:0") - inicio(fuente, "v:0");
    ASSERT_NEAR(esperado, desfase, 0.05);
    const fs::path proxy = dir.ruta / "proxies" / ("d" + std::to_string(desfase > 0) + ".mp4");
    LecturaChica l(fuente.string(), 10.0, 30, 0, std::nullopt, proxy);
    EXPECT_EQ(leer_todo(l), 30);
    ASSERT_TRUE(l.terminar_proxy());
    EXPECT_EQ(mp::valor(proxy, "stream=codec_name", "a:0"), "aac");
    EXPECT_NEAR(inicio(proxy, "a:0") - inicio(proxy, "v:0"), esperado, 0.03);
    EXPECT_EQ(restos(proxy.parent_path()), 0);
  }
}

TEST_F(Lectura, TruncatedFileIsReportedShortAndItsCopyDropped) {
  Carpeta dir;
  const fs::path proxy = dir.ruta / "proxies" / "truncado.mp4";
  mp::Video v;
  v.duracion = 2.0;
  v.fps = "25";
  v.ancho = 640;
  v.alto = 360;
  fs::path entero = mp::video(v);
  v.truncar_bytes = fs::file_size(entero) * 6 / 10;
  const std::string ruta = mp::video(v).string();
  LecturaChica l(ruta, 25.0, 50, 0, std::nullopt, proxy);
  const fs::path parcial = *l.parcial();
  int n = leer_todo(l);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 47);
  EXPECT_TRUE(l.incompleta);
  EXPECT_FALSE(l.error.empty());  // ffmpeg's last line, e.g. "... partial file"
  EXPECT_FALSE(l.terminar_proxy());
  EXPECT_FALSE(fs::exists(parcial));
  EXPECT_FALSE(fs::exists(proxy));
}

TEST_F(Lectura, EarlyCloseLeavesNoChildAndNoCopy) {
  Carpeta dir;
  const fs::path proxy = dir.ruta / "proxies" / "temprano.mp4";
  const std::string ruta = clip(40, 1280, 720, true);
  pid_t pid;
  fs::path parcial;
  {
    LecturaChica l(ruta, 10.0, 40, 0, std::nullopt, proxy);
    parcial = *l.parcial();
    ASSERT_TRUE(l.read().ok);
    ASSERT_TRUE(l.read().ok);
    pid = l.pid_hija();
    ASSERT_TRUE(existe_proceso(pid));
    l.cerrar();
    EXPECT_FALSE(existe_proceso(pid));
    l.cerrar();  // again: nothing
    EXPECT_FALSE(l.read().ok);
    // A pass cut short by its caller does not publish a half-written copy.
    EXPECT_FALSE(l.terminar_proxy());
    EXPECT_FALSE(fs::exists(proxy));
    EXPECT_FALSE(fs::exists(parcial));
    EXPECT_EQ(restos(proxy.parent_path()), 0);  // nor the sound encoded apart
  }
  {
    // Dropped mid-pass: the destructor ends the child and deletes the partial copy.
    auto l = std::make_unique<LecturaChica>(ruta, 10.0, 40, 0, std::nullopt, proxy);
    ASSERT_TRUE(l->read().ok);
    pid = l->pid_hija();
    parcial = *l->parcial();
    l.reset();
    EXPECT_FALSE(existe_proceso(pid));
    EXPECT_FALSE(fs::exists(parcial));
    EXPECT_FALSE(fs::exists(proxy));
    EXPECT_EQ(restos(proxy.parent_path()), 0);
  }
}

TEST_F(Lectura, PauseRequestUnwindsARead) {
  const std::string ruta = clip(40, 1280, 720);
  auto l = std::make_unique<LecturaChica>(ruta, 10.0, 40);
  ASSERT_TRUE(l->read().ok);
  pid_t pid = l->pid_hija();
  plataforma::registrar_interrupcion(SIGTERM);
  EXPECT_THROW(l->read(), plataforma::Interrupcion);
  l.reset();  // the unwinding drops the reader
  plataforma::limpiar_interrupcion();
  EXPECT_FALSE(existe_proceso(pid));
}

TEST_F(Lectura, ParallelReadersWithCopies) {
  Carpeta dir;
  const std::string ruta = clip(20, 640, 360, true);
  std::vector<std::thread> hilos;
  std::vector<int> cuadros(4, 0);
  std::vector<bool> copias(4, false);
  for (int i = 0; i < 4; ++i) {
    hilos.emplace_back([&, i] {
      LecturaChica l(ruta, 10.0, 20, 0, std::nullopt, dir.ruta / "proxies" / ("c" + std::to_string(i) + ".mp4"));
      cuadros[i] = leer_todo(l);
      copias[i] = l.terminar_proxy();
    });
  }
  for (auto& h : hilos) h.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cuadros[i], 20);
    EXPECT_TRUE(copias[i]);
  }
  EXPECT_EQ(restos(dir.ruta / "proxies"), 0);
}
