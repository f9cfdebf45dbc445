/*
 * Lays microphone recordings under the shots of an XML timeline and checks the clips, links and
 * levels that come back. JSON records go into _pista_velandra; its text is split back into clips
 * by regular expressions and compared with links built by hand. _tramo_velandra, which places a
 * single piece, and _nivel_xml, which writes a level, are also called directly. File ids come from
 * the RegistroAudio passed to the placing calls, so audio-1 is the first file that registry met.
 * Times go in as seconds and come out as frames at 30 per second.
 */
#include "lurdeco/microfonos.h"

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lurdeco/tablas.h"

namespace {

using namespace lurdeco;

const std::string RB = rate_block(30);

// Each recording is 100 s long (3000 frames at 30) by the records' measure.
Json pieza(const std::string& archivo, double inicio, const std::string& pista, Json extra = Json::object()) {
  Json r = {{"archivo", archivo}, {"inicio_en_archivo", inicio}, {"pista", pista}, {"duracion_s", 100.0}};
  // Assigning by key lets extra replace a default as well as add to the record.
  for (const auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

// Frame numbers stay as text, so a comparison also covers how they were printed.
struct Clip {
  std::string id, enabled, in, out, start, end, file, links;
};

// The clip items of the tracks, track by track, as plain fields.
std::vector<std::vector<Clip>> leer(const std::string& texto) {
  std::vector<std::vector<Clip>> pistas;
  // [\s\S] is needed because a dot does not match line breaks in this grammar; the lazy repeat
  // stops at the nearest closing tag instead of swallowing several tracks.
  static const std::regex pista("<track>([\\s\\S]*?)</track>");
  // The links group keeps its leading line break, while the trailing space falls to the last \s*.
  // A clip without links therefore gives an empty string.
  static const std::regex clip(
      "<clipitem id=\"([^\"]+)\">[\\s\\S]*?<enabled>(\\w+)</enabled>[\\s\\S]*?<in>(-?\\d+)</in><out>(-?\\d+)</out>\\s*"
      "<start>(-?\\d+)</start><end>(-?\\d+)</end>\\s*<file id=\"([^\"]+)\"/>\\s*<sourcetrack>.*?</sourcetrack>([\\s\\S]*?)"
      "\\s*</clipitem>");
  for (std::sregex_iterator p(texto.begin(), texto.end(), pista), fin; p != fin; ++p) {
    // The inner iterators and their matches point into this string, so it needs a name and must
    // outlive the loop below.
    const std::string cuerpo = (*p)[1];
    std::vector<Clip> clips;
    // A default-built iterator marks the end of any search, so fin serves both loops.
    for (std::sregex_iterator c(cuerpo.begin(), cuerpo.end(), clip); c != fin; ++c) {
      clips.push_back({(*c)[1], (*c)[2], (*c)[3], (*c)[4], (*c)[5], (*c)[6], (*c)[7], (*c)[8]});
    }
    pistas.push_back(clips);
  }
  return pistas;
}

// Starts with the line break and indentation of the real text, so links can be joined with + and
// compared with what leer captured.
std::string enlace_v(int ci, int o) {
  return "\n                    <link><linkclipref>seq-v" + std::to_string(ci) +
         "</linkclipref><mediatype>video</mediatype><trackindex>1</trackindex><clipindex>" + std::to_string(o) +
         "</clipindex></link>";
}
// n is the number in the clip id, pista the audio track index and j the clip's place in that
// track, counted from 1. Unlike the video link, this one carries a groupindex.
std::string enlace_a(int n, int pista, int j) {
  return "\n                    <link><linkclipref>velandra-" + std::to_string(n) +
         "</linkclipref><mediatype>audio</mediatype><trackindex>" + std::to_string(pista) + "</trackindex><clipindex>" +
         std::to_string(j) + "</clipindex><groupindex>1</groupindex></link>";
}

TEST(MicrofonosTest, EjemploDeDosPlanosYUnaCopia) {
  Json r1 = pieza("/g/A.wav", 10.0, "L1");
  // An alternative recording of the same shot: it gets a clip of its own, switched off, on a
  // separate track.
  r1["otras"] = Json::array({pieza("/g/B.wav", 10.0, "L1-D")});
  const std::vector<ItemMicro> items = {{r1, 0, 100, 0, 0, 1, 1}, {pieza("/g/A.wav", 20.0, "L1"), 100, 250, 0, 0, 2, 2}};
  RegistroAudio reg;
  const PistaVelandra p = _pista_velandra(items, 30, RB, reg);
  const auto pistas = leer(p.texto);
  ASSERT_EQ(pistas.size(), 2u);
  ASSERT_EQ(pistas[0].size(), 2u);
  ASSERT_EQ(pistas[1].size(), 1u);
  // The group of shot 1 names its video, the sounding piece and the alternative. Both pieces carry
  // the same text, links to themselves included. The first microphone track has index 2, so the
  // alternative's is 3.
  const std::string g1 = enlace_v(1, 1) + enlace_a(1, 2, 1) + enlace_a(3, 3, 1);
  const std::string g2 = enlace_v(2, 2) + enlace_a(2, 2, 2);
  // In and out come from the file: 10 s at 30 is frame 300, plus the 100 frames of the shot gives
  // 400; 20 s is 600, plus 150 gives 750. Ids run track by track, so the alternative comes after
  // both sounding pieces.
  const std::vector<Clip> esperados = {{"velandra-1", "TRUE", "300", "400", "0", "100", "audio-1", g1},
                                       {"velandra-2", "TRUE", "600", "750", "100", "250", "audio-1", g2},
                                       {"velandra-3", "FALSE", "300", "400", "0", "100", "audio-2", g1}};
  // The size assertions above must come first, since indexing past the end of a vector is
  // undefined.
  const std::vector<const Clip*> leidos = {&pistas[0][0], &pistas[0][1], &pistas[1][0]};
  for (size_t i = 0; i < 3; ++i) {
    const Clip& e = esperados[i];
    const Clip& l = *leidos[i];
    EXPECT_EQ(l.id, e.id);
    EXPECT_EQ(l.enabled, e.enabled) << e.id;
    EXPECT_EQ(l.in + "," + l.out, e.in + "," + e.out) << e.id;
    EXPECT_EQ(l.start + "," + l.end, e.start + "," + e.end) << e.id;
    EXPECT_EQ(l.file, e.file) << e.id;
    EXPECT_EQ(l.links, e.links) << e.id;
  }
  EXPECT_EQ(p.enlaces.at(1), g1);
  EXPECT_EQ(p.enlaces.at(2), g2);
  // Coverage is in timeline frames, not file frames, and the alternative adds no second range to
  // shot 1.
  EXPECT_EQ(p.cubierto, (std::map<long long, Rangos>{{1, {{0, 100}}}, {2, {{100, 250}}}}));
  // A.wav serves two shots but is registered once, which is why both clips point to audio-1.
  EXPECT_EQ(reg.orden(), (std::vector<std::string>{"/g/A.wav", "/g/B.wav"}));
  // The exact text of one piece.
  EXPECT_NE(p.texto.find("                  <clipitem id=\"velandra-2\">\n"
                         "                    <name>A</name>\n"
                         "                    <enabled>TRUE</enabled>\n"
                         "                    <duration>3000</duration>\n"
                         "                    " + RB + "\n"
                         "                    <in>600</in><out>750</out>\n"
                         "                    <start>100</start><end>250</end>\n"
                         "                    <file id=\"audio-1\"/>\n"
                         "                    <sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>" +
                         g2 + "\n                  </clipitem>"),
            std::string::npos);
  EXPECT_TRUE(p.texto.starts_with("                <track>\n"));
  EXPECT_TRUE(p.texto.ends_with("\n                </track>"));
}

TEST(MicrofonosTest, SiguenApagadoYOrdenDePistas) {
  // Shot 1 continues in a second file; shot 2's record is switched off; its option's
  // following piece names another lane but stays on its option's.
  Json r1 = pieza("/g/A1.wav", 95.0, "L2", {{"duracion", 2.0}});
  // desde counts from the start of the shot: 2 s is frame 60, and 3 s more reaches 150, the shot's
  // end.
  r1["siguen"] = Json::array({pieza("/g/A2.wav", 0.0, "otra", {{"desde", 2.0}, {"duracion", 3.0}})});
  Json r2 = pieza("/g/C.wav", 5.0, "", {{"apagado", true}});
  Json r3 = pieza("/g/D.wav", 1.0, "L1");
  const std::vector<ItemMicro> items = {{r1, 0, 150, 0, 0, 1, 1}, {r2, 150, 180, 0, 0, 2, 2}, {r3, 180, 200, 0, 0, 3, 3}};
  RegistroAudio reg;
  const PistaVelandra p = _pista_velandra(items, 30, RB, reg);
  const auto pistas = leer(p.texto);
  // Lanes with more sounding pieces come first. The lane whose record is switched off still gets a
  // track, the last one.
  ASSERT_EQ(pistas.size(), 3u);
  // L2 has two sounding pieces, L1 one, "" none.
  ASSERT_EQ(pistas[0].size(), 2u);
  EXPECT_EQ(pistas[0][0].file, "audio-1");
  EXPECT_EQ(pistas[0][1].file, "audio-2");
  EXPECT_EQ(pistas[0][0].links, enlace_v(1, 1) + enlace_a(1, 2, 1));
  // A following piece has no links; the video is tied to the first piece of the shot.
  EXPECT_EQ(pistas[0][1].links, "");
  EXPECT_EQ(pistas[0][1].start + "," + pistas[0][1].end, "60,150");
  EXPECT_EQ(pistas[1][0].file, "audio-3");  // D on L1
  EXPECT_EQ(pistas[2][0].enabled, "FALSE");  // the switched-off lane ""
  // Ids count on across tracks: two pieces on the first and one on the second make this
  // velandra-4, on track index 4. Being switched off does not remove its links.
  EXPECT_EQ(pistas[2][0].links, enlace_v(2, 2) + enlace_a(4, 4, 1));
  // Touching ranges are kept apart, one for each piece, not merged into 0-150.
  EXPECT_EQ(p.cubierto.at(1), (Rangos{{0, 60}, {60, 150}}));
  EXPECT_EQ(p.cubierto.at(2), (Rangos{{150, 180}}));
  // No items give no text at all, not an empty track, and leave the registry with the same four
  // files.
  EXPECT_EQ(_pista_velandra({}, 30, RB, reg).texto, "");
  EXPECT_EQ(reg.size(), 4u);
}

TEST(MicrofonosTest, TramosEstiradosSobreElBloque) {
  struct Caso {
    std::string nombre;
    Json r;
    long long tl_start, tl_end, antes, despues;
    // Expected values read: file id, file length, in, out, start, end, the last five in frames.
    Tramo tramo;
  };
  // Stretching moves the file and timeline ends together. In the first case the piece opens at
  // file frame 30, so of the 50 frames asked for behind it gets 30: in 0, start 970. The 80 ahead
  // fit, giving out 130 + 80 = 210 and end 1180. A side stretches when the piece reaches that edge
  // of the shot, with half a frame tolerated. In "pasa del plano" the piece enters at 130, is cut
  // at 200 and then grows by 40, so it ends at 240.
  for (const auto& c : std::vector<Caso>{
           {"solo lo que el archivo tiene atrás", pieza("/g/a.wav", 1.0, ""), 1000, 1100, 50, 80,
            {"audio-1", 3000, 0, 210, 970, 1180}},
           {"sin bloque", pieza("/g/a.wav", 1.0, ""), 1000, 1100, 0, 0, {"audio-1", 3000, 30, 130, 1000, 1100}},
           {"adelante hasta el final del archivo", pieza("/g/a.wav", 97.0, ""), 0, 60, 0, 80,
            {"audio-1", 3000, 2910, 3000, 0, 90}},
           {"medio cuadro de desde abre el plano", pieza("/g/a.wav", 10.0, "", {{"desde", 0.5 / 30}}), 100, 200, 40, 0,
            {"audio-1", 3000, 260, 400, 60, 200}},
           {"entra más tarde: no se estira atrás", pieza("/g/a.wav", 10.0, "", {{"desde", 1.0}}), 100, 200, 40, 0,
            {"audio-1", 3000, 300, 370, 130, 200}},
           {"acaba antes: no se estira adelante", pieza("/g/a.wav", 10.0, "", {{"duracion", 2.0}}), 100, 200, 0, 40,
            {"audio-1", 3000, 300, 360, 100, 160}},
           {"pasa del plano: se corta y se estira", pieza("/g/a.wav", 10.0, "", {{"desde", 1.0}, {"duracion", 9.0}}),
            100, 200, 0, 40, {"audio-1", 3000, 300, 410, 130, 240}},
           {"más allá del archivo: se corta en su final", pieza("/g/a.wav", 99.0, ""), 0, 90, 0, 30,
            {"audio-1", 3000, 2970, 3000, 0, 30}},
       }) {
    // A new registry for each case keeps the expected id at audio-1.
    RegistroAudio reg;
    EXPECT_EQ(_tramo_velandra(c.r, c.tl_start, c.tl_end, c.antes, c.despues, reg, 30), c.tramo) << c.nombre;
  }
  // A file of unknown length (1 frame) is placed as the record says.
  RegistroAudio reg;
  // The length of 1 is no limit here: in 60 and out 90 lie beyond it and are kept.
  EXPECT_EQ(_tramo_velandra({{"archivo", "/g/x.m4a"}, {"inicio_en_archivo", 2.0}}, 0, 30, 0, 0, reg, 30),
            (Tramo{"audio-1", 1, 60, 90, 0, 30}));
  // Leaving desde out is accepted, but a null one is not, and a number written as text is refused
  // too.
  for (const Json& malo : {Json{{"inicio_en_archivo", 1.0}}, Json{{"archivo", "/a.wav"}},
                           Json{{"archivo", "/a.wav"}, {"inicio_en_archivo", 1.0}, {"desde", nullptr}},
                           Json{{"archivo", "/a.wav"}, {"inicio_en_archivo", "1"}},
                           Json{{"archivo", "/a.wav"}, {"inicio_en_archivo", 1.0}, {"duracion", "2"}}}) {
    EXPECT_THROW(_tramo_velandra(malo, 0, 30, 0, 0, reg, 30), std::invalid_argument) << malo.dump();
  }
}

TEST(MicrofonosTest, NivelDeAudio) {
  struct Caso {
    std::optional<double> db;
    std::string gain;
  };
  // The gain is 10^(dB/20) to four decimals: -6 gives 0.5012, and -100 gives 0.00001, written as
  // 0.0. No level and 0 dB both change nothing, so no filter is written.
  for (const auto& c : std::vector<Caso>{{std::nullopt, ""}, {0.0, ""}, {-6, "0.5012"}, {-12, "0.2512"},
                                         {3, "1.4125"}, {6, "1.9953"}, {12, "3.9811"}, {20, "10.0"}, {-100, "0.0"}}) {
    const std::string t = _nivel_xml(c.db);
    if (c.gain.empty()) {
      EXPECT_EQ(t, "");
      continue;
    }
    EXPECT_EQ(t,
              "\n                    <filter><effect><name>Audio Levels</name><effectid>audiolevels</effectid>"
              "\n                      <effectcategory>audiolevels</effectcategory><effecttype>audiolevels</effecttype>"
              "\n                      <mediatype>audio</mediatype><parameter><parameterid>level</parameterid><name>Level</name>"
              "\n                      <valuemin>0</valuemin><valuemax>3.98109</valuemax><value>" + c.gain + "</value>"
              "\n                      </parameter></effect></filter>")
        << *c.db;
  }
}

}  // namespace
