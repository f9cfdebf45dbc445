// The selection and sections of the cut on fixture analyses, with fake speech tests, a fake
// profiler keyed by span and the assembly stand-ins: the speech gate's outcomes, the stable-segment
// expansion, the targets, the camera thresholds, the final passes, the pre-measurement return,
// and builds that agree whatever the number of workers and whatever an earlier build left.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "carpeta.h"
#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "prueba/entorno.h"
#include "tramonte/ensamblado.h"
#include "tramonte/seleccion.h"
#include "tramonte/servicios_calidad.h"
#include "tramonte/tramonte.h"

namespace tramonte {
namespace {

using herramientas::volcar;
using tramonte_prueba::Carpeta;

// Gives back what f prints. On a throw the capture is closed before rethrowing, because gtest
// allows one stdout capture at a time and the next test could not start its own.
std::string capturar(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

// Moves one character past each match, so overlapping occurrences count too.
int veces(const std::string& texto, const std::string& parte) {
  int n = 0;
  for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
  return n;
}

// Transcript of `segundos` of voice at `palabras_s` words per second, in `idioma`.
Json transcripcion(double segundos, double palabras_s, const char* idioma = "es") {
  // Cuts the voice into segments of 10 s, the last one shortened to end at segundos: 60 s at 2
  // words per second gives 6 segments of 20 words.
  Json segs = Json::array();
  for (double t = 0; t < segundos; t += 10) {
    std::string texto;
    // Each word ends in a space, so the fakes below can count words by counting spaces.
    for (int w = 0; w < static_cast<int>(palabras_s * 10); ++w) texto += "palabra ";
    segs.push_back({{"start", t}, {"end", std::min(segundos, t + 10)}, {"text", texto}});
  }
  return {{"segments", segs}, {"language", idioma}};
}

// The speech tests as the gate relies on them: a scene is speech when its text has 15 words or
// more (or the take has its own microphone); the strong bar needs 70 s of voice and one word per
// second, or Hebrew, or an own microphone.
Ensamblado con_habla(const EstadoCorrida* st) {
  // The strong test keeps the pointer st and reads con_mic when it is called, so the run state
  // must outlive the Ensamblado returned.
  Ensamblado e = ensamblado_por_defecto();
  e.is_speech_scene = [](const Json&, const std::string& t, std::optional<double>, const Json& mic) {
    // Any microphone record counts, even with an empty text; otherwise 15 spaces mean 15 words.
    // The byte d7 leads the Hebrew letters in UTF-8, so Hebrew text passes at any length.
    return !mic.is_null() || std::count(t.begin(), t.end(), ' ') >= 15 || t.find("\xd7") != std::string::npos;
  };
  e.operativos = [](const Json& trs, const std::set<std::string>& fuera, const std::set<std::string>& aplausos) {
    std::set<std::string> r;
    // A file counts only when its operativa is the boolean true and it is in neither of the two
    // excluded sets.
    for (const auto& [f, t] : trs.items())
      if (!fuera.count(f) && !aplausos.count(f) && herramientas::miembro(t, "operativa") == Json(true)) r.insert(f);
    return r;
  };
  e.speech_strong = [st](const Json& trs, const std::string& f, const std::optional<std::string>&) {
    if (st->con_mic.contiene(f)) return true;
    const Json& t = herramientas::miembro(trs, f);
    if (herramientas::miembro(t, "language") == Json("he")) return true;
    double voz = 0, palabras = 0;
    for (const Json& s : herramientas::miembro(t, "segments")) {
      voz += s["end"].get<double>() - s["start"].get<double>();
      const std::string x = s["text"].get<std::string>();
      palabras += std::count(x.begin(), x.end(), ' ');
    }
    // Both limits are inclusive: 70 s at 2 words per second passes, 60 s at the same pace does
    // not.
    return voz >= 70 && palabras / std::max(voz, 1e-9) >= 1.0;
  };
  return e;
}

// A transcribed video with one scene over its whole length; keys in extra replace the defaults, as
// the "transcribed" text does below.
Json fila(double dur = 100, Json extra = Json::object()) {
  Json f = {{"type", "video"}, {"transcribed", true},
            {"scenes", Json::array({{{"start_time", 0.0}, {"end_time", dur}, {"duration", dur}}})}};
  for (const auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

// Runs one file per outcome through the gate. The strong bar spares /70s.mp4, /he.mp4 (language)
// and /mic.mp4 (own microphone), and confirmation spares /conf.mp4 although it has no transcript.
// /60s.mp4 is under the bar, /mudo.mp4 has no transcript and /foto.mp4 is marked operativa; these
// three join demoted.
TEST(Compuerta, OutcomesPerFile) {
  EstadoCorrida st;
  st.con_mic.poner("/mic.mp4", "");  // its own microphone heard nothing: still an own microphone
  const Ensamblado e = con_habla(&st);
  const Json fa = {{"/60s.mp4", fila()},  {"/70s.mp4", fila()},      {"/he.mp4", fila()},      {"/mic.mp4", fila()},
                   {"/mudo.mp4", fila()}, {"/conf.mp4", fila()},     {"/antes.mp4", fila()},   {"/foto.mp4", fila()}};
  Json he = {{"segments", Json::array({{{"start", 0}, {"end", 5}, {"text", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"}}})}, {"language", "he"}};
  Json operativa = transcripcion(90, 2);
  operativa["operativa"] = true;
  const Json trs = {{"/60s.mp4", transcripcion(60, 2)}, {"/70s.mp4", transcripcion(70, 2)}, {"/he.mp4", he},
                    {"/foto.mp4", operativa}};
  // Passed by reference and added to: /antes.mp4, demoted before the call, stays in the set.
  std::set<std::string> demoted = {"/antes.mp4"};
  const std::set<std::string> confirmed = {"/conf.mp4"};
  Compuerta r;
  const std::string out = capturar([&] { r = compuerta_habla(fa, trs, demoted, confirmed, false, std::nullopt, st, e); });
  EXPECT_TRUE(r.transcription_ran);
  EXPECT_DOUBLE_EQ(r.file_voice["/60s.mp4"].get<double>(), 60.0);
  EXPECT_EQ(demoted, (std::set<std::string>{"/60s.mp4", "/mudo.mp4", "/antes.mp4", "/foto.mp4"}));
  EXPECT_NE(out.find("  [SpeechGate] 1 archivo(s) con indicaciones del fotógrafo"), std::string::npos) << out;
  EXPECT_NE(out.find("  [SpeechGate] 2 archivo(s) sin discurso real"), std::string::npos) << out;  // not /antes.mp4
  EXPECT_NE(out.find("  [SpeechGate] 1 archivo(s) sin confirmar que no llegan a la barra alta (70s de voz, 1.0 palabra(s)/s"),
            std::string::npos)
      << out;
}

TEST(Compuerta, TranscribedMustBeTrueAndNoSpeechJudgesNothing) {
  EstadoCorrida st;
  const Ensamblado e = con_habla(&st);
  const Json fa = {{"/a.mp4", fila(100, {{"transcribed", "yes"}})}};
  std::set<std::string> demoted;
  // The text "yes" is not the boolean true and there are no segments, so the gate takes it that no
  // transcription ran and demotes nobody for lack of speech.
  Compuerta r = compuerta_habla(fa, Json::object(), demoted, {}, false, std::nullopt, st, e);
  EXPECT_FALSE(r.transcription_ran);
  EXPECT_TRUE(r.file_voice.empty());
  EXPECT_TRUE(demoted.empty());
  // Segments alone count; with no_speech the voice is measured and nothing is judged.
  const Json trs = {{"/a.mp4", transcripcion(10, 1)}};
  const std::string out = capturar([&] { r = compuerta_habla(fa, trs, demoted, {}, true, std::nullopt, st, e); });
  EXPECT_TRUE(r.transcription_ran);
  // One segment of 10 s, far below the strong bar, yet demoted stays empty.
  EXPECT_DOUBLE_EQ(r.file_voice["/a.mp4"].get<double>(), 10.0);
  EXPECT_TRUE(demoted.empty());
  EXPECT_EQ(out, "");
}

TEST(Compuerta, ProbeAnswersWithTheFilesThatMayCarrySpeech) {
  EstadoCorrida st;
  Ensamblado e = con_habla(&st);
  std::set<std::string> pedidos;
  // The folder is echoed in the answer so the test can see that the path given to the gate reaches
  // the probe.
  e.sonda_discursos = [&](const Json&, const Json&, const Json&, const std::set<std::string>& archivos, const fs::path& d) {
    pedidos = archivos;
    return Json{{"version", 1}, {"candidates", Json::array()}, {"carpeta", d.string()}};
  };
  // Only one of the two has a transcript; the silent file is not offered to the probe.
  const Json fa = {{"/60s.mp4", fila()}, {"/mudo.mp4", fila()}};
  const Json trs = {{"/60s.mp4", transcripcion(60, 2)}};
  std::set<std::string> demoted;
  Compuerta r;
  capturar([&] { r = compuerta_habla(fa, trs, demoted, {}, false, fs::path("/datos"), st, e); });
  ASSERT_TRUE(r.sonda);
  EXPECT_EQ((*r.sonda)["carpeta"], "/datos");
  EXPECT_EQ(pedidos, (std::set<std::string>{"/60s.mp4"}));  // below the strong bar, but the probe asks the user
  EXPECT_FALSE(demoted.count("/60s.mp4"));
}

TEST(Expansion, LongDetailSceneGivesOneCandidatePerStableSegment) {
  EstadoCorrida st;
  const Ensamblado e = ensamblado_por_defecto();
  const Json escena = {{"start_time", 0.0}, {"end_time", 8.0}, {"duration", 8.0}, {"scene_type", "detail"}, {"motion_score", 40},
                       {"stable_segments", Json::array({{{"start", 0.0}, {"end", 1.5}, {"avg_motion", 3.0}},
                                                        {{"start", 2.0}, {"end", 5.0}, {"avg_motion", 4.0}},
                                                        {{"start", 5.5}, {"end", 8.0}, {"avg_motion", 5.0}}})}};
  const Json fa = {{"/a.mp4", {{"scenes", Json::array({escena})}}}};
  Pool pool = {{"/a.mp4", escena, std::make_shared<const Json>(Json::object())}};
  // With a minimum of 2 s the segments of 3.0 s and 2.5 s become candidates and the one of 1.5 s
  // does not; the scene's motion of 40 stays under the threshold of 50.
  const Json skill = {{"max_clip_duration", 5.0}, {"min_clip_duration", 2.0}, {"motion_reject_threshold", 50}};
  Expansion x;
  const std::string out = capturar([&] { x = expandir(pool, fa, skill, {}, {}, false, false, st, e); });
  ASSERT_EQ(x.expanded_pool.size(), 2u);
  EXPECT_EQ(volcar(x.expanded_pool[0].escena["duration"]), "3.0");
  EXPECT_EQ(volcar(x.expanded_pool[1].escena["duration"]), "2.5");
  for (const Triple& t : x.expanded_pool) {
    EXPECT_EQ(t.escena["_from_stable_seg"], true);
    // A candidate is a copy of the scene narrowed to one segment, with the list emptied.
    EXPECT_TRUE(t.escena["stable_segments"].empty());
  }
  EXPECT_EQ(pool[0].escena["stable_segments"].size(), 3u);  // the scene copied from is untouched
  EXPECT_NE(out.find("  [Plan] Stable-segment expansion: 1 scenes → 2 clip candidates (2 sub-clips extracted)"), std::string::npos);
  // The segment of 1.5 s is dropped during the expansion, before candidates are counted, so it
  // does not show up as short here.
  EXPECT_NE(out.find("  [Plan] Candidates: 2 (2 usable, 0 pre-filtered: 0 calidad, 0 movidos, 0 cortos)"), std::string::npos);
}

// Targets are whole seconds that share out the requested length: the rows for 5 and 3 minutes add
// up to 300 and 180, and the one for 2.375 minutes, 142.5 s, adds up to 142.
TEST(Objetivos, SectionTargetsAtTheWantedLength) {
  struct Caso {
    Json minutos;
    std::vector<long long> esperado;  // preparation, ceremony, couple, detail, speech, dance
  };
  for (const Caso& c : std::vector<Caso>{{"5", {47, 95, 42, 21, 42, 53}},
                                         {"3", {28, 57, 25, 13, 25, 32}},
                                         {"2.375", {22, 45, 20, 10, 20, 25}},
                                         {"0", {0, 0, 0, 0, 0, 0}}}) {
    const Json t = objetivos(duracion_pedida({{"total_duration_minutes", c.minutos}}));
    std::vector<long long> r;
    // Compared by position, so the order of the keys in the returned object is part of the check.
    for (const auto& [k, v] : t.items()) r.push_back(v.get<long long>());
    EXPECT_EQ(r, c.esperado) << c.minutos;
  }
  EXPECT_DOUBLE_EQ(duracion_pedida(Json::object()), 300.0);
  // Text that is no finite number, text with a unit and a value of another type fall back to 300
  // s, each with a single warning.
  for (const Json& malo : {Json("cinco"), Json("nan"), Json("inf"), Json("5 min"), Json::array()}) {
    double d = 0;
    const std::string out = capturar([&] { d = duracion_pedida({{"total_duration_minutes", malo}}); });
    EXPECT_DOUBLE_EQ(d, 300.0) << malo;
    EXPECT_EQ(veces(out, "[WARN]"), 1) << out;
  }
}

// Clips of a section record: file, in, out, kind of segment.
Json clip(const std::string& vf, double a, double b, const char* tipo, const char* razon = "x") {
  // The single segment covers the same span as the clip. The score of 41.26 shows up rounded to
  // 41.3 in the discard record.
  return {{"video_file", vf}, {"scene_index", 0}, {"scene_type", tipo}, {"in_point", a}, {"out_point", b},
          {"estimated_duration", b - a}, {"score", 41.26}, {"segments", Json::array({{{"start", a}, {"end", b}, {"reason", razon}}})}};
}

// The three speech scenes of one file become one clip from the first start to the last end, 10 to
// 120, over the 20 s gap between 70 and 90. The detail clip of that file is removed because the
// file also serves as speech, and the repeated x.mp4 clip is kept once.
TEST(PasesFinales, DuplicatesSpeechFileBrollAndTheSpeechMerge) {
  const Ensamblado e = ensamblado_por_defecto();
  Json a = clip("/d/toast.take2.mov", 10, 40, "speech", "full_speech");
  Json b = clip("/d/toast.take2.mov", 35, 70, "speech", "full_speech");
  Json c2 = clip("/d/toast.take2.mov", 90, 120, "speech", "full_speech_enforced");
  Json broll = clip("/d/toast.take2.mov", 130, 133, "detail");
  Json dup = clip("/d/x.mp4", 1, 4, "detail");
  Json otra = clip("/d/x.mp4", 1, 5, "dance");
  // The two segments differ by 0.4 ms at each end and still count as one, so times are not
  // compared exactly.
  dup["segments"] = Json::array({{{"start", 0.0004}, {"end", 5.0}}, {{"start", 0.0}, {"end", 5.0004}}});
  // Order matters: sections follow first appearance, giving speech, detail, dance for the indices
  // used below.
  Secciones s = secciones_de(Json::array({a, b, dup, broll, c2, dup, otra}), objetivos(300));
  ASSERT_EQ(s.sections.size(), 3u);
  EXPECT_EQ(s.sections[1]["target_duration"], 21);  // detail
  EXPECT_EQ(s.sections[2]["target_duration"], 53);  // dance
  Json discards = Json::array();
  const std::string out = capturar([&] { pases_finales(s, discards, e); });
  EXPECT_NE(out.find("  [Plan] Dedup: removed 1 duplicate clip(s) across sections"), std::string::npos) << out;
  EXPECT_NE(out.find("  [Plan] Speech-file filter: removed 1 b-roll clip(s) from speech source files"), std::string::npos);
  EXPECT_NE(out.find("  [Speech-merge] toast: 3 scenes → 1 clip (10.0s–120.0s)"), std::string::npos) << out;
  const Json& habla = s.sections[0]["clips"];
  ASSERT_EQ(habla.size(), 1u);
  EXPECT_EQ(volcar(habla[0]["segments"]), R"([{"start": 10.0, "end": 120.0, "score": null, "reason": "full_speech"}])");
  EXPECT_EQ(s.sections[0]["clip_count"], 1);
  EXPECT_EQ(s.sections[1]["clips"].size(), 1u);  // the duplicate went, its segments deduplicated
  EXPECT_EQ(s.sections[1]["clips"][0]["segments"].size(), 1u);
  EXPECT_EQ(s.sections[2]["clips"].size(), 1u);  // same file and in point, another out point: stays
  EXPECT_EQ(s.total_clips, 3);
  // Totals are redone after the passes: 120 - 10 for the merged speech, 3 for the detail clip and
  // 4 for the dance clip.
  EXPECT_DOUBLE_EQ(s.total_duration, 110 + 3 + 4);
  // Only the b-roll clip is written to the discards; the duplicate and the merged speech scenes
  // leave no record.
  ASSERT_EQ(discards.size(), 1u);
  EXPECT_EQ(volcar(discards[0]), R"({"video_file": "/d/toast.take2.mov", "scene_index": 0, "section": "detail", "reason": )"
                                 R"("speech_file_broll", "start": 130.0, "end": 133.0, "score": 41.3, "duration": 3.0})");
}

TEST(Secciones, OrderOfFirstAppearanceAndRoundedDurations) {
  Json x = clip("/a", 0, 3.333, "speech"), y = clip("/b", 0, 3.333, "dance"), z = clip("/c", 0, 3.333, "speech");
  // An empty scene type still forms a section of its own, with a target of 30 s since the targets
  // hold no such name.
  Json w = clip("/d", 0, 1, "");
  const Secciones s = secciones_de(Json::array({x, y, z, w}), objetivos(300));
  ASSERT_EQ(s.sections.size(), 3u);
  EXPECT_EQ(s.sections[0]["section"], "speech");
  EXPECT_EQ(s.sections[0]["clip_count"], 2);
  EXPECT_EQ(volcar(s.sections[0]["estimated_duration"]), "6.67");
  EXPECT_EQ(s.sections[2]["target_duration"], 30);
  // The section rounds 6.666 to 6.67, but the total adds the unrounded lengths.
  EXPECT_DOUBLE_EQ(s.total_duration, 3 * 3.333 + 1);
  std::vector<std::string> claves;
  for (const auto& [k, v] : s.sections[0].items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"section", "clip_count", "estimated_duration", "target_duration", "clips"}));
}

// ---- whole builds

class CorteCompleto : public testing::Test {
 protected:
  void SetUp() override {
    // The builder's selection and joining with the measures and speech tests they plug into one
    // another; no quality stage.
    s_ = con_etapas_propias({});
    // Emptied so that the plan depends on the selection and joining alone; a test that needs a
    // quality stage sets its own.
    s_.etapas.calidad = {};
    s_.etapas.fuera_de_tramo = {};
    s_.etapas.razones = {};
    // A fixed time, so that two builds compared as text cannot differ by the moment they ran.
    s_.reloj = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); };
    // An empty profile carries no sharpness or shake; tests that need them replace this function.
    s_.ensamblado.window_profile = [](const std::string&, double, double) {
      return std::make_shared<const Json>(Json::object());
    };
    s_.ensamblado.cerrar_lectores = [] {};
    s_.ensamblado.muestras_drone = [](const std::string&, double a, double) { return MuestrasDrone{{}, a, 0.5}; };
  }
  // An event of `n` files of two cameras, one scene each, with varied motion.
  Json evento(const Carpeta& d, int n) {
    Json fa = Json::object();
    for (int i = 0; i < n; ++i) {
      // The files must exist, if only empty, because the pool of scenes leaves out missing ones.
      // The four-digit number in the name gives a test the index back.
      const fs::path p = d / ("C" + std::to_string(1000 + i) + ".MP4");
      tramonte_prueba::escribir(p, "");
      // Scrambles the motion over the files: 0, 37, 74, 21 for the first four.
      const double mov = (i * 37) % 90;
      Json s = Json::array({{{"start_time", 0.0}, {"end_time", 6.0}, {"duration", 6.0}, {"scene_index", 0},
                             {"scene_type", i % 3 ? "dance" : "couple"}, {"motion_score", mov}, {"face_count", i % 2},
                             {"quality", i % 11 == 5 ? "blurry" : "good"}}});
      fa[p.string()] = {{"type", "video"}, {"camera_id", i % 2 ? "cam_b" : "cam_a"},
                        {"metadata", {{"duration_seconds", 6.0}, {"camera_model", i % 2 ? "B" : "A"}}}, {"scenes", s}};
    }
    return fa;
  }
  ServiciosCorte s_;
};

TEST_F(CorteCompleto, OneAndEightWorkersGiveTheSamePlanAndListingEvenFinishingInReverse) {
  Carpeta d;
  const Json fa0 = evento(d, 24);
  // Earlier spans take longer, so with many workers the later candidates finish first.
  s_.ensamblado.window_profile = [](const std::string& vf, double, double) {
    const int i = std::stoi(fs::path(vf).stem().string().substr(1)) - 1000;
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (24 - i)));
    return std::make_shared<const Json>(Json::object());
  };
  s_.ensamblado.timeline_sort_key = [](const Json& clip, const Json&, std::optional<double>) {
    return Json::array({clip["video_file"].get<std::string>().back() == '0' ? 0 : 1});
  };
  auto correr = [&](const char* hilos) {
    prueba::Entorno w("RUVO_WORKERS", hilos);
    // A fresh copy for each run, since the build writes into the analysis it is given, such as the
    // rotation of a scene.
    Json fa = fa0;
    std::string out;
    Json plan;
    out = capturar([&] { plan = tramonte(s_, fa, Json::object(), Json::object(), d / "edit_plan.json"); });
    // Removed so the second run does not find the file left by the first.
    fs::remove(d / "run_number.json");
    // Compares the listing from this heading on; without the heading, find gives npos and substr
    // throws, which fails the test.
    return std::make_pair(volcar(plan), out.substr(out.find(" candidate clip(s) — sorted")));
  };
  const auto uno = correr("1");
  const auto ocho = correr("8");
  EXPECT_EQ(uno.first, ocho.first);
  EXPECT_EQ(uno.second, ocho.second);
  const Json plan = herramientas::cargar(uno.first);
  // Two empty plans would also be equal, so both lists must hold something.
  EXPECT_FALSE(plan["timeline"].empty());
  EXPECT_FALSE(plan["discard_log"].empty());
  for (const Json& x : plan["discard_log"]) EXPECT_TRUE(x["reason"].is_string());
}

TEST_F(CorteCompleto, AFirstBuildAndARerunAgreeWhateverTheLaterStagesLeft) {
  Carpeta d;
  const Json fa0 = evento(d, 6);
  // A quality stage that learns huge typical motions and thresholds for every file.
  s_.etapas.calidad = [](Corrida& c) {
    for (const auto& [f, fila] : c.footage_analysis->items()) c.estado->file_motion.poner(f, 99.0);
    c.estado->ctx_umbral[0] = Json{{"level1_max_shake", 0.01}};
  };
  s_.ensamblado.window_profile = [](const std::string&, double, double) {
    return std::make_shared<const Json>(Json{{"sharpness", 900.0}, {"shake", 1.0}, {"motion_med", 1.0}});
  };
  // Outlives both builds, so the values the quality stage leaves after the first are still there
  // when the second starts; equal plans show that they do not change the result.
  EstadoCorrida estado;
  auto correr = [&] {
    Json fa = fa0;
    Json plan;
    capturar([&] { plan = tramonte(s_, fa, Json::object(), Json::object(), d / "edit_plan.json", std::nullopt, Json::object(), {}, &estado); });
    fs::remove(d / "run_number.json");
    return volcar(plan);
  };
  const std::string primero = correr();
  // Shows that the stage ran and left its 6 values, without which the comparison below would prove
  // nothing.
  EXPECT_EQ(estado.file_motion.size(), 6u);
  EXPECT_EQ(correr(), primero);
}

TEST_F(CorteCompleto, TheSelectedCountIsWhatTheFragmentCapLeavesAndAGroupThresholdPrintsWhole) {
  Carpeta d;
  Json fa = evento(d, 4);
  // One camera and one motion for all the files, so they form a single group with a typical motion
  // of 50, whose threshold becomes 62 and prints without decimals.
  for (auto& [f, fila] : fa.items()) {
    fila["camera_id"] = "cam_a";
    fila["metadata"]["camera_model"] = "A";
    fila["scenes"][0]["motion_score"] = 50.0;
    fila["scenes"][0]["quality"] = "good";
  }
  s_.ensamblado.limitar_fragmentos = [](const Filas& f, const Json&) {
    // Keeps the first row and drops the rest, so the counts checked below must be taken after the
    // cap.
    return std::make_pair(Filas(f.begin(), f.begin() + 1), Json::array({{{"reason", "limite_por_clip"}}}));
  };
  Json plan;
  const std::string out = capturar([&] { plan = tramonte(s_, fa, Json::object(), Json::object(), d / "edit_plan.json"); });
  EXPECT_EQ(plan["timeline"].size(), 1u);
  // The account of the cut is the shot the editor gets, in its section too.
  EXPECT_EQ(plan["metadata"]["total_selected_clips"], 1);
  long long en_secciones = 0;
  for (const Json& sec : plan["sections"]) en_secciones += sec["clip_count"].get<long long>();
  EXPECT_EQ(en_secciones, 1);
  EXPECT_NE(out.find("): umbral 50.0 → 62\n"), std::string::npos) << out;
}

TEST_F(CorteCompleto, OneShotPerVideoCountsTheShotsTheCutsRulesMake) {
  Carpeta d;
  Json fa = evento(d, 4);
  for (auto& [f, fila] : fa.items()) fila["scenes"][0]["quality"] = "good";
  // With cont at 1 a file may keep one shot; the cap must be applied after the rules have split
  // the rows, or two shots per file would remain.
  s_.proyecto.ajustes_leer = [](const fs::path&) {
    return Json{{"controles", {{"mov", 1.0}, {"foc", 1.0}, {"luz", 1.0}, {"exi", 1.0}, {"dur", 0.5}, {"frag", 0}, {"cont", 1}}}};
  };
  // Rules that make two shots of every row, as a row longer than its rule becomes.
  s_.ensamblado.reglas_del_corte = [](const Filas& f, const Json&, const Json&, const Json&, const Json&, double,
                                     const Json&, const Json&) {
    Filas r;
    for (const auto& [c, sg] : f) {
      const double a = sg["start"].get<double>(), b = sg["end"].get<double>();
      // Halves the row at its middle, both halves with the row's own score, so only position can
      // decide between them.
      Json x = sg, y = sg;
      x["end"] = (a + b) / 2;
      y["start"] = (a + b) / 2;
      r.emplace_back(c, x);
      r.emplace_back(c, y);
    }
    return std::make_tuple(r, Json::array(), Json{{"acortados", static_cast<long long>(f.size())}});
  };
  Json plan;
  capturar([&] { plan = tramonte(s_, fa, Json::object(), Json::object(), d / "edit_plan.json"); });
  std::map<std::string, std::vector<double>> por_video;
  for (const Json& t : plan["timeline"]) por_video[t["video_file"].get<std::string>()].push_back(t["start"].get<double>());
  ASSERT_FALSE(por_video.empty());
  for (const auto& [v, inicios] : por_video) {
    ASSERT_EQ(inicios.size(), 1u) << v;
    EXPECT_EQ(inicios[0], 0.0) << v;  // equal scores: the earlier shot stays
  }
  // A file gave two shots and kept one, so the discards hold one entry per file.
  long long sobran = 0;
  for (const Json& x : plan["discard_log"]) sobran += x["reason"] == Json("limite_por_clip") ? 1 : 0;
  EXPECT_EQ(sobran, static_cast<long long>(por_video.size()));
}

TEST_F(CorteCompleto, PreMeasurementReturnsItsCountsAndWritesNoPlan) {
  Carpeta d;
  Json fa = evento(d, 5);
  std::vector<std::size_t> lotes;
  int guardados = 0;
  // Reports the whole batch as measured, so the returned count equals its size.
  s_.ensamblado.profile_many = [&](const std::vector<std::tuple<std::string, double, double>>& t) {
    lotes.push_back(t.size());
    return static_cast<long long>(t.size());
  };
  s_.ensamblado.save_profile_cache = [&] { ++guardados; };
  s_.ensamblado.person_boxes_many = [](const std::vector<std::pair<std::string, double>>& p) {
    return static_cast<long long>(p.size());
  };
  Llamada l;
  l.precalentar = true;
  Json r;
  const std::string out = capturar([&] { r = tramonte(s_, fa, Json::object(), Json::object(), d / "edit_plan.json", std::nullopt, Json::object(), l); });
  // Guards the index: with no batch at all this compares against 0 instead of reading past an
  // empty list.
  EXPECT_EQ(volcar(r), R"({"precalentado": )" + std::to_string(lotes.empty() ? 0 : lotes[0]) + R"(, "tramos": )" +
                           std::to_string(lotes.empty() ? 0 : lotes[0]) + R"(, "personas": 0})");
  EXPECT_FALSE(lotes.empty());
  EXPECT_EQ(guardados, 2);
  EXPECT_FALSE(fs::exists(d / "edit_plan.json"));
  EXPECT_NE(out.find("  [Precalentado] " + std::to_string(lotes[0]) + " tramo(s) medidos y guardados"), std::string::npos);
}

}  // namespace
}  // namespace tramonte

namespace tramonte {
namespace {

TEST(PoolDeEscenas, StampsCountsAndLeavesOutWhatIsGone) {
  Carpeta d;
  // gone.mp4 is in the analysis but not created here. Being absent wins over being unreadable: it
  // is reported as missing, while B.mov, which exists, is listed as unreadable.
  for (const char* n : {"A.mp4", "B.mov", "F.jpg", "V.mp4", "otra/A.mov"}) {
    fs::create_directories((d / n).parent_path());
    tramonte_prueba::escribir(d / n, "");
  }
  auto s = [](double a) { return Json{{"start_time", a}, {"end_time", a + 1}}; };
  Json fa = {{(d / "A.mp4").string(), {{"metadata", {{"video_rotation", 180}, {"width", 3840}, {"height", 2160}}},
                                       {"scenes", Json::array({s(0), s(1)})}}},
             {(d / "gone.mp4").string(), {{"metadata", {{"ilegible", true}}}, {"scenes", Json::array({s(0)})}}},
             {(d / "B.mov").string(), {{"metadata", {{"ilegible", true}}}, {"scenes", Json::array({s(0)})}}},
             {(d / "F.jpg").string(), {{"type", "photo"}, {"metadata", {{"video_rotation", 90}}}, {"scenes", Json::array({s(0)})}}},
             {(d / "V.mp4").string(), {{"metadata", nullptr}}},
             {(d / "otra/A.mov").string(), {{"scenes", Json::array({s(0)})}}}};
  // Keys are file stems without folder, so A applies to both A.mp4 and otra/A.mov and replaces the
  // 180 of the metadata.
  const Json giros = {{"A", "90"}, {"F.jpg", 270}};
  Escenas e;
  const std::string out = capturar([&] { e = pool_de_escenas(fa, Json::object(), giros); });
  EXPECT_EQ(e.videos, 3);  // A, V (no scenes) and otra/A
  EXPECT_EQ(e.fotos, 1);
  // Two scenes of A.mp4, one of the photo and one of otra/A.mov; V.mp4 counts as a video but
  // brings no scene.
  ASSERT_EQ(e.pool.size(), 4u);
  EXPECT_EQ(fa[(d / "A.mp4").string()]["scenes"][1]["video_rotation"], 90);  // the analysis's own scene, stamped
  EXPECT_EQ(e.pool[0].escena["clip_width"], 3840);
  EXPECT_EQ(e.pool[2].escena["video_rotation"], 90);   // the photo's own; a key with extension never matches
  EXPECT_EQ(e.pool[2].escena["clip_width"], 1920);
  EXPECT_EQ(e.pool[3].escena["video_rotation"], 90);   // same stem in another folder
  EXPECT_FALSE(fa[(d / "gone.mp4").string()]["scenes"][0].contains("video_rotation"));
  EXPECT_NE(out.find("\n  [ILEGIBLES] 1 archivo(s) no se pueden leer — revisa la copia o la tarjeta: B.mov\n\n"), std::string::npos);
  EXPECT_NE(out.find("  [Plan] Skipped 1 missing file(s) — re-run ostrival to clear cache: gone.mp4\n"), std::string::npos);
}

// A number loses its fraction, 90.7 to 90, but text must be a whole number: spaces around it are
// accepted, 90.5 is not. Negative turns are kept as they are.
TEST(PoolDeEscenas, RotationOverridesAsWholeNumbers) {
  struct Caso {
    Json valor;
    std::optional<long long> giro;
  };
  for (const Caso& c : std::vector<Caso>{{"90", 90}, {90.0, 90}, {90.7, 90}, {" 270 ", 270}, {-90, -90},
                                         {"90.5", std::nullopt}, {"noventa", std::nullopt}, {nullptr, std::nullopt}}) {
    if (c.giro) EXPECT_EQ(giro_entero(c.valor), *c.giro) << c.valor;
    else EXPECT_THROW(giro_entero(c.valor), std::invalid_argument) << c.valor;
  }
}

}  // namespace
}  // namespace tramonte

namespace tramonte {
namespace {

TEST_F(CorteCompleto, TheProbeAnswersInsteadOfAPlan) {
  Carpeta d;
  Json fa0 = evento(d, 3);
  EstadoCorrida st;
  Ensamblado e = con_habla(&st);
  // Only this function is taken; it captures nothing, so it does not depend on st.
  s_.ensamblado.is_speech_scene = e.is_speech_scene;
  // The two fakes answer with different keys, archivos here and clips in the other, which tells
  // the test which path replied.
  s_.ensamblado.sonda_discursos = [](const Json&, const Json&, const Json&, const std::set<std::string>& f, const fs::path&) {
    return Json{{"version", 1}, {"candidates", Json::array()}, {"archivos", f.size()}};
  };
  s_.ensamblado.write_speech_candidates = [](const Json& clips, const Json&, const fs::path&, const Json&) {
    return Json{{"version", 1}, {"candidates", Json::array()}, {"clips", clips.size()}};
  };
  Llamada l;
  l.speech_probe = d.ruta();
  Json trs = Json::object();
  // One file of three gets 80 s of speech, so the gate hands the probe 1 file.
  trs[fa0.begin().key()] = transcripcion(80, 2);
  // With a transcription the gate answers, from the analysis alone.
  Json fa = fa0, r;
  capturar([&] { r = tramonte(s_, fa, trs, Json::object(), d / "edit_plan.json", std::nullopt, Json::object(), l); });
  EXPECT_EQ(r["archivos"], 1);
  EXPECT_FALSE(fs::exists(d / "edit_plan.json"));
  // Without one, the probe is answered after the selection, with its clips.
  fa = fa0;
  capturar([&] { r = tramonte(s_, fa, Json::object(), Json::object(), d / "edit_plan.json", std::nullopt, Json::object(), l); });
  EXPECT_TRUE(r.contains("clips"));
  EXPECT_FALSE(fs::exists(d / "edit_plan.json"));
}

}  // namespace
}  // namespace tramonte
