/*
 * Checks the loaders of style preferences, skill values, speech overrides and plain JSON, along
 * with the transcript lookup and the duration format. Loader tests write small files into a
 * temporary folder, or pass preferences directly, then compare the returned JSON and, where it
 * matters, the console text. Standard output is captured around calls that print, and each capture
 * must be read back before the next one starts, since gtest allows one at a time. Bad or absent
 * input is expected to give defaults or an empty object, not an exception.
 */
#include <gtest/gtest.h>

#include "carpeta.h"
#include "herramientas/json.h"
#include "tramonte/tramonte.h"

namespace tramonte {
namespace {

using tramonte_prueba::Carpeta;
using tramonte_prueba::escribir;

// Keys are lowercased with spaces turned to underscores, and the split is at the first colon, so
// "a: b" survives as a value. Empty values and bracketed ones such as [25-40] are dropped, which
// lets later code use its defaults. For a repeated key the last line wins.
TEST(Estilo, LinesBecomeKeysAndValues) {
  Carpeta c;
  escribir(c / "mi-estilo.txt",
           "# comment: ignored\n"
           "Max Clip Duration: 4\r\n"
           "min_score: [25-40]\n"
           "motion reject threshold:\n"
           "pacing: fast # quick cuts\n"
           "#pacing: slow\n"
           "narrative_order: a: b\n"
           "no colon here\n"
           "cut_style: first\n"
           "cut_style: second\n");
  testing::internal::CaptureStdout();
  const Json p = load_style_prefs(c / "mi-estilo.txt");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(p["max_clip_duration"], "4");
  EXPECT_FALSE(p.contains("min_score"));
  EXPECT_FALSE(p.contains("motion_reject_threshold"));
  // A # starts a comment only at the beginning of a line; later in the line it stays part of the
  // value.
  EXPECT_EQ(p["pacing"], "fast # quick cuts");
  EXPECT_EQ(p["narrative_order"], "a: b");
  EXPECT_EQ(p["cut_style"], "second");
  EXPECT_TRUE(p["raw"].get<std::string>().rfind("# comment", 0) == 0);
}

TEST(Estilo, MissingFileGivesNothingAndCommentsOnlyGiveRaw) {
  Carpeta c;
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_style_prefs(c / "nada.txt"), Json::object());
  // The message names mi-estilo.txt whatever path was asked for, here nada.txt.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("  [Style] mi-estilo.txt not found, using defaults"), std::string::npos);
  escribir(c / "e.txt", "# a: b\n# c: d\n");
  testing::internal::CaptureStdout();
  const Json p = load_style_prefs(c / "e.txt");
  testing::internal::GetCapturedStdout();
  // An existing file gives "raw" even when no line yields a key, whereas a missing file gives an
  // empty object.
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p.contains("raw"));
}

// The skill's line prints whole defaults without a decimal point and overridden values with one;
// a value that is not a finite number keeps the default.
TEST(Skill, OverridesAndTheirLine) {
  struct Caso {
    Json prefs;
    std::string linea;
  };
  // Overrides arrive as text and become doubles, so "40" prints as 40.0 while the untouched
  // default prints as 25. "nan" and "inf" do parse as numbers in C++, so they need a refusal of
  // their own beside plain words like "mucho".
  const std::vector<Caso> casos = {
      {Json::object(), "  [Skill] max_clip=5.0s  motion_reject=50  min_score=25  expand_segs=on\n"},
      {{{"max_clip_duration", "4"}, {"min_score", "40"}}, "  [Skill] max_clip=4.0s  motion_reject=50  min_score=40.0  expand_segs=on\n"},
      {{{"motion_reject_threshold", "nan"}, {"min_score", "inf"}, {"max_clip_duration", "mucho"}},
       "  [Skill] max_clip=5.0s  motion_reject=50  min_score=25  expand_segs=on\n"},
      {{{"min_clip_duration", " 3 "}, {"pacing", "slow"}}, "  [Skill] max_clip=5.0s  motion_reject=50  min_score=25  expand_segs=on\n"},
  };
  for (const auto& caso : casos) {
    testing::internal::CaptureStdout();
    const Json s = load_skill(caso.prefs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), caso.linea) << caso.prefs.dump();
    EXPECT_TRUE(std::isfinite(s["min_score"].get<double>()));
  }
  testing::internal::CaptureStdout();
  // Loaded again because the printed line shows neither of these two keys.
  const Json s = load_skill({{"min_clip_duration", " 3 "}, {"pacing", "slow"}});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(s["min_clip_duration"], 3.0);
  EXPECT_EQ(s["pacing"], "slow");
  // The "slow" override must stay in the returned copy and leave the shared defaults as they were.
  EXPECT_EQ(trimming::DEFAULT_SKILL()["pacing"], "event-cinematic");
}

// Only the contents of "files" come back, without neighbours such as "otro". An absent file is
// silently empty, while an unusable one is also empty but prints a message.
TEST(Respuestas, SpeechOverrides) {
  Carpeta c;
  EXPECT_EQ(load_speech_overrides(c.ruta()), Json::object());
  escribir(c / "speech_overrides.json", R"({"files": {"/v/a.mp4": false, "/v/b.mp4": true}, "otro": 1})");
  EXPECT_EQ(load_speech_overrides(c.ruta()), Json({{"/v/a.mp4", false}, {"/v/b.mp4", true}}));
  // The first text is valid JSON of the wrong shape and the second does not parse; both take the
  // same path.
  for (const char* malo : {"[1, 2]", "{nope"}) {
    escribir(c / "speech_overrides.json", malo);
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_speech_overrides(c.ruta()), Json::object()) << malo;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("speech_overrides.json ilegible ("), std::string::npos) << malo;
  }
}

// Unlike the overrides loader, this one does not insist on an object at the top level.
TEST(Json, ListStaysAListAndBrokenGivesEmpty) {
  Carpeta c;
  escribir(c / "l.json", "[1, 2]");
  EXPECT_EQ(load_json(c / "l.json"), Json::array({1, 2}));
  escribir(c / "m.json", "{");
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_json(c / "m.json"), Json::object());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("  [WARNING] JSON error in "), std::string::npos);
}

// A segment counts only if it overlaps the span by more than a point. Asking for 2 to 3 skips the
// segment 0 to 2, and 4 to 5 finds nothing because the last one ends at 4. Texts are joined with
// one space.
TEST(Transcripcion, TouchingSegmentsAreLeftOut) {
  const Json t = {{"segments", {{{"start", 0}, {"end", 2}, {"text", "uno"}}, {{"start", 2}, {"end", 4}, {"text", "dos"}}}}};
  EXPECT_EQ(get_transcript_for_time(t, 2, 3), "dos");
  EXPECT_EQ(get_transcript_for_time(t, 1, 3), "uno dos");
  EXPECT_EQ(get_transcript_for_time(t, 4, 5), "");
  EXPECT_EQ(get_transcript_for_time(Json::object(), 0, 9), "");
}

// Seconds are cut, not rounded: 59.99 gives 0:59, never 0:60. Minutes run past an hour, so 3600
// gives 60:00.
TEST(Resumen, FormatDuration) {
  const std::vector<std::pair<double, std::string>> casos = {{75.9, "1:15"}, {5, "0:05"}, {3600, "60:00"}, {59.99, "0:59"}, {60, "1:00"}};
  for (const auto& [s, t] : casos) EXPECT_EQ(format_duration(s), t) << s;
}

TEST(Tablas, Targets) { EXPECT_EQ(TOTAL_TARGET_DURATION(), 285); }

}  // namespace
}  // namespace tramonte
