/*
 * Checks the time estimate, the folder inspection and the stage weights of a project against fixed
 * figures. The first tests hand camera descriptions straight to estimar; the fixture's tests build
 * folders with generated clips and compare what is read from them with estimar's own result or
 * with literal values. Tests that depend on the core count set it to 10 first, since the expected
 * seconds hold for ten cores. Comparisons through volcar also fix the order of the keys.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "ayuda.h"
#include "config/sistema.h"
#include "proyecto/comun.h"
#include "proyecto/revision_carpetas.h"
#include "proyecto/manifiesto.h"
#include "proyecto/servicios.h"
#include "proyecto/solo.h"

using herramientas::Json;
using prueba::Carpeta;
namespace fs = std::filesystem;

namespace {

// What `f` gives when run as a user without privileges, in a child process (a root process is
// granted every listing).
std::string sin_privilegios(const std::function<std::string()>& f) {
  int tubo[2];
  if (::pipe(tubo) != 0) return "sin tubo";
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    ::close(tubo[0]);
    std::string r = "no se pudo dejar de ser root";
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) r = f();
    // Leaving with _exit skips the exit handlers inherited from the test process, and not
    // returning keeps the child from running the remaining tests.
    if (::write(tubo[1], r.data(), r.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(tubo[1]);
  // With the parent's write end closed, read returns 0 once the child has ended; left open, it
  // would make this loop wait for ever. Reading comes before waitpid because a child with more
  // output than the pipe holds blocks until somebody reads.
  std::string r;
  char b[4096];
  for (ssize_t n; (n = ::read(tubo[0], b, sizeof b)) > 0;) r.append(b, static_cast<size_t>(n));
  ::close(tubo[0]);
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  return r;
}

config::Sistema con_nucleos(int n) {
  config::Sistema s;
  s.nucleos = [n] { return n; };
  return s;
}

// A frame costs the figure of the nearest measured class, 2.0736 or 8.2944 megapixels, scaled by
// mp over the class size when the picture is larger. So 12.0 costs 8.456 * 12.0 / 8.2944, about
// 12.23 ms, while 0.9216 keeps the full 4.829.
TEST(ProyectoEstimado, MsCuadro) {
  struct Caso {
    double mp;
    bool b;
    const char* codec;
    double ms;
  };
  // The 5.1 row lies 3.03 from the smaller class and 3.19 from the larger, so it is scaled up from
  // the smaller to about 11.88 ms. Codec and B-frames change no figure in these rows.
  const std::vector<Caso> casos{
      {2.0736, false, "h264", 4.829},
      {0.9216, false, "h264", 4.829},   // 720p: the 1080p class itself
      {8.2944, true, "h264", 8.456},
      {2.0736, true, "h264", 4.829},    // nearest measured class, factor 1
      {8.2944, false, "hevc", 8.456},
      {0.9216, true, "h264", 4.829},    // never scaled down
      {12.0, true, "hevc", 8.456 * 12.0 / 8.2944},
      {3.6864, false, "hevc", 4.829 * 3.6864 / 2.0736},
      {5.1, false, "h264", 4.829 * 5.1 / 2.0736},  // nearer 1080p than 4K: more than the 4K figure
  };
  for (const auto& c : casos) EXPECT_NEAR(proyecto::ms_cuadro(c.mp, c.b, c.codec), c.ms, 1e-9) << c.mp << " " << c.codec;
}

const Json kCamara1080{{"minutos", 60.0}, {"fps", 29.97}, {"mp", 2.0736}, {"cuadros_b", false}, {"codec", "h264"}};

TEST(ProyectoEstimado, EjemploResuelto) {
  proyecto::OpcionesEstimar sin_rango;
  sin_rango.rango = false;
  Json e = proyecto::estimar(Json::array({kCamara1080}), 10, sin_rango);
  // One hour at 29.97 fps is 107892 frames; at 4.829 ms each they take 521.01 s, and a fixed 12.4
  // s brings that to 533.41.
  EXPECT_NEAR(e["lectura_s"].get<double>(), 533.41, 0.005);
  EXPECT_NEAR(e["transcripcion_s"].get<double>(), 630.6, 1e-9);
  EXPECT_NEAR(e["discursos_s"].get<double>(), 59.16, 1e-9);
  EXPECT_EQ(e["foco_s"], 0.0);
  EXPECT_EQ(e["microfonos_s"], 0.0);
  // The fixed 12.4 s is taken off because only the frame part scales: five cores double it, and
  // the precision fina multiplies it by 1.083.
  const double lectura = e["lectura_s"].get<double>() - 12.4;
  EXPECT_NEAR(proyecto::estimar(Json::array({kCamara1080}), 5, sin_rango)["lectura_s"].get<double>(), 12.4 + 2 * lectura, 1e-9);
  sin_rango.precision = "fina";
  EXPECT_NEAR(proyecto::estimar(Json::array({kCamara1080}), 10, sin_rango)["lectura_s"].get<double>(), 12.4 + 1.083 * lectura, 1e-9);
  // An unknown precision counts as factor 1 and 0 cores as one core, hence ten times the ten-core
  // figure.
  sin_rango.precision = "desconocida";
  EXPECT_NEAR(proyecto::estimar(Json::array({kCamara1080}), 0, sin_rango)["lectura_s"].get<double>(), 12.4 + 10 * lectura, 1e-6);

  // With the range on, each figure becomes the floor of 0.75 times and the ceiling of 1.35 times
  // its value: 533.41 gives 400.06 and 720.10, so [400, 721].
  proyecto::OpcionesEstimar foco;
  foco.foco = true;
  EXPECT_EQ(herramientas::volcar(proyecto::estimar(Json::array({kCamara1080}), 10, foco)),
            R"({"lectura_s": [400, 721], "transcripcion_s": [472, 852], "discursos_s": [44, 80], "foco_s": [26, 47], "microfonos_s": [0, 0]})");
  EXPECT_EQ(herramientas::volcar(proyecto::estimar(Json::array(), 4)),
            R"({"lectura_s": [9, 17], "transcripcion_s": [0, 0], "discursos_s": [0, 0], "foco_s": [0, 0], "microfonos_s": [0, 0]})");
  // Thirty microphone minutes at 9.05 s are 271.5 s, whose range is 203.6 to 366.5. Having four
  // cores does not change it.
  proyecto::OpcionesEstimar mic;
  mic.transcribir = mic.discursos = false;
  mic.minutos_mic = 30;
  EXPECT_EQ(proyecto::estimar(Json::array(), 4, mic)["microfonos_s"], Json::array({203, 367}));
  // Missing cuadros_b and codec count as none; minutos, fps and mp are required.
  Json sin_codec{{"minutos", 1.0}, {"fps", 25.0}, {"mp", 2.0736}};
  EXPECT_NO_THROW(proyecto::estimar(Json::array({sin_codec}), 10));
  EXPECT_THROW(proyecto::estimar(Json::array({Json{{"minutos", 1.0}, {"mp", 2.0}}}), 10), std::exception);
}

TEST(ProyectoEstimado, InspeccionVaciaYConLaMaquinaDelEjemplo) {
  config::SistemaDePrueba maquina(con_nucleos(10));
  Json r = proyecto::inspeccionar({}, {}, {});
  // The per-minute microphone figures are not rounded.
  EXPECT_EQ(r["estimado"]["microfonos_s_por_min"], Json::array({9.05 * 0.75, 9.05 * 1.35}));
  // Already checked above; null keeps unrounded digits out of the text comparison.
  r["estimado"]["microfonos_s_por_min"] = nullptr;
  EXPECT_EQ(herramientas::volcar(r),
            R"({"carpetas": [], "minutos": 0.0, "estimado": {"lectura_s": [9, 17], "transcripcion_s": [0, 0], )"
            R"("discursos_s": [0, 0], "foco_s": [0, 0], "microfonos_s_por_min": null, )"
            R"("precision": {"rapida": 1.0, "normal": 1.0, "fina": 1.083}}, "estimado_min": [0, 1]})");
}

class ProyectoInspeccion : public ::testing::Test {
 protected:
  // Camera folder with copies (links) of generated clips.
  fs::path camara(const std::string& nombre, const std::vector<std::pair<std::string, fs::path>>& clips) {
    fs::path d = c / nombre;
    fs::create_directories(d);
    for (const auto& [n, origen] : clips) {
      fs::create_directories((d / n).parent_path());
      fs::create_symlink(origen, d / n);
    }
    return d;
  }
  Carpeta c;
  proyecto::Servicios servicios;
};

// The clip has no B-frames (-bf 0) and carries a camera model, a key that the mp4 muxer writes
// only with use_metadata_tags. The name holds the length in tenths of a second, so 2 gives
// c1080_20.mp4 and lengths closer than a tenth may share a name.
fs::path clip_1080(double segundos) {
  return prueba::clip("c1080_" + std::to_string(static_cast<int>(segundos * 10)) + ".mp4", segundos, 1920, 1080, "30000/1001",
                      {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-pix_fmt", "yuv420p", "-movflags",
                       "use_metadata_tags", "-metadata", "com.apple.quicktime.model=ZV-E10"});
}

TEST_F(ProyectoInspeccion, CuatroFormasDeEntradaYElEstimado) {
  config::SistemaDePrueba maquina(con_nucleos(10));
  // There is no -bf here: the superfast preset keeps x264's B-frames, and the camera expected
  // below has cuadros_b true.
  const fs::path uhd = prueba::clip("c2160b.mp4", 0.2, 3840, 2160, "25",
                                    {"-c:v", "libx264", "-preset", "superfast", "-pix_fmt", "yuv420p"});
  const fs::path a = camara("A", {{"C0001.MP4", clip_1080(2)}, {"sub/C0002.mp4", clip_1080(1)}});
  fs::path fotos = c / "fotos";
  prueba::escribir(fotos / "IMG_1.JPG", "");
  prueba::escribir(fotos / "IMG_2.heic", "");
  fs::create_directories(c / "vacia");
  fs::path rota = c / "rota";
  prueba::escribir(rota / "A001.mp4", std::string(4000, 'z'));  // a broken first clip
  fs::create_symlink(clip_1080(2), rota / "A002.mp4");
  const fs::path b = camara("B4K", {{"x.mp4", uhd}});
  // A folder that cannot be listed: CarpetaSinPermisoDeVerdad.

  std::vector<std::pair<int, int>> avances;
  const std::vector<std::string> carpetas{a.string(), fotos.string(), (c / "vacia").string(), rota.string(), b.string()};
  Json r = proyecto::inspeccionar(carpetas, {}, servicios, [&](int h, int t) { avances.push_back({h, t}); });
  // Progress carries the number of folders before the current one, so it ends at 4 of 5 with no
  // closing 5 of 5.
  EXPECT_EQ(avances, (std::vector<std::pair<int, int>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}));

  // Minutes are rounded to two places: 3 s give 0.05 and 0.2 s give 0.0. A broken first clip costs
  // the folder its card and minutes even though A002.mp4 is good, but both files are counted.
  Json esperadas = Json::array({
      Json{{"carpeta", a.string()}, {"archivos", 2}, {"minutos", 0.05}, {"modelo", "ZV-E10"}, {"resolucion", "1920x1080"}, {"fps", 29.97}},
      Json{{"carpeta", fotos.string()}, {"archivos", 0}, {"fotos", 2}},
      Json{{"carpeta", (c / "vacia").string()}, {"archivos", 0}, {"advertencia", "sin_videos"}},
      Json{{"carpeta", rota.string()}, {"archivos", 2}, {"advertencia", "archivo_ilegible"}},
      Json{{"carpeta", b.string()}, {"archivos", 1}, {"minutos", 0.0}, {"modelo", ""}, {"resolucion", "3840x2160"}, {"fps", 25.0}},
  });
  EXPECT_EQ(herramientas::volcar(r["carpetas"]), herramientas::volcar(esperadas));

  // The estimate is that of the two readable cameras with their cards.
  const double min_a = proyecto::duracion_archivo(a / "C0001.MP4") / 60 + proyecto::duracion_archivo(a / "sub/C0002.mp4") / 60;
  const double min_b = proyecto::duracion_archivo(b / "x.mp4") / 60;
  EXPECT_NEAR(min_a, 3.003 / 60, 0.001);
  EXPECT_EQ(r["minutos"], proyecto::redondear(min_a + min_b, 2));
  Json cams = Json::array({Json{{"minutos", min_a}, {"mp", 2.0736}, {"codec", "h264"}, {"cuadros_b", false}, {"fps", 29.97}},
                           Json{{"minutos", min_b}, {"mp", 8.2944}, {"codec", "h264"}, {"cuadros_b", true}, {"fps", 25.0}}});
  proyecto::OpcionesEstimar foco;
  foco.foco = true;
  Json e = proyecto::estimar(cams, 10, foco);
  // The inspection gives microphones per minute under another key, so this one has no counterpart.
  e.erase("microfonos_s");
  for (const auto& [k, v] : e.items()) EXPECT_EQ(r["estimado"][k], v) << k;
  // estimado_min is ranged once, from the sum of the plain seconds of reading, transcription and
  // speeches; the focus stage is left out.
  proyecto::OpcionesEstimar base;
  base.rango = false;
  Json m = proyecto::estimar(cams, 10, base);
  const double minutos = (m["lectura_s"].get<double>() + m["transcripcion_s"].get<double>() + m["discursos_s"].get<double>()) / 60;
  EXPECT_EQ(r["estimado_min"], Json::array({static_cast<long long>(std::floor(minutos * 0.75)),
                                            static_cast<long long>(std::ceil(minutos * 1.35))}));
}

TEST_F(ProyectoInspeccion, CarpetaSinPermisoDeVerdad) {
  // Root is granted every listing: the inspection then runs in a child that gives it up, and
  // reaches the folders through the test's own, the only one opened to it.
  const bool root = ::geteuid() == 0;
  // Each folder above the test's own must let others through, or the child could not reach it even
  // with the permission added below. The walk stops at the root directory, and does not start at
  // all for an ordinary user.
  for (fs::path p = c.ruta().parent_path(); root && p.has_relative_path(); p = p.parent_path()) {
    if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none) {
      GTEST_SKIP() << p << " does not let an unprivileged user through";
    }
  }
  fs::path d = c / "cerrada";
  prueba::escribir(d / "x.mp4", "");
  fs::create_directories(c / "vacia");
  fs::permissions(d, fs::perms::none);
  const auto carpetas = [&] {
    return herramientas::volcar(proyecto::inspeccionar({d.string(), (c / "vacia").string()}, {}, servicios)["carpetas"]);
  };
  std::string r;
  if (root) {
    // Execute permission alone lets the child pass through by name without listing this folder.
    fs::permissions(c.ruta(), fs::perms::others_exec, fs::perm_options::add);
    r = sin_privilegios(carpetas);
  } else {
    r = carpetas();
  }
  // Restored before the check, so that the folder can be listed and emptied again when the test
  // ends.
  fs::permissions(d, fs::perms::owner_all);
  EXPECT_EQ(r, herramientas::volcar(Json::array({Json{{"carpeta", d.string()}, {"advertencia", "sin_permiso"}},
                                                 Json{{"carpeta", (c / "vacia").string()}, {"archivos", 0}, {"advertencia", "sin_videos"}}})));
}

TEST_F(ProyectoInspeccion, FichaYDuracion) {
  Json f = proyecto::_ficha(clip_1080(1), servicios);
  EXPECT_EQ(herramientas::volcar(f),
            R"({"modelo": "ZV-E10", "resolucion": "1920x1080", "fps": 29.97, "mp": 2.0736, "codec": "h264", "cuadros_b": false})");
  prueba::escribir(c / "roto.mp4", "no es video");
  // An unreadable file makes _ficha throw, whereas duracion_archivo answers 0.0, also for a path
  // that does not exist.
  EXPECT_THROW(proyecto::_ficha(c / "roto.mp4", servicios), std::exception);
  EXPECT_EQ(proyecto::duracion_archivo(c / "roto.mp4"), 0.0);
  EXPECT_EQ(proyecto::duracion_archivo(c / "no-existe.mp4"), 0.0);
  // A sound file has a duration and no video card.
  const fs::path wav = prueba::sonido("tono.wav", 1.5);
  EXPECT_THROW(proyecto::_ficha(wav, servicios), std::exception);
  EXPECT_NEAR(proyecto::duracion_archivo(wav), 1.5, 0.01);
  EXPECT_TRUE(proyecto::_audios(c / "no-existe", servicios).empty());
  // The listing goes by name: an empty file with an upper-case extension counts, while a hidden
  // one and a text file do not.
  prueba::escribir(c / "rec/ZOOM0001.WAV", "");
  prueba::escribir(c / "rec/.oculto.wav", "");
  prueba::escribir(c / "rec/notas.txt", "");
  EXPECT_EQ(proyecto::_audios(c / "rec", servicios), std::vector<fs::path>{c / "rec/ZOOM0001.WAV"});
}

// A file replaced under the same path gets the card and duration of what it holds now; a failed
// read is not kept.
TEST_F(ProyectoInspeccion, UnArchivoCambiadoSeLeeDeNuevo) {
  const fs::path uhd = prueba::clip("c2160b.mp4", 0.2, 3840, 2160, "25",
                                    {"-c:v", "libx264", "-preset", "superfast", "-pix_fmt", "yuv420p"});
  // The steps go from video to video, to text, to sound and back to video, so an answer kept from
  // one step would be wrong in the next.
  struct Version {
    fs::path origen;         // empty: a text that is no video
    const char* resolucion;  // null: no card
    double segundos;
  } versiones[] = {
      {clip_1080(1), "1920x1080", 1.0}, {uhd, "3840x2160", 0.2},           {{}, nullptr, 0.0},
      {prueba::sonido("tono.wav", 1.5), nullptr, 1.5}, {clip_1080(2), "1920x1080", 2.0},
  };
  const fs::path ruta = c / "cambia.mp4";
  for (const Version& v : versiones) {
    SCOPED_TRACE(v.origen.string());
    if (v.origen.empty()) prueba::escribir(ruta, "ya no es video");
    else fs::copy_file(v.origen, ruta, fs::copy_options::overwrite_existing);
    // The second pass meets whatever the first left behind: a good card must come out the same and
    // a failure must be raised again.
    for (int vez = 0; vez < 2; ++vez) {
      if (v.resolucion) EXPECT_EQ(proyecto::_ficha(ruta, servicios).at("resolucion"), v.resolucion);
      else EXPECT_THROW(proyecto::_ficha(ruta, servicios), std::exception);
      EXPECT_NEAR(proyecto::duracion_archivo(ruta), v.segundos, 0.05);
    }
  }
}

TEST_F(ProyectoInspeccion, PesosDeEtapas) {
  config::SistemaDePrueba maquina(con_nucleos(10));
  const fs::path cam = camara("CAM/CLIP", {{"C0001.mp4", clip_1080(1)}, {"C0002.mp4", clip_1080(2)}});
  const fs::path dir = c / "proyecto";
  proyecto::crear(dir, "P", {{"Cam", cam.string()}, {"Otra", (c / "otra").string()}});
  const Json p = proyecto::leer(dir);
  EXPECT_TRUE(proyecto::pesos_etapas(dir, p, servicios).is_null());  // no queue file
  prueba::escribir_json(dir / "cola_meta.json", Json{{"/otro/sitio/x.mp4", {{"duration_seconds", 10}}}});
  EXPECT_TRUE(proyecto::pesos_etapas(dir, p, servicios).is_null());  // no video of any camera
  // Lengths come from the queue file, not the clips: two rows of 1800 s make the hour that the
  // expected weights stand for. The CLIPX path begins with the camera's text but is another
  // folder; its 99 s would lift transcripcion from 630.6 to about 647.9.
  prueba::escribir_json(dir / "cola_meta.json", Json{{(cam / "C0002.mp4").string(), {{"duration_seconds", 1800}}},
                                                     {(cam / "C0001.mp4").string(), {{"duration_seconds", 1800}}},
                                                     {(c / "CAM/CLIPX/z.mp4").string(), {{"duration_seconds", 99}}}});
  Json w = proyecto::pesos_etapas(dir, p, servicios);
  ASSERT_TRUE(w.is_object());
  const std::vector<std::pair<std::string, double>> esperados{
      {"escenas", 493.40}, {"curvas", 0.0521}, {"calidad", 6.408}, {"personas", 21.257}, {"audio", 1.6},
      {"transcripcion", 630.6}, {"microfonos", 0.0}, {"foco", 0.0}, {"discursos", 59.16}};
  size_t i = 0;
  // Walking by position checks the order of the stages too; the assertion stops at an extra stage
  // and the final count catches a missing one.
  for (const auto& [k, v] : w.items()) {
    ASSERT_LT(i, esperados.size());
    EXPECT_EQ(k, esperados[i].first);
    EXPECT_NEAR(v.get<double>(), esperados[i].second, 0.006) << k;
    ++i;
  }
  EXPECT_EQ(i, esperados.size());
  // A queue row of the wrong shape gives no weights.
  prueba::escribir_json(dir / "cola_meta.json", Json{{(cam / "C0001.mp4").string(), 5}});
  EXPECT_TRUE(proyecto::pesos_etapas(dir, p, servicios).is_null());
}

// The recorder's chosen files travel with the manifest: the microphone weight counts only them,
// and reading the manifest narrows no other listing of the folder.
TEST_F(ProyectoInspeccion, LosAudiosElegidosVanConElManifiesto) {
  config::SistemaDePrueba maquina(con_nucleos(10));
  const fs::path cam = camara("CAM/CLIP", {{"C0001.mp4", clip_1080(1)}});
  const fs::path rec = c / "rec";
  fs::create_directories(rec / "dia2");
  fs::copy_file(prueba::sonido("tono.wav", 1.5), rec / "a.wav");
  fs::copy_file(prueba::sonido("tono3.wav", 3.0), rec / "dia2/b.wav");
  const fs::path dir = c / "proyecto";
  proyecto::crear(dir, "P", {{"Cam", cam.string()}});
  prueba::escribir_json(dir / "cola_meta.json", Json{{(cam / "C0001.mp4").string(), {{"duration_seconds", 60}}}});
  // The choice goes through the manifest on disk, as anotar writes it and leer returns it. Keys
  // not named keep their value, which the later call with audio_archivos alone relies on.
  const auto microfonos = [&](const Json& cambios) {
    proyecto::anotar(dir, cambios);
    return proyecto::pesos_etapas(dir, proyecto::leer(dir), servicios).at("microfonos").get<double>();
  };
  const double todos = microfonos(Json{{"audio", rec.string()}});
  const double uno = microfonos(Json{{"audio", rec.string()}, {"audio_archivos", {(rec / "a.wav").string()}}});
  // The two files last 1.5 + 3.0 = 4.5 s and the chosen one 1.5 s, hence a ratio of 3.
  EXPECT_NEAR(todos / uno, 3.0, 0.05);
  EXPECT_EQ(proyecto::_audios(rec, servicios), (std::vector<fs::path>{rec / "a.wav", rec / "dia2/b.wav"}));
  // a.wav lies outside dia2, so the choice leaves nothing here instead of falling back to the
  // whole subfolder.
  EXPECT_EQ(proyecto::_audios(rec / "dia2", servicios, solo::audio_elegido(proyecto::leer(dir))), std::vector<fs::path>{});
  EXPECT_NEAR(microfonos(Json{{"audio_archivos", Json::array()}}), todos, 1e-9) << "an empty list chooses nothing";

  // A list that is not one of paths fails the read.
  proyecto::anotar(dir, Json{{"audio_archivos", Json::array({5})}});
  EXPECT_THROW(proyecto::leer(dir), std::invalid_argument);
}

}  // namespace
