/*
 * Checks the writing and probing of audio copies by reading results back as raw bytes. One part
 * turns samples into 24-bit PCM and 16-bit mono WAV files, which are built under a temporary name
 * beside the target. The other probes the first audio stream through the Sondeo fixture, which
 * swaps the process-wide log for a collector, so its setup and teardown must stay paired.
 */
#include "herramientas/registro.h"
#include "velandra/copias.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "media/generador.h"
#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"
#include "prueba/entorno.h"
#include "velandra/registro.h"

namespace velandra {
namespace {

std::string bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Little-endian, so the loop starts at the top byte: 24 7d 00 00 becomes 0x7d24, 32036. The
// unsigned char cast keeps bytes of 0x80 and up from sign-extending into the rest. There is no
// bounds check, so i + 3 must lie inside s.
std::uint32_t u32(const std::string& s, std::size_t i) {
  std::uint32_t v = 0;
  for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(s[i + b]);
  return v;
}
std::uint16_t u16(const std::string& s, std::size_t i) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[i]) | (static_cast<unsigned char>(s[i + 1]) << 8));
}

TEST(Copias, Pcm24) {
  struct Caso {
    double x;
    std::string esperado;
  };
  // The length of 3 is spelled out because these literals hold zero bytes, at which a plain C
  // string would end. 0.5 × 8388608 is 0x400000, stored low byte first; 1.0 would be 8388608, one
  // past the largest 24-bit value, so it clips to 7fffff.
  const Caso casos[] = {
      {-1.0, std::string("\x00\x00\x80", 3)},       {0.0, std::string("\x00\x00\x00", 3)},
      {0.5, std::string("\x00\x00\x40", 3)},        {1.0, std::string("\xff\xff\x7f", 3)},
      {1.2, std::string("\xff\xff\x7f", 3)},        {-1.5, std::string("\x00\x00\x80", 3)},
      {-0.1 / 8388608, std::string("\x00\x00\x00", 3)},  // toward zero, not down
      {0.75 / 8388608, std::string("\x00\x00\x00", 3)},
      {-2.0 / 8388608, std::string("\xfe\xff\xff", 3)},
  };
  for (const auto& c : casos) {
    const double d[] = {c.x};
    EXPECT_EQ(_pcm24(std::span<const double>(d)), c.esperado) << c.x;
    const float f[] = {static_cast<float>(c.x)};
    EXPECT_EQ(_pcm24(std::span<const float>(f)), c.esperado) << c.x;
  }
  EXPECT_TRUE(_pcm24(std::span<const float>()).empty());
}

TEST(Copias, EscribirWavCabeceraYMuestras) {
  prueba::Carpeta c;
  const std::vector<double> a(16000, 0.5);
  const fs::path destino = c / "nueva/sub/a.wav";  // folders made
  EXPECT_EQ(escribir_wav(destino, a), destino);
  const std::string s = bytes(destino);
  // 44 header bytes plus 16000 samples of 2 bytes. The RIFF size at offset 4 leaves out its own
  // first 8 bytes, hence 32036.
  ASSERT_EQ(s.size(), 32044u);
  EXPECT_EQ(s.substr(0, 4), "RIFF");
  EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(s.substr(36, 4), "data");
  EXPECT_EQ(u32(s, 4), 32036u);
  EXPECT_EQ(u32(s, 16), 16u);
  EXPECT_EQ(u16(s, 20), 1);
  EXPECT_EQ(u16(s, 22), 1);
  EXPECT_EQ(u32(s, 24), 16000u);
  EXPECT_EQ(u32(s, 28), 32000u);
  EXPECT_EQ(u16(s, 32), 2);
  EXPECT_EQ(u16(s, 34), 16);
  EXPECT_EQ(u32(s, 40), 32000u);
  // 0.5 × 32767 is 16383.5 and the fraction is dropped; rounding would give 16384.
  for (std::size_t i = 44; i < s.size(); i += 2) ASSERT_EQ(static_cast<std::int16_t>(u16(s, i)), 16383) << i;
  EXPECT_FALSE(fs::exists(temporal_de(destino)));
  EXPECT_EQ(temporal_de(c / "ZOOM0002_corregido.wav"), c / ".ZOOM0002_corregido.wav.tmp");

  // Clipped to ±32767; ffprobe reads the file as 16-bit mono.
  const std::vector<double> extremos = {-3.0, -1.0, 1.0, 7.0};
  escribir_wav(c / "b.wav", extremos, 8000);
  const std::string e = bytes(c / "b.wav");
  // Samples start at byte 44, so the fourth one, 7.0, is at 44 + 3 × 2 = 50.
  EXPECT_EQ(static_cast<std::int16_t>(u16(e, 44)), -32767);
  EXPECT_EQ(static_cast<std::int16_t>(u16(e, 50)), 32767);
  EXPECT_EQ(medios_prueba::valor(c / "b.wav", "stream=sample_rate,channels,codec_name", "a:0"), "pcm_s16le");
}

TEST(Copias, EscribirWavInterrumpidoDejaElAnterior) {
  prueba::Carpeta c;
  const fs::path destino = c / "a.wav";
  escribir_wav(destino, std::vector<double>(100, 0.25));
  const std::string antes = bytes(destino);
  plataforma::registrar_interrupcion(SIGTERM);
  // The interruption is registered before the call, so the write must give up and leave neither a
  // changed target nor a temporary file. The new samples differ in count and sign, so a partial
  // overwrite would show.
  EXPECT_THROW(escribir_wav(destino, std::vector<double>(5000, -0.5)), plataforma::Interrupcion);
  plataforma::limpiar_interrupcion();
  EXPECT_EQ(bytes(destino), antes);
  EXPECT_FALSE(fs::exists(temporal_de(destino)));
}

class Sondeo : public ::testing::Test {
 protected:
  void SetUp() override {
    herramientas::fijar_registro_del_proceso(
        herramientas::solo_del_canal("velandra", [this](Nivel n, const std::string& l) {
          if (n == Nivel::debug) lineas_.push_back(l);
        }));
  }
  // The collector holds this fixture's address, so it has to be replaced before the fixture is
  // destroyed.
  void TearDown() override { herramientas::fijar_registro_del_proceso({}); }
  std::vector<std::string> lineas_;
};

TEST_F(Sondeo, PrimeraPistaDeAudio) {
  medios_prueba::Video v;
  v.audio.tipo = medios_prueba::TipoAudio::seno;
  const auto f = _formato_audio(medios_prueba::video(v));
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (FormatoAudio{48000, 2, "aac"}));
  medios_prueba::Grabacion g;
  g.tasa = 44100;
  EXPECT_EQ(_formato_audio(medios_prueba::wav(g)), (FormatoAudio{44100, 1, "pcm_s16le"}));
  EXPECT_TRUE(lineas_.empty());
}

TEST_F(Sondeo, FallosSonAusentesConUnaLinea) {
  prueba::Carpeta c;
  medios_prueba::Video mudo;
  const fs::path sin_audio = medios_prueba::video(mudo);
  c.escribir("basura.wav", "no es audio");
  const fs::path casos[] = {sin_audio, c / "no_existe.wav", c / "basura.wav"};
  for (const auto& p : casos) {
    lineas_.clear();
    EXPECT_FALSE(_formato_audio(p)) << p;
    ASSERT_EQ(lineas_.size(), 1u) << p;
    // rfind from position 0 can match only at the start, which leaves the reason after the colon
    // free to vary.
    EXPECT_EQ(lineas_[0].rfind("formato " + p.string() + ": ", 0), 0u) << lineas_[0];
  }
  // ffprobe missing.
  medios_prueba::Grabacion g;
  // Made before the environment changes, so that only the probe runs with both variables pointing
  // at a folder without ffprobe.
  const fs::path w = medios_prueba::wav(g);
  prueba::Entorno sin_dir("RUVO_FFMPEG_DIR", (c / "vacia").string());
  prueba::Entorno sin_path("PATH", (c / "vacia").string());
  lineas_.clear();
  EXPECT_FALSE(_formato_audio(w));
  EXPECT_EQ(lineas_.size(), 1u);
}

}  // namespace
}  // namespace velandra
