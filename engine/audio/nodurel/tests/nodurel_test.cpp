/*
 * Runs the speech helpers over small hand-written transcripts, mostly as tables of input and
 * expected result. The transcripts come from one builder that can leave out a segment's start, end
 * or text, which is how missing fields are tested. The cases sit on the limits: segments that
 * touch a range, pauses equal to the gap, reversed or empty segments, and rates right at the
 * minimum.
 */
#include "nodurel/nodurel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodurel {
namespace {

struct Seg {
  Json start, end, text;
};
// A null field is left out of the segment altogether instead of being stored as null.
Json transcript(const std::vector<Seg>& segs) {
  Json s = Json::array();
  for (const auto& g : segs) {
    Json x = Json::object();
    if (!g.start.is_null()) x["start"] = g.start;
    if (!g.end.is_null()) x["end"] = g.end;
    if (!g.text.is_null()) x["text"] = g.text;
    s.push_back(x);
  }
  return {{"language", "es"}, {"segments", s}};
}

TEST(Hebreo, Table) {
  // Four words, one short of HEBREO_MIN_PALABRAS, so being wholly Hebrew is not enough.
  const std::string cuatro = "ברוך אתה יי אלהינו";
  struct Caso {
    std::string texto;
    bool esperado;
  } casos[] = {
      {"", false},
      {cuatro, false},
      {cuatro + " מלך", true},
      // vowel points are combining marks, not letters: nothing changes
      {"בָּרוּךְ אַתָּה יְיָ אֱלֹהֵינוּ מֶלֶךְ", true},
      // exactly one letter in five is Hebrew: not more than 0.2
      {"a b c d א", false},
      {"a b c אב d", true},
      {"1 2 3 4 5", false},
      // white space beyond ASCII separates words
      {"ברוך\u2003אתה\u00a0יי אלהינו", false},
  };
  for (const auto& c : casos) EXPECT_EQ(is_hebrew_text(c.texto), c.esperado) << c.texto;
}

TEST(Palabras, RangeEdgesAreStrict) {
  const Json t = transcript({{10, 20, " hola  mundo "}, {25, 26, "   "}, {21, 22, "otra"}});
  // The first segment ends exactly at 20 and the second is blank, which leaves "otra".
  EXPECT_EQ(words_in_range(t, 20, 30).cuantas, 1);
  const auto p = words_in_range(t, 19.9, 30);
  EXPECT_EQ(p.cuantas, 3);
  // The stored text ends in a space and the joint adds another, hence two before "otra".
  EXPECT_EQ(p.texto, " hola  mundo  otra");
  EXPECT_EQ(words_in_range(t, 15, 15).cuantas, 2);  // zero length inside the segment
  EXPECT_EQ(words_in_range(t, 15, 12).cuantas, 2);  // reversed range inside it
  EXPECT_EQ(words_in_range(Json::object(), 0, 100).cuantas, 0);
  // The missing start reads as 0, so the segment covers 0 … 5.
  EXPECT_EQ(words_in_range(transcript({{nullptr, 5, "sin inicio"}}), 0, 100).texto, "sin inicio");
}

TEST(Voz, Seconds) {
  // Third case: 0 … 10 and 11 … 20 seen through 5 … 12 give 5 + 1 = 6. For 1.0 … 1.25 the tie of
  // 0.25 goes down to 0.2.
  struct Caso {
    Json t;
    double a, b, esperado;
  } casos[] = {
      {transcript({{0, 10, "a"}, {5, 15, "b"}}), 0, 1e18, 15.0},
      {transcript({{0, 10, "a"}, {2, 3, "b"}}), 0, 1e18, 10.0},
      {transcript({{0, 10, "a"}, {11, 20, "b"}}), 5, 12, 6.0},
      {transcript({{0, 10, "  "}}), 0, 1e18, 0.0},
      {transcript({{5, 4, "al revés"}}), 0, 1e18, 0.0},
      {transcript({{0, 20, "a"}}), 5, 5, 0.0},
      {transcript({{0, 20, "a"}}), 10, 5, 0.0},
      {transcript({{1.0, 1.25, "a"}}), 0, 1e18, 0.2},
      {transcript({{1, nullptr, "sin fin"}}), 0, 1e18, 0.0},
  };
  for (const auto& c : casos) EXPECT_DOUBLE_EQ(voice_seconds_in_range(c.t, c.a, c.b), c.esperado) << c.t.dump();
  EXPECT_DOUBLE_EQ(voice_seconds_in_range(transcript({{0, 10, "a"}, {5, 15, "b"}})), 15.0);
  // The result has to stay a floating value when written out: "10.0", not "10".
  EXPECT_EQ(herramientas::volcar(Json(voice_seconds_in_range(transcript({{0, 10, "a"}})))), "10.0");
}

TEST(Runs, PauseOfGapJoins) {
  // The pause is 11.5 − 10 = 1.5, equal to the default gap, and still joins; 1.6 in the next case
  // splits.
  EXPECT_EQ(voice_runs(transcript({{5.0, 10.0, "a"}, {11.5, 14.0, "b"}})), (std::vector<Span>{{5.0, 14.0}}));
  EXPECT_EQ(voice_runs(transcript({{5.0, 10.0, "a"}, {11.6, 14.0, "b"}})),
            (std::vector<Span>{{5.0, 10.0}, {11.6, 14.0}}));
  // The nested segment ends at 4 and must not pull the run's end back from 5.
  EXPECT_EQ(voice_runs(transcript({{0, 5, "a"}, {3, 4, "b"}})), (std::vector<Span>{{0, 5}}));
  EXPECT_EQ(voice_runs(transcript({{10, 8, "a"}})), (std::vector<Span>{{10, 10}}));
  EXPECT_TRUE(voice_runs(transcript({{0, 5, " "}})).empty());
  EXPECT_FALSE(longest_run(Json::object()).has_value());
  // The first two runs both last 2 s, and the earlier one wins.
  EXPECT_EQ(longest_run(transcript({{0, 2, "a"}, {10, 12, "b"}, {20, 21, "c"}})), (Span{0, 2}));
  // With a gap of 5 the pause from 15 to 20 joins, giving a run of 11 s.
  EXPECT_EQ(longest_run(transcript({{0, 2, "a"}, {10, 15, "b"}, {20, 21, "c"}}), 5), (Span{10, 21}));
}

TEST(Runs, Text) {
  const Json t = transcript({{0, 4, "uno"}, {2, 5, ""}, {3, 6, "tres "}, {6, 8, "fuera"}});
  EXPECT_EQ(run_text(t, std::nullopt), "");
  // "fuera" starts exactly where the run ends and stays out. The empty segment still brings its
  // joining space, and the trim takes the one after "tres".
  EXPECT_EQ(run_text(t, Span{1, 6}), "uno  tres");
  // "uno" ends at 4, where this run starts, so it does not overlap.
  EXPECT_EQ(run_text(t, Span{4, 6}), "tres");
}

TEST(Bloques, Table) {
  // Pauses of 8 and 7.9 s fall on either side of the cooldown. Twelve words in 10 s reach the rate
  // of 1.2, eleven give 1.1 and are dropped. The start 12.3456 less the margin is 11.3456, rounded
  // to 11.346. A segment without length survives when no rate is asked for.
  struct Caso {
    Json t;
    double cooldown, margen;
    std::optional<double> fin;
    double ritmo;
    std::vector<Span> esperado;
  } casos[] = {
      {transcript({{0, 10.0, "a"}, {18.0, 20, "b"}}), 8, 1, std::nullopt, 0, {{0, 11}, {17, 21}}},
      {transcript({{0, 10.0, "a"}, {17.9, 20, "b"}}), 8, 1, std::nullopt, 0, {{0, 21}}},
      {transcript({{0.4, 20.0, "a"}}), 8, 1, std::nullopt, 0, {{0, 21}}},
      {transcript({{0.4, 20.0, "a"}}), 8, 1, 20.5, 0, {{0, 20.5}}},
      {transcript({{12.3456, 20.0, "a"}}), 8, 1, std::nullopt, 0, {{11.346, 21}}},
      {transcript({{0, 10, "a b c d e f g h i j k l"}}), 8, 1, std::nullopt, 1.2, {{0, 11}}},
      {transcript({{0, 10, "a b c d e f g h i j k"}}), 8, 1, std::nullopt, 1.2, {}},
      {transcript({{5, 5, "a"}}), 8, 1, std::nullopt, 1.2, {}},
      {transcript({{5, 5, "a"}}), 8, 1, std::nullopt, 0, {{4, 6}}},
      {transcript({{0, 2, "a"}, {3.5, 5, "b"}}), 1, 1, std::nullopt, 0, {{0, 3}, {2.5, 6}}},
      {transcript({{10, 8, "a"}}), 8, 1, std::nullopt, 0, {{9, 9}}},
      {transcript({{10, 12, "a"}}), 8, 1, 0.0, 0, {{9, 0}}},
      {transcript({{0, 5, "   "}}), 8, 1, std::nullopt, 0, {}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(bloques_de_voz(c.t, c.cooldown, c.margen, c.fin, c.ritmo), c.esperado) << c.t.dump();
  // words_in_range reads the same missing start as 0; here it is an error.
  EXPECT_ANY_THROW(bloques_de_voz(transcript({{nullptr, 5, "sin inicio"}})));
}

}  // namespace
}  // namespace nodurel
