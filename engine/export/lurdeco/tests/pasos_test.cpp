/*
 * Checks the small steps that assemble a timeline: sorting the first audio track and renumbering
 * the links to it, measuring how far a block's other shots reach past its main one, wrapping clips
 * in tracks, turning seconds into frames and ordering cameras. ordenar_a1 changes its arguments in
 * place, so the test inspects the same vectors it passed in. The other functions are checked by
 * their return values.
 */
#include "lurdeco/pasos.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace lurdeco;

std::string a1(const std::string& id, long long start, const std::string& enlaces = "") {
  return "                  <clipitem id=\"" + id + "\">\n                    <in>0</in><out>5</out>\n"
         "                    <start>" + std::to_string(start) + "</start><end>9</end>" + enlaces +
         "\n                  </clipitem>";
}

// The index is free text, so tests can plant a stale one and see it replaced.
std::string enlace_a1(const std::string& id, const std::string& indice) {
  return "<link><linkclipref>" + id + "</linkclipref><mediatype>audio</mediatype><trackindex>1</trackindex><clipindex>" +
         indice + "</clipindex><groupindex>1</groupindex></link>";
}

TEST(PasosTest, OrdenarA1YRenumerarEnlaces) {
  // Sorting by start gives seq-a1 (0), seq-a2-c0 and seq-a2 (both 100), then seq-a3 (200). Places
  // count from 1, so links to seq-a2 become 3 and those to seq-a3 become 4, whatever number they
  // held.
  std::vector<std::string> audio = {a1("seq-a3", 200, enlace_a1("seq-a3", "0")), a1("seq-a1", 0), a1("seq-a2-c0", 100),
                                    a1("seq-a2", 100, enlace_a1("seq-a2", "7"))};
  // The last link names a clip that is on A1 but gives track index 2, so it must keep its 5: the
  // track decides, not the id alone.
  std::vector<std::string> video = {"<clipitem id=\"seq-v2\">" + enlace_a1("seq-a2", "0") + enlace_a1("seq-a9", "4") +
                                    "<link><linkclipref>seq-a3</linkclipref><mediatype>audio</mediatype><trackindex>2"
                                    "</trackindex><clipindex>5</clipindex></link></clipitem>"};
  std::map<int, std::vector<std::string>> extra = {{2, {"<x>" + enlace_a1("seq-a3", "12") + "</x>"}}};
  ordenar_a1(audio, video, extra);
  EXPECT_EQ(audio[0], a1("seq-a1", 0));
  EXPECT_EQ(audio[1], a1("seq-a2-c0", 100));  // equal starts keep their order
  EXPECT_EQ(audio[2], a1("seq-a2", 100, enlace_a1("seq-a2", "3")));
  EXPECT_EQ(audio[3], a1("seq-a3", 200, enlace_a1("seq-a3", "4")));
  // Links to other tracks and to ids not on A1 (0) are told apart.
  EXPECT_EQ(video[0], "<clipitem id=\"seq-v2\">" + enlace_a1("seq-a2", "3") + enlace_a1("seq-a9", "0") +
                          "<link><linkclipref>seq-a3</linkclipref><mediatype>audio</mediatype><trackindex>2"
                          "</trackindex><clipindex>5</clipindex></link></clipitem>");
  EXPECT_EQ(extra[2][0], "<x>" + enlace_a1("seq-a3", "4") + "</x>");
  // A clip without a start cannot be sorted, so the call throws.
  std::vector<std::string> roto = {"<clipitem id=\"seq-a1\"></clipitem>"};
  EXPECT_THROW(ordenar_a1(roto, video, extra), std::invalid_argument);
}

TEST(PasosTest, BordesPistasCuadroYCamaras) {
  std::vector<Plano> p(3);
  p[0] = {.ci = 4, .track = 0, .vf = "/v/a", .tl_start = 100, .tl_end = 200, .bloque = 1};
  p[1] = {.ci = 5, .track = 1, .vf = "/v/b", .ref = "/v/a", .tl_start = 80, .tl_end = 150};
  p[2] = {.ci = 6, .track = 2, .vf = "/v/c", .ref = "/v/a", .tl_start = 120, .tl_end = 230};
  // The block is keyed by its main shot, ci 4, which spans 100-200. The others reach back to 80
  // and on to 230, hence 20 before and 30 after.
  EXPECT_EQ(bordes(_bloques(p)), (std::map<long long, std::pair<long long, long long>>{{4, {20, 30}}}));
  // Now both lie inside the main shot, and the reach stays at zero instead of going negative.
  p[1].tl_start = 110;
  p[2].tl_end = 190;
  EXPECT_EQ(bordes(_bloques(p)).at(4), (std::pair<long long, long long>{0, 0}));

  EXPECT_EQ(pista_xml({"  a", "  b"}), "                <track>\n  a\n  b\n                </track>");
  EXPECT_EQ(pistas_extra_xml({}), "");
  // Tracks come out by ascending key, 2 before 3, though they were given the other way round.
  EXPECT_EQ(pistas_extra_xml({{3, {"c"}}, {2, {"b"}}}),
            "                <track>\nb\n                </track>\n                <track>\nc\n                </track>");

  // A time a hair under 10 s still gives 300, where truncating would give 299. Negative times go
  // to 0, and 5 s, frame 150, is held to the limit of 120.
  EXPECT_EQ(cuadro(10.0 - 0.0000005, 300, 10.0, 30), 300);
  EXPECT_EQ(cuadro(-1, 300, 10.0, 30), 0);
  EXPECT_EQ(cuadro(5, 120, 10.0, 30), 120);
  EXPECT_EQ(cuadro(2, 300, 10.0, 30), 60);

  const std::vector<std::string> orden = {"cam_b", "cam_a"};
  std::vector<std::string> ids = {"cam_z", "cam_a", "cam_c", "cam_b"};
  std::sort(ids.begin(), ids.end(),
            [&](const std::string& x, const std::string& y) { return clave_camara(x, orden) < clave_camara(y, orden); });
  // Cameras named in orden come first, in that order; the others follow by id.
  EXPECT_EQ(ids, (std::vector<std::string>{"cam_b", "cam_a", "cam_c", "cam_z"}));
}

}  // namespace
