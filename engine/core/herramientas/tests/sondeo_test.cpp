/*
 * Builds small WAV files with the `Wav` helper and checks what the header reader reports about the
 * position and layout of their samples, or that it reports nothing.
 */
#include "herramientas/sondeo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prueba/carpeta.h"
#include "prueba/wav.h"

namespace {

using prueba::Wav;

// Where the samples lie and how they are laid out, past chunks of any size; the length itself is
// the timeline export's and is tested there.
TEST(CabeceraWav, DondeEstanLasMuestras) {
  prueba::Carpeta d;
  struct Caso {
    const char* nombre;
    Wav wav;
    std::uint32_t sr, canales, ancho, alineo;
    std::uint64_t inicio, bytes;
  };
  // A plain header is 12 + 24 + 8 = 44 bytes. The odd chunk takes 8 + 603 + 1 padding byte = 612,
  // and the extensible format chunk takes 48 instead of 24. Samples of 20 bits occupy 3 whole
  // bytes. In the last case the data chunk declares 0 bytes, yet the 4000 present are reported.
  const std::vector<Caso> casos = {
      {"pcm16 mono", Wav().fmt(1, 1, 48000, 16).datos(9600), 48000, 1, 2, 2, 44, 9600},
      {"pcm24 tras un trozo de cuerpo impar", Wav().trozo("bext", std::string(603, 'x')).fmt(1, 1, 96000, 24).datos(3000),
       96000, 1, 3, 3, 12 + 612 + 24 + 8, 3000},
      {"extensible 24 estéreo", Wav().fmt(0xFFFE, 2, 44100, 24).datos(6000), 44100, 2, 3, 6, 12 + 48 + 8, 6000},
      {"20 bits en tres bytes", Wav().fmt(1, 1, 48000, 20).datos(300), 48000, 1, 3, 3, 44, 300},
      {"sin terminar: data 0", Wav().fmt(1, 1, 48000, 32).datos(4000, 0), 48000, 1, 4, 4, 44, 4000},
  };
  for (const auto& c : casos) {
    const auto p = d / "f.wav";
    c.wav.escribir(p);
    const auto h = herramientas::leer_cabecera_wav(p);
    ASSERT_TRUE(h) << c.nombre;
    EXPECT_EQ(h->sr, c.sr) << c.nombre;
    EXPECT_EQ(h->canales, c.canales) << c.nombre;
    EXPECT_EQ(h->ancho, c.ancho) << c.nombre;
    EXPECT_EQ(h->alineo, c.alineo) << c.nombre;
    EXPECT_EQ(h->inicio, c.inicio) << c.nombre;
    EXPECT_EQ(h->bytes, c.bytes) << c.nombre;
  }
  Wav().fmt(3, 1, 48000, 32).datos(400).escribir(d / "flotante.wav");
  // Floating-point samples (format 3) and a missing file both give an empty result, not an
  // exception.
  EXPECT_FALSE(herramientas::leer_cabecera_wav(d / "flotante.wav"));
  EXPECT_FALSE(herramientas::leer_cabecera_wav(d / "falta.wav"));
}

}  // namespace
