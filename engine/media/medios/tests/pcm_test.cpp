// The mono PCM decode in this process gives ffmpeg's own bytes, and the child runs where the ffmpeg
// in use is another.
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/generador.h"
#include "medios/pcm.h"
#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"

namespace {

namespace fs = std::filesystem;
using medios::PedidoPcm;

std::string de_ffmpeg(const PedidoPcm& p, int& codigo) {
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  const auto r = plataforma::ejecutar(medios::argv_pcm(p), op);
  codigo = r.codigo;
  return r.salida;
}

std::optional<std::string> de_aqui(const PedidoPcm& p, int& codigo) {
  auto* f = plataforma::entrada<medios::FirmaPcm>("medios_pcm", "medios_pcm_mono");
  std::string b;
  const auto r = f(p, [&](std::span<const std::uint8_t> s) { b.append(reinterpret_cast<const char*>(s.data()), s.size()); });
  if (!r) return std::nullopt;
  EXPECT_TRUE(r->corrio);
  EXPECT_FALSE(r->vencido);
  codigo = r->codigo;
  return b;
}

fs::path con_ffmpeg(const std::vector<std::string>& args, const std::string& ext) {
  return medios_prueba::por_ffmpeg(args, ext);
}

struct Caso {
  const char* nombre;
  fs::path archivo;
};

std::vector<Caso> archivos() {
  medios_prueba::Video v;
  v.duracion = 3.0;
  v.audio.tipo = medios_prueba::TipoAudio::ruido;
  const fs::path mp4 = medios_prueba::video(v);
  const std::string ruido = "anoisesrc=d=3:c=pink:r=";
  return {
      {"mp4 h264 aac stereo 48k", mp4},
      // Sound that starts half a second after the picture (an edit list).
      {"mp4 sound late", con_ffmpeg({"-i", mp4.string(), "-itsoffset", "0.5", "-i", mp4.string(), "-map", "0:v",
                                     "-map", "1:a", "-c", "copy"},
                                    "mp4")},
      {"mov pcm stereo 44.1k", con_ffmpeg({"-f", "lavfi", "-i", ruido + "44100", "-f", "lavfi", "-i", "sine=f=500:r=44100:d=3",
                                           "-filter_complex", "[0][1]amerge=inputs=2[a]", "-map", "[a]", "-c:a",
                                           "pcm_s16le"},
                                          "mov")},
      {"aac 5.1", con_ffmpeg({"-f", "lavfi", "-i", ruido + "48000", "-af", "pan=5.1|c0=c0|c1=0.5*c0|c2=0.2*c0|c3=c0|c4=0.7*c0|c5=0.3*c0",
                              "-c:a", "aac"},
                             "m4a")},
      {"wav mono 22.05k", con_ffmpeg({"-f", "lavfi", "-i", ruido + "22050", "-c:a", "pcm_s16le"}, "wav")},
      {"mp3", con_ffmpeg({"-f", "lavfi", "-i", ruido + "44100", "-c:a", "libmp3lame"}, "mp3")},
      {"opus in mkv", con_ffmpeg({"-f", "lavfi", "-i", ruido + "48000", "-c:a", "libopus"}, "mkv")},
      {"mpeg-ts", con_ffmpeg({"-i", mp4.string(), "-c", "copy"}, "ts")},
  };
}

// Every request, whole or cut, at every rate the engine asks for: the same bytes and status.
TEST(Pcm, LosMismosBytesQueFfmpeg) {
  struct Pedido {
    std::optional<std::string> desde, durante;
  };
  const std::vector<Pedido> cortes = {
      {}, {"0", "20"}, {"0.5", "1.25"}, {"1", std::nullopt}, {std::nullopt, "0.7"}, {"2.9", "1"}, {"10", "1"}};
  int comparados = 0, con_bytes = 0;
  for (const Caso& c : archivos())
    for (const auto& [tasa, flotante] : std::vector<std::pair<int, bool>>{{16000, false}, {16000, true}, {8000, false}, {1000, false}})
      for (const Pedido& k : cortes) {
        PedidoPcm p;
        p.archivo = c.archivo;
        p.tasa = tasa;
        p.flotante = flotante;
        p.desde = k.desde;
        p.durante = k.durante;
        const std::string que = std::string(c.nombre) + " " + std::to_string(tasa) + (flotante ? " f32" : " s16") +
                                " -ss " + k.desde.value_or("-") + " -t " + k.durante.value_or("-");
        int cf = -1, ca = -1;
        const std::string esperado = de_ffmpeg(p, cf);
        const auto hecho = de_aqui(p, ca);
        if (!hecho) {
          // Only a cut request on a container whose times jump goes to the child.
          EXPECT_TRUE(std::string(c.nombre) == "mpeg-ts" && (k.desde || k.durante)) << que;
          continue;
        }
        ++comparados;
        con_bytes += !esperado.empty();
        EXPECT_EQ(ca, cf) << que;
        EXPECT_EQ(hecho->size(), esperado.size()) << que;
        EXPECT_TRUE(*hecho == esperado) << que;
      }
  EXPECT_GT(comparados, 150);
  EXPECT_GT(con_bytes, 120);
}

// A file of two sound streams, a mono one first and a stereo one marked default: ffmpeg's pick
// (the stereo one) and the first.
TEST(Pcm, LaPistaElegidaOLaPrimera) {
  const fs::path dos = con_ffmpeg({"-f", "lavfi", "-i", "sine=f=300:r=48000:d=2", "-f", "lavfi", "-i",
                                   "anoisesrc=d=2:r=44100", "-filter_complex", "[1]pan=stereo|c0=c0|c1=0.3*c0[b]",
                                   "-map", "0:a", "-map", "[b]", "-c:a", "aac", "-disposition:a:0", "0",
                                   "-disposition:a:1", "default"},
                                  "m4a");
  std::string antes;
  for (const bool primera : {false, true}) {
    PedidoPcm p;
    p.archivo = dos;
    p.primera = primera;
    int cf = -1, ca = -1;
    const std::string esperado = de_ffmpeg(p, cf);
    const auto hecho = de_aqui(p, ca);
    ASSERT_TRUE(hecho);
    EXPECT_EQ(cf, 0);
    EXPECT_EQ(ca, 0);
    EXPECT_FALSE(esperado.empty());
    EXPECT_TRUE(*hecho == esperado) << primera;
    EXPECT_TRUE(esperado != antes) << primera;  // another stream
    antes = esperado;
  }
}

// A file without sound and one that is not media: no bytes and a failing status, both ways.
TEST(Pcm, SinSonidoOIlegibleFallaComoFfmpeg) {
  medios_prueba::Video v;
  prueba::Carpeta d;
  const fs::path basura = d.ruta() / "no.mp4";
  std::ofstream(basura) << "no es un video";
  for (const fs::path& f : {medios_prueba::video(v), basura, d.ruta() / "no_hay.mp4"}) {
    PedidoPcm p;
    p.archivo = f;
    int cf = 0, ca = 0;
    EXPECT_EQ(de_ffmpeg(p, cf), "") << f;
    EXPECT_NE(cf, 0) << f;
    const auto hecho = de_aqui(p, ca);
    ASSERT_TRUE(hecho) << f;
    EXPECT_EQ(*hecho, "") << f;
    EXPECT_NE(ca, 0) << f;
  }
}

// With the system's ffmpeg the decode runs here; with another, that program runs, with the
// request's own command.
TEST(Pcm, OtroFfmpegCorreComoHija) {
  EXPECT_TRUE(medios::pcm_en_proceso());
  prueba::Carpeta d;
  const fs::path falso = d.ruta() / "ffmpeg";
  {
    std::ofstream s(falso);
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\nprintf 'ab'\n";
  }
  fs::permissions(falso, fs::perms::owner_all);
  const prueba::Entorno dir{"RUVO_FFMPEG_DIR", d.ruta().string()};
  EXPECT_FALSE(medios::pcm_en_proceso());
  PedidoPcm p;
  p.archivo = "/x/y.mp4";
  p.desde = "1.5";
  p.salida = "pipe:1";
  std::string b;
  const auto r = medios::pcm_mono(p, [&](std::span<const std::uint8_t> s) { b.append(reinterpret_cast<const char*>(s.data()), s.size()); });
  EXPECT_TRUE(r.corrio);
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(b, "ab");
  std::ifstream a(d.ruta() / "args");
  std::string todo((std::istreambuf_iterator<char>(a)), {});
  EXPECT_EQ(todo, "-v\nquiet\n-ss\n1.5\n-i\nfile:/x/y.mp4\n-vn\n-ac\n1\n-ar\n16000\n-f\ns16le\npipe:1\n");
}

// A request for the sound of a 3-s clip with a tone.
PedidoPcm de_tres_segundos() {
  medios_prueba::Video v;
  v.duracion = 3.0;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  PedidoPcm p;
  p.archivo = medios_prueba::video(v);
  return p;
}

// A cancel request that comes while the sound is decoded here ends the decode at once.
TEST(Pcm, UnaCancelacionTerminaLaDecodificacion) {
  const PedidoPcm p = de_tres_segundos();
  std::size_t bytes = 0;
  try {
    medios::pcm_mono(p, [&](std::span<const std::uint8_t> s) {
      bytes += s.size();
      plataforma::registrar_interrupcion(SIGTERM);
    });
    ADD_FAILURE() << "sin interrupción";
  } catch (const plataforma::Interrupcion& e) {
    EXPECT_EQ(e.senal(), SIGTERM);
  }
  plataforma::limpiar_interrupcion();
  EXPECT_GT(bytes, 0u);
  EXPECT_LT(bytes, 3u * 16000 * 2 / 2);
}

// A pipe in place of a file is left to the child, whose reads the time limit can cut.
TEST(Pcm, UnTuboQuedaParaLaHija) {
  prueba::Carpeta d;
  const fs::path tubo = d.ruta() / "tubo.wav";
  ASSERT_EQ(::mkfifo(tubo.c_str(), 0600), 0);
  PedidoPcm p;
  p.archivo = tubo;
  int codigo = 0;
  EXPECT_FALSE(de_aqui(p, codigo));
}

// A time limit cuts the decode here as it cuts the child.
TEST(Pcm, ElLimiteCortaLaDecodificacion) {
  PedidoPcm p = de_tres_segundos();
  p.limite_s = 0;
  const auto r = medios::pcm_mono(p, [](std::span<const std::uint8_t>) {});
  EXPECT_TRUE(r.vencido);
}

}  // namespace
