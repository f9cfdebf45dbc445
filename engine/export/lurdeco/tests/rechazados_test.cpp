/*
 * Lines up discarded pieces of video end to end in sequences of their own, with linked audio where
 * the source has sound. Documento holds the sources and settings and builds the ContextoRej that
 * the calls work on. _items_rej appends the clips and returns the total length in frames, which
 * _secuencia_rej needs to wrap them; secuencias_rej does both after splitting the discards by
 * folder. The context carries the running clip number, so the order of calls affects the ids.
 */
#include "lurdeco/rechazados.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lurdeco/geometria.h"
#include "lurdeco/tablas.h"

namespace {

using namespace lurdeco;

struct Documento {
  // Read as file number, length in frames, width, height and rotation.
  std::map<std::string, Fuente> sources = {{"/v/C0012.MP4", {1, 1000, 1920, 1080, 0}},
                                           {"/v/mudo.mp4", {2, 900, 1920, 1080, 0}},
                                           {"/v/movil.mov", {3, 600, 1080, 1920, 90}}};
  std::set<std::string> sin_audio = {"/v/mudo.mp4"};
  // When set, this list alone says which files have sound; when empty, a file has sound unless
  // sin_audio names it.
  std::optional<std::set<std::string>> con_audio;
  Rechazos rechazos = rechazos_basicos();
  // Change the fields before calling this, since the context is built from what they hold at that
  // moment.
  ContextoRej ctx(bool dibuja = true) {
    return {sources, 30, rate_block(30), "<format/>", 1920, 1080, false, "es", sin_audio, con_audio, dibuja, rechazos};
  }
};

Json descarte(const std::string& vf, double s, double e, const std::string& motivo, Json extra = Json::object()) {
  Json d = {{"video_file", vf}, {"start", s}, {"end", e}, {"reason", motivo}};
  for (const auto& [k, v] : extra.items()) d[k] = v;
  return d;
}

// id start-end in-out of each item, with its links' clip indexes.
std::vector<std::string> resumen(const std::vector<std::string>& items) {
  // The text gives in and out before start and end; the summary swaps them, so timeline frames are
  // printed first and file frames second.
  static const std::regex re("id=\"([^\"]+)\"[\\s\\S]*?<in>(\\d+)</in><out>(\\d+)</out>\\s*<start>(\\d+)</start><end>(\\d+)</end>");
  static const std::regex enl("<clipindex>(\\d+)</clipindex>");
  std::vector<std::string> s;
  for (const auto& t : items) {
    std::smatch m;
    std::regex_search(t, m, re);
    std::string r = m[1].str() + " " + m[4].str() + "-" + m[5].str() + " " + m[2].str() + "-" + m[3].str();
    for (std::sregex_iterator it(t.begin(), t.end(), enl), fin; it != fin; ++it) r += " #" + (*it)[1].str();
    s.push_back(r);
  }
  return s;
}

TEST(RechazadosTest, DescartesSeguidosConSuAudio) {
  Documento doc;
  auto ctx = doc.ctx();
  std::vector<std::string> v, a;
  // At 30 per second, 20-25 s is 600-750. The third discard wants 900-1200 but its file has 1000
  // frames, so it keeps 100; the fourth starts at 1200, past the end, and is dropped without using
  // a number. That gives 150 + 30 + 100 + 30 = 310.
  const long long total = _items_rej(ctx,
                                     {descarte("/v/C0012.MP4", 20, 25, "desenfocado: le faltó 18 % & <foco>"),
                                      descarte("/v/mudo.mp4", 1, 2, "oscuro"),
                                      descarte("/v/C0012.MP4", 30, 40, "pasa del final"),
                                      descarte("/v/C0012.MP4", 40, 45, "después del final"),
                                      descarte("/v/movil.mov", 0, 1, "movido")},
                                     v, a);
  EXPECT_EQ(total, 310);
  // The two link numbers are the place in the video track and in the audio track. The silent clip
  // takes a video place and no audio one, so the third clip is linked as 3 and 2.
  EXPECT_EQ(resumen(v), (std::vector<std::string>{"rej-v1 0-150 600-750 #1 #1", "rej-v2 150-180 30-60",
                                                  "rej-v3 180-280 900-1000 #3 #2", "rej-v4 280-310 0-30 #4 #3"}));
  // An audio id repeats the number of its video clip, so rej-a2 is skipped.
  EXPECT_EQ(resumen(a), (std::vector<std::string>{"rej-a1 0-150 600-750 #1 #1", "rej-a3 180-280 900-1000 #3 #2",
                                                  "rej-a4 280-310 0-30 #4 #3"}));
  EXPECT_NE(v[0].find("<name>C0012 [desenfocado: le faltó 18 % &amp; &lt;foco&gt;]</name>"), std::string::npos);
  EXPECT_EQ(v[0].find("Basic Motion"), std::string::npos);
  // The phone takes its file's turn: the filter follows the links.
  EXPECT_NE(v[3].find("<clipindex>3</clipindex><groupindex>1</groupindex></link>" +
                      motion_block(90, 1080, 1920, 1920, 1080)),
            std::string::npos);
  EXPECT_NE(a[0].find("<enabled>TRUE</enabled>"), std::string::npos);
  EXPECT_NE(a[0].find("<file id=\"file-1\"/>\n                    <sourcetrack>"), std::string::npos);
  // Four clips were placed, so the next number is 5.
  EXPECT_EQ(ctx.ri, 5);
}

TEST(RechazadosTest, ConAudioDado) {
  Documento doc;
  doc.con_audio = std::set<std::string>{"/v/movil.mov"};
  auto ctx = doc.ctx();
  std::vector<std::string> v, a;
  // The first file has no entry in sin_audio, yet gets no audio because con_audio leaves it out. A
  // video_rotation of 0 in the discard overrides the 90 of its source, so no turn is written.
  _items_rej(ctx, {descarte("/v/C0012.MP4", 0, 1, "x"), descarte("/v/movil.mov", 0, 1, "y", {{"video_rotation", 0}})}, v, a);
  EXPECT_EQ(resumen(v), (std::vector<std::string>{"rej-v1 0-30 0-30", "rej-v2 30-60 0-30 #2 #1"}));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_NE(a[0].find("<enabled>FALSE</enabled>"), std::string::npos);
  EXPECT_EQ(v[1].find("Basic Motion"), std::string::npos);
}

TEST(RechazadosTest, SinUsarSigueLaNumeracion) {
  Documento doc;
  // These two replace the basic rules: the reason picks the folder and a field of the discard
  // gives the group.
  doc.rechazos.carpeta = [](const Json& d) { return d.value("reason", "") == "cerca" ? "rechazados" : "sin_usar"; };
  doc.rechazos.grupo = [](const Json& d) { return d.value("grupo", ""); };
  const std::vector<Json> validos = {descarte("/v/C0012.MP4", 10, 11, "lejos", {{"grupo", "b"}}),
                                     descarte("/v/C0012.MP4", 5, 6, "cerca"),
                                     descarte("/v/mudo.mp4", 3, 4, "lejos", {{"grupo", "a"}}),
                                     descarte("/v/C0012.MP4", 2, 3, "cerca")};
  auto ctx = doc.ctx();
  const SecuenciasRej s = secuencias_rej(ctx, validos, 1);
  // The discard at 2 s was given last but comes out before the one at 5 s.
  EXPECT_EQ(resumen(s.rechazados_v), (std::vector<std::string>{"rej-v1 0-30 60-90 #1 #1", "rej-v2 30-60 150-180 #2 #2"}));
  // Group a goes before b. Timeline frames and link places start again in the second sequence,
  // while the ids carry on from 3.
  EXPECT_EQ(resumen(s.sin_usar_v), (std::vector<std::string>{"rej-v3 0-30 90-120", "rej-v4 30-60 300-330 #2 #1"}));
  EXPECT_NE(s.texto.find("<name>Rechazados 01</name>"), std::string::npos);
  EXPECT_NE(s.texto.find("<name>Sin usar 01</name>"), std::string::npos);
  EXPECT_TRUE(s.texto.starts_with("\n      <sequence>\n        <name>Rechazados 01</name>\n"
                                  "            <duration>60</duration>\n"));
  EXPECT_TRUE(s.texto.ends_with("</audio>\n            </media>\n      </sequence>\n"));
}

TEST(RechazadosTest, SecuenciaSinAudioOSinDibujar) {
  Documento doc;
  auto ctx = doc.ctx();
  std::vector<std::string> v, a;
  const long long dur = _items_rej(ctx, {descarte("/v/mudo.mp4", 0, 1, "x")}, v, a);
  // With no audio clips the sequence still has an audio section, holding one empty track.
  const std::string t = _secuencia_rej(ctx, "Rejected 02", v, dur, a);
  EXPECT_EQ(t, "\n      <sequence>\n        <name>Rejected 02</name>\n            <duration>30</duration>\n            " +
                   rate_block(30) +
                   "\n            <in>-1</in><out>-1</out>\n            <media>\n              <video>\n"
                   "                <format/>\n                <track>\n" +
                   v[0] +
                   "\n                </track>\n              </video>\n              <audio><track/></audio>\n"
                   "            </media>\n      </sequence>\n");
  // No clips give no sequence, and neither does a context told not to draw, even when it has
  // clips.
  EXPECT_EQ(_secuencia_rej(ctx, "x", {}, 0, {}), "");
  auto sin_dibujar = doc.ctx(false);
  EXPECT_EQ(_secuencia_rej(sin_dibujar, "x", v, dur, a), "");
}

}  // namespace
