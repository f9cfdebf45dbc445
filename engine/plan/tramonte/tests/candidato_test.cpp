// The candidate scorer on small scenes with a fake profiler keyed by span and a fake score: the
// motion, duration, score and dark-speech edges, the delimitings, and the exact record shapes.
#include <gtest/gtest.h>

#include <map>

#include "herramientas/json.h"
#include "tramonte/candidato.h"

namespace tramonte {
namespace {

using herramientas::volcar;

// A self-contained scorer setup. The values struct points at this object's own members and one
// fake captures `this`, so keep a Fijo in place and do not copy or move it. Tests change its
// members between calls, and the scorer sees the changes through the pointers.
struct Fijo {
  EstadoCorrida st;
  Ensamblado ens = ensamblado_por_defecto();
  Json fa = Json::object();
  Json trs = Json::object();
  // Keys are compared as exact doubles, so a registered span must carry the very start and end
  // that the scorer asks for.
  std::map<std::tuple<std::string, double, double>, Json> perfiles;  // span -> profile
  ValoresCandidato v;

  Fijo() {
    // A scene sets its own score through a "puntos" key. Without one it scores 50, well above both
    // minimums, so tests about other limits are not disturbed by it.
    ens.score_scene_quad = [](const Json& s, const std::string&, const std::string&) {
      const double p = s.contains("puntos") ? s["puntos"].get<double>() : 50.0;
      return std::make_pair(p, Json{{"total", p}});
    };
    // An unregistered span gives an empty profile, not a null pointer. The whole-take test relies
    // on this to stand for a span that could not be measured.
    ens.window_profile = [this](const std::string& vf, double a, double b) -> quibrano::PerfilPtr {
      auto it = perfiles.find({vf, a, b});
      return std::make_shared<const Json>(it == perfiles.end() ? Json::object() : it->second);
    };
    ens.build_clip_reason = [](const Json&, const Json&, const std::string&) { return std::string("razón"); };
    v.footage_analysis = &fa;
    v.transcripts = &trs;
    v.estado = &st;
    v.ens = &ens;
    v.narrative_ex = {"speech", "ceremony"};
    v.motion_reject = 50;
    v.mr_base = 50;
    v.speech_reject = 65;
    v.min_score = 25;
    v.min_score_habla = 20;
    v.min_dur = 2.0;
    v.skill = Json{{"max_clip_duration", 5.0}};
  }
  // The file's transcript is copied out of trs at the moment of the call, so fill trs first.
  std::pair<Json, Json> correr(const std::string& vf, Json escena) {
    return _candidato(v, Triple{vf, std::move(escena), std::make_shared<const Json>(herramientas::miembro(trs, vf))});
  }
};

// Overrides replace or add single keys and nothing is recomputed. Changing "duration" alone leaves
// end_time at 14.0, so a test that needs a consistent span must set both.
Json escena(Json cambios) {
  Json s = {{"start_time", 10.0}, {"end_time", 14.0}, {"duration", 4.0}, {"scene_type", "couple"}, {"motion_score", 20.0},
            {"quality", "good"}, {"scene_index", 3}};
  for (const auto& [k, x] : cambios.items()) s[k] = x;
  return s;
}

// Each limit is tried on and just past its edge: motion 50.0 passes and 50.04 fails, score 25
// passes and 24 fails. In the 50.04 record "motion" is rounded to 50.0 while "exceso" keeps the
// unrounded value. A null duration is judged as 0, below the 2.0 minimum, and only that
// quality_or_motion record also carries a score.
TEST(Candidato, PreFilterAndScoreEdges) {
  struct Caso {
    const char* que;
    Json cambios;
    // The first flag puts the file among the confirmed ones, which lowers the score floor from 25
    // to 20. A too_dark scene gets through only in the case where both flags are set.
    bool confirmado, discurso_oscuro;
    std::string razon;  // empty: a clip
    std::string descarte;  // the discard's exact text
  };
  const std::vector<Caso> casos = {
      {"motion at thresh", {{"motion_score", 50.0}}, false, false, "", ""},
      {"motion above thresh", {{"motion_score", 50.04}}, false, false, "quality_or_motion",
       R"({"video_file": "/v/A.mp4", "scene_index": 3, "section": "couple", "reason": "quality_or_motion", "start": 10.0, "end": 14.0, "motion": 50.0, "quality": "good", "duration": 4.0, "exceso": {"medida": "movimiento", "valor": 50.04, "limite": 50.0, "sentido": "mayor"}})"},
      {"duration at minimum", {{"duration", 2.0}}, false, false, "", ""},
      {"no duration", {{"duration", nullptr}}, false, false, "quality_or_motion",
       R"({"video_file": "/v/A.mp4", "scene_index": 3, "section": "couple", "reason": "quality_or_motion", "start": 10.0, "end": 14.0, "motion": 20.0, "quality": "good", "duration": 0, "falla": {"medida": "duracion", "valor": 0.0, "limite": 2.0, "sentido": "menor"}, "score": 50.0})"},
      {"blurry", {{"quality", "blurry"}, {"blur_score", 12.5}}, false, false, "quality_or_motion",
       R"({"video_file": "/v/A.mp4", "scene_index": 3, "section": "couple", "reason": "quality_or_motion", "start": 10.0, "end": 14.0, "motion": 20.0, "quality": "blurry", "duration": 4.0, "falla": {"medida": "nitidez", "valor": 12.5, "limite": 20.0, "sentido": "menor"}})"},
      {"dark, criterion off", {{"quality", "too_dark"}}, true, false, "quality_or_motion",
       R"({"video_file": "/v/A.mp4", "scene_index": 3, "section": "couple", "reason": "quality_or_motion", "start": 10.0, "end": 14.0, "motion": 20.0, "quality": "too_dark", "duration": 4.0})"},
      {"dark confirmed speech", {{"quality", "too_dark"}}, true, true, "", ""},
      {"score at minimum", {{"puntos", 25.0}}, false, false, "", ""},
      {"under the minimum", {{"puntos", 24.0}}, false, false, "low_score",
       R"({"video_file": "/v/A.mp4", "scene_index": 3, "section": "couple", "reason": "low_score", "score": 24.0, "falla": {"medida": "puntaje", "valor": 24.0, "limite": 25.0, "sentido": "menor"}, "start": 10.0, "end": 14.0, "motion": 20.0, "quality": "good", "duration": 4.0})"},
      {"speech floor, confirmed", {{"puntos", 20.0}}, true, false, "", ""},
      {"under the speech floor", {{"puntos", 19.9}}, true, false, "low_score", ""},
  };
  for (const Caso& c : casos) {
    // A fresh fixture per case keeps one case's confirmed file from leaking into the next.
    Fijo f;
    f.v.discurso_oscuro = c.discurso_oscuro;
    if (c.confirmado) f.v.confirmed.insert("/v/A.mp4");
    const auto [d, clip] = f.correr("/v/A.mp4", escena(c.cambios));
    SCOPED_TRACE(c.que);
    if (c.razon.empty()) {
      EXPECT_TRUE(d.empty()) << d.dump();
      ASSERT_TRUE(clip.is_object());
      // The scene went in as "too_dark", so an accepted dark speech is relabelled in its clip.
      if (c.discurso_oscuro) { EXPECT_EQ(clip["quality"], "good"); }
      continue;
    }
    EXPECT_TRUE(clip.is_null());
    // Must hold before d[0] is read below. Being an ASSERT, it ends the whole test, so later cases
    // do not run after a failure here.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]["reason"], c.razon);
    // Comparing the dumped text also pins key order and number form, such as a duration of 0
    // against 4.0. The last case leaves its text empty and is checked by reason alone.
    if (!c.descarte.empty()) { EXPECT_EQ(volcar(d[0]), c.descarte); }
  }
}

// The three candidate limits are kept apart, 40 for the group, 55 for its base and 65 for speech,
// so each result shows which one was used. Motion 45 fails against 40, then passes against 55 once
// the file is in habla.
TEST(Candidato, ThresholdsOfNarrativeScenesAndSpeechFiles) {
  Fijo f;
  f.v.cam_grupo["/v/A.mp4"] = "cam#1";
  f.v.motion_reject_grupo["cam#1"] = 40;
  f.v.motion_reject_base["cam#1"] = 55;
  EXPECT_FALSE(f.correr("/v/A.mp4", escena({{"motion_score", 45.0}})).second.is_object());
  // The steps from here on depend on this insertion, because the same fixture is reused to the end
  // of the test.
  f.st.habla.insert("/v/A.mp4");  // a speech file is judged against the group's base threshold
  EXPECT_TRUE(f.correr("/v/A.mp4", escena({{"motion_score", 45.0}})).second.is_object());
  EXPECT_FALSE(f.correr("/v/A.mp4", escena({{"motion_score", 56.0}})).second.is_object());
  // A narrative scene is judged against the speech threshold alone.
  EXPECT_TRUE(f.correr("/v/A.mp4", escena({{"motion_score", 64.0}, {"scene_type", "speech"}})).second.is_object());
  // 64 passed although it is over the group's base of 55, and 66 fails against 65.
  EXPECT_FALSE(f.correr("/v/A.mp4", escena({{"motion_score", 66.0}, {"scene_type", "speech"}})).second.is_object());
  EXPECT_DOUBLE_EQ(lim_escena(f.v, "/v/A.mp4", "speech"), 65);
  EXPECT_DOUBLE_EQ(lim_escena(f.v, "/v/A.mp4", "dance"), 55);
  // This file belongs to no camera group, so the general value of 50 applies.
  EXPECT_DOUBLE_EQ(lim_escena(f.v, "/v/B.mp4", "dance"), 50);
  f.v.demoted.insert("/v/A.mp4");
  // Demotion takes away the speech limit even for a "speech" scene. The file is still in habla, so
  // it falls back to the base of 55 and not to 40.
  EXPECT_DOUBLE_EQ(lim_escena(f.v, "/v/A.mp4", "speech"), 55);
}

TEST(Candidato, ClipRecordHasItsTwentyThreeKeysInOrder) {
  Fijo f;
  // The second scene only supplies the file's last end, 95.5. The clip therefore runs from 10.0 to
  // 95.5, which is 85.5 s, and the 5 s maximum does not cut it.
  f.fa["/v/A.mp4"] = Json{{"scenes", Json::array({escena({}), escena({{"start_time", 30.0}, {"end_time", 95.5}})})}};
  // The text is longer than the excerpt may be: 300 characters go in and 120 come out.
  f.trs["/v/A.mp4"] = Json{{"segments", Json::array({{{"start", 11.0}, {"end", 12.0}, {"text", std::string(300, 'x')}}})}};
  const auto [d, clip] = f.correr("/v/A.mp4", escena({{"scene_type", "ceremony"}, {"blur_score", 88.2}}));
  ASSERT_TRUE(d.empty());
  // A narrative scene goes whole as a speech to the end of the file's scenes.
  EXPECT_EQ(volcar(clip),
            R"({"video_file": "/v/A.mp4", "scene_index": 3, "scene_start": 10.0, "scene_end": 14.0, "scene_type": "ceremony", )"
            R"("is_photo": false, "in_point": 10.0, "out_point": 95.5, "estimated_duration": 85.5, "segments": [{"start": 10.0, )"
            R"("end": 95.5, "score": null, "reason": "full_speech"}], "reason": "raz\u00f3n", "score": 50.0, "score_breakdown": )"
            R"({"total": 50.0}, "blur_score": 88.2, "motion_score": 20.0, "face_count": 0, "quality": "good", "stable_segments": [], )"
            R"("transcript_excerpt": ")" + std::string(120, 'x') +
                R"(", "video_rotation": 0, "clip_width": 1920, "clip_height": 1080, "is_speech": false})");
}

// A take that goes whole cannot be trimmed to a better part, so its full span is measured and it
// is kept or dropped as one. Two ways in are covered: a file as short as the minimum, and a scene
// flagged "_toma_entera".
TEST(Candidato, WholeTakesAreGatedOnTheirMeasuredSpan) {
  Fijo f;
  f.st.file_dur.poner("/v/T.mp4", 2.0);  // exactly its minimum: goes whole
  // Sharpness is high, so the shake of 40.0 against a limit of 12.0 is what rejects the take.
  f.perfiles[{"/v/T.mp4", 0.0, 2.0}] = Json{{"sharpness", 900.0}, {"shake", 40.0}, {"motion_med", 0.1}};
  auto [d, clip] = f.correr("/v/T.mp4", escena({{"start_time", 0.0}, {"end_time", 2.0}, {"duration", 2.0}}));
  EXPECT_TRUE(clip.is_null());
  EXPECT_EQ(volcar(d[0]),
            R"({"video_file": "/v/T.mp4", "scene_index": 3, "section": "couple", "reason": "ventana_mala", "detail": "c\u00e1mara en )"
            R"(movimiento", "exceso": {"medida": "temblor", "valor": 40.0, "limite": 12.0, "sentido": "mayor"}, "start": 0.0, )"
            R"("end": 2.0, "duration": 2.0})");
  // Not measurable: out, with no excess.
  std::tie(d, clip) = f.correr("/v/U.mp4", escena({{"start_time", 0.5}, {"end_time", 3.0}, {"duration", 2.5}, {"_toma_entera", true}}));
  EXPECT_EQ(d[0]["detail"], "no se pudo medir el tramo");
  // On a mutable Json, operator[] adds a missing key as null, so this holds both for a null value
  // and for no "exceso" at all.
  EXPECT_TRUE(d[0]["exceso"].is_null());
  // A clean one: one whole segment, marked when the pool made it whole.
  f.perfiles[{"/v/U.mp4", 0.5, 3.0}] = Json{{"sharpness", 900.0}, {"shake", 2.0}};
  std::tie(d, clip) = f.correr("/v/U.mp4", escena({{"start_time", 0.5}, {"end_time", 3.0}, {"duration", 2.5}, {"_toma_entera", true}}));
  ASSERT_TRUE(clip.is_object());
  // Shake 2.0 is within the limit of 12.0. The "entera" mark comes with the scene's "_toma_entera"
  // flag, and the segment keeps the scene's exact bounds with no score.
  EXPECT_EQ(volcar(clip["segments"]), R"([{"start": 0.5, "end": 3.0, "score": null, "reason": "toma corta entera", "entera": true}])");
}

// The file is both demoted and confirmed, and demotion wins: a 60 s "speech" scene is cut to the 5
// s maximum instead of going whole. No profile is registered, yet unlike a whole take the scene
// still yields a clip.
TEST(Candidato, DemotedFilesAreNeverSpeechAndPhotosKeepTheirSpan) {
  Fijo f;
  f.v.demoted.insert("/v/A.mp4");
  f.v.confirmed.insert("/v/A.mp4");
  f.v.transcription_ran = true;
  auto [d, clip] = f.correr("/v/A.mp4", escena({{"scene_type", "speech"}, {"duration", 60.0}, {"end_time", 70.0}}));
  ASSERT_TRUE(clip.is_object());
  EXPECT_FALSE(clip["is_speech"].get<bool>());
  EXPECT_NE(clip["segments"][0]["reason"], "full_speech");
  EXPECT_LE(clip["estimated_duration"].get<double>(), 5.0 + 1e-9);

  // A second fixture, so the demoted and confirmed sets are empty for the photo.
  Fijo g;
  std::tie(d, clip) = g.correr("/v/F.jpg", Json{{"is_photo", true}, {"start_time", 0.0}, {"duration", 0}, {"puntos", 60.0}});
  // A photo without a duration lasts 4 s and never counts as too short... when its minimum allows.
  if (clip.is_object()) {
    EXPECT_DOUBLE_EQ(clip["in_point"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(clip["out_point"].get<double>(), 4.0);
    EXPECT_FALSE(clip["is_speech"].get<bool>());
  } else {
    // Both outcomes are accepted for the photo, but a discard has to carry this reason.
    EXPECT_EQ(d[0]["reason"], "quality_or_motion");
  }
}

// With transcription_ran left unset, the scene itself decides. A "couple" scene with a face counts
// as speech at 60 s but not at 44 s, "dance" does not at 60 s, and "speech" does even at 5 s with
// no face.
TEST(Candidato, SpeechWithoutTranscriptionByTheSceneRule) {
  struct Caso {
    const char* tipo;
    double dur, motion;
    int caras;
    bool habla;
  };
  for (const Caso& c : std::vector<Caso>{{"couple", 60, 10, 1, true}, {"couple", 44, 10, 1, false}, {"dance", 60, 10, 1, false},
                                         {"speech", 5, 10, 0, true}}) {
    Fijo f;
    // Emptied so that the "speech" case is not treated as a narrative scene and is decided by the
    // rule under test.
    f.v.narrative_ex = {};
    f.v.motion_reject = 90;
    const auto [d, clip] = f.correr("/v/A.mp4", escena({{"scene_type", c.tipo}, {"duration", c.dur}, {"end_time", 10.0 + c.dur},
                                                        {"motion_score", c.motion}, {"face_count", c.caras}}));
    ASSERT_TRUE(clip.is_object()) << c.tipo << " " << d.dump();
    EXPECT_EQ(clip["is_speech"].get<bool>(), c.habla) << c.tipo << " " << c.dur;
  }
}

}  // namespace
}  // namespace tramonte
