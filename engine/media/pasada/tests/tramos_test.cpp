#include "pasada/tramos_copia.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/potencia.h"
#include "herramientas/herramientas.h"
#include "herramientas/sondeo.h"
#include "media/generador.h"
#include "pasada/lectura_chica.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "restos.h"

using namespace pasada;
namespace fs = std::filesystem;
namespace mp = medios_prueba;

namespace {

bool existe_proceso(pid_t pid) { return pid > 0 && fs::exists("/proc/" + std::to_string(pid)); }

// The argument after the first `opcion` of `a` ("" when absent).
std::string tras(const std::vector<std::string>& a, const std::string& opcion) {
  auto i = std::find(a.begin(), a.end(), opcion);
  return i == a.end() || i + 1 == a.end() ? std::string() : *(i + 1);
}

std::vector<std::string> partes(const std::string& s, char sep) {
  std::vector<std::string> r;
  std::istringstream in(s);
  for (std::string x; std::getline(in, x, sep);) r.push_back(x);
  return r;
}

// A generated clip of `duracion` seconds, `ancho` x `alto` at `fps`, with `sonido`.
fs::path clip(double duracion, int ancho, int alto, const std::string& fps, mp::TipoAudio sonido) {
  mp::Video v;
  v.duracion = duracion;
  v.fps = fps;
  v.ancho = ancho;
  v.alto = alto;
  v.audio.tipo = sonido;
  return mp::video(v);
}

// A generated 30 fps clip of `duracion` seconds, `ancho` x `alto`, with a tone.
fs::path clip_con_sonido(double duracion, int ancho, int alto) {
  return clip(duracion, ancho, alto, "30", mp::TipoAudio::seno);
}

// The copy's video packets as ffprobe lists them: time stamps in the stream's time base and the
// key-frame flag, one line each; and the time base.
std::string paquetes(const fs::path& f) {
  return mp::valor(f, "stream=time_base", "v:0") + "\n" +
         mp::sondear(f, {"-select_streams", "v:0", "-show_entries", "packet=pts,dts,flags", "-of", "csv=p=0"});
}

// Frame `n` of the copy `f` as 4:2:0 planes, and the mean difference of each plane between two
// such frames of the same size.
std::string cuadro_yuv(const fs::path& f, int n) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  const auto r = plataforma::ejecutar({"ffmpeg", "-v", "error", "-nostdin", "-i", "file:" + f.string(), "-vf",
                                       "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-f", "rawvideo",
                                       "-pix_fmt", "yuv420p", "pipe:1"},
                                      op);
  EXPECT_EQ(r.codigo, 0) << r.error;
  return r.salida;
}
std::vector<double> diferencia_por_plano(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.size() % 6 != 0) return {};
  const std::size_t luma = a.size() / 6 * 4, croma = a.size() / 6;
  std::vector<double> r;
  for (auto [desde, n] : {std::pair{std::size_t{0}, luma}, {luma, croma}, {luma + croma, croma}}) {
    double suma = 0;
    for (std::size_t i = desde; i < desde + n; ++i)
      suma += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
    r.push_back(suma / static_cast<double>(n));
  }
  return r;
}

class Tramos : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("RUVO_RAPIDA"); }  // the default fast mode, as the analysis runs
};

enum class Modo { una, tramos, aqui, aqui_en_tres };

// The copy of `fuente` made by a reader whose copy is encoded by its child in one run, in three
// stretches, or in this process by one encoder or by three side by side.
bool copia(const fs::path& fuente, double fps, long long cuadros, Modo modo, const fs::path& proxy, int rot = 0) {
  const bool aqui = modo == Modo::aqui || modo == Modo::aqui_en_tres;
  ServiciosLectura s;
  s.tramos_copia = modo == Modo::tramos ? 3 : 1;
  s.copia_aqui = aqui;
  s.codificadores_copia = modo == Modo::aqui_en_tres ? 3 : 1;
  LecturaChica l(fuente.string(), fps, cuadros, rot, std::nullopt, proxy, std::nullopt, s);
  EXPECT_EQ(l.tramos() != nullptr, modo == Modo::tramos);
  EXPECT_EQ(l.copia_aqui(), aqui);
  while (l.read()) {
  }
  return l.terminar_proxy();
}

TEST(TramosCopia, CountFollowsCoresAndLength) {
  struct Caso {
    double duracion;
    int nucleos, lectores, esperado;
  };
  const Caso casos[] = {
      {300, 16, 1, 4}, {300, 64, 1, 4},  // at most 4
      {300, 12, 1, 3}, {300, 16, 2, 2},  // a share of the cores
      {300, 7, 1, 1},  {300, 16, 4, 1},  // too few cores: the copy stays in the pass
      {45, 16, 1, 2},  {39, 16, 1, 1},   // at least TRAMO_MINIMO_S each
      {0, 16, 1, 1},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(tramos_de_copia(c.duracion, c.nucleos, c.lectores), c.esperado)
        << c.duracion << " s, " << c.nucleos << " cores, " << c.lectores << " readers";
}

TEST(TramosCopia, OnlyFootageCheapToDecodeIsCopiedInStretches) {
  struct Caso {
    double bits_s;
    int ancho, alto;
    double fps;
    bool esperado;
  };
  const Caso casos[] = {
      {4.7e6, 1920, 1080, 30, true},    // a test pattern: 0.075 bit a pixel
      {1.7e6, 1280, 720, 25, true},
      {10.2e6, 1920, 1080, 30, false},  // moving grain at 10 Mbit/s: 0.16
      {30e6, 1920, 1080, 30, false},    // a camera's 1080p30
      {100e6, 3840, 2160, 30, false},
      {7.4e6, 1920, 1080, 30, true},    // 0.12 at 7.46 Mbit/s
      {7.5e6, 1920, 1080, 30, false},
      {0, 1920, 1080, 30, false},       // unknown rate
      {4.7e6, 1920, 1080, 0, false},    // unknown frame rate
      {4.7e6, 0, 0, 30, false},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(decodificacion_barata(c.bits_s, c.ancho, c.alto, c.fps), c.esperado)
        << c.bits_s << " bit/s, " << c.ancho << "x" << c.alto << " at " << c.fps;
}

// A reader left to decide makes a long copy in stretches only where its probe gives a rate cheap
// to decode.
TEST_F(Tramos, ReaderCopiesInStretchesOnlyWhatIsCheapToDecode) {
  const double largo = 60;  // as the reader is told; the file itself is shorter
  if (tramos_de_copia(largo, config::tope_nucleos().value_or(config::nucleos()), 1) < 2)
    GTEST_SKIP() << "too few cores for stretches";
  prueba::Carpeta dir{"tramos_prueba"};
  const fs::path fuente = clip_con_sonido(2.0, 640, 360);
  const auto r = herramientas::sondear({"-v", "error", "-show_streams", "-show_format", "-of", "json"}, fuente, 15.0);
  ASSERT_EQ(r.codigo, 0);
  const herramientas::Json doc = herramientas::cargar(r.salida);
  struct Caso {
    std::optional<std::string> bits;  // the video stream's and the file's rate; none: neither
    bool tramos;
  };
  // 640 x 360 at 30 a second: 0.12 bit a pixel at 829 kbit/s.
  const Caso casos[] = {{"500000", true}, {"2000000", false}, {std::nullopt, false}};
  int n = 0;
  for (const Caso& c : casos) {
    herramientas::Json d = doc;
    for (auto& f : d["streams"]) f.erase("bit_rate");
    d["format"].erase("bit_rate");
    if (c.bits) d["streams"][0]["bit_rate"] = d["format"]["bit_rate"] = *c.bits;
    ServiciosLectura s;
    s.sonda = [&](const std::string&) { return std::optional<herramientas::Json>(d); };
    s.copia_aqui = false;
    const fs::path proxy = dir.ruta() / "proxies" / ("c" + std::to_string(n++) + ".mp4");
    LecturaChica l(fuente.string(), 30.0, static_cast<long long>(largo * 30), 0, std::nullopt, proxy, std::nullopt, s);
    EXPECT_EQ(l.tramos() != nullptr, c.tramos) << c.bits.value_or("-");
  }
}

TEST(TramosCopia, CutsOnHalfSecondsWithinTheCopy) {
  struct Caso {
    double duracion;
    int n;
    std::vector<double> esperado;
  };
  const Caso casos[] = {
      {60, 3, {0, 20, 40}}, {61, 4, {0, 15.5, 31, 46.5}}, {1.2, 4, {0, 0.5, 1.0}}, {10, 1, {0}}, {0, 3, {0}},
  };
  for (const Caso& c : casos) EXPECT_EQ(cortes_de_tramos(c.duracion, c.n), c.esperado) << c.duracion << "/" << c.n;
}

TEST(TramosCopia, StretchCommandCutsAtItsBoundsAndKeysEveryHalfSecond) {
  EXPECT_EQ(escala_mp4(15360), 15360);
  EXPECT_EQ(escala_mp4(30), 15360);
  EXPECT_EQ(escala_mp4(600), 19200);
  EXPECT_EQ(escala_mp4(90000), 90000);
  struct Caso {
    double desde;
    std::optional<double> hasta;
    std::string ss, trim, primera, ultima;
  };
  // A copy whose first picture is 0.3 s into the file, 10 s long, 1000 s of keys after its end.
  const Caso casos[] = {
      {0, 2.5, "", "trim=end=2.800000,", "0.300000", "2.300000"},
      {2.5, 5.0, "1.800000", "trim=start=2.800000:end=5.300000,", "2.800000", "4.800000"},
      {0.5, 1.0, "0.000000", "trim=start=0.800000:end=1.300000,", "0.800000", "0.800000"},
      {5.0, std::nullopt, "4.300000", "trim=start=5.300000,", "5.300000", "69.800000"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.desde);
    Tramo t;
    t.entrada = "file:/x/a b.mp4";
    t.cadena = "scale=960:540:flags=area,transpose=1";
    t.inicio = 0.3;
    t.base = 30;
    t.desde = c.desde;
    t.hasta = c.hasta;
    t.duracion = 10;
    t.hilos = 3;
    t.destino = "/x/c.tramo1.mp4";
    const auto a = comando_tramo(t);
    EXPECT_EQ(tras(a, "-ss"), c.ss);
    // The seek comes before the input, the cut in the graph.
    if (!c.ss.empty()) { EXPECT_LT(std::find(a.begin(), a.end(), "-ss"), std::find(a.begin(), a.end(), "-i")); }
    EXPECT_EQ(tras(a, "-i"), "file:/x/a b.mp4");
    EXPECT_EQ(tras(a, "-filter_complex"), "[0:v]" + c.trim + t.cadena + "[p]");
    EXPECT_EQ(tras(a, "-map"), "[p]");
    EXPECT_EQ(tras(a, "-threads"), "3");
    for (const char* o : {"-copyts", "-start_at_zero", "-noaccurate_seek", "-noautorotate"})
      EXPECT_NE(std::find(a.begin(), a.end(), o), a.end()) << o;
    const auto claves = partes(tras(a, "-force_key_frames"), ',');
    ASSERT_FALSE(claves.empty());
    EXPECT_EQ(claves.front(), c.primera);
    EXPECT_EQ(claves.back(), c.ultima);
    for (std::size_t i = 1; i < claves.size(); ++i) EXPECT_NEAR(std::stod(claves[i]) - std::stod(claves[i - 1]), 0.5, 1e-9);
    EXPECT_EQ(tras(a, "-movie_timescale"), "15360");
    EXPECT_EQ(tras(a, "-enc_time_base"), "-1");
    EXPECT_EQ(tras(a, "-bf"), "0");
    EXPECT_EQ(a.back(), "file:/x/c.tramo1.mp4");
  }
}

TEST(TramosCopia, JoinListPutsEachStretchAtItsOwnTimes) {
  const std::vector<fs::path> archivos = {"/x/t0.mp4", "/x/it's.mp4", "/x/t2.mp4"};
  EXPECT_EQ(lista_de_tramos(archivos, {0, 20, 40}, 0.3),
            "ffconcat version 1.0\n"
            "file 'file:/x/t0.mp4'\ninpoint 0.000000\nduration 20.300000\n"
            "file 'file:/x/it'\\''s.mp4'\ninpoint 20.300000\nduration 20.000000\n"
            "file 'file:/x/t2.mp4'\ninpoint 40.300000\n");
  const auto con = comando_union_tramos("/x/l.txt", fs::path("/x/s.m4a"), "/x/c.mp4");
  EXPECT_EQ(tras(con, "-f"), "concat");
  EXPECT_EQ(tras(con, "-safe"), "0");
  EXPECT_NE(std::find(con.begin(), con.end(), "-copyts"), con.end());
  EXPECT_NE(std::find(con.begin(), con.end(), "1:a:0"), con.end());
  EXPECT_EQ(tras(con, "-movflags"), "+faststart");
  EXPECT_EQ(tras(con, "-c"), "copy");
  const auto sin = comando_union_tramos("/x/l.txt", std::nullopt, "/x/c.mp4");
  EXPECT_EQ(std::find(sin.begin(), sin.end(), "1:a:0"), sin.end());
  EXPECT_EQ(std::count(sin.begin(), sin.end(), "-i"), 1);
}

// A copy made in stretches, or here from the pass's pictures, has the packets of one run.
TEST_F(Tramos, StretchedCopyHasTheFramesTimesAndKeysOfOneRun) {
  prueba::Carpeta dir{"tramos_prueba"};
  const fs::path base = clip_con_sonido(4.0, 1920, 1080);
  const fs::path ntsc = clip(4.0, 1280, 720, "30000/1001", mp::TipoAudio::ninguno);
  // Pictures that start 0.37 s after the sound.
  const fs::path tarde = mp::por_ffmpeg({"-i", base.string(), "-itsoffset", "0.37", "-i", base.string(), "-map", "1:v:0",
                                         "-map", "0:a:0", "-c", "copy", "-movflags", "+faststart"},
                                        "mp4");
  // Variable frame rate with B-frames: every seventh frame dropped, a jump of 0.3 s after frame 40.
  const fs::path variable =
      mp::por_ffmpeg({"-i", base.string(), "-vf", "select='not(eq(mod(n\\,7)\\,3))',setpts='PTS+gte(N\\,40)*0.3/TB'",
                      "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-c:a", "copy"},
                     "mp4");
  // Small enough to be read whole, as decoded; no sound, so the copy's index is moved here.
  const fs::path chica = clip(4.0, 640, 360, "25", mp::TipoAudio::ninguno);
  // Halved by the pass to 1920x1080, which the copy scales again.
  const fs::path grande = clip(2.0, 3840, 2160, "25", mp::TipoAudio::ninguno);
  // Wide pixels, as HDV's 1440x1080.
  const fs::path ancha = mp::por_ffmpeg({"-i", base.string(), "-vf", "scale=1440:1080,setsar=4/3", "-c:v", "libx264",
                                         "-preset", "veryfast", "-c:a", "copy"},
                                        "mp4");
  ASSERT_GT(std::stod(mp::valor(tarde, "stream=start_time", "v:0")), 0.3);
  // The whole file starting 2 s in, as a recorder's clip cut from a longer take.
  const fs::path corrido = mp::por_ffmpeg({"-i", base.string(), "-c", "copy", "-output_ts_offset", "2"}, "mp4");
  ASSERT_GT(std::stod(mp::valor(corrido, "format=start_time", "")), 1.9);
  struct Caso {
    fs::path fuente;
    double fps;
    long long cuadros;
    int rot;
    std::vector<Modo> modos;  // besides one run
  };
  // A 720p copy is made from the decoded picture, larger than the pass's: never here.
  // Three encoders take turns of at least 24 pictures from a key frame: four turns of a 4-s clip.
  for (const Caso& c : {Caso{base, 30, 120, 0, {Modo::tramos, Modo::aqui, Modo::aqui_en_tres}},
                        Caso{ntsc, 29.97, 120, 90, {Modo::tramos}},
                        Caso{tarde, 30, 120, 0, {Modo::tramos, Modo::aqui, Modo::aqui_en_tres}},
                        Caso{corrido, 30, 120, 0, {Modo::aqui}},
                        Caso{variable, 30, 103, 0, {Modo::tramos, Modo::aqui, Modo::aqui_en_tres}},
                        Caso{chica, 25, 100, 90, {Modo::aqui, Modo::aqui_en_tres}},
                        Caso{chica, 25, 100, 180, {Modo::aqui}}, Caso{grande, 25, 50, 90, {Modo::aqui}},
                        Caso{ancha, 30, 120, 90, {Modo::aqui, Modo::aqui_en_tres}}}) {
    SCOPED_TRACE(c.fuente.string() + " " + std::to_string(c.rot));
    const fs::path una = dir.ruta() / "proxies" / "una.mp4";
    ASSERT_TRUE(copia(c.fuente, c.fps, c.cuadros, Modo::una, una, c.rot));
    for (Modo modo : c.modos) {
    SCOPED_TRACE(static_cast<int>(modo));
    const fs::path tres = dir.ruta() / "proxies" / "tres.mp4";
    ASSERT_TRUE(copia(c.fuente, c.fps, c.cuadros, modo, tres, c.rot));
    EXPECT_EQ(paquetes(tres), paquetes(una));
    for (const char* e : {"stream=codec_name", "stream=width", "stream=height", "stream=pix_fmt", "stream=has_b_frames",
                          "stream=sample_aspect_ratio",
                          "stream=start_time", "stream=duration", "stream=nb_frames"})
      EXPECT_EQ(mp::valor(tres, e, "v:0"), mp::valor(una, e, "v:0")) << e;
    EXPECT_EQ(mp::valor(tres, "stream=codec_name", "a:0"), mp::valor(una, "stream=codec_name", "a:0"));
    EXPECT_EQ(mp::valor(tres, "stream=start_time", "a:0"), mp::valor(una, "stream=start_time", "a:0"));
    // The index at the front: the first top-level box after "ftyp" is "moov".
    std::string cabeza(64, '\0');
    {
      std::FILE* f = std::fopen(tres.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      cabeza.resize(std::fread(cabeza.data(), 1, cabeza.size(), f));
      std::fclose(f);
    }
    const auto ftyp = static_cast<unsigned char>(cabeza[3]);
    ASSERT_GT(cabeza.size(), ftyp + 8u);
    EXPECT_EQ(cabeza.substr(ftyp + 4, 4), "moov");
    // The pictures themselves: each plane near the one run's (both are lossy encodings of the same
    // pictures; a plane swapped or misplaced differs by tens of levels).
    const auto dif = diferencia_por_plano(cuadro_yuv(tres, 10), cuadro_yuv(una, 10));
    ASSERT_EQ(dif.size(), 3u);
    for (double d : dif) EXPECT_LT(d, 2.0);
    EXPECT_EQ(restos(una.parent_path()), 0);
    }
  }
}

TEST_F(Tramos, AFailedStretchFailsTheCopy) {
  prueba::Carpeta dir{"tramos_prueba"};
  const fs::path proxy = dir.ruta() / "proxies" / "muerto.mp4";
  const fs::path fuente = clip_con_sonido(6.0, 1280, 720);
  ServiciosLectura s;
  s.tramos_copia = 3;
  s.copia_aqui = false;
  LecturaChica l(fuente.string(), 30.0, 180, 0, std::nullopt, proxy, std::nullopt, s);
  ASSERT_NE(l.tramos(), nullptr);
  const auto pids = l.tramos()->pids();
  ASSERT_EQ(pids.size(), 3u);
  ::kill(pids[1], SIGKILL);  // a stretch child dies
  int n = 0;
  while (l.read()) ++n;
  EXPECT_EQ(n, 180);
  EXPECT_FALSE(l.incompleta);  // the pass itself is whole
  EXPECT_FALSE(l.terminar_proxy());
  EXPECT_FALSE(fs::exists(proxy));
  EXPECT_EQ(restos(proxy.parent_path()), 0);
}

// A camcorder's transport stream (starting past 1 s, B-frames) gets its copy from the pass's child:
// one run moves its pictures by other rules than the file's start, and its seeks are not exact
// (its stretches lost the copy's end). The copy holds every picture and the source's length.
TEST_F(Tramos, ATransportStreamsCopyIsTheChildsOwn) {
  prueba::Carpeta dir{"tramos_prueba"};
  const fs::path base = clip_con_sonido(4.0, 1920, 1080);
  const fs::path ts = mp::por_ffmpeg({"-i", base.string(), "-c:v", "libx264", "-preset", "veryfast", "-bf", "2",
                                      "-c:a", "aac", "-f", "mpegts"},
                                     "m2ts");
  for (int tramos : {1, 3}) {
    SCOPED_TRACE(tramos);
    ServiciosLectura s;
    s.copia_aqui = true;
    s.tramos_copia = tramos;
    const fs::path proxy = dir.ruta() / "proxies" / "ts.mp4";
    LecturaChica l(ts.string(), 30.0, 120, 0, std::nullopt, proxy, std::nullopt, s);
    EXPECT_FALSE(l.copia_aqui());
    EXPECT_EQ(l.tramos(), nullptr);
    while (l.read()) {
    }
    ASSERT_TRUE(l.terminar_proxy());
    EXPECT_EQ(mp::sondear(proxy, {"-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets",
                                  "-of", "csv=p=0"}),
              "120\n");
    EXPECT_NEAR(std::stod(mp::valor(proxy, "stream=duration", "v:0")), 4.0, 0.05);
  }
}

// A copy that cannot be written here fails alone: the pass reads every frame, and nothing of the
// copy is left.
TEST_F(Tramos, AFailedEncodingHereFailsTheCopyNotThePass) {
  prueba::Carpeta dir{"tramos_prueba"};
  const fs::path proxy = dir.ruta() / "proxies" / "tapado.mp4";
  const fs::path fuente = clip(2.0, 1920, 1080, "30", mp::TipoAudio::ninguno);
  for (int codificadores : {1, 3}) {
    SCOPED_TRACE(codificadores);
    // The partial copy's name (this process and thread) taken by a folder.
    fs::create_directories(nombre_parcial(fs::absolute(proxy)));
    ServiciosLectura s;
    s.copia_aqui = true;
    s.codificadores_copia = codificadores;
    LecturaChica l(fuente.string(), 30.0, 60, 0, std::nullopt, proxy, std::nullopt, s);
    ASSERT_TRUE(l.copia_aqui());
    int n = 0;
    while (l.read()) ++n;
    EXPECT_EQ(n, 60);
    EXPECT_FALSE(l.incompleta);
    EXPECT_FALSE(l.terminar_proxy());
    EXPECT_FALSE(fs::exists(proxy));
  }
}

// Closing, dropping or pausing the reader ends the copy's stretch children, or its encoding here,
// and leaves no file behind.
TEST_F(Tramos, CloseDropAndPauseEndEveryStretchAndLeaveNoFiles) {
  prueba::Carpeta dir{"tramos_prueba"};
  const fs::path proxy = dir.ruta() / "proxies" / "corte.mp4";
  const fs::path fuente = clip_con_sonido(20.0, 1920, 1080);
  enum class Corte { cerrar, soltar, pausa_lectura, pausa_union };
  for (bool aqui : {false, true}) {
    ServiciosLectura s;
    s.tramos_copia = 3;
    s.copia_aqui = aqui;
    s.codificadores_copia = 3;  // here, side by side
    for (Corte corte : {Corte::cerrar, Corte::soltar, Corte::pausa_lectura, Corte::pausa_union}) {
      SCOPED_TRACE(std::to_string(aqui) + " " + std::to_string(static_cast<int>(corte)));
      auto l = std::make_unique<LecturaChica>(fuente.string(), 30.0, 600, 0, std::nullopt, proxy, std::nullopt, s);
      std::vector<pid_t> pids;
      if (aqui) {
        ASSERT_TRUE(l->copia_aqui());
        ASSERT_EQ(l->tramos(), nullptr);
      } else {
        ASSERT_NE(l->tramos(), nullptr);
        pids = l->tramos()->pids();
        ASSERT_EQ(pids.size(), 3u);
      }
      pids.push_back(l->pid_hija());
      ASSERT_TRUE(l->read().ok);
      switch (corte) {
        case Corte::cerrar:
          l->cerrar();
          EXPECT_FALSE(l->terminar_proxy());
          break;
        case Corte::soltar:
          break;
        case Corte::pausa_lectura:
          plataforma::registrar_interrupcion(SIGTERM);
          EXPECT_THROW(l->read(), plataforma::Interrupcion);
          break;
        case Corte::pausa_union:
          while (l->read()) {
          }
          ASSERT_FALSE(l->incompleta);
          plataforma::registrar_interrupcion(SIGTERM);
          EXPECT_THROW(l->terminar_proxy(), plataforma::Interrupcion);
          break;
      }
      // What unwinding does: the reader is dropped.
      l.reset();
      plataforma::limpiar_interrupcion();
      for (pid_t p : pids) EXPECT_FALSE(existe_proceso(p)) << p;
      EXPECT_FALSE(fs::exists(proxy));
      EXPECT_EQ(restos(proxy.parent_path()), 0);
    }
  }
}

}  // namespace
