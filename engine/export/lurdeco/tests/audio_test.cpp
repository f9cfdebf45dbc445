/*
 * Checks how audio files are measured, registered and written as master clips, and how paths
 * become URIs. Most tests write small files into a Carpeta, with Wav assembling the headers chunk
 * by chunk, and compare exact durations, ids or text. The registry tests depend on call order,
 * because ids are handed out in sequence.
 */
#include "lurdeco/audio.h"
#include "prueba/carpeta.h"
#include "prueba/wav.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace lurdeco;
namespace fs = std::filesystem;

using ::prueba::Carpeta;
using ::prueba::Wav;

TEST(AudioTest, CabecerasWav) {
  Carpeta d;
  struct Caso {
    std::string nombre;
    Wav wav;
    double segundos;
    long long sr, canales;
  };
  // Differs from each duration the readable headers below give, so getting 7.5 back shows that the
  // fallback was used.
  const double respaldo = 7.5;
  // Expected seconds are data bytes / (channels * bytes per sample * rate): 384000 / (2 * 2 *
  // 48000) is 2.0 in the first case. The unfinished recordings are measured by the bytes present,
  // so 96000 bytes under a declared 192000 give 0.5. A rate of 0 counts as 48000. The bext chunk
  // has an odd length, which RIFF pads to even, so fmt is found only if the pad byte is skipped.
  // Float, RF64 and damaged headers return the fallback duration.
  std::vector<Caso> casos = {
      {"pcm16 estereo", Wav().fmt(1, 2, 48000, 16).datos(96000 * 4), 2.0, 48000, 2},
      {"pcm24 con bext delante",
       Wav().trozo("bext", std::string(603, 'x')).fmt(1, 1, 96000, 24).datos(96000 * 3 / 2), 0.5, 96000, 1},
      {"extensible pcm", Wav().fmt(0xFFFE, 2, 44100, 24).datos(44100 * 6), 1.0, 44100, 2},
      {"tasa 0", Wav().fmt(1, 1, 0, 16).datos(48000 * 2), 1.0, 48000, 1},
      {"sin terminar: data 0", Wav().fmt(1, 2, 48000, 16).datos(48000 * 4, 0), 1.0, 48000, 2},
      {"sin terminar: data FFFFFFFF", Wav().fmt(1, 2, 48000, 16).datos(48000 * 4, 0xFFFFFFFFu), 1.0, 48000, 2},
      {"sin terminar: data más allá del final", Wav().fmt(1, 2, 48000, 16).datos(24000 * 4, 48000 * 4), 0.5, 48000, 2},
      {"flotante", Wav().fmt(3, 2, 48000, 32).datos(4800), respaldo, 48000, 2},
      {"extensible flotante", Wav().fmt(0xFFFE, 2, 48000, 32, false).datos(4800), respaldo, 48000, 2},
      {"rf64", Wav("RF64").fmt(1, 2, 48000, 16).datos(4800), respaldo, 48000, 2},
      {"data antes de fmt", Wav().datos(4800).fmt(1, 2, 48000, 16), respaldo, 48000, 2},
      {"0 canales", Wav().fmt(1, 0, 48000, 16).datos(4800), respaldo, 48000, 2},
      {"sin data", Wav().fmt(1, 2, 48000, 16), respaldo, 48000, 2},
      {"fmt mayor que el archivo", Wav().trozo("fmt ", std::string(16, '\0'), 0x7FFFFFF0u), respaldo, 48000, 2},
  };
  for (const auto& c : casos) {
    // Each case overwrites the same file, so it must be read before the next is written; the case
    // name in the messages tells which one failed.
    const fs::path p = d / "f.wav";
    c.wav.escribir(p);
    const InfoAudio i = _info_audio(p, respaldo);
    EXPECT_DOUBLE_EQ(i.segundos, c.segundos) << c.nombre;
    EXPECT_EQ(i.sr, c.sr) << c.nombre;
    EXPECT_EQ(i.canales, c.canales) << c.nombre;
  }
  // Cut inside the header.
  const std::string entero = Wav().fmt(1, 2, 48000, 16).cabecera();
  // Twenty bytes cover the 12-byte RIFF header and the 8-byte head of the fmt chunk, so none of
  // the format fields are there.
  std::ofstream(d / "corto.wav", std::ios::binary) << entero.substr(0, 20);
  EXPECT_DOUBLE_EQ(_info_audio(d / "corto.wav", respaldo).segundos, respaldo);
  std::ofstream(d / "cancion.mp3", std::ios::binary) << "ID3\x03\x00 no es un wav";
  EXPECT_DOUBLE_EQ(_info_audio(d / "cancion.mp3", 12.5).segundos, 12.5);
  // A missing file does not throw, and without a fallback its duration is 0.
  EXPECT_DOUBLE_EQ(_info_audio(d / "falta.wav").segundos, 0.0);
}

TEST(AudioTest, ArchivoGrandeDisperso) {
  Carpeta d;
  const fs::path p = d / "largo.wav";
  const uint32_t datos = 2000000000u;  // 2 GB of samples, never written
  {
    std::ofstream f(p, std::ios::binary);
    const std::string cab = Wav().fmt(1, 2, 48000, 16).cabecera();
    // The first 8 bytes of the prepared header are replaced to declare the large size. The 36
    // added bytes are the WAVE mark (4), the fmt chunk (24) and the head of the data chunk (8).
    f << "RIFF" << Wav::u32(datos + 36) << cab.substr(8) << "data" << Wav::u32(datos);
  }
  // Extends the file to its declared length without writing samples; on file systems with sparse
  // files it takes almost no disk space.
  fs::resize_file(p, fs::file_size(p) + datos);
  const InfoAudio i = _info_audio(p);
  // 2000000000 / 4 is 500000000 sample frames with no remainder, about 10416.67 seconds at 48000.
  EXPECT_DOUBLE_EQ(i.segundos, datos / 4 / 48000.0);
}

TEST(AudioTest, RegistroUnIdPorArchivo) {
  Carpeta d;
  Wav().fmt(1, 2, 48000, 16).datos(96000 * 4).escribir(d / "a.wav");
  RegistroAudio reg;
  EXPECT_EQ(_archivo_audio(reg, d / "a.wav", 30, 99.0), "audio-1");
  // The header's 2.0 seconds at 30 fps give 60 frames; the 99.0 passed as fallback would have
  // given 2970.
  EXPECT_EQ(reg.buscar(d / "a.wav")->tf, 60);
  EXPECT_EQ(_archivo_audio(reg, d / "b.mp3", 30, 12.5), "audio-2");
  // The header gives no length here, so the passed 12.5 seconds count: 12.5 * 30 is 375.
  EXPECT_EQ(reg.buscar(d / "b.mp3")->tf, 375);
  EXPECT_EQ(_archivo_audio(reg, d / "c.m4a", 30), "audio-3");
  // With neither a readable header nor a given duration, the length is one frame instead of zero.
  EXPECT_EQ(reg.buscar(d / "c.m4a")->tf, 1);
  // The same file as another spelling of the path, with another length: nothing changes.
  EXPECT_EQ(_archivo_audio(reg, (d / "x" / ".." / "./b.mp3").string(), 30, 50.0), "audio-2");
  // 50.0 seconds would be 1500 frames; the length from the first registration stays.
  EXPECT_EQ(reg.buscar(d / "b.mp3")->tf, 375);
  EXPECT_EQ(reg.size(), 3u);
  // A second registry of the same document never repeats an id.
  RegistroAudio musica = reg.otro();
  EXPECT_EQ(_archivo_audio(musica, d / "cancion.mp3", 30, 3.0), "audio-4");
  // `reg` continues after the id that `musica` took, so the two share one counter rather than each
  // holding a copy.
  EXPECT_EQ(_archivo_audio(reg, d / "d.mp3", 30, 3.0), "audio-5");
}

TEST(AudioTest, ClipMaestro) {
  Carpeta d;
  const fs::path p = d / "Boda & fiesta.wav";
  Wav().fmt(1, 2, 48000, 16).datos(96000 * 4).escribir(p);
  RegistroAudio reg;
  // Six earlier files make the tested one number 7, which shows that the clip, its item and its
  // file element all carry the registered number.
  for (int i = 0; i < 6; ++i) _archivo_audio(reg, d / ("otro" + std::to_string(i) + ".mp3"), 30);
  const std::string m = _maestro_audio(reg, p, "Boda & fiesta", 30);
  const std::string uri = uri_archivo(p);
  const std::string rb = "<rate><timebase>30</timebase><ntsc>FALSE</ntsc></rate>";
  // The whole text is compared, blanks included. The ampersand appears in two forms: as an XML
  // entity in the names and as %26 in the path.
  EXPECT_EQ(m,
            "      <clip id=\"maestro-audio-7\">\n"
            "        <name>Boda &amp; fiesta</name>\n"
            "        <duration>60</duration>\n"
            "        " + rb + "\n"
            "        <in>-1</in><out>-1</out>\n"
            "        <media>\n"
            "          <audio><track>\n"
            "            <clipitem id=\"maestro-c-audio-7\">\n"
            "              <name>Boda &amp; fiesta</name>\n"
            "              <duration>60</duration>\n"
            "              " + rb + "\n"
            "              <in>-1</in><out>-1</out>\n"
            "              <start>0</start><end>60</end>\n"
            "              <file id=\"audio-7\">\n"
            "                <name>Boda &amp; fiesta.wav</name>\n"
            "                <pathurl>" + uri + "</pathurl>\n"
            "                <duration>60</duration>\n"
            "                " + rb + "\n"
            "                <media><audio>\n"
            "                  <samplecharacteristics><depth>24</depth><samplerate>48000</samplerate></samplecharacteristics>\n"
            "                  <channelcount>2</channelcount>\n"
            "                </audio></media>\n"
            "              </file>\n"
            "              <sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>\n"
            "            </clipitem>\n"
            "          </track></audio>\n"
            "        </media>\n"
            "      </clip>");
  EXPECT_TRUE(uri.ends_with("/Boda%20%26%20fiesta.wav")) << uri;
  RegistroAudio otro;
  EXPECT_THROW(_maestro_audio(otro, "relativo.wav", "r", 30), std::invalid_argument);
  // The relative path is refused before anything is registered, so a failed call uses up no entry.
  EXPECT_EQ(otro.size(), 0u);
}

TEST(AudioTest, UriDeArchivo) {
  // Slashes, letters, digits and the marks ~ _ - . stay as they are, and other bytes are
  // percent-encoded one by one, so the two UTF-8 bytes of the Ñ become %C3%91.
  EXPECT_EQ(uri_archivo("/Vol/Ñu ~a_b-c.d/x+y#z?.wav"), "file:///Vol/%C3%91u%20~a_b-c.d/x%2By%23z%3F.wav");
  // A byte that is not valid UTF-8 is encoded as it stands instead of being replaced, so the URI
  // still names the same file.
  EXPECT_EQ(uri_archivo(std::string("/v/Boda\xE9.wav")), "file:///v/Boda%E9.wav");
}

}  // namespace
