// The viewer copy's halves joined in the process give ffmpeg's own stream copy of them: the same
// packets at the same times in each stream.
#include "pasada/union_aqui.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/generador.h"
#include "pasada/comando.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"

namespace fs = std::filesystem;
namespace mp = medios_prueba;

namespace {

// A camera-like source whose streams start late (as a cut from a longer recording does), its
// pictures encoded as the copy's are (no B-frames, a key frame every half second) and its sound
// by the copy's own sound command.
struct Mitades {
  fs::path video, sonido;
};

Mitades mitades(const fs::path& carpeta, double segundos) {
  const std::string d = std::to_string(segundos);
  const fs::path fuente = mp::por_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30000/1001:duration=" + d, "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
       "-output_ts_offset", "2.5"},
      "mp4");
  Mitades m;
  m.video = mp::por_ffmpeg({"-i", "file:" + fuente.string(), "-an", "-copyts", "-c:v", "libx264", "-preset",
                            "ultrafast", "-bf", "0", "-g", "15", "-f", "mp4"},
                           "mp4");
  m.sonido = carpeta / "s.sonido.m4a";
  const auto r = plataforma::ejecutar(pasada::comando_sonido("file:" + fuente.string(), m.sonido));
  EXPECT_EQ(r.codigo, 0);
  return m;
}

// Every packet of one stream as ffprobe lists it: times, duration, flags and size.
std::string paquetes(const fs::path& ruta, const std::string& flujo) {
  return mp::sondear(ruta, {"-select_streams", flujo, "-show_entries",
                            "packet=pts,dts,duration,flags,size:stream=codec_name,time_base,start_pts,duration_ts,"
                            "sample_rate,channels,width,height,profile",
                            "-of", "compact"});
}

// ffmpeg's own join of the same halves.
fs::path union_de_ffmpeg(const fs::path& video, const fs::path& sonido, const fs::path& destino) {
  const auto r = plataforma::ejecutar({"ffmpeg", "-v", "error", "-nostdin", "-y", "-copyts", "-i",
                                       "file:" + video.string(), "-i", "file:" + sonido.string(), "-map", "0:v:0",
                                       "-map", "1:a:0", "-c", "copy", "-movflags", "+faststart", "-f", "mp4",
                                       "file:" + destino.string()});
  EXPECT_EQ(r.codigo, 0);
  return destino;
}

TEST(UnionAqui, GivesFfmpegsOwnStreamCopy) {
  prueba::Carpeta dir;
  const Mitades m = mitades(dir.ruta(), 4.0);
  // The pictures as they come, and with a display rotation their stream carries.
  const fs::path girada = mp::por_ffmpeg({"-copyts", "-i", "file:" + m.video.string(), "-map", "0", "-c", "copy",
                                          "-metadata:s:v:0", "rotate=90", "-f", "mp4"},
                                         "mp4");
  for (const fs::path& video : {m.video, girada}) {
    const fs::path suya = union_de_ffmpeg(video, m.sonido, dir.ruta() / "ffmpeg.mp4");
    const fs::path nuestra = dir.ruta() / "aqui.mp4";
    ASSERT_TRUE(pasada::unir_aqui(video, m.sonido, nuestra));
    for (const char* flujo : {"v:0", "a:0"}) EXPECT_EQ(paquetes(nuestra, flujo), paquetes(suya, flujo)) << flujo;
    EXPECT_EQ(mp::valor(nuestra, "stream_side_data=rotation", "v:0"), mp::valor(suya, "stream_side_data=rotation", "v:0"));
    // The pictures start where the source's do, the sound where its own half puts it.
    EXPECT_NEAR(std::stod(mp::valor(nuestra, "stream=start_time", "v:0")), 2.5, 0.05);
    EXPECT_EQ(mp::valor(nuestra, "stream=start_time", "a:0"), mp::valor(suya, "stream=start_time", "a:0"));
    // The index is at the front.
    std::ifstream f(nuestra, std::ios::binary);
    std::string cabeza(64, '\0');
    f.read(cabeza.data(), 64);
    EXPECT_LT(cabeza.find("moov"), cabeza.find("mdat") == std::string::npos ? 64 : cabeza.find("mdat"));
  }
  EXPECT_FALSE(mp::valor(girada, "stream_side_data=rotation", "v:0").empty());  // the fixture turns
}

TEST(UnionAqui, AnUnreadableHalfGivesNoCopy) {
  prueba::Carpeta dir;
  const Mitades m = mitades(dir.ruta(), 1.0);
  const fs::path roto = dir.ruta() / "roto.m4a", destino = dir.ruta() / "c.mp4";
  std::ofstream(roto) << "no es un archivo de sonido";
  EXPECT_FALSE(pasada::unir_aqui(m.video, roto, destino));
  EXPECT_FALSE(fs::exists(destino));
  EXPECT_FALSE(pasada::unir_aqui(m.video, dir.ruta() / "falta.m4a", destino));
  EXPECT_FALSE(pasada::unir_aqui(m.sonido, m.sonido, destino));  // no pictures in it
  EXPECT_FALSE(fs::exists(destino));
}

TEST(UnionAqui, APauseRemovesTheCopyAndUnwinds) {
  prueba::Carpeta dir;
  const Mitades m = mitades(dir.ruta(), 12.0);
  const fs::path destino = dir.ruta() / "c.mp4";
  plataforma::registrar_interrupcion(SIGTERM);
  EXPECT_THROW(pasada::unir_aqui(m.video, m.sonido, destino), plataforma::Interrupcion);
  plataforma::limpiar_interrupcion();
  EXPECT_FALSE(fs::exists(destino));
}

}  // namespace
