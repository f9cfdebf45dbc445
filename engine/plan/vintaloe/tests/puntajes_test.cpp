/*
 * Checks the speaker scoring and the choice of scenes with hand-computed values. The tests go in
 * the order of the data: score of one frame, share over a scene's frames, frame numbers to sample,
 * and scenes worth sampling. No video or detector is involved; boxes, analysis and transcripts are
 * built in memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vintaloe/vintaloe.h"

namespace vintaloe {
namespace {

// The expected values follow the distance of the box centre from the middle of the frame. In the
// third case the centre is 1248 / 1920 = 0.65, so 0.15 off the middle, the 0.15 of the formula.
// The box at the left edge has its centre at 0.05, 0.45 off, and scores 0.
TEST(FrameSpeakerScore, WorkedValues) {
  struct Caso {
    std::vector<CajaPersona> cajas;
    double w, h, esperado;
  } casos[] = {
      {{{760, 240, 1160, 1080}}, 1920, 1080, 1.0},
      {{{0, 0, 192, 1080}}, 1920, 1080, 0.0},
      {{{1152, 540, 1344, 1080}}, 1920, 1080, 0.5 * (1 - 0.15 / 0.35)},
      // only the largest box counts
      {{{900, 500, 1020, 580}, {0, 0, 400, 1080}}, 1920, 1080, 0.0},
      {{{760, 240, 1160, 1080}}, 0, 1080, 0.0},
      {{}, 1920, 1080, 0.0},
      // fractions with a frame of 1 x 1
      {{{1152.0 / 1920, 0.5, 1344.0 / 1920, 1.0}}, 1, 1, 0.5 * (1 - 0.15 / 0.35)},
  };
  for (const auto& c : casos) EXPECT_NEAR(frame_speaker_score(c.cajas, c.w, c.h), c.esperado, 1e-9);
}

TEST(SceneSpeakerPresence, Fractions) {
  const std::vector<CajaPersona> pasa = {{760, 240, 1160, 1080}};
  // Builds `n` frames of which the first `pasan` hold a centred person; the others stay empty
  // lists and still count in the total.
  const auto cuadros = [&](int n, int pasan) {
    std::vector<std::vector<CajaPersona>> r(static_cast<size_t>(n));
    for (int i = 0; i < pasan; ++i) r[static_cast<size_t>(i)] = pasa;
    return r;
  };
  EXPECT_EQ(scene_speaker_presence(cuadros(8, 5), 1920, 1080), 0.625);
  // 2 / 3 is expected as 0.667, so the share comes rounded to three decimals and can be compared
  // exactly.
  EXPECT_EQ(scene_speaker_presence(cuadros(3, 2), 1920, 1080), 0.667);
  EXPECT_EQ(scene_speaker_presence({}, 1920, 1080), 0.0);
  EXPECT_EQ(scene_speaker_presence(cuadros(8, 0), 1920, 1080), 0.0);
}

TEST(Indices, Tables) {
  struct Caso {
    double a, b, fps;
    std::vector<long long> esperado;
  } casos[] = {
      {10.0, 14.0, 25, {256, 268, 281, 293, 306, 318, 331, 343}},
      {5.0, 5.0, 30, {150, 152, 154, 156, 158, 160, 162, 164}},
      {3.0, 2.0, 25, {75, 77, 78, 80, 82, 83, 85, 86}},
      {0.0, 2.0, 30000.0 / 1001, {3, 11, 18, 26, 33, 41, 48, 56}},
  };
  for (const auto& c : casos) EXPECT_EQ(_indices_muestra(c.a, c.b, 8, c.fps), c.esperado) << c.a << " " << c.fps;
}

Json segmentos(double desde, double hasta, double paso, const std::string& texto) {
  Json s = Json::array();
  // The last piece may end past `hasta`: 0 to 40 in steps of 3 gives 14 pieces, the last from 39
  // to 42.
  for (double t = desde; t < hasta; t += paso) s.push_back({{"start", t}, {"end", t + paso}, {"text", texto}});
  return s;
}

TEST(Candidates, WhoIsChecked) {
  const std::string cinco = "uno dos tres cuatro cinco";  // 5 words per segment
  const std::string bendicion = "ברוך אתה יי אלהינו מלך";
  Json fa = {
      {"/v/sin_transcript.mp4", {{"scenes", {{{"start_time", 0}, {"end_time", 10}}}}}},
      {"/v/lista.mp4", Json::array()},
      {"/v/poca_voz.mp4", {{"scenes", {{{"start_time", 0}, {"end_time", 30}}}}}},
      {"/v/buena.mp4",
       {{"scenes",
         {{{"scene_index", 0}, {"start_time", 0.0}, {"end_time", 9.0}},    // 15 words
          {{"scene_index", 1}, {"start_time", 30.0}, {"end_time", 35.0}},  // 10 words
          {{"scene_index", 2}, {"start_time", 50.0}, {"end_time", 52.0}},  // Hebrew
          {{"scene_index", 3}, {"start_time", 0.0}, {"end_time", 9.0}, {"is_photo", true}}}}}},
      {"/v/hebreo.mp4", {{"scenes", {{{"start_time", 100}, {"end_time", 101}}}}}},
  };
  Json buena = segmentos(0, 40, 3, cinco);
  buena.push_back({{"start", 50.5}, {"end", 51.5}, {"text", bendicion}});
  // One segment of 29.9 s with 15 words, so the file fails on its seconds of voice and not on its
  // words.
  Json poca = segmentos(0, 29.9, 29.9, cinco + " " + cinco + " " + cinco);
  const Json tr = {{"/v/sin_transcript.mp4", Json::object()},
                   {"/v/poca_voz.mp4", {{"segments", poca}}},
                   {"/v/buena.mp4", {{"segments", buena}}},
                   {"/v/hebreo.mp4", {{"segments", {{{"start", 0}, {"end", 2}, {"text", bendicion}}}}}}};
  auto c = find_candidates(fa, tr);
  std::vector<std::string> got;
  for (const auto& x : c) got.push_back(x.video + "#" + herramientas::volcar(herramientas::miembro(*x.escena, "scene_index")));
  // The Hebrew file's scene at 100 s is expected although its only segment ends at 2 s; `null`
  // appears because that scene has no `scene_index`.
  EXPECT_EQ(got, (std::vector<std::string>{"/v/buena.mp4#0", "/v/buena.mp4#2", "/v/hebreo.mp4#null"}));
  // The records are the analysis's own.
  (*c[0].escena)["speaker_presence"] = 0.5;
  EXPECT_EQ(fa["/v/buena.mp4"]["scenes"][0]["speaker_presence"], 0.5);
  // Exactly 30 s of voice passes.
  const Json justo = {{"/v/poca_voz.mp4", {{"segments", segmentos(0, 30, 30, cinco + " " + cinco + " " + cinco)}}}};
  EXPECT_EQ(find_candidates(fa, justo).size(), 1u);
}

}  // namespace
}  // namespace vintaloe
