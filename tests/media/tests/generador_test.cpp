/*
 * Exercises the media generator against the real ffmpeg and ffprobe: each test fills in a
 * description, has the file built, and checks through `valor` that the result shows what was
 * asked. Peak levels, which ffprobe does not give here, come from an ffmpeg run in `pico_db`.
 * Video shapes run as one parameterized test over `casos`; tags, speech, truncation, caching, WAV
 * files, stills, the sample event and the scripted day have tests of their own. The cache test
 * points RUVO_TEST_MEDIA at a fresh folder and must put it back, since the variable is shared by
 * the whole process.
 */
#include "media/generador.h"

#include "ajustes_base/ajustes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
using namespace medios_prueba;

namespace {

// `valor` gives "" for an absent entry. NAN turns that into a failed check, not an exception,
// because EXPECT_NEAR is false for any comparison with NAN.
double num(const std::string& s) { return s.empty() ? NAN : std::stod(s); }

// Peak level in dB of the first audio stream, from ffmpeg's volumedetect.
double pico_db(const fs::path& p) {
  plataforma::OpcionesProceso op;
  // volumedetect writes its result to ffmpeg's log on standard error, at info level, hence "-v
  // info" above; the null muxer leaves nothing useful on standard output.
  op.capturar_salida = false;
  op.capturar_error = true;
  auto r = plataforma::ejecutar({"ffmpeg", "-v", "info", "-nostdin", "-i", p.string(), "-map",
                                 "0:a:0", "-af", "volumedetect", "-f", "null", "-"},
                                op);
  auto pos = r.error.find("max_volume: ");
  // 12 is the length of "max_volume: ", and stod stops at the " dB" after the number. Without that
  // line (a failed run, no audio stream) NAN makes the caller's comparison fail.
  return pos == std::string::npos ? NAN : std::stod(r.error.substr(pos + 12));
}

// A description with what ffprobe must report for it. `nombre` becomes part of the gtest name, so
// it must be unique and hold only letters, digits and underscores.
struct CasoVideo {
  const char* nombre;
  Video v;
  const char* codec;
  const char* pix;
  int rotacion;  // what ffprobe shows; 0 = no display matrix
};

// gtest finds this by argument lookup, so it has to stay in the namespace of CasoVideo; without it
// a failure would print the struct's raw bytes.
void PrintTo(const CasoVideo& c, std::ostream* os) { *os << c.nombre; }

class VideoGenerado : public ::testing::TestWithParam<CasoVideo> {};

Video base(double dur, int w, int h) {
  Video v;
  v.duracion = dur;
  v.ancho = w;
  v.alto = h;
  return v;
}

// Runs when gtest registers the tests, so it only fills in descriptions; the media is built later,
// inside each test body.
std::vector<CasoVideo> casos() {
  std::vector<CasoVideo> c;
  {
    Video v = base(1.0, 320, 180);
    c.push_back({"h264_mp4", v, "h264", "yuv420p", 0});
  }
  {
    Video v = base(1.5, 320, 240);
    v.codec = Codec::hevc;
    v.diez_bits = true;
    v.contenedor = Contenedor::mov;
    v.rotacion = 90;
    c.push_back({"hevc10_mov_rot90", v, "hevc", "yuv420p10le", 90});
  }
  {
    Video v = base(1.0, 320, 180);
    v.rotacion = -90;
    v.fps = "30000/1001";
    c.push_back({"h264_rot_menos90", v, "h264", "yuv420p", -90});
  }
  {
    Video v = base(1.0, 320, 180);
    v.rotacion = 180;
    v.pix_fmt = "yuvj420p";
    c.push_back({"h264_rot180_yuvj", v, "h264", "yuvj420p", -180});  // ffprobe folds 180 to -180
  }
  {
    Video v = base(2.0, 256, 144);
    // The lengths add up to 2.0 s, which is what the test expects; `duracion` is ignored once
    // there are segments. No rotation here, as it applies to mp4 and mov only.
    v.segmentos = {{"testsrc2", 0.8, ""}, {"color", 1.2, "red"}};
    v.contenedor = Contenedor::mkv;
    v.codec = Codec::hevc;
    c.push_back({"segmentos_mkv", v, "hevc", "yuv420p", 0});
  }
  return c;
}

TEST_P(VideoGenerado, FfprobeSeesWhatWasAsked) {
  const auto& c = GetParam();
  fs::path p = video(c.v);
  ASSERT_TRUE(fs::exists(p));
  EXPECT_EQ(valor(p, "stream=codec_name", "v:0"), c.codec);
  EXPECT_EQ(valor(p, "stream=pix_fmt", "v:0"), c.pix);
  // Rotation is metadata, so the stored size stays as asked: the 90 degree case is still 320x240.
  EXPECT_EQ(valor(p, "stream=width", "v:0"), std::to_string(c.v.ancho));
  EXPECT_EQ(valor(p, "stream=height", "v:0"), std::to_string(c.v.alto));
  double esperado = c.v.duracion;
  if (!c.v.segmentos.empty()) {
    esperado = 0;
    for (auto& s : c.v.segmentos) esperado += s.duracion;
  }
  // A clip holds whole frames, so its length can miss the request a little: 30 frames at
  // 30000/1001 last 1.001 s.
  EXPECT_NEAR(num(valor(p, "format=duration")), esperado, 0.1);
  std::string rot = valor(p, "stream_side_data=rotation", "v:0");
  if (c.rotacion == 0) EXPECT_EQ(rot, "");
  else EXPECT_EQ(rot, std::to_string(c.rotacion));
}

INSTANTIATE_TEST_SUITE_P(MediosPrueba, VideoGenerado, ::testing::ValuesIn(casos()),
                         [](const auto& i) { return std::string(i.param.nombre); });

TEST(MediosPrueba, CameraTagsAndAudio) {
  for (Contenedor cont : {Contenedor::mp4, Contenedor::mov, Contenedor::mkv}) {
    Video v = base(1.0, 160, 90);
    v.contenedor = cont;
    v.creacion = "2023-11-04T21:15:30.000000Z";
    v.marca = "Ruvocam";
    v.modelo = "Ruvocam Z 9";
    v.audio.tipo = TipoAudio::seno;
    // Mono at 44100 differs from the defaults (2 channels, 48000), so the checks below show that
    // the request reached the encoder.
    v.audio.canales = 1;
    v.audio.tasa = 44100;
    fs::path p = video(v);
    SCOPED_TRACE(p.string());
    EXPECT_EQ(valor(p, "format_tags=creation_time"), v.creacion);
    // Matroska upper-cases its tag names; ffprobe matches keys case-insensitively there.
    EXPECT_EQ(valor(p, "format_tags=model"), v.modelo);
    EXPECT_EQ(valor(p, "format_tags=make"), v.marca);
    if (cont != Contenedor::mkv) {
      EXPECT_EQ(valor(p, "format_tags=com.apple.quicktime.model"), v.modelo);
    }
    EXPECT_EQ(valor(p, "stream=codec_type", "a:0"), "audio");
    EXPECT_EQ(valor(p, "stream=channels", "a:0"), "1");
    EXPECT_EQ(valor(p, "stream=sample_rate", "a:0"), "44100");
  }
}

TEST(MediosPrueba, SpeechAudioLastsTheClip) {
  Video v = base(2.0, 160, 90);
  v.audio.tipo = TipoAudio::voz;
  v.audio.texto = "one two three";
  fs::path p = video(v);
  EXPECT_NEAR(num(valor(p, "stream=duration", "a:0")), 2.0, 0.1);
  // espeak-ng really spoke: the track is not silent.
  EXPECT_GT(pico_db(p), -30.0);
}

TEST(MediosPrueba, TruncatedToTheByte) {
  Video v = base(1.0, 320, 180);
  fs::path entero = video(v);
  // The cut size is part of the description, so the short clip gets its own cache file and the
  // whole one stays intact.
  v.truncar_bytes = fs::file_size(entero) / 2;
  fs::path corto = video(v);
  EXPECT_NE(entero, corto);
  EXPECT_EQ(fs::file_size(corto), *v.truncar_bytes);
}

TEST(MediosPrueba, CacheBuildsOnceEvenUnderParallelRequests) {
  const std::string plantilla = ::prueba::carpeta("medios_prueba_cache").string();
  const char* antes = config::ajuste("RUVO_TEST_MEDIA");
  // Copied because a pointer into the environment may not survive the setenv below; `antes` is
  // afterwards only tested for null.
  std::string guardado = antes ? antes : "";
  ::setenv("RUVO_TEST_MEDIA", plantilla.c_str(), 1);

  Video v = base(1.0, 160, 90);
  v.patron = "smptebars";
  // Sized before the threads start, so each one writes its own element and nothing reallocates;
  // they are read only after the joins.
  std::vector<fs::path> rutas(6);
  std::vector<std::thread> hilos;
  for (int i = 0; i < 6; ++i) hilos.emplace_back([&, i] { rutas[i] = video(v); });
  for (auto& h : hilos) h.join();
  for (auto& r : rutas) EXPECT_EQ(r, rutas[0]);
  auto hora = fs::last_write_time(rutas[0]);
  EXPECT_EQ(video(v), rutas[0]);
  // An unchanged write time shows that the repeated request was served from the cache, not
  // rebuilt.
  EXPECT_EQ(fs::last_write_time(rutas[0]), hora);
  // Only the finished file and its lock remain: no half-made leftovers.
  std::set<std::string> nombres;
  for (auto& e : fs::directory_iterator(plantilla)) nombres.insert(e.path().extension().string());
  EXPECT_EQ(nombres, (std::set<std::string>{".mp4", ".lock"}));
  EXPECT_NEAR(num(valor(rutas[0], "format=duration")), 1.0, 0.1);

  // Another description gets another file.
  v.patron = "testsrc2";
  EXPECT_NE(video(v), rutas[0]);

  // A variable that was unset goes back to unset, not to an empty string.
  if (antes) ::setenv("RUVO_TEST_MEDIA", guardado.c_str(), 1);
  else ::unsetenv("RUVO_TEST_MEDIA");
  fs::remove_all(plantilla);
}

TEST(MediosPrueba, RecorderWavDelayDriftAndLevel) {
  Grabacion g;
  g.duracion = 4.0;
  g.tasa = 44100;
  g.canales = 2;
  fs::path plano = wav(g);
  EXPECT_EQ(valor(plano, "stream=sample_rate", "a:0"), "44100");
  EXPECT_EQ(valor(plano, "stream=channels", "a:0"), "2");
  EXPECT_EQ(valor(plano, "stream=codec_name", "a:0"), "pcm_s16le");
  EXPECT_NEAR(num(valor(plano, "format=duration")), 4.0, 0.01);

  g.retraso_s = 0.75;
  EXPECT_NEAR(num(valor(wav(g), "format=duration")), 4.75, 0.01);

  // Each variation resets the previous one, so it differs from `plano` in a single field.
  g.retraso_s = 0;
  g.velocidad = 1.01;  // 1 % fast clock: the same sound lasts 1 % less
  // 4.0 / 1.01 is about 3.96 s, 0.04 s short of the original and well outside the 0.01 tolerance.
  EXPECT_NEAR(num(valor(wav(g), "format=duration")), 4.0 / 1.01, 0.01);

  g.velocidad = 1.0;
  g.ganancia_db = -12.0;
  EXPECT_NEAR(pico_db(plano) - pico_db(wav(g)), 12.0, 0.5);
}

TEST(MediosPrueba, StillImages) {
  for (auto f : {FormatoImagen::jpg, FormatoImagen::png}) {
    Imagen im;
    im.ancho = 200;
    im.alto = 120;
    im.formato = f;
    fs::path p = imagen(im);
    // ffprobe names the codec of a JPEG still "mjpeg".
    EXPECT_EQ(valor(p, "stream=codec_name", "v:0"), f == FormatoImagen::jpg ? "mjpeg" : "png");
    EXPECT_EQ(valor(p, "stream=width", "v:0"), "200");
    EXPECT_EQ(valor(p, "stream=height", "v:0"), "120");
  }
}

TEST(MediosPrueba, SampleEvent) {
  const std::string plantilla = ::prueba::carpeta("medios_prueba_evento").string();
  auto ev = evento_muestra(plantilla);
  ASSERT_EQ(ev.camara_a.size(), 3u);
  ASSERT_EQ(ev.camara_b.size(), 2u);
  ASSERT_EQ(ev.audio.size(), 2u);
  std::set<std::string> horas;
  for (auto* grupo : {&ev.camara_a, &ev.camara_b}) {
    for (auto& p : *grupo) {
      // Clips sit exactly one level down, in a camera folder directly under the event's.
      EXPECT_EQ(p.parent_path().parent_path(), fs::path(plantilla));
      std::string h = valor(p, "format_tags=creation_time");
      EXPECT_FALSE(h.empty()) << p;
      horas.insert(h);
      EXPECT_EQ(valor(p, "stream=codec_type", "a:0"), "audio");
    }
  }
  EXPECT_EQ(horas.size(), 5u);  // every clip has its own start
  for (auto& p : ev.audio) EXPECT_EQ(valor(p, "stream=codec_name", "a:0"), "pcm_s16le");
  fs::remove_all(plantilla);
}

// A day read back from its folder is the day that was made, down to the last bit of every time,
// in a folder whose name needs escaping in JSON; a folder without it, or of other options, throws.
TEST(MediosPrueba, DayReadBackIsTheDayMade) {
  const fs::path raiz = ::prueba::carpeta("medios_prueba_dia");
  OpcionesDia o;
  o.duracion_s = 120;
  o.fps = 5;
  o.ancho = 160;
  o.alto = 90;
  o.discurso_en_s = 40;
  o.discurso_frases = 2;
  const fs::path carpeta = raiz / "d\u00eda \"uno\"";
  const DiaEvento hecho = evento_dia(carpeta, o);
  const DiaEvento leido = leer_evento_dia(carpeta, o);
  EXPECT_EQ(leido.carpeta, hecho.carpeta);
  EXPECT_EQ(leido.guion_json, hecho.guion_json);
  EXPECT_EQ(leido.grabadora, hecho.grabadora);
  ASSERT_EQ(leido.guion.size(), hecho.guion.size());
  for (std::size_t i = 0; i < hecho.guion.size(); ++i) {
    EXPECT_EQ(leido.guion[i].texto, hecho.guion[i].texto);
    // Exact equality on doubles: the JSON must carry enough digits (17 significant ones always
    // suffice) to give back the same bits.
    EXPECT_EQ(leido.guion[i].inicio_s, hecho.guion[i].inicio_s);
    EXPECT_EQ(leido.guion[i].fin_s, hecho.guion[i].fin_s) << hecho.guion[i].texto;
  }
  ASSERT_EQ(leido.tomas.size(), hecho.tomas.size());
  for (std::size_t i = 0; i < hecho.tomas.size(); ++i) {
    EXPECT_EQ(leido.tomas[i].camara, hecho.tomas[i].camara);
    EXPECT_EQ(leido.tomas[i].ruta, hecho.tomas[i].ruta);
    EXPECT_EQ(leido.tomas[i].inicio_s, hecho.tomas[i].inicio_s);
    EXPECT_EQ(leido.tomas[i].duracion_s, hecho.tomas[i].duracion_s);
    EXPECT_EQ(leido.tomas[i].desfase_s, hecho.tomas[i].desfase_s);
  }
  // Each copy changes one option, so each mismatch has to be noticed by itself.
  OpcionesDia mas_largo = o, mas_camaras = o;
  mas_largo.duracion_s = 180;
  mas_camaras.camaras = 3;
  EXPECT_THROW(leer_evento_dia(carpeta, mas_largo), std::runtime_error);
  EXPECT_THROW(leer_evento_dia(carpeta, mas_camaras), std::runtime_error);
  EXPECT_THROW(leer_evento_dia(raiz / "nada", o), std::runtime_error);
  // A script cut short names its file.
  const fs::path roto = raiz / "roto";
  fs::create_directories(roto);
  const auto largo = fs::file_size(hecho.guion_json);
  // The cut is made on a copy, leaving the good script whole.
  fs::copy_file(hecho.guion_json, roto / "guion.json");
  fs::resize_file(roto / "guion.json", largo / 2);
  // A try block instead of EXPECT_THROW because the message is checked too; ADD_FAILURE covers the
  // case where nothing is thrown.
  try {
    leer_evento_dia(roto, o);
    ADD_FAILURE() << "a script cut short was read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find((roto / "guion.json").string()), std::string::npos) << e.what();
  }
}

}  // namespace
