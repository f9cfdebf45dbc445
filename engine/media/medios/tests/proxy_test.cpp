// Viewer copies: the command, the copy the installed ffmpeg makes, stops and bad copies.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "carpeta.h"
#include "herramientas_falsas.h"
#include "media/generador.h"
#include "medios/proxy.h"
#include "medios/sonda.h"

namespace {

using herramientas::Json;
namespace fs = std::filesystem;

// The slice stops at the first `antes_de`, and is the whole command when that word is absent,
// because `std::find` then gives the end. ffmpeg reads options placed before `-i` as input
// options, so a `-ss` found in this slice is a seek in the source.
std::vector<std::string> argumentos_entre(const std::vector<std::string>& c, const std::string& antes_de) {
  auto fin = std::find(c.begin(), c.end(), antes_de);
  return std::vector<std::string>(c.begin(), fin);
}

// `trozo` has to appear as one unbroken run in the same order, so an option with its value
// somewhere else in the command does not match.
bool contiene(const std::vector<std::string>& c, const std::vector<std::string>& trozo) {
  return std::search(c.begin(), c.end(), trozo.begin(), trozo.end()) != c.end();
}

TEST(ComandoProxy, InicioYAudio) {
  struct Caso {
    const char* video;
    const char* formato;
    // The seek is the video's start less the container's, less 10 µs: 0.5 - 0 gives 0.499990 and
    // 1.0011 - 1 gives 0.001090. `nullopt` stands for no seek: a gap of 0.001 is too small, and 0
    // - 0.2 is negative.
    std::optional<std::string> ss;
  } casos[] = {{"0.5", "0", "0.499990"}, {"0.001", "0", std::nullopt}, {"0", "0.2", std::nullopt}, {"1.0011", "1", "0.001090"}};
  for (const auto& c : casos) {
    Json j = {{"streams", {{{"codec_type", "video"}, {"start_time", c.video}}}}, {"format", {{"start_time", c.formato}}}};
    auto cmd = medios::comando_proxy("/a.mp4", "/p/k.1-2.parcial.mp4", 0, j);
    auto antes = argumentos_entre(cmd, "-i");
    if (c.ss) {
      EXPECT_TRUE(contiene(antes, {"-ss", *c.ss})) << c.video;
    } else {
      // The count runs over the whole command, so a `-ss` after `-i`, which would be an output
      // option, fails the case too.
      EXPECT_EQ(std::count(cmd.begin(), cmd.end(), "-ss"), 0) << c.video;
    }
    // The probe built above has no audio stream, so the copy is asked for without sound.
    EXPECT_TRUE(contiene(cmd, {"-an"}));
    // ffmpeg applies output options to the file named after them, so the destination has to close
    // the command.
    EXPECT_EQ(cmd.back(), "/p/k.1-2.parcial.mp4");
  }
  // With an audio stream in the probe, the sound is encoded again as stereo AAC. This probe has no
  // start times either, and the command is still built.
  Json con_audio = {{"streams", {{{"codec_type", "video"}}, {{"codec_type", "audio"}}}}};
  auto cmd = medios::comando_proxy("rel.mp4", "/p/x.mp4", 0, con_audio);
  EXPECT_TRUE(contiene(cmd, {"-c:a", "aac", "-b:a", "96k", "-ac", "2"}));
  // A relative source is made absolute, so the command does not depend on the working directory of
  // the process that runs it.
  EXPECT_TRUE(contiene(cmd, {"-i", fs::absolute("rel.mp4").string()}));
  // No hardware-decoding option ever reaches ffmpeg here.
  EXPECT_EQ(std::count(cmd.begin(), cmd.end(), "-hwaccel"), 0);
}

TEST(ComandoProxy, FiltroDeGiro) {
  // The shorter side is brought down to 540 and never enlarged; -2 lets ffmpeg work out the other
  // side from the aspect ratio, as an even number. 1280x720 gives height min(540,720) = 540 and
  // width 960; 608x1080 gives width 540 and height 959.2, taken to 960.
  const std::string base = "scale='if(gte(iw,ih),-2,min(540,iw))':'if(gte(iw,ih),min(540,ih),-2)'";
  EXPECT_EQ(medios::filtro_proxy(0), base);
  // 45 is no quarter turn, so it adds no step to the filter and raises no error.
  EXPECT_EQ(medios::filtro_proxy(45), base);
  // `transpose=1` is a clockwise quarter turn and `transpose=2` a counterclockwise one; the half
  // turn is two clockwise ones in a row. The turn comes after the scale, which therefore works on
  // the unturned sides.
  EXPECT_EQ(medios::filtro_proxy(90), base + ",transpose=1");
  EXPECT_EQ(medios::filtro_proxy(-90), base + ",transpose=2");
  EXPECT_EQ(medios::filtro_proxy(180), base + ",transpose=1,transpose=1");
}

std::string valor(const fs::path& p, const std::string& entrada, const std::string& flujo = "v:0") {
  return medios_prueba::valor(p, entrada, flujo);
}

TEST(Proxy, CopiaConLasPropiedadesDelVisor) {
  medios_prueba::Video v;
  v.duracion = 2.0;
  v.ancho = 1280;
  v.alto = 720;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  // A mono source makes the check for two channels below show that the copy's sound was converted,
  // not just carried over.
  v.audio.canales = 1;
  const std::string fuente = medios_prueba::video(v).string();
  prueba::Carpeta d;
  fs::create_directory(d / "proxies");
  const fs::path destino = d / "proxies/abc.mp4";
  std::string motivo;
  ASSERT_TRUE(medios::generar_proxy(fuente, destino, 0, [] { return true; }, &motivo)) << motivo;
  EXPECT_EQ(valor(destino, "stream=width"), "960");
  EXPECT_EQ(valor(destino, "stream=height"), "540");
  EXPECT_EQ(valor(destino, "stream=codec_name"), "h264");
  // Without B-frames the pictures are stored in the order they are shown, so the decoder has
  // nothing to reorder.
  EXPECT_EQ(valor(destino, "stream=has_b_frames"), "0");
  // Every source frame kept, none added.
  EXPECT_EQ(valor(destino, "stream=nb_frames"), valor(fuente, "stream=nb_frames"));
  EXPECT_EQ(valor(destino, "stream=codec_name", "a:0"), "aac");
  EXPECT_EQ(valor(destino, "stream=channels", "a:0"), "2");
  // A key frame on the first frame at or after every half second (25 fps: frames 0.04 s apart).
  std::string claves = medios_prueba::sondear(
      destino, {"-select_streams", "v:0", "-skip_frame", "nokey", "-show_entries", "frame=pts_time", "-of", "csv=p=0"});
  std::vector<double> t;
  std::istringstream in(claves);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty()) t.push_back(std::stod(l));
  }
  // Two seconds with a key frame about each half second give at least those near 0, 0.5, 1 and
  // 1.5.
  ASSERT_GE(t.size(), 4u);
  EXPECT_NEAR(t.front(), 0.0, 0.05);
  for (std::size_t i = 1; i < t.size(); ++i) {
    // Key frame `i` has to fall in the one-frame window that opens at i/2 seconds. Frames lie at
    // 0.48 and 0.52, so the first key frame after the start is at 0.52, inside 0.50 to 0.54, and
    // the next is at 1.00. The 1e-6 absorbs the rounding of the printed times.
    EXPECT_GE(t[i], 0.5 * static_cast<double>(i) - 1e-6);
    EXPECT_LT(t[i], 0.5 * static_cast<double>(i) + 0.04 - 1e-6);
  }
  // Index at the front.
  const std::string bytes = prueba::leer(destino);
  // `moov` holds the MP4 index and `mdat` the media data; with the index first, a player can start
  // before it has the end of the file.
  EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
  EXPECT_NEAR(medios::dur_video(medios::_sonda(destino.string())), 2.0, 0.1);
  // No partial file stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(d / "proxies"), fs::directory_iterator()), 1);
  EXPECT_TRUE(medios::_proxy_hecho(destino, fuente));
}

TEST(Proxy, GranoQuedaBajoElTopeDeBitrate) {
  // Grain that changes every frame: at the copy's quality alone it would take tens of Mbit/s.
  medios_prueba::Video v;
  v.duracion = 3.0;
  // The source already has the copy's size, so no scaling smooths the grain before it is encoded.
  v.ancho = 960;
  v.alto = 540;
  v.filtro = "noise=alls=40:allf=t";
  prueba::Carpeta d;
  fs::create_directory(d / "proxies");
  const fs::path destino = d / "proxies/grano.mp4";
  ASSERT_TRUE(medios::generar_proxy(medios_prueba::video(v).string(), destino));
  std::istringstream tamanos(
      medios_prueba::sondear(destino, {"-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0"}));
  double bits = 0;
  for (std::string t; std::getline(tamanos, t);)
    if (!t.empty()) bits += 8.0 * std::stod(t);
  // 1500 kbit/s over the copy's length, one second of it buffered.
  EXPECT_LE(bits, 1.5e6 * (v.duracion + 1.0));
  EXPECT_EQ(valor(destino, "stream=has_b_frames"), "0");
}

TEST(Proxy, Tamanos) {
  struct Caso {
    int ancho, alto;
    long long giro;
    // Expected size after scale and turn: 720x720 counts as landscape and gives 540x540, 320x180
    // is below the limit and stays, and 1280x720 with a turn of 90 is scaled to 960x540 and then
    // stands as 540x960.
    std::string w, h;
  } casos[] = {{608, 1080, 0, "540", "960"}, {720, 720, 0, "540", "540"}, {320, 180, 0, "320", "180"}, {1280, 720, 90, "540", "960"}};
  for (const auto& c : casos) {
    medios_prueba::Video v;
    v.duracion = 0.4;
    v.ancho = c.ancho;
    v.alto = c.alto;
    prueba::Carpeta d;
    const fs::path destino = d / "proxies/k.mp4";
    fs::create_directory(d / "proxies");
    ASSERT_TRUE(medios::generar_proxy(medios_prueba::video(v).string(), destino, c.giro));
    EXPECT_EQ(valor(destino, "stream=width") + "x" + valor(destino, "stream=height"), c.w + "x" + c.h)
        << c.ancho << "x" << c.alto << " giro " << c.giro;
  }
}

TEST(Proxy, SinVideoNoCreaNada) {
  prueba::Carpeta d;
  std::string motivo;
  // The source is a WAV and `proxies` has not been created here, so the check below shows that a
  // refused source leaves no folder behind either.
  EXPECT_FALSE(medios::generar_proxy(medios_prueba::wav({}).string(), d / "proxies/k.mp4", 0, [] { return true; }, &motivo));
  EXPECT_FALSE(fs::exists(d / "proxies"));
  EXPECT_EQ(motivo, "no tiene flujo de video");
}

// The `error_code` form of the iterator gives the end when the folder cannot be opened, so a
// missing folder counts as 0 and does not throw.
std::size_t archivos_en(const fs::path& p) {
  std::error_code ec;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(p, ec), fs::directory_iterator()));
}

TEST(Proxy, CopiasMalasNuncaQuedanComoTerminadas) {
  medios_prueba::Video v;
  v.duracion = 3.0;
  const std::string fuente = medios_prueba::video(v).string();
  struct Caso {
    const char* nombre;
    // Shell text run in ffmpeg's place. The first script rebuilds its arguments without the last
    // one, the output: A B O becomes A B O A B, and `shift 3` leaves A B. That lets `-t 0.3` go in
    // before the output, where ffmpeg needs it. In the second, `-re` reads at playing speed, so
    // the kill at 0.7 s lands inside the 3 s clip.
    const char* guion;
  } casos[] = {
      // Exits well but writes only the first 0.3 s.
      {"corta", "for a; do last=$a; done\n"
                "n=$#; i=0; for a; do i=$((i+1)); if [ $i -lt $n ]; then set -- \"$@\" \"$a\"; fi; done; shift $n\n"
                "exec \"$REAL\" \"$@\" -t 0.3 \"$last\""},
      // The encoder is killed half way and the wrapper still reports success.
      {"matado", "\"$REAL\" -re \"$@\" & p=$!; sleep 0.7; kill -9 $p; wait $p; exit 0"},
      // The encoder fails.
      {"falla", "exit 1"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::Carpeta d;
    prueba::FfmpegFalso falso(d / "bin", c.guion);
    fs::create_directory(d / "proxies");
    std::string motivo;
    EXPECT_FALSE(medios::generar_proxy(fuente, d / "proxies/k.mp4", 0, [] { return true; }, &motivo));
    EXPECT_FALSE(motivo.empty());
    // Zero entries rules out both a bad copy under the final name and a partial file; two of the
    // scripts exit with 0, so the exit status alone cannot be what decides.
    EXPECT_EQ(archivos_en(d / "proxies"), 0u);
  }
}

TEST(Proxy, ParadaPorSeguir) {
  medios_prueba::Video v;
  v.duracion = 4.0;
  const std::string fuente = medios_prueba::video(v).string();
  prueba::Carpeta d;
  prueba::FfmpegFalso lento(d / "bin", prueba::kLento);
  fs::create_directory(d / "proxies");
  int preguntas = 0;
  std::string motivo;
  // The callback says yes to the first question (1 < 2) and no to the second (2 < 2). The count of
  // 2 checked below shows that it is not asked again after the no.
  EXPECT_FALSE(medios::generar_proxy(fuente, d / "proxies/k.mp4", 0, [&] { return ++preguntas < 2; }, &motivo));
  EXPECT_EQ(motivo, "detenida");
  EXPECT_EQ(preguntas, 2);
  EXPECT_EQ(archivos_en(d / "proxies"), 0u);
}

TEST(Proxy, ProxyHecho) {
  prueba::Carpeta d;
  medios_prueba::Video v;
  v.duracion = 2.0;
  const std::string fuente = medios_prueba::video(v).string();
  // A missing copy and one that is not media both count as not done, and neither throws.
  EXPECT_FALSE(medios::_proxy_hecho(d / "no.mp4", fuente));
  prueba::escribir(d / "roto.mp4", "nada");
  EXPECT_FALSE(medios::_proxy_hecho(d / "roto.mp4", fuente));
  v.duracion = 1.92;  // 96 %
  // Lengths are compared with some tolerance: 48 of the source's 50 frames pass and 45 do not, so
  // the limit lies between 90 and 96 percent.
  EXPECT_TRUE(medios::_proxy_hecho(medios_prueba::video(v), fuente));
  v.duracion = 1.8;  // 90 %
  EXPECT_FALSE(medios::_proxy_hecho(medios_prueba::video(v), fuente));
}

}  // namespace
