// `frames_en_indices` and `sample_frames` give exactly a fresh OpenCV capture's frames, through
// every reader.
#include <gtest/gtest.h>

#include <cstdlib>

#include <opencv2/videoio.hpp>

#include "clips.h"
#include "config/video.h"
#include "quibrano/lectores.h"
#include "quibrano/muestreo.h"
#include "quibrano/rotacion.h"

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
  const fs::path b = clip(h264);
  return {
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
  EXPECT_EQ(quibrano::_LECTORES().size(), 6u);  // every clip went through the exact reader
  for (const Clip& c : clips()) {
    SCOPED_TRACE(c.nombre);
    EXPECT_FALSE(quibrano::_AV_NO(c.ruta.string())) << *quibrano::_AV_NO(c.ruta.string());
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

}  // namespace
