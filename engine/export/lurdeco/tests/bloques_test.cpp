/*
 * Checks how shots are grouped into blocks, a V1 head with the angles that name its file, and how
 * camera audio is laid on A1 where nothing else sounds. The small range functions are tested alone
 * first; then _bloques feeds _rellenar_bloques, which appends audio items and writes links into
 * the video items through a ContextoRelleno. That context and the pista_v pointers of the shots
 * work on containers the test owns, so the results are read from those containers after the call.
 */
#include "lurdeco/bloques.h"

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lurdeco/tablas.h"

namespace {

using namespace lurdeco;

TEST(BloquesTest, Bloques) {
  std::vector<Plano> planos(7);
  planos[0] = {.ci = 1, .track = 0, .vf = "/v/a.mp4", .tl_start = 0};
  planos[1] = {.ci = 2, .track = 2, .vf = "/v/c.mp4", .ref = "/v/a.mp4", .tl_start = 10};
  planos[2] = {.ci = 3, .track = 1, .vf = "/v/b.mp4", .ref = "/v/a.mp4", .tl_start = 10};
  planos[3] = {.ci = 4, .track = 1, .vf = "/v/d.mp4", .ref = "/v/a.mp4", .tl_start = 5};
  planos[4] = {.ci = 5, .track = 0, .vf = "/v/e.mp4", .bloque = 12.0};
  planos[5] = {.ci = 6, .track = 0, .vf = "/v/a.mp4", .tl_start = 100};  // takes shot 1's place
  planos[6] = {.ci = 7, .track = 1, .vf = "/v/f.mp4", .ref = "/v/nadie.mp4"};
  // Neither of these two makes a block: shot 8 is on V1 but has no bloque and no angle naming it,
  // and shot 9 is an angle without a ref. Shot 7 is dropped as well, since no V1 shot plays the
  // file it names.
  std::vector<Plano> con_sueltos = planos;
  con_sueltos.push_back({.ci = 8, .track = 0, .vf = "/v/g.mp4"});
  con_sueltos.push_back({.ci = 9, .track = 1, .vf = "/v/h.mp4"});
  const auto b = _bloques(con_sueltos);
  ASSERT_EQ(b.size(), 2u);
  // Shot 6 is the head because it plays the same file as shot 1 and comes later, yet the block
  // keeps the first place. The blocks point at their shots, so the vector has to outlive them.
  EXPECT_EQ(b[0].cabeza->ci, 6);
  std::vector<long long> angulos;
  for (const Plano* p : b[0].angulos) angulos.push_back(p->ci);
  // Shot 4 is on track 1 at frame 5, shot 3 on track 1 at 10 and shot 2 on track 2 at 10, so the
  // order does not follow the one in which they were given.
  EXPECT_EQ(angulos, (std::vector<long long>{4, 3, 2}));
  // Shot 5 has no angles and forms a block through its bloque value alone.
  EXPECT_EQ(b[1].cabeza->ci, 5);
  EXPECT_TRUE(b[1].angulos.empty());
  EXPECT_TRUE(_bloques({}).empty());
}

// The covered ranges may come unsorted, overlapping or reaching outside the span. In the second
// case 0-20 and 20-30 join and cover up to 30, 50-60 splits the rest and 90-200 is cut at 100,
// which leaves 30-50 and 60-90. In the third, 42-44 lies inside 40-45 and must not bring the
// cursor back to 44. An empty or inverted span leaves nothing.
TEST(BloquesTest, SinCubrir) {
  EXPECT_EQ(_sin_cubrir(10, 100, {}), (Rangos{{10, 100}}));
  EXPECT_EQ(_sin_cubrir(10, 100, {{90, 200}, {50, 60}, {0, 20}, {20, 30}}), (Rangos{{30, 50}, {60, 90}}));
  EXPECT_EQ(_sin_cubrir(10, 100, {{100, 120}, {40, 45}, {42, 44}}), (Rangos{{10, 40}, {45, 100}}));
  EXPECT_EQ(_sin_cubrir(10, 10, {}), Rangos{});
  EXPECT_EQ(_sin_cubrir(50, 10, {}), Rangos{});
}

TEST(BloquesTest, HuecosSinMicrofono) {
  struct Caso {
    Json r;
    double dur;
    std::vector<std::pair<double, double>> huecos;
  };
  for (const auto& c : std::vector<Caso>{
           {{{"desde", 1.0}}, 10, {}},
           {{{"desde", 1.5}}, 10, {{0.0, 1.5}}},
           {{{"desde", 0.0}, {"duracion", 9.2}}, 10, {}},
           {{{"desde", 0.0}, {"duracion", 8.8}}, 10, {{8.8, 10.0}}},
           {{{"desde", 0.0}, {"duracion", 0}}, 10, {}},
           {Json{{"desde", 0.0}, {"duracion", 2.0}, {"siguen", {{{"desde", 7.0}, {"duracion", 3.0}}, {{"desde", 1.5}, {"duracion", 2.0}}}}},
            10, {{3.5, 7.0}}},
           {Json{{"desde", 0.0}, {"duracion", 5.0}, {"siguen", {{{"desde", 4.0}, {"duracion", 6.0}}}}}, 10, {}},
       }) {
    EXPECT_EQ(_huecos_sin_microfono(c.r, c.dur), c.huecos) << c.r.dump();
  }
}

// A video item as the writer lays it: the file reference, then what follows it.
std::string item_video(long long ci, long long i) {
  // The links are inserted right after this self-closing reference, so the number has to be the i
  // of the shot, which differs from its ci in some tests.
  return "<clipitem id=\"seq-v" + std::to_string(ci) + "\">\n  <file id=\"file-" + std::to_string(i) +
         "\"/>\n  <sourcetrack/>\n</clipitem>";
}

// Owns what a ContextoRelleno works on, so a Mesa has to outlive the context made from it. The
// ranges in cubierto and a1_de both count as already sounding, and enlazado holds the ci of the
// shots whose video item is linked to audio.
struct Mesa {
  std::vector<std::string> v1, v2;
  std::map<long long, Rangos> cubierto, a1_de;
  std::set<long long> enlazado;
  std::vector<std::string> seq_audio;
  std::optional<std::set<std::string>> con_audio;
  ContextoRelleno ctx(double fps = 25) { return {cubierto, a1_de, enlazado, seq_audio, fps, rate_block(fps), con_audio}; }
};

// (id, start, end, enabled) of the A1 items.
std::vector<std::string> resumen(const std::vector<std::string>& items) {
  static const std::regex re("id=\"([^\"]+)\"[\\s\\S]*?<enabled>(\\w+)</enabled>[\\s\\S]*?<start>(\\d+)</start><end>(\\d+)</end>");
  std::vector<std::string> s;
  for (const auto& t : items) {
    std::smatch m;
    // An item that lacks one of the elements, or has them in another order, is left out and shows
    // up as an entry missing from the list.
    if (std::regex_search(t, m, re)) s.push_back(m[1].str() + " " + m[3].str() + "-" + m[4].str() + " " + m[2].str());
  }
  return s;
}

TEST(BloquesTest, RellenaLoQueNadaCubre) {
  Mesa m;
  m.v1 = {item_video(1, 3)};
  m.v2 = {item_video(2, 4), item_video(3, 5)};
  std::vector<Plano> planos = {
      {.ci = 1, .i = 3, .track = 0, .vf = "/v/a.mp4", .tl_start = 100, .tl_end = 200, .in_f = 50, .dur_f = 100,
       .nombre = "a", .bloque = 4, .pista_v = &m.v1, .lugar = 1},
      {.ci = 2, .i = 4, .track = 1, .vf = "/v/b.mp4", .ref = "/v/a.mp4", .tl_start = 60, .tl_end = 226, .in_f = 0,
       .dur_f = 166, .nombre = "b", .pista_v = &m.v2, .lugar = 1},
      {.ci = 3, .i = 5, .track = 1, .vf = "/v/c.mp4", .ref = "/v/a.mp4", .tl_start = 40, .tl_end = 300, .in_f = 0,
       .dur_f = 260, .nombre = "c", .mudo = true, .pista_v = &m.v2, .lugar = 2},
  };
  auto ctx = m.ctx();
  EXPECT_TRUE(_rellenar_bloques(_bloques(planos), ctx));
  // The head fills its whole span; the angle only what lies outside it (40 frames before, 26
  // after: both longer than 25), the muted angle nothing.
  EXPECT_EQ(resumen(m.seq_audio), (std::vector<std::string>{"seq-a1 100-200 TRUE", "seq-a2 60-100 TRUE",
                                                            "seq-a2-b1 200-226 TRUE"}));
  EXPECT_EQ(m.enlazado, (std::set<long long>{1, 2}));
  // The video link carries the track counted from 1 and the place given in lugar. The audio link
  // has clipindex 0 for now, because an item's place on A1 is known once A1 has been sorted.
  EXPECT_EQ(m.v1[0], "<clipitem id=\"seq-v1\">\n  <file id=\"file-3\"/>"
                     "\n                    <link><linkclipref>seq-v1</linkclipref><mediatype>video</mediatype>"
                     "<trackindex>1</trackindex><clipindex>1</clipindex></link>"
                     "\n                    <link><linkclipref>seq-a1</linkclipref><mediatype>audio</mediatype>"
                     "<trackindex>1</trackindex><clipindex>0</clipindex><groupindex>1</groupindex></link>"
                     "\n  <sourcetrack/>\n</clipitem>");
  EXPECT_NE(m.v2[0].find("<trackindex>2</trackindex><clipindex>1</clipindex>"), std::string::npos);
  EXPECT_EQ(m.v2[1], item_video(3, 5));
  // Exact text of the head's piece: in/out follow the source.
  EXPECT_EQ(m.seq_audio[0],
            "                  <clipitem id=\"seq-a1\">\n"
            "                    <masterclipid>masterclip-3</masterclipid>\n"
            "                    <name>a</name>\n"
            "                    <enabled>TRUE</enabled>\n"
            "                    <duration>100</duration>\n"
            "                    " + rate_block(25) + "\n"
            "                    <in>50</in><out>150</out>\n"
            "                    <start>100</start><end>200</end>\n"
            "                    <file id=\"file-3\"/>\n"
            "                    <sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>"
            "\n                    <link><linkclipref>seq-v1</linkclipref><mediatype>video</mediatype>"
            "<trackindex>1</trackindex><clipindex>1</clipindex></link>"
            "\n                    <link><linkclipref>seq-a1</linkclipref><mediatype>audio</mediatype>"
            "<trackindex>1</trackindex><clipindex>0</clipindex><groupindex>1</groupindex></link>\n"
            "                  </clipitem>");
}

TEST(BloquesTest, HuecoDeVeinticincoYVeintiseisCuadros) {
  // At 25 fps the microphone leaves 25 frames at the start and 26 at the end.
  Mesa m;
  m.v1 = {item_video(1, 1)};
  std::vector<Plano> planos = {{.ci = 1, .i = 1, .vf = "/v/a.mp4", .tl_start = 0, .tl_end = 151, .dur_f = 151,
                                .bloque = 6, .pista_v = &m.v1, .lugar = 1}};
  m.cubierto[1] = {{25, 125}};
  // The shot already has its linked audio, so the id seq-a1 is taken. The piece is named
  // seq-a1-b0, with 0 as its index among the pieces kept, and the video item gets no second set of
  // links.
  m.enlazado = {1};
  auto ctx = m.ctx(25);
  EXPECT_TRUE(_rellenar_bloques(_bloques(planos), ctx));
  EXPECT_EQ(resumen(m.seq_audio), (std::vector<std::string>{"seq-a1-b0 125-151 TRUE"}));
  EXPECT_EQ(m.v1[0], item_video(1, 1));
  // Everything covered: nothing added.
  Mesa lleno;
  lleno.v1 = {item_video(1, 1)};
  // The shot keeps a pointer to the track it belongs to, so it must be moved to the second Mesa
  // before that one is filled.
  planos[0].pista_v = &lleno.v1;
  lleno.a1_de[1] = {{0, 151}};
  auto ctx2 = lleno.ctx(25);
  EXPECT_FALSE(_rellenar_bloques(_bloques(planos), ctx2));
  EXPECT_TRUE(lleno.seq_audio.empty());
  EXPECT_FALSE(_rellenar_bloques({}, ctx2));
}

TEST(BloquesTest, ConAudioYReferenciaPerdida) {
  Mesa m;
  m.v1 = {item_video(1, 1), item_video(2, 2)};
  // With this set given, shot 1 gets live audio for its voz although its file is not listed, shot
  // 2 gets disabled audio because its file is listed, and shot 3, with neither, gets none.
  m.con_audio = std::set<std::string>{"/v/b.mp4"};
  std::vector<Plano> planos = {
      {.ci = 1, .i = 1, .vf = "/v/a.mp4", .tl_start = 0, .tl_end = 100, .voz = true, .bloque = 1, .pista_v = &m.v1, .lugar = 1},
      {.ci = 2, .i = 2, .vf = "/v/b.mp4", .tl_start = 100, .tl_end = 200, .bloque = 1, .pista_v = &m.v1, .lugar = 2},
      {.ci = 3, .i = 3, .vf = "/v/c.mp4", .tl_start = 200, .tl_end = 300, .bloque = 1, .pista_v = &m.v1, .lugar = 2},
  };
  auto ctx = m.ctx(25);
  EXPECT_TRUE(_rellenar_bloques(_bloques(planos), ctx));
  EXPECT_EQ(resumen(m.seq_audio), (std::vector<std::string>{"seq-a1 0-100 TRUE", "seq-a2 100-200 FALSE"}));

  // A video item that does not name its file would leave the audio linked one way only.
  Mesa roto;
  // The item names file-9 while the shot is file 1, so there is no place to put the links. The
  // call has to fail before it touches the audio list or the linked set, as the two checks at the
  // end confirm.
  roto.v1 = {"<clipitem id=\"seq-v1\"><file id=\"file-9\"/></clipitem>"};
  std::vector<Plano> uno = {{.ci = 1, .i = 1, .vf = "/v/a.mp4", .tl_start = 0, .tl_end = 100, .bloque = 1,
                             .pista_v = &roto.v1, .lugar = 1}};
  auto ctx2 = roto.ctx(25);
  EXPECT_THROW(_rellenar_bloques(_bloques(uno), ctx2), std::logic_error);
  EXPECT_TRUE(roto.seq_audio.empty());
  EXPECT_TRUE(roto.enlazado.empty());
}

}  // namespace
