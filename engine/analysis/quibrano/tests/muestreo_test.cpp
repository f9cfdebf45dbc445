// `frames_en_indices` and `sample_frames` give exactly a fresh OpenCV capture's frames, through
// every reader.
#include <gtest/gtest.h>

#include <cstdlib>

#include <opencv2/videoio.hpp>

#include "clips.h"
#include "config/video.h"
#include "medios/rotaciones.h"
#include "quibrano/lectores.h"
#include "quibrano/muestreo.h"

namespace {

using namespace quibrano_prueba;
using medios_prueba::Codec;
using medios_prueba::Video;

struct Clip {
  std::string nombre;
  fs::path ruta;
  int giro = 0;  // display turn, as the display matrix shows the picture
};

std::vector<Clip> clips() {
  Video h264 = base_h264();
  Video hevc = base_h264();
  hevc.codec = Codec::hevc;
  Video hevc10 = hevc;
  hevc10.diez_bits = true;
  Video jpeg = base_h264();
  jpeg.pix_fmt = "yuvj420p";
  Video ntsc = base_h264();
  ntsc.fps = "30000/1001";
  ntsc.gop = 30;
  // A coded picture that is all visible (converted straight into the image).
  Video justo = base_h264();
  justo.alto = 176;
  Video justo10 = hevc10;
  justo10.alto = 176;
  const fs::path b = clip(h264);
  return {
      {"h264 320x176", clip(justo)},
      {"hevc10 320x176", clip(justo10)},
      {"h264", b},
      {"hevc", clip(hevc)},
      {"hevc10", clip(hevc10)},
      {"yuvj420p", clip(jpeg)},
      {"29.97", clip(ntsc)},
      {"inicio", derivado(b, {"-c", "copy", "-output_ts_offset", "1.5"}, "mp4")},
  };
}

const std::vector<std::vector<long long>>& patrones() {
  static const std::vector<std::vector<long long>> p = {
      {0, 12, 40, 66},           // scattered, one far gap
      {20, 21, 22, 23, 24, 25},  // dense across a key frame
      {5, 5, 9},                 // duplicated
      {3, 30, 31, 61},           // grabs up to the threshold, then a seek
      {70, 74, 80, 90},          // past the end
  };
  return p;
}

void comparar_todo(const std::string& camino) {
  for (const Clip& c : clips()) {
    const std::string v = c.ruta.string();
    const double fps = fps_opencv(v);
    for (const auto& idx : patrones()) {
      SCOPED_TRACE(camino + " " + c.nombre + " [" + std::to_string(idx.front()) + "...]");
      std::string donde;
      auto ref = referencia(v, idx, c.giro);
      while (!ref.empty() && ref.back().empty()) ref.pop_back();  // the capture's list ends there
      const auto got = quibrano::frames_en_indices(v, idx, fps);
      EXPECT_TRUE(iguales(got, ref, &donde)) << donde;
    }
  }
}

TEST(Muestreo, ElLectorExactoDaLosCuadrosDeOpenCV) {
  ASSERT_TRUE(quibrano::_av_exacto());  // this OpenCV is built on the loaded libraries
  comparar_todo("exacto");
  EXPECT_EQ(quibrano::LECTORES().size(), 8u);  // every clip went through the exact reader
  for (const Clip& c : clips()) {
    SCOPED_TRACE(c.nombre);
    EXPECT_FALSE(quibrano::AV_NO(c.ruta.string())) << *quibrano::AV_NO(c.ruta.string());
  }
}

TEST(Muestreo, SinElLectorExactoOpenCVDaLoMismo) {
  ::setenv("RUVO_AV", "0", 1);
  quibrano::_reiniciar_av_exacto();
  EXPECT_FALSE(quibrano::_av_exacto());
  comparar_todo("opencv");
  ::unsetenv("RUVO_AV");
  quibrano::_reiniciar_av_exacto();
}

// Camcorder files: MPEG-TS, where OpenCV's own seek lands anywhere; the MP4 of the same stream
// where there is one.
struct Toma {
  std::string nombre;
  fs::path ruta;
  fs::path mp4;
};

std::vector<Toma> tomas_mts() {
  const auto ts = [](const std::string& fuente, std::vector<std::string> extra) {
    std::vector<std::string> a = {"-f", "lavfi", "-i", fuente, "-c:v", "libx264", "-preset", "veryfast"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), {"-pix_fmt", "yuv420p", "-f", "mpegts"});
    return codificado(a, "MTS");
  };
  return {
      {"mts", toma_mts(), toma_mp4()},
      {"inicio lejano", derivado(toma_mp4(), {"-c", "copy", "-output_ts_offset", "600", "-f", "mpegts"}, "MTS"),
       toma_mp4()},
      // Blu-ray's 192-byte packets, as AVCHD writes them.
      {"m2ts", derivado(toma_mp4(), {"-c", "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}, "m2ts"), toma_mp4()},
      // 50i: fields coded together, a key frame every 12.
      {"entrelazada", ts("testsrc2=s=320x192:r=25:d=10", {"-flags", "+ildct+ilme", "-g", "12"}), {}},
      // 59.94p: a frame is 1501.5 ticks of the 90 kHz clock.
      {"60p", ts("testsrc2=s=320x180:r=60000/1001:d=6", {}), {}},
  };
}

// Frames read forward: around the key frame at 250, back to the start, duplicates, past the end.
const std::vector<std::vector<long long>> kPatronesToma = {
    {240, 245, 251, 252}, {0, 12, 40, 66}, {5, 5, 9}, {3, 30, 31, 61}, {150, 290, 299, 310, 320}};

void comparar_tomas(const std::string& camino) {
  for (const Toma& c : tomas_mts()) {
    const std::string v = c.ruta.string();
    const double fps = fps_opencv(v);
    for (const auto& idx : kPatronesToma) {
      SCOPED_TRACE(camino + " " + c.nombre + " [" + std::to_string(idx.front()) + "...]");
      const auto got = quibrano::frames_en_indices(v, idx, fps);
      std::string donde;
      EXPECT_TRUE(iguales(got, referencia_adelante(v, idx), &donde)) << donde;
      // The stream's own MP4 shows the same pictures at the same numbers.
      if (!c.mp4.empty()) {
        EXPECT_TRUE(iguales(got, quibrano::frames_en_indices(c.mp4.string(), idx, fps), &donde)) << donde;
      }
    }
  }
}

TEST(Muestreo, UnaTomaDeVideocamaraEnMPEGTSDaLosCuadrosDeSuLecturaHaciaAdelante) {
  ASSERT_TRUE(quibrano::_av_exacto());
  comparar_tomas("exacto");
  for (const Toma& c : tomas_mts()) {
    SCOPED_TRACE(c.nombre);
    EXPECT_FALSE(quibrano::AV_NO(c.ruta.string())) << *quibrano::AV_NO(c.ruta.string());
  }
  EXPECT_TRUE(quibrano::_av_exacto());

  ::setenv("RUVO_AV", "0", 1);
  quibrano::_reiniciar_av_exacto();
  comparar_tomas("opencv");
  ::unsetenv("RUVO_AV");
  quibrano::_reiniciar_av_exacto();
}

TEST(Muestreo, UnaCapturaDadaDondeseaDaLoMismoQueUnaNuevaYQuedaAbierta) {
  ::setenv("RUVO_AV", "0", 1);  // OpenCV's path is the one that uses the capture
  quibrano::_reiniciar_av_exacto();
  const std::string v = clip(base_h264()).string();
  config::Video cap(v, cv::CAP_FFMPEG);
  cv::Mat basura;
  for (long long donde : {70LL, 0LL, 33LL}) {
    SCOPED_TRACE(donde);
    cap.set(cv::CAP_PROP_POS_FRAMES, double(donde));
    cap.read(basura);
    for (const auto& idx : patrones()) {
      auto ref = referencia(v, idx);
      while (!ref.empty() && ref.back().empty()) ref.pop_back();
      std::string dif;
      EXPECT_TRUE(iguales(quibrano::frames_en_indices(v, idx, 25.0, &cap), ref, &dif)) << dif;
      EXPECT_TRUE(cap.isOpened());
    }
  }
  ::unsetenv("RUVO_AV");
  quibrano::_reiniciar_av_exacto();
}

TEST(Muestreo, ListaVaciaYArchivoQueNoAbre) {
  EXPECT_TRUE(quibrano::frames_en_indices(clip(base_h264()).string(), {}, 25.0).empty());
  EXPECT_TRUE(quibrano::frames_en_indices("/no/existe.mp4", {0, 3}, 25.0).empty());
  EXPECT_TRUE(quibrano::sample_frames("/no/existe.mp4", 0.0, 1.0).empty());
}

TEST(Muestreo, UnArchivoGiradoSaleComoLoMuestraSuMatrizYLuegoPorLaTabla) {
  Video g = base_h264();
  g.rotacion = -90;  // shown a quarter turn clockwise
  const std::string v = clip(g).string();
  const std::vector<long long> idx = {1, 4, 4, 50};
  medios::set_rotations(medios::Rotaciones{{v, 270}});
  std::string dif;
  const auto got = quibrano::frames_en_indices(v, idx, 25.0);
  EXPECT_TRUE(iguales(got, referencia(v, idx, 90), &dif)) << dif;
  medios::set_rotations(medios::Rotaciones{});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].size(), cv::Size(320, 180));  // a quarter turn each way
  EXPECT_EQ(quibrano::AV_NO(v).value_or(""), "_NoExacto: girado");
}

TEST(Muestreo, MuestrasRepartidasSobreElTramo) {
  const std::string v = clip(base_h264()).string();
  EXPECT_EQ(quibrano::_indices_tramo(10.0, 12.0, 12, 30.0),
            (std::vector<long long>{300, 305, 310, 316, 321, 326, 331, 336, 341, 347, 352, 357}));
  // 0.5 s to 2.4 s in 5 samples at 25 fps; 12.5 rounds half to even.
  const std::vector<long long> idx = {12, 24, 36, 48, 60};
  EXPECT_EQ(quibrano::_indices_tramo(0.5, 2.5, 5, 25.0), idx);
  std::string dif;
  EXPECT_TRUE(iguales(quibrano::sample_frames(v, 0.5, 2.5, 5), quibrano::frames_en_indices(v, idx, 25.0), &dif))
      << dif;
  // Without a count: the configured 12. A span under 0.1 s: one frame, n times.
  EXPECT_EQ(quibrano::sample_frames(v, 0.0, 2.0).size(), 12u);
  EXPECT_EQ(quibrano::sample_frames(v, 0.0, 2.0, 0).size(), 12u);
  const auto corto = quibrano::sample_frames(v, 1.0, 1.05, 3);
  ASSERT_EQ(corto.size(), 3u);
  EXPECT_EQ(corto[0].data, corto[2].data);
}

}  // namespace
