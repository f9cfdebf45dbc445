// Source timecodes: the frame count, the triple from a probe record, the Sony drop-frame bit
// through a fake ffprobe, and real files made by ffmpeg.
#include <gtest/gtest.h>

#include "falsos.h"
#include "media/generador.h"

namespace {

using namespace mandoval;
using mandoval_prueba::Arbol;
using mandoval_prueba::FfprobeFalso;

TEST(Cuadros, ValoresTrabajados) {
  struct Caso {
    long long hh, mm, ss, ff, tb;
    bool df;
    long long esperado;
  };
  // Drop frame skips 2 numbers a minute at base 30, and 4 at base 60, except in every tenth
  // minute. For 02:17:57;16 the plain count is 8277 * 30 + 16 = 248326; of its 137 minutes 13 are
  // tenths, so 2 * 124 = 248 come off, giving 248078.
  for (const Caso& c : std::vector<Caso>{{0, 1, 0, 2, 30, true, 1800},
                                         {0, 10, 0, 0, 30, true, 17982},
                                         {1, 0, 0, 0, 30, true, 107892},
                                         {2, 17, 57, 16, 30, true, 248078},
                                         {2, 17, 57, 16, 30, false, 248326},
                                         {1, 0, 0, 0, 60, true, 215784},
                                         {10, 0, 0, 0, 25, false, 900000}})
    EXPECT_EQ(_cuadros(c.hh, c.mm, c.ss, c.ff, c.tb, c.df), c.esperado) << c.hh << ":" << c.mm << ":" << c.ss << " " << c.ff;
}

// Puts the timecode in the format tags and leaves the stream list empty. Keys in extra are set at
// the top level, which is how a case adds df_rtmd, and would replace a key already there.
Json con_tag(const std::string& tc, Json extra = Json::object()) {
  Json s = {{"format", {{"tags", {{"timecode", tc}}}}}, {"streams", Json::array()}};
  for (const auto& [k, v] : extra.items()) s[k] = v;
  return s;
}

TEST(Tc, DeLaEtiqueta) {
  struct Caso {
    std::string nombre;
    Json sonda;
    long long tb;
    bool ntsc;
    std::optional<Triple> esperado;
  };
  // Frame 25 does not exist at base 25, so the tag is refused. The valid time_reference beside it
  // is not used as a substitute: the result is empty.
  const Json bwf = {{"format", {{"tags", {{"timecode", "00:00:00:25"}, {"time_reference", "1728000000"}}}}},
                    {"streams", {{{"codec_type", "audio"}, {"sample_rate", "48000"}}}}};
  const Json dos = {{"format", {{"tags", {{"timecode", "01:00:00:00"}}}}},
                    {"streams", {{{"tags", {{"timecode", "02:00:00:00"}}}}}}};
  // There is no format entry and the first stream's tag is empty, so the search must go on to the
  // second: 10 * 25 + 5 = 255.
  const Json de_pista = {{"streams", {{{"tags", {{"timecode", ""}}}}, {{"tags", {{"timecode", "00:00:10:05"}}}}}}};
  // A semicolon or comma means drop frame only at 29.97; at 25 or 23.976 the same text is counted
  // plainly and rewritten with a colon. A df_rtmd value decides where the tag has just a colon, as
  // the first two cases show with one tag and two results.
  const std::vector<Caso> casos = {
      {"rtmd con bit", con_tag("02:17:57:16", {{"df_rtmd", true}}), 30, true, Triple{"02:17:57;16", 248078, true}},
      {"rtmd sin bit", con_tag("02:17:57:16", {{"df_rtmd", false}}), 30, true, Triple{"02:17:57:16", 248326, false}},
      {"punto y coma a 25", con_tag("01:00:00;12"), 25, false, Triple{"01:00:00:12", 90012, false}},
      {"coma a 29.97", con_tag("01:00:00,12"), 30, true, Triple{"01:00:00;12", 107904, true}},
      {"punto a 29.97", con_tag("01:00:00.12"), 30, true, Triple{"01:00:00:12", 108012, false}},
      {"punto y coma a 23.976", con_tag("01:00:00;12"), 24, true, Triple{"01:00:00:12", 86412, false}},
      {"cuadros fuera de la base, sin BWF", bwf, 25, false, std::nullopt},
      {"formato antes que pista", dos, 25, false, Triple{"01:00:00:00", 90000, false}},
      {"de la segunda pista", de_pista, 25, false, Triple{"00:00:10:05", 255, false}},
      {"no casa", con_tag("1:2:3"), 25, false, std::nullopt},
      {"vacío", Json::object(), 25, false, std::nullopt},
  };
  for (const Caso& c : casos) EXPECT_EQ(_tc(c.sonda, c.tb, c.ntsc), c.esperado) << c.nombre;
}

TEST(Tc, ReferenciaBwf) {
  const auto sonda = [](const std::string& ref, Json streams) {
    return Json{{"format", {{"tags", {{"time_reference", ref}}}}}, {"streams", streams}};
  };
  // The sample rate must come from the third stream: the first has a rate but is video, and the
  // second is audio with an empty rate.
  const Json audio = {{{"codec_type", "video"}, {"sample_rate", "44100"}}, {{"codec_type", "audio"}, {"sample_rate", ""}},
                      {{"codec_type", "audio"}, {"sample_rate", "48000"}}};
  // 1728000000 samples at 48000 are 36000 seconds, and times 25 that is 900000 frames.
  EXPECT_EQ(_tc(sonda("1728000000", audio), 25, false), (Triple{"10:00:00:00", 900000, false}));
  // The same 36000 seconds at 30000/1001 are 1078921.08 frames, cut to 1078921. Counted without
  // drop frame this reads 09:59:24:01, not ten hours.
  EXPECT_EQ(_tc(sonda("1728000000", audio), 30, true), (Triple{"09:59:24:01", 1078921, false}));
  // One frame at 25 lasts 1920 samples, so 1919 still rounds down to frame 0 and 1920 is frame 1.
  EXPECT_EQ(_tc(sonda("1919", audio), 25, false), (Triple{"00:00:00:00", 0, false}));
  EXPECT_EQ(_tc(sonda("1920", audio), 25, false), (Triple{"00:00:00:01", 1, false}));
  // A reference of zero gives no timecode, unlike 1919 above, which gives a timecode at frame 0.
  EXPECT_EQ(_tc(sonda("0", audio), 25, false), std::nullopt);
  EXPECT_EQ(_tc(sonda("1728000000", {{{"codec_type", "video"}}}), 25, false), std::nullopt);
  // Hours are not wrapped at a day.
  EXPECT_EQ(_tc(sonda("4147200000", audio), 25, false)->texto, "24:00:00:00");
  // A number that is not a whole number is refused, as every integer text is.
  EXPECT_THROW(_tc(sonda("25.0", audio), 25, false), std::invalid_argument);
}

// A dump of `bytes` as ffprobe's -show_data writes it.
std::string volcado(const std::vector<int>& bytes) {
  std::string hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Two hex digits and the terminating NUL fit in the buffer as long as each value is a byte.
    char b[4];
    std::snprintf(b, sizeof b, "%02x", bytes[i]);
    hex += b;
    // Bytes are grouped in pairs with no blank after the last one, so 81 56 57 becomes "8156 57".
    if (i % 2 == 1 && i + 1 < bytes.size()) hex += ' ';
  }
  // Everything goes on a single line at offset zero, which suits the short packets used here; the
  // column after the two blanks is filler and does not reflect the bytes.
  return "\n00000000: " + hex + "  ..VW..\n";
}

class Rtmd : public ::testing::Test {
 protected:
  FfprobeFalso ff;
  const std::string ruta = "/media/disco/C0001.MP4";
  // The data stream has index 2 but is second in the list, so code that used its position instead
  // of its index would ask for the wrong stream.
  void sonda_sony(const std::string& tag) {
    ff.sonda(herramientas::volcar(Json{
        {"format", {{"duration", "10.0"}}},
        {"streams",
         {{{"index", 0}, {"codec_type", "video"}, {"codec_tag_string", "avc1"}},
          {{"index", 2}, {"codec_type", "data"}, {"codec_tag_string", "rtmd"}, {"tags", {{"timecode", tag}}}}}}}));
  }
  void paquete(const std::vector<int>& bytes) {
    ff.paquete(herramientas::volcar(Json{{"packets", {{{"data", volcado(bytes)}}}}}));
  }
};

TEST_F(Rtmd, BitDeDropFrame) {
  sonda_sony("02:17:57:16");
  // The camera stores the time backwards in BCD: frames, seconds, minutes, hours. Here 57 17 02
  // matches 02:17:57, and the byte before it, 0x56, is frame 16 (0x16) with the drop-frame bit
  // 0x40 set. The second packet has 0x16, the same time without the bit.
  paquete({0x81, 0x56, 0x57, 0x17, 0x02, 0x00});
  const Json s = _sonda(ruta);
  EXPECT_EQ(s["df_rtmd"], true);
  EXPECT_EQ(_tc(s, 30, true), (Triple{"02:17:57;16", 248078, true}));
  paquete({0x81, 0x16, 0x57, 0x17, 0x02, 0x00});
  const Json t = _sonda(ruta);
  EXPECT_EQ(t["df_rtmd"], false);
  EXPECT_EQ(_tc(t, 30, true), (Triple{"02:17:57:16", 248326, false}));

  // The packet probe asks for the first packet of the rtmd stream by its index.
  const auto ll = ff.llamadas();
  // Two calls of _sonda, each with one probe of the file and one of the packet.
  ASSERT_EQ(ll.size(), 4u);
  const std::vector<std::string> esperada = {"-v", "error", "-probesize", "32", "-analyzeduration", "0", "-of", "json",
                                             "-select_streams", "2", "-show_packets", "-show_data", "-read_intervals",
                                             "%+#1", ruta};
  EXPECT_EQ(ll[1], esperada);
}

TEST_F(Rtmd, CuadrosAltaVelocidadYCasos) {
  // The lambda is called on the spot, so st_tag is the stream record itself. Its time 01:02:03 is
  // looked for as the bytes 03 02 01.
  const Json st_tag = [](const std::string& tag) {
    return Json{{"index", 1}, {"codec_tag_string", "rtmd"}, {"tags", {{"timecode", tag}}}};
  }("01:02:03:48");
  // 100 fps: the tag counts 48, the camera stores 12.
  paquete({0x00, 0x12, 0x03, 0x02, 0x01});
  EXPECT_EQ(_df_rtmd(ruta, st_tag), false);
  paquete({0x00, 0x13, 0x03, 0x02, 0x01});
  // Frame 13 does not correspond to the tag's 48 as 12 does (48 / 4), so the hit is rejected, and
  // no answer is kept apart from false.
  EXPECT_EQ(_df_rtmd(ruta, st_tag), std::nullopt);
  // A hit at offset 0 has no frames byte before it; a hit with bad BCD does not pass.
  paquete({0x03, 0x02, 0x01, 0x5a, 0x03, 0x02, 0x01});
  // The second hit follows 0x5a; without the 0x40 bit that is 0x1a, whose low digit is not
  // decimal.
  EXPECT_EQ(_df_rtmd(ruta, st_tag), std::nullopt);
  // Once a passing hit sets the flag it stays set.
  paquete({0x00, 0x52, 0x03, 0x02, 0x01, 0x12, 0x03, 0x02, 0x01});
  // 0x52 is frame 12 with the bit and sets the flag; the later 0x12 is a valid hit without it and
  // must not clear it.
  EXPECT_EQ(_df_rtmd(ruta, st_tag), true);
  // A field of 100 or more has no BCD byte.
  const Json cien = {{"index", 1}, {"tags", {{"timecode", "100:02:03:48"}}}};
  EXPECT_EQ(_df_rtmd(ruta, cien), std::nullopt);
  // No packet, an empty dump, a dump that does not decode.
  ff.paquete("{}");
  EXPECT_EQ(_df_rtmd(ruta, st_tag), std::nullopt);
  // The letter g makes the dump undecodable; the result is empty rather than an exception.
  ff.paquete(R"({"packets": [{"data": "\n00000000: 0g12  .."}]})");
  EXPECT_EQ(_df_rtmd(ruta, st_tag), std::nullopt);
}

TEST_F(Rtmd, FallosDelProgramaDanRegistroVacio) {
  sonda_sony("02:17:57:16");
  ff.modo("basura");
  // Unreadable output gives an empty record instead of an error, and so does a program that hangs,
  // below, where the limit of 0.5 keeps the wait short.
  EXPECT_EQ(_sonda(ruta), Json::object());
  ff.modo("cuelga");
  EXPECT_EQ(_sonda(ruta, 0.5), Json::object());
  // The mode is reset first so that the empty output is what gets tested.
  ff.modo("");
  ff.sonda("");
  EXPECT_EQ(_sonda(ruta), Json::object());  // empty output reads as {}
}

TEST_F(Rtmd, OpcionesCortasYRutasRelativas) {
  ff.sonda("{}");
  _sonda("/a/b.MOV");
  _sonda("/a/b.MTS");
  // ffprobe would take this name for an option and the next one for a network address, so neither
  // may reach it.
  _sonda("-i.mov");
  _sonda("http://x/b.mov");
  const auto ll = ff.llamadas();
  ASSERT_EQ(ll.size(), 2u) << "a path that does not start with / is never probed";
  EXPECT_EQ(ll[0], (std::vector<std::string>{"-v", "error", "-probesize", "32", "-analyzeduration", "0", "-of", "json",
                                             "-show_entries",
                                             "format=duration:format_tags=timecode,time_reference:stream=index,codec_type,"
                                             "codec_tag_string,sample_rate:stream_tags=timecode",
                                             "/a/b.MOV"}));
  // For .MTS the output option follows directly after "-v error": the short probing limits given
  // to .MOV are left out.
  EXPECT_EQ(ll[1][2], "-of");
}

TEST(SondaSinPrograma, NadaRecibeTimecode) {
  prueba::Carpeta vacia("mandoval-sin");
  // Both the configured folder and PATH lead to an empty directory, so an ffprobe installed on the
  // machine cannot be found.
  prueba::Entorno dir("RUVO_FFMPEG_DIR", vacia.ruta().string());
  prueba::Entorno camino("PATH", vacia.ruta().string());
  EXPECT_EQ(_sonda("/a/b.mov"), Json::object());
}

// Real files: a QuickTime timecode at 29.97 drop frame and a broadcast WAV's time reference.
TEST(SondaReal, MovYWav) {
  using medios_prueba::por_ffmpeg;
  const auto mov = por_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=30000/1001:duration=0.5", "-c:v",
                               "mpeg4", "-timecode", "02:17:57;16"},
                              ".mov");
  const auto wav = por_ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.5:sample_rate=48000", "-write_bext", "1",
                               "-metadata", "time_reference=1728000000"},
                              ".wav");
  // Builds a file element without a timecode, so that a timecode found later must have been added
  // by _timecodes. Rate and ntsc are given per file because the frame count depends on them.
  const auto def = [](const std::filesystem::path& p, const std::string& tb, const std::string& ntsc,
                      const std::string& media) {
    return "<file id=\"" + p.filename().string() + "\"><name>x</name><pathurl>file://" + p.string() +
           "</pathurl><rate><timebase>" + tb + "</timebase><ntsc>" + ntsc + "</ntsc></rate><duration>15</duration>" +
           media + "</file>";
  };
  Arbol a("<xmeml version=\"5\">" + def(mov, "30", "TRUE", "<media><video/></media>") +
          def(wav, "25", "FALSE", "<media><audio/></media>") + "</xmeml>");
  const Sondas s = _timecodes(a.raiz);
  EXPECT_EQ(s.size(), 2u);
  const auto files = todos(a.raiz, "file");
  const auto tc = [&](Nodo f) {
    std::vector<std::string> nombres;
    for (Nodo h : hijos(f)) nombres.push_back(nombre(h));
    // Position matters as well as presence: timecode must land between duration and media.
    EXPECT_EQ(nombres, (std::vector<std::string>{"name", "pathurl", "rate", "duration", "timecode", "media"}));
    Nodo t = hijo(f, "timecode");
    return std::make_tuple(texto(hijo(t, "string")), texto(hijo(t, "frame")), texto(hijo(t, "displayformat")),
                           texto(camino(t, "rate/timebase")));
  };
  EXPECT_EQ(tc(files[0]), std::make_tuple("02:17:57;16", "248078", "DF", "30"));
  EXPECT_EQ(tc(files[1]), std::make_tuple("10:00:00:00", "900000", "NDF", "25"));
}

}  // namespace
