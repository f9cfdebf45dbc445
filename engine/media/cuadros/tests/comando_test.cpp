// `ruvo cuadros` as the application runs it, on clips whose frames carry their own number: every
// image is the source frame of its instant and every chunk is written, on MP4, MOV and the
// camcorders' MPEG-TS (times from 1.4 s, long and short key-frame intervals); a chunk that cannot
// be made ends the job with an error, and a later run makes just that one.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "cuadros/cuadros.h"
#include "cuadros/tests/numerado.h"
#include "herramientas/herramientas.h"
#include "media/generador.h"
#include "motor_prueba.h"
#include "proyecto_prueba.h"

namespace {

namespace fs = std::filesystem;
using herramientas::Json;
using medios_prueba::Contenedor;

class ComandoCuadros : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(prueba_motor::proyecto_de_un_clip(c_.ruta(), "proyecto", "N"), p()); }
  std::string p() const { return (c_ / "proyecto").string(); }
  prueba_motor::Carpeta c_;
};

// The chunk numbers the events announce.
std::set<long long> anunciados(const std::vector<Json>& tramos, long long por_tramo) {
  std::set<long long> r;
  for (const auto& c : tramos) r.insert(c["desde"].get<long long>() / por_tramo);
  return r;
}

TEST_F(ComandoCuadros, CadaImagenEsElCuadroDeSuInstanteYNoFaltaNingunTramo) {
  struct Caso {
    const char* nombre;
    int gop;  // 0: the encoder's own, 250 frames
    Contenedor contenedor;
    bool mts;
  } casos[] = {
      {"MPEG-TS, a key frame every 250 frames", 0, Contenedor::mp4, true},
      {"MPEG-TS, a key frame every half second", 15, Contenedor::mp4, true},
      {"MP4", 0, Contenedor::mp4, false},
      {"MOV, a key frame every half second", 15, Contenedor::mov, false},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nombre);
    fs::path clip = medios_prueba::clip_numerado(50.0, "30000/1001", k.gop, k.contenedor);
    if (k.mts) {
      clip = medios_prueba::como_mts(clip);
      // its times start past 1.4 s (the B-frames' delay on top)
      ASSERT_GE(std::stod(medios_prueba::valor(clip, "format=start_time")), 1.4);
    }
    const auto instantes = medios_prueba::instantes(clip);
    const auto r = prueba_motor::correr({"cuadros", "--proyecto", p(), "--video", clip.string(), "--centro", "48"});
    ASSERT_EQ(r.codigo, 0) << r.error;
    EXPECT_EQ(r.eventos.back()["estado"], "ok");
    const Json res = r.resultado();
    const double fps = res["fps"].get<double>();
    ASSERT_EQ(fps, 24.0);
    const auto plan = cuadros::tramos(res["duracion"].get<double>(), fps);
    const long long total = res["total"].get<long long>();
    const long long cuantos = (total + plan.por_tramo - 1) / plan.por_tramo;
    std::set<long long> todos;
    for (long long i = 0; i < cuantos; ++i) todos.insert(i);
    EXPECT_EQ(anunciados(r.de_tipo("cuadros"), plan.por_tramo), todos);
    // Half a source frame, and a tenth of a millisecond for the times' own rounding.
    const auto revision = cuadros_prueba::revisar(r.de_tipo("cuadros"), fps, instantes, 1001.0 / 60000.0 + 1e-4);
    EXPECT_EQ(revision.imagenes, total);
    EXPECT_TRUE(revision.lejos.empty()) << revision.lejos.size() << " images off, the first: "
                                        << (revision.lejos.empty() ? "" : revision.lejos.front());
  }
}

// An ffmpeg that cannot make the chunk from 4 s (its seek one frame early, 3.960) and runs the
// real one for the others.
TEST_F(ComandoCuadros, UnTramoQueNoSeHaceEsUnError) {
  medios_prueba::Video v;
  v.duracion = 10.0;
  const std::string clip = medios_prueba::video(v).string();
  const prueba_motor::Carpeta falso;
  prueba_motor::escribir(falso / "ffmpeg", "#!/bin/sh\nfor a; do [ \"$a\" = 3.960 ] && exit 1; done\nexec '" +
                                               herramientas::ruta("ffmpeg") + "' \"$@\"\n");
  fs::permissions(falso / "ffmpeg", fs::perms::owner_all);
  const auto r = prueba_motor::correr({"cuadros", "--proyecto", p(), "--video", clip, "--centro", "5"},
                                      {{"RUVO_FFMPEG_DIR", falso.ruta().string()}});
  EXPECT_NE(r.codigo, 0);
  // The other two chunks were announced, every completion counted, and then the error.
  EXPECT_EQ(anunciados(r.de_tipo("cuadros"), 96), (std::set<long long>{0, 2}));
  EXPECT_EQ(r.de_tipo("progreso").size(), 3u);
  ASSERT_EQ(r.de_tipo("error").size(), 1u);
  EXPECT_EQ(r.de_tipo("error")[0]["codigo"], "archivo_ilegible");
  EXPECT_EQ(r.de_tipo("error")[0]["archivo"], clip);
  EXPECT_TRUE(r.resultado().is_null());
  EXPECT_NE(r.eventos.back()["estado"], "ok");

  // Again with the real ffmpeg: the missing chunk is made, the job ends well.
  const auto otra = prueba_motor::correr({"cuadros", "--proyecto", p(), "--video", clip, "--centro", "5"});
  ASSERT_EQ(otra.codigo, 0) << otra.error;
  EXPECT_EQ(anunciados(otra.de_tipo("cuadros"), 96), (std::set<long long>{0, 1, 2}));
  EXPECT_EQ(otra.resultado()["total"], 240);
}

}  // namespace
