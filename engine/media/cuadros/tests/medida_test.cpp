// Measurement, rate, folder, frame count, the chunk's arguments and the chunk plan.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "cuadros/cuadros.h"
#include "herramientas/numerico.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;

// A folder for RUVO_FFMPEG_DIR whose `ffprobe` prints the file `salida` of the folder.
struct SondaFalsa {
  prueba::Carpeta c{"cuadros-sonda"};
  prueba::Entorno e{"RUVO_FFMPEG_DIR", c.ruta().string()};
  explicit SondaFalsa(const std::string& cuerpo = "cat \"$(dirname \"$0\")/salida\"") {
    c.escribir("ffprobe", "#!/bin/sh\n" + cuerpo + "\n");
    fs::permissions(c / "ffprobe", fs::perms::owner_all);
  }
};

TEST(Medida, TextoDeLaSonda) {
  SondaFalsa sonda;
  struct Caso {
    const char* salida;
    double duracion, fps, fin;
  } casos[] = {
      {"avg_frame_rate=30000/1001\nduration=12.345000\n", 12.345, 30000.0 / 1001.0, 0.0},
      {"avg_frame_rate=0/0\nduration=3.5\n", 3.5, 0.0, 0.0},
      {"avg_frame_rate=25\nduration=N/A\n", 0.0, 25.0, 0.0},
      {"avg_frame_rate=abc/1\nduration=xyz\n", 0.0, 0.0, 0.0},
      {"", 0.0, 0.0, 0.0},
      // a later key replaces an earlier one; pieces without "=" are skipped
      {"avg_frame_rate=10/1 ruido duration=1 duration=2", 2.0, 10.0, 0.0},
      {"avg_frame_rate=inf/1\nduration=inf\n", 0.0, 0.0, 0.0},
      {"avg_frame_rate=24/1\nduration=nan\n", 0.0, 24.0, 0.0},
      // a camcorder's MPEG-TS: the program repeats the stream; the picture starts 23 ms after the
      // sound and ends before it
      {"[PROGRAM]\n[STREAM]\navg_frame_rate=25/1\nstart_time=1.423222\nduration=8.000000\n[/STREAM]\n[/PROGRAM]\n"
       "[STREAM]\navg_frame_rate=25/1\nstart_time=1.423222\nduration=8.000000\n[/STREAM]\n"
       "[FORMAT]\nstart_time=1.400000\nduration=9.729156\n[/FORMAT]\n",
       9.729156, 25.0, 8.023222},
      // no stream duration: the end is not known
      {"[STREAM]\navg_frame_rate=25/1\nstart_time=0.000000\nduration=N/A\n[/STREAM]\n[FORMAT]\nduration=4.0\n[/FORMAT]\n",
       4.0, 25.0, 0.0},
  };
  for (const auto& c : casos) {
    sonda.c.escribir("salida", c.salida);
    const auto m = cuadros::_medir("clip.mp4");
    EXPECT_DOUBLE_EQ(m.duracion, c.duracion) << c.salida;
    EXPECT_DOUBLE_EQ(m.fps, c.fps) << c.salida;
    EXPECT_NEAR(m.fin, c.fin, 1e-9) << c.salida;
  }
  // The instants with a frame: up to half a frame before the picture's end, at most the duration.
  EXPECT_NEAR((cuadros::Medida{9.729156, 25.0, 8.023222}).con_imagen(), 8.003222, 1e-9);
  EXPECT_NEAR((cuadros::Medida{50.016633, 30000.0 / 1001, 50.016633}).con_imagen(), 50.016633 - 1001.0 / 60000, 1e-9);
  EXPECT_DOUBLE_EQ((cuadros::Medida{10.0, 0.0, 12.0}).con_imagen(), 10.0);
}

TEST(Medida, LaSondaRecibeLaRutaAbsolutaYMuereASuTiempo) {
  SondaFalsa sonda("echo \"$@\" > \"$(dirname \"$0\")/args\"\necho duration=4\nexec sleep 30");
  const auto antes = std::chrono::steady_clock::now();
  const auto m = cuadros::_medir("-clip.mp4", 0.5);
  EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(10));
  EXPECT_EQ(m.duracion, 0.0);
  EXPECT_EQ(m.fps, 0.0);
  std::ifstream in(sonda.c / "args");
  std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args,
            "-v error -select_streams v:0 -show_entries stream=avg_frame_rate,start_time,duration:format=start_time,duration " +
                (fs::current_path() / "-clip.mp4").string() + "\n");
}

TEST(Medida, SinSondaElErrorPasa) {
  prueba::Carpeta vacia{"cuadros-sin"};
  prueba::Entorno dir{"RUVO_FFMPEG_DIR", vacia.ruta().string()};
  prueba::Entorno path{"PATH", vacia.ruta().string()};
  EXPECT_THROW(cuadros::_medir("clip.mp4"), std::system_error);
}

TEST(Medida, TasaYSufijoDeCarpeta) {
  struct Caso {
    double dur, fps_src, tasa;
    const char* sufijo;
  } casos[] = {
      {0.5, 30.0, 24.0, "2400"},   {30, 29.97, 24.0, "2400"},      {30, 10.0, 10.0, "1000"},
      {30, 0.0, 24.0, "2400"},     {30, 24000.0 / 1001, 23.976, "2398"}, {90, 29.97, 16.666, "1667"},
      {100, 25.0, 15.0, "1500"},   {120, 29.97, 12.5, "1250"},     {200, 23.976, 7.5, "750"},
      {600, 29.97, 4.0, "400"},
  };
  for (const auto& c : casos) {
    const double tasa = cuadros::fps_para(c.dur, c.fps_src);
    EXPECT_DOUBLE_EQ(tasa, c.tasa) << c.dur << " " << c.fps_src;
    const std::string nombre = cuadros::carpeta("/p", "/v/C0001.MP4", tasa, 0).filename().string();
    EXPECT_EQ(nombre.substr(17), c.sufijo) << c.dur << " " << c.fps_src;
  }
}

TEST(Medida, CarpetaPorRutaYGiro) {
  const auto a = cuadros::carpeta("/p", "/v/C0001.MP4", 24.0, 0);
  EXPECT_EQ(a.parent_path(), fs::path("/p/miniaturas/cuadros"));
  EXPECT_EQ(a, cuadros::carpeta("/p", "/v/C0001.MP4", 24.0, 0));
  EXPECT_NE(a, cuadros::carpeta("/p", "/v/C0001.MP4", 24.0, 90));
  // the path as given: no resolution of "." or links
  EXPECT_NE(a, cuadros::carpeta("/p", "/v/./C0001.MP4", 24.0, 0));
  EXPECT_EQ(a.filename().string().size(), 16u + 1 + 4);
}

TEST(Medida, Contar) {
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(40, 'x') + std::string("\xFF\xD9", 2);
  EXPECT_EQ(cuadros::_contar(""), 0);
  EXPECT_EQ(cuadros::_contar(jpeg + jpeg), 2);
  EXPECT_EQ(cuadros::_contar(jpeg + jpeg.substr(0, jpeg.size() / 2)), 2);
  // FF D8 FF D8 FF: the marker does not overlap itself
  EXPECT_EQ(cuadros::_contar(std::string("\xFF\xD8\xFF\xD8\xFF", 5)), 1);
}

TEST(Tramo, ArgumentosYFiltro) {
  prueba::Carpeta c{"cuadros-args"};
  prueba::Entorno e{"RUVO_FFMPEG_DIR", c.ruta().string()};
  // A 25-fps source: read from one frame (40 ms) before 12.5 to one frame past 13.75, times
  // shifted back by 40 + 20 ms.
  const auto argv = cuadros::comando("clip.mp4", 12.5, 1.25, 0.5, 25.0, 90, "/o/.t3-1.mjpeg", {});
  const std::vector<std::string> esperado{
      argv[0], "-v", "error", "-y", "-ss", "12.460", "-t", "1.330", "-i", (fs::current_path() / "clip.mp4").string(),
      "-an", "-vf",
      "setpts=PTS-0.060000/TB,fps=0.5:start_time=0:round=up,scale=640:640:force_original_aspect_ratio=decrease,"
      "transpose=1",
      "-frames:v", "1", "-pix_fmt", "yuvj420p", "-q:v", "6", "-f", "mjpeg", "/o/.t3-1.mjpeg"};
  EXPECT_EQ(argv, esperado);
  // A seek the clip needs earlier: read from there, the times shifted back by as much more.
  const auto antes = cuadros::comando("clip.mp4", 12.5, 1.25, 0.5, 25.0, 90, "/o/.t3-1.mjpeg", {}, 4.75);
  EXPECT_EQ(std::vector<std::string>(antes.begin() + 4, antes.begin() + 8),
            (std::vector<std::string>{"-ss", "4.750", "-t", "9.040"}));
  EXPECT_EQ(antes[12].substr(0, 24), "setpts=PTS-7.770000/TB,f");
  struct Caso {
    double fps;
    long long giro;
    const char* filtro;
  } casos[] = {
      {24.0, 90, "fps=24.0:start_time=0:round=up,scale=640:640:force_original_aspect_ratio=decrease,transpose=1"},
      {16.666, 0, "fps=16.666:start_time=0:round=up,scale=640:640:force_original_aspect_ratio=decrease"},
      {4.0, 180,
       "fps=4.0:start_time=0:round=up,scale=640:640:force_original_aspect_ratio=decrease,transpose=1,transpose=1"},
      {4.0, -90, "fps=4.0:start_time=0:round=up,scale=640:640:force_original_aspect_ratio=decrease,transpose=2"},
      {4.0, 270, "fps=4.0:start_time=0:round=up,scale=640:640:force_original_aspect_ratio=decrease,transpose=2"},
  };
  for (const auto& k : casos)
    EXPECT_EQ(cuadros::filtro(k.fps, k.giro, 0.0125), std::string("setpts=PTS-0.012500/TB,") + k.filtro);
  // The instants before the stretch's end: a last one that falls a little short still counts.
  EXPECT_EQ(cuadros::esperados(1.25, 0.5), 1);
  EXPECT_EQ(cuadros::esperados(4.0, 24.0), 96);
  EXPECT_EQ(cuadros::esperados(62.0 / 15.625, 15.625), 62);
  EXPECT_EQ(cuadros::esperados(9.9997, 5.0), 50);
}

TEST(Tramo, LecturaUnCuadroAntes) {
  struct Caso {
    double a, largo, fps, fps_fuente;
    std::optional<double> salto;
    double desde, largo_leido, corrimiento;
  } casos[] = {
      {27.931, 3.99, 15.789, 30000.0 / 1001, {}, 27.898, 4.056, 27.931 + 1001.0 / 60000 - 27.898},
      {0.0, 4.0, 24.0, 25.0, {}, 0.0, 4.04, 0.02},       // nothing before the clip's start
      {0.02, 4.0, 24.0, 25.0, {}, 0.0, 4.06, 0.04},
      {10.0, 4.0, 4.0, 0.0, {}, 9.75, 4.5, 0.25},        // rate unknown: a scrub period early, no half frame
      {10.0, 4.0, 24.0, 25.0, 3.2, 3.2, 10.84, 6.82},    // the key frame the decode needs is far back
      {10.0, 4.0, 24.0, 25.0, 9.99, 9.96, 4.08, 0.06},   // a seek later than one frame early changes nothing
  };
  for (const auto& k : casos) {
    const auto l = cuadros::lectura(k.a, k.largo, k.fps, k.fps_fuente, k.salto);
    EXPECT_DOUBLE_EQ(l.desde, k.desde) << k.a;
    EXPECT_DOUBLE_EQ(l.largo, k.largo_leido) << k.a;
    EXPECT_NEAR(l.corrimiento, k.corrimiento, 1e-9) << k.a;
  }
}

TEST(Corrida, PlanDeTramos) {
  struct Caso {
    double dur, fps;
    long long por_tramo;
    double largo;
    long long total, cuantos;
  } casos[] = {
      {10, 24.0, 96, 4.0, 240, 3},
      {96, 15.625, 62, 3.968, 1500, 25},
      {600, 4.0, 80, 20.0, 2400, 30},
  };
  for (const auto& c : casos) {
    const auto t = cuadros::tramos(c.dur, c.fps);
    EXPECT_EQ(t.por_tramo, c.por_tramo) << c.dur;
    EXPECT_DOUBLE_EQ(t.largo, c.largo) << c.dur;
    EXPECT_EQ(t.total, c.total) << c.dur;
    EXPECT_EQ(t.cuantos, c.cuantos) << c.dur;
  }
  const auto t = cuadros::tramos(10, 24.0);
  struct Orden {
    double centro;
    std::vector<long long> orden;
  } ordenes[] = {{5, {1, 0, 2}}, {4, {0, 1, 2}}, {1000, {2, 1, 0}}, {-3, {0, 1, 2}}};
  for (const auto& o : ordenes) EXPECT_EQ(cuadros::orden(t, o.centro), o.orden) << o.centro;
}

}  // namespace
