/*
 * Checks the text that print_summary writes for a plan, and the frame table that _info_archivos
 * takes from an analysis. Small builders make a plan with a single section; resumen prints it with
 * stdout captured, and the tests look for whole lines in the text. The capture has to be closed
 * before another starts, also when the printing throws.
 */
#include <gtest/gtest.h>

#include "herramientas/json.h"
#include "tramonte/tramonte.h"

namespace tramonte {
namespace {

// Prints as 1:15-1:20 and motion=13: 75.9 s loses its fraction while 12.6 is rounded. Keys in mas
// replace the defaults or add to them.
Json clip(double score, const std::string& archivo, Json mas = Json::object()) {
  Json c = {{"score", score}, {"video_file", "/v/" + archivo}, {"scene_type", "ceremony"}, {"in_point", 75.9}, {"out_point", 80},
            {"transcript_excerpt", ""}, {"motion_score", 12.6}};
  for (const auto& [k, v] : mas.items()) c[k] = v;
  return c;
}

Json plan_con(Json clips, Json descartes = Json::array()) {
  // Carries no candidate counts, so the summary shows 0 for them; 4.25 s comes out as 4.2.
  return {{"metadata",
           {{"scoring_model", "m"}, {"total_source_videos", 2}, {"total_source_photos", 0}, {"total_selected_clips", clips.size()},
            {"estimated_total_duration_formatted", "0:04"}, {"estimated_total_duration_seconds", 4.25}}},
          {"sections", {{{"section", "ceremony"}, {"clip_count", clips.size()}, {"estimated_duration", 4.25}, {"target_duration", 90},
                         {"clips", clips}}}},
          {"discard_log", descartes}};
}

std::string resumen(const Json& plan) {
  testing::internal::CaptureStdout();
  print_summary(plan);
  return testing::internal::GetCapturedStdout();
}

TEST(Resumen, ClipLinesAndDiscards) {
  // Longer than the excerpt the summary shows, which stops at 70 characters.
  const std::string largo(100, 'a');
  const std::string s = resumen(plan_con(
      Json::array({clip(80, "uno.mp4", {{"face_count", 0}, {"segments", Json::array({{}})}}),
                   clip(90, "dos.mp4", {{"face_count", 2}, {"segments", Json::array({{}, {}})}, {"transcript_excerpt", largo},
                                        {"reason", "porque"}}),
                   clip(80, "tres.mp4")}),
      Json::array({{{"reason", "b"}}, {{"reason", "a"}}, {{"reason", "a"}}, {{"reason", "c"}}})));
  EXPECT_NE(s.find("Candidates:    0 total → 0 usable, 0 pre-filtered\n"), std::string::npos) << s;
  EXPECT_NE(s.find("Duration:      0:04 (4.2s)\n"), std::string::npos) << s;
  EXPECT_NE(s.find("  [ceremony    ] 3 clip(s), ~0:04 (target: 1:30)\n"), std::string::npos) << s;
  EXPECT_NE(s.find("  [ceremony    ] dos.mp4 @ 1:15-1:20 score=90.0  (H=0 F=0 V=0 E=0) faces=2 motion=13 segs=2\n    \"" +
                   std::string(70, 'a') + "\"\n    reason: porque\n"),
            std::string::npos)
      << s;
  // Equal scores keep their section order; no faces and one segment print nothing for them.
  const auto uno = s.find("] uno.mp4 @ 1:15-1:20 score=80.0  (H=0 F=0 V=0 E=0) motion=13\n");
  ASSERT_NE(uno, std::string::npos) << s;
  EXPECT_LT(uno, s.find("] tres.mp4"));
  // The most frequent reason comes first: a, with 2, passes b although b was discarded first.
  EXPECT_NE(s.find("Discarded (4 total):\n  a                      2\n  b                      1\n  c                      1\n"), std::string::npos) << s;
}

TEST(Resumen, NoDiscardsNoBlockAndAMissingKeyFails) {
  const std::string s = resumen(plan_con(Json::array()));
  EXPECT_EQ(s.find("Discarded"), std::string::npos);
  EXPECT_NE(s.find("\nSections:\n"), std::string::npos);
  // A plan without scoring_model makes the summary throw instead of printing a blank.
  Json sin = plan_con(Json::array());
  sin["metadata"].erase("scoring_model");
  testing::internal::CaptureStdout();
  EXPECT_ANY_THROW(print_summary(sin));
  testing::internal::GetCapturedStdout();
}

TEST(Resumen, FrameTable) {
  const Json fa = {{"/v/a.mp4", {{"metadata", {{"frame_count", 10}, {"fps", 25.0}}}}}, {"/v/b.mp4", Json::object()},
                   {"/v/c.mp4", {{"metadata", nullptr}}}};
  // Missing metadata and null metadata both give a pair of nulls, so the file still keeps its
  // entry.
  EXPECT_EQ(_info_archivos(fa), Json({{"/v/a.mp4", {10, 25.0}}, {"/v/b.mp4", {nullptr, nullptr}}, {"/v/c.mp4", {nullptr, nullptr}}}));
}

}  // namespace
}  // namespace tramonte
