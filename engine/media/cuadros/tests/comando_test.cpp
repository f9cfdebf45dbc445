// `ruvo cuadros` as the application runs it, on clips whose frames carry their own number: every
// image is the source frame of its instant and every chunk is written, on MP4, MOV and the
// camcorders' MPEG-TS (times from 1.4 s, long and short key-frame intervals); a chunk that cannot
// be made ends the job with an error, and a later run makes just that one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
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

// The chunks of a 24-fps scrub run, from the result's duration and total.
cuadros::Tramos plan_de(const Json& res) {
  auto plan = cuadros::tramos(res["duracion"].get<double>(), res["fps"].get<double>());
  plan.total = res["total"].get<long long>();
  plan.cuantos = (plan.total + plan.por_tramo - 1) / plan.por_tramo;
  return plan;
}

// A run that ended well on the numbered `clip` of `fps_fuente` frames a second: every chunk
// announced, every image there, each the source frame of its instant (half a source frame, and a
// tenth of a millisecond for the times' own rounding).
void todo_del_clip(const prueba_motor::Corrida& r, const fs::path& clip, double fps_fuente) {
  ASSERT_EQ(r.codigo, 0) << r.error;
  EXPECT_EQ(r.eventos.back()["estado"], "ok");
  const Json res = r.resultado();
  const double fps = res["fps"].get<double>();
  const auto plan = plan_de(res);
  std::set<long long> todos;
  for (long long i = 0; i < plan.cuantos; ++i) todos.insert(i);
  EXPECT_EQ(anunciados(r.de_tipo("cuadros"), plan.por_tramo), todos);
  const auto revision =
      cuadros_prueba::revisar(r.de_tipo("cuadros"), fps, medios_prueba::instantes(clip), 0.5 / fps_fuente + 1e-4);
  EXPECT_EQ(revision.imagenes, plan.total);
  EXPECT_TRUE(revision.lejos.empty()) << revision.lejos.size() << " images off, the first: "
                                      << (revision.lejos.empty() ? "" : revision.lejos.front());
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
    const auto r = prueba_motor::correr({"cuadros", "--proyecto", p(), "--video", clip.string(), "--centro", "48"});
    todo_del_clip(r, clip, 30000.0 / 1001.0);
    EXPECT_EQ(r.resultado()["fps"], 24.0);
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

// The sum of the images the events announce.
long long entregadas(const std::vector<Json>& tramos) {
  long long n = 0;
  for (const auto& c : tramos) n += c["hasta"].get<long long>() - c["desde"].get<long long>();
  return n;
}

// An ffmpeg that gives one image fewer for the chunk whose seek is `ss` and runs the real one.
void uno_menos(const prueba_motor::Carpeta& falso, const std::string& ss) {
  prueba_motor::escribir(falso / "ffmpeg", "#!/bin/sh\ncorto=0\nfor a; do [ \"$a\" = " + ss +
                                               " ] && corto=1; done\nantes=\nfor a; do\n  shift\n"
                                               "  [ $corto = 1 ] && [ \"$antes\" = -frames:v ] && a=$((a-1))\n"
                                               "  set -- \"$@\" \"$a\"\n  antes=$a\ndone\nexec '" +
                                               herramientas::ruta("ffmpeg") + "' \"$@\"\n");
  fs::permissions(falso / "ffmpeg", fs::perms::owner_all);
}

// A 10-s clip (chunks from 0, 4 and 8 s, 240 images) whose last chunk gives one image fewer: the
// job ends well with the total it delivered, in the result and in the events from that chunk on.
// One image fewer in the middle chunk is a gap: the job ends with an error, and a later run
// makes that chunk whole.
TEST_F(ComandoCuadros, ElTotalEsLoEntregado) {
  medios_prueba::Video v;
  v.duracion = 10.0;
  const std::string clip = medios_prueba::video(v).string();
  {
    const prueba_motor::Carpeta falso;
    uno_menos(falso, "7.960");
    const auto r = prueba_motor::correr({"cuadros", "--proyecto", p(), "--video", clip, "--centro", "9"},
                                        {{"RUVO_FFMPEG_DIR", falso.ruta().string()}});
    ASSERT_EQ(r.codigo, 0) << r.error;
    EXPECT_EQ(r.eventos.back()["estado"], "ok");
    const auto tramos = r.de_tipo("cuadros");
    ASSERT_EQ(anunciados(tramos, 96), (std::set<long long>{0, 1, 2}));
    ASSERT_EQ(tramos[0]["desde"], 192);  // the last chunk, nearest 9 s, first
    EXPECT_EQ(tramos[0]["hasta"], 239);
    EXPECT_EQ(entregadas(tramos), 239);
    EXPECT_EQ(r.resultado()["total"], 239);
    for (const auto& c : tramos) EXPECT_EQ(c["total"], 239) << c["desde"];
  }
  fs::remove_all(fs::path(p()) / "miniaturas" / "cuadros");  // no chunk kept from the first run
  {
    const prueba_motor::Carpeta falso;
    uno_menos(falso, "3.960");
    const auto r = prueba_motor::correr({"cuadros", "--proyecto", p(), "--video", clip, "--centro", "5"},
                                        {{"RUVO_FFMPEG_DIR", falso.ruta().string()}});
    EXPECT_NE(r.codigo, 0);
    EXPECT_EQ(anunciados(r.de_tipo("cuadros"), 96), (std::set<long long>{0, 1, 2}));
    ASSERT_EQ(r.de_tipo("error").size(), 1u) << r.error;
    EXPECT_EQ(r.de_tipo("error")[0]["codigo"], "archivo_ilegible");
    EXPECT_TRUE(r.resultado().is_null());
    EXPECT_NE(r.eventos.back()["estado"], "ok");
  }
  const auto otra = prueba_motor::correr({"cuadros", "--proyecto", p(), "--video", clip, "--centro", "5"});
  ASSERT_EQ(otra.codigo, 0) << otra.error;
  EXPECT_EQ(entregadas(otra.de_tipo("cuadros")), 240);
  EXPECT_EQ(otra.resultado()["total"], 240);
}

// A camcorder clip scrubbed while its copy was still running (its first tenth there), then copied
// whole, then replaced by another clip at the same path (another size, another time): each time
// the run ends well with every image of the clip as it is now.
TEST_F(ComandoCuadros, CopiadoAMediasLuegoEnteroLuegoOtroEnSuLugar) {
  const fs::path primero = medios_prueba::como_mts(medios_prueba::clip_numerado(50.0, "30000/1001", 15));
  const fs::path otro = medios_prueba::como_mts(medios_prueba::clip_numerado(50.0, "25", 15));
  const fs::path clip = c_ / "tarjeta" / "00001.MTS";
  fs::create_directories(clip.parent_path());
  const std::string bytes = prueba_motor::leer(primero);
  prueba_motor::escribir(clip, bytes.substr(0, bytes.size() / 10));
  const auto media = prueba_motor::correr({"cuadros", "--proyecto", p(), "--video", clip.string(), "--centro", "3"});
  ASSERT_FALSE(media.de_tipo("cuadros").empty()) << media.error;
  ASSERT_LT(media.de_tipo("cuadros")[0]["total"].get<long long>(), 600);

  for (const auto& [fuente, fps] : {std::pair{primero, 30000.0 / 1001.0}, std::pair{otro, 25.0}}) {
    SCOPED_TRACE(fuente.string());
    fs::copy_file(fuente, clip, fs::copy_options::overwrite_existing);
    const auto r = prueba_motor::correr({"cuadros", "--proyecto", p(), "--video", clip.string(), "--centro", "3"});
    todo_del_clip(r, clip, fps);
    EXPECT_EQ(r.resultado()["total"], 1200);
  }
}

// A 95-s clip through an ffmpeg that notes how many run at once (the first four wait for each
// other, up to 10 s): four at a time, never more, and the chunks announced nearest the shot first,
// each with its progress, every image in its place.
TEST_F(ComandoCuadros, CuatroTramosALaVezAnunciadosEnSuOrden) {
  const fs::path clip = medios_prueba::clip_numerado(95.0, "30000/1001");
  const prueba_motor::Carpeta falso;
  const std::string d = falso.ruta().string();
  fs::create_directories(falso / "vivos");
  fs::create_directories(falso / "empezados");
  prueba_motor::escribir(falso / "ffmpeg",
                         "#!/bin/sh\nd='" + d + "'\ntouch \"$d/vivos/$$\" \"$d/empezados/$$\"\n"
                         "if [ $(ls \"$d/empezados\" | wc -l) -le 4 ]; then i=0\n"
                         "  while [ $(ls \"$d/vivos\" | wc -l) -lt 4 ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                         "fi\nls \"$d/vivos\" | wc -l >> \"$d/vistos\"\n'" +
                             herramientas::ruta("ffmpeg") + "' \"$@\"; r=$?\nrm -f \"$d/vivos/$$\"\nexit $r\n");
  fs::permissions(falso / "ffmpeg", fs::perms::owner_all);
  const auto r = prueba_motor::correr({"cuadros", "--proyecto", p(), "--video", clip.string(), "--centro", "30"},
                                      {{"RUVO_FFMPEG_DIR", d}});
  todo_del_clip(r, clip, 30000.0 / 1001.0);
  const auto plan = plan_de(r.resultado());

  std::vector<int> vistos;
  std::istringstream in(prueba_motor::leer(falso / "vistos"));
  for (int n; in >> n;) vistos.push_back(n);
  EXPECT_EQ(static_cast<long long>(vistos.size()), plan.cuantos);
  ASSERT_FALSE(vistos.empty());
  EXPECT_EQ(*std::max_element(vistos.begin(), vistos.end()), 4);

  std::vector<long long> orden;
  long long hecho = 0;
  for (const auto& e : r.eventos) {
    if (e["tipo"] == "cuadros") {
      orden.push_back(e["desde"].get<long long>() / plan.por_tramo);
    } else if (e["tipo"] == "progreso") {
      EXPECT_EQ(e["hecho"], ++hecho);
      EXPECT_EQ(static_cast<long long>(orden.size()), hecho) << "each chunk is followed by its progress";
    }
  }
  EXPECT_EQ(orden, cuadros::orden(plan, 30.0));
}

// An empty clip is unreadable, as a missing one is.
TEST_F(ComandoCuadros, UnClipVacioEsIlegible) {
  const fs::path clip = c_ / "00001.MTS";
  prueba_motor::escribir(clip, "");
  const auto r = prueba_motor::correr({"cuadros", "--proyecto", p(), "--video", clip.string()});
  EXPECT_NE(r.codigo, 0);
  ASSERT_EQ(r.de_tipo("error").size(), 1u) << r.error;
  EXPECT_EQ(r.de_tipo("error")[0]["codigo"], "archivo_ilegible");
  EXPECT_EQ(r.de_tipo("error")[0]["archivo"], clip.string());
  EXPECT_TRUE(r.resultado().is_null());
  EXPECT_NE(r.eventos.back()["estado"], "ok");
  EXPECT_FALSE(fs::exists(fs::path(p()) / "miniaturas" / "cuadros"));
}

}  // namespace
