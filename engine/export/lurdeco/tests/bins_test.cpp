/*
 * Checks the bins of microphone recordings and the sequence of soundbites, both built as XML text
 * from the recordings' records and a RegistroAudio that numbers the audio files. Two regex helpers
 * flatten that XML into short strings, so one expected list shows order, names, ids and frames at
 * once. The registry is shared state: a file registered before the bin is built counts as used,
 * and the builder then registers the unused recordings itself, so the order of calls decides the
 * audio-N ids.
 */
#include "lurdeco/bins.h"

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lurdeco/microfonos.h"
#include "lurdeco/tablas.h"

namespace {

using namespace lurdeco;

// (inner bin name, master clip names and file ids) of a microphone bin.
std::vector<std::string> contenido(const std::string& bin) {
  std::vector<std::string> s;
  // The first branch asks for exactly ten spaces before the name, the indentation of an inner bin,
  // so the outer bin is left out. Group 1 is set for a bin and groups 2 and 3 for a master clip,
  // which is how the loop tells them apart.
  static const std::regex re("        <bin>\\n          <name>([^<]+)</name>|<clip id=\"maestro-(audio-\\d+)\">\\n\\s*<name>([^<]+)</name>");
  for (std::sregex_iterator it(bin.begin(), bin.end(), re), fin; it != fin; ++it) {
    s.push_back((*it)[1].matched ? "[" + (*it)[1].str() + "]" : (*it)[3].str() + "=" + (*it)[2].str());
  }
  return s;
}

// Flattens the clip items of a soundbite sequence to id, name, in-out, @start-end and file id. The
// file has to be a self-closing reference right after the end point, so an item that defined its
// file in place would not match on its own.
std::vector<std::string> clips(const std::string& seq) {
  std::vector<std::string> s;
  static const std::regex re("<clipitem id=\"(sb-\\d+)\">\\n\\s*<name>([^<]*)</name>[\\s\\S]*?<in>(\\d+)</in><out>(\\d+)</out>\\s*"
                             "<start>(\\d+)</start><end>(\\d+)</end>\\s*<file id=\"([^\"]+)\"/>");
  for (std::sregex_iterator it(seq.begin(), seq.end(), re), fin; it != fin; ++it) {
    s.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + "-" + (*it)[4].str() + " @" +
                (*it)[5].str() + "-" + (*it)[6].str() + " " + (*it)[7].str());
  }
  return s;
}

// Without children there is no text at all rather than an empty bin. The name is escaped but the
// children are pasted in as they come, each followed by a line break, so a caller must pass
// finished XML.
TEST(BinsTest, Bin) {
  EXPECT_EQ(_bin("x", {}), "");
  EXPECT_EQ(_bin("A & B", {"    uno", "    dos"}),
            "      <bin>\n        <name>A &amp; B</name>\n        <children>\n    uno\n    dos\n        </children>\n      </bin>\n");
}

TEST(BinsTest, SinNadaNoHayBin) {
  RegistroAudio reg;
  const BinsVelandra b = _bins_velandra(Json::object(), {}, 30, 1, reg);
  EXPECT_EQ(b.bin, "");
  EXPECT_EQ(b.soundbites, "");
  // The registry goes on after a call that had nothing to file, and the ids still start at
  // audio-1. Both files land in the used bin although the set of used paths is empty, because
  // being registered is enough.
  _archivo_audio(reg, "/g/L1.wav", 30);
  _archivo_audio(reg, "/g/L2.mp3", 30);
  const BinsVelandra c = _bins_velandra(Json::object(), {}, 30, 1, reg);
  EXPECT_EQ(contenido(c.bin), (std::vector<std::string>{"[usados (2)]", "L1=audio-1", "L2=audio-2"}));
  EXPECT_TRUE(c.bin.starts_with("      <bin>\n        <name>Audio de micrófonos</name>\n"));
  EXPECT_EQ(c.soundbites, "");
}

TEST(BinsTest, CopiasUsadasYGrabacionesSinUsar) {
  const Json fichas = {
      {"/x/ZOOM0001.WAV", {{"audio_corregido", "/x/copias/ZOOM0001_corregido.wav"}, {"duracion_s", 60.0}}},
      {"/x/ZOOM0002.WAV", {{"audio_corregido", "/x/copias/ZOOM0002_corregido.wav"}, {"duracion_s", 30.0}}},
      {"/x/ZOOM0003.WAV", {{"audio_corregido", "/x/ZOOM0003.WAV"}, {"duracion_s", 20.0}}},
      {"/x/ZOOM0004.WAV", {{"duracion_s", 10.0}}},
  };
  // The cut plays the copy of 1 and recording 3; another track named recording 1 itself.
  const std::set<std::string> usados = {"/x/copias/ZOOM0001_corregido.wav", "/x/ZOOM0003.WAV"};
  // Registration order fixes audio-1 to audio-3. The first file is a corrected copy, yet it is
  // listed as ZOOM0001, after the recording whose record points at it; suelto.wav has no record
  // and goes by its own name. Recordings 2 and 4 then follow as audio-4 and audio-5.
  RegistroAudio reg;
  _archivo_audio(reg, "/x/copias/ZOOM0001_corregido.wav", 30, 60.0);
  _archivo_audio(reg, "/x/ZOOM0003.WAV", 30, 20.0);
  _archivo_audio(reg, "/x/otro/suelto.wav", 30, 5.0);
  const BinsVelandra b = _bins_velandra(fichas, usados, 30, 1, reg, "en");
  EXPECT_EQ(contenido(b.bin), (std::vector<std::string>{"[used (3)]", "ZOOM0001=audio-1", "ZOOM0003=audio-2",
                                                        "suelto=audio-3", "[unused (2)]", "ZOOM0002=audio-4",
                                                        "ZOOM0004=audio-5"}));
  EXPECT_TRUE(b.bin.starts_with("      <bin>\n        <name>Microphone audio</name>\n"));
  // Every file is defined once.
  std::set<std::string> definidos;
  // A reference closes its own tag with a slash and does not match, so this finds definitions
  // alone.
  static const std::regex def("<file id=\"(audio-\\d+)\">");
  for (std::sregex_iterator it(b.bin.begin(), b.bin.end(), def), fin; it != fin; ++it) {
    EXPECT_TRUE(definidos.insert((*it)[1]).second) << (*it)[1];
  }
  EXPECT_EQ(definidos.size(), reg.size());
}

TEST(BinsTest, SecuenciaDeMomentos) {
  const Json fichas = {
      {"/x/ZOOM0003.WAV",
       {{"duracion_s", 100.0},
        {"soundbites", {{{"inicio", 10.0}, {"fin", 12.5}, {"que", "aplauso + risa"}},
                        {{"inicio", 20.0}, {"fin", 20.0}, {"que", "risa"}},
                        {{"inicio", "30.5"}, {"fin", "31"}, {"que", "mazal tov"}}}}}},
      {"/x/ZOOM0001.WAV",
       {{"audio_corregido", "/x/c/Z1.wav"}, {"duracion_s", 3.0},
        {"soundbites", {{{"inicio", 2.5}, {"fin", 9.0}, {"que", "reaccion"}}}}}},
  };
  RegistroAudio reg;
  // At 30 fps the moment 2.5-9.0 s is cut at its recording's 3 s and becomes frames 75-90, placed
  // at 0-15. The next, 10-12.5 s, gives 75 frames at 15-90, and the texts "30.5" and "31" are read
  // as numbers for the last 15, which makes 105 in total. The empty moment at 20 s takes no id.
  // Labels are translated part by part and an unknown one stays as written.
  const std::string seq = _secuencia_soundbites(fichas, 30, 3, reg, "en", {"/x/c/Z1.wav"});
  EXPECT_EQ(clips(seq), (std::vector<std::string>{
                            "sb-1 ZOOM0001 · reaction 75-90 @0-15 audio-1",
                            "sb-2 ZOOM0003 · applause + laughter 300-375 @15-90 audio-2",
                            "sb-3 ZOOM0003 · mazal tov 915-930 @90-105 audio-2"}));
  EXPECT_TRUE(seq.starts_with("        <sequence>\n          <name>Soundbites 03 (3 moments)</name>\n"
                              "          <duration>105</duration>\n"));
  EXPECT_TRUE(seq.ends_with("              </track>\n            </audio>\n          </media>\n        </sequence>"));
  RegistroAudio reg2;
  EXPECT_NE(_secuencia_soundbites(fichas, 30, 3, reg2).find("<name>Soundbites 03 (3 momentos)</name>"), std::string::npos);
  RegistroAudio reg3;
  // A record whose list is empty gives no sequence, while a bound whose text is not a number is an
  // error and not a skipped moment.
  EXPECT_EQ(_secuencia_soundbites({{"/x/a.wav", {{"soundbites", Json::array()}}}}, 30, 1, reg3), "");
  EXPECT_THROW(_secuencia_soundbites({{"/x/a.wav", {{"soundbites", {{{"inicio", "diez"}, {"fin", 2}}}}}}}, 30, 1, reg3),
               std::invalid_argument);
}

TEST(BinsTest, LaPistaDeMicrofonoUsaLaMedidaDeLasFichas) {
  // An MP3 recording first met by the microphone track keeps the length the records measured.
  RegistroAudio reg;
  // The measure must be in the registry before the track is built. At 30 fps 50 s are 1500 frames;
  // the piece starts at 49 s, frame 1470, so of the 90 frames asked for 30 are left.
  reg.medida("/g/grabadora.mp3", 50.0);
  const Tramo t = _tramo_velandra({{"archivo", "/g/grabadora.mp3"}, {"inicio_en_archivo", 49.0}}, 0, 90, 0, 0, reg, 30);
  EXPECT_EQ(t.file_frames, 1500);
  EXPECT_EQ(t.out, 1500);  // cut at the file's end
  EXPECT_EQ(t.end, 30);
}

// Recordings a measurement left unplaced without the speech model go to the unused bin with the
// length they were listed with, each once; one a record already holds is filed by its record, and
// the count the bin reports is of those it got from the list.
TEST(BinsTest, GrabacionesSinColocarVanASinUsar) {
  const Json fichas = {{"/x/ZOOM0001.WAV", {{"duracion_s", 60.0}}}};
  // The list holds a path that also has a record, one path twice, a null length, which still gets
  // filed, and a path that is not text, which is passed over.
  const Json sin_medir = Json::array({{{"ruta", "/x/ZOOM0001.WAV"}, {"duracion_s", 61.0}},
                                      {{"ruta", "/x/ZOOM0002.WAV"}, {"duracion_s", 42.5}},
                                      {{"ruta", "/x/ZOOM0002.WAV"}, {"duracion_s", 42.5}},
                                      {{"ruta", "/x/ZOOM0003.WAV"}, {"duracion_s", nullptr}},
                                      {{"ruta", 5}}});
  struct Caso {
    const char* que;
    Json fichas;
    std::vector<std::string> contenido;
    std::size_t sin_medir;
  };
  const Caso casos[] = {
      {"with a record", fichas, {"[unused (3)]", "ZOOM0001=audio-1", "ZOOM0002=audio-2", "ZOOM0003=audio-3"}, 2},
      {"no record at all", Json::object(), {"[unused (3)]", "ZOOM0001=audio-1", "ZOOM0002=audio-2", "ZOOM0003=audio-3"}, 3},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.que);
    RegistroAudio reg;
    const BinsVelandra b = _bins_velandra(k.fichas, {}, 30, 1, reg, "en", sin_medir);
    EXPECT_EQ(contenido(b.bin), k.contenido);
    EXPECT_EQ(b.sin_medir, k.sin_medir);
    // ZOOM0001 keeps its record's length (60 s) where it has one; ZOOM0002 the listed 42.5 s.
    EXPECT_NE(b.bin.find("<duration>1275</duration>"), std::string::npos) << b.bin;
    // 1830 frames are the 61 s of the list at 30 fps. They must appear when ZOOM0001 has no record
    // and be absent when it has one, so both sides of the comparison flip together.
    EXPECT_EQ(b.bin.find("<duration>1830</duration>") == std::string::npos, k.fichas.contains("/x/ZOOM0001.WAV"))
        << b.bin;
  }
}

}  // namespace
