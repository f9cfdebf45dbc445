/*
 * Checks how one clip becomes a transcription record and how clips without usable pictures are
 * kept from being transcribed. A scripted recogniser is passed to transcribe_audio, or loaded
 * through the worker's start-up, so language choice, rounding, progress lines and errors can be
 * checked without a real model. Worker and output hook are shared state, which the fixture resets
 * around each test. Further tests cover the preview phrase, the middle frame of a video and the
 * marking of discardable videos, the middle frame being compared across containers on generated
 * clips.
 */
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "media/generador.h"
#include "media/numerado.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/transcripcion_clip.h"
#include "ostrival/transcripcion_omitir.h"

using herramientas::Json;

namespace {

// Scripted recogniser: answers one result per call and records the language asked for.
class ModeloGuionado : public transcriptor::Modelo {
 public:
  // Answers are used up from the front, so a test must queue at least as many as the calls it
  // causes; taking one from an empty queue is undefined.
  std::deque<transcriptor::Resultado> respuestas;
  std::vector<std::optional<std::string>> pedidos;
  // When set, each call throws this message after recording the requested language, and no answer
  // is consumed.
  std::optional<std::string> fallo;
  transcriptor::Resultado transcribe(const transcriptor::Audio&, const transcriptor::OpcionesTranscripcion& o) override {
    EXPECT_EQ(o.beam_size, 1);
    EXPECT_TRUE(o.vad_filter);
    EXPECT_EQ(o.language_detection_segments, 4);
    pedidos.push_back(o.language);
    if (fallo) throw std::runtime_error(*fallo);
    auto r = respuestas.front();
    respuestas.pop_front();
    return r;
  }
};

// Without todas the result carries no per-language probabilities at all, which differs from a list
// that lacks the declared languages.
transcriptor::Info info(const std::string& lang, double p, std::optional<transcriptor::ProbIdiomas> todas = std::nullopt) {
  transcriptor::Info i;
  i.language = lang;
  i.language_probability = p;
  i.all_language_probs = std::move(todas);
  return i;
}

// The odd end times and the padded text are there to be rounded and trimmed: the first segment
// must come out as end 0.512 and text "hola 0".
std::vector<transcriptor::Segmento> segmentos(int n) {
  std::vector<transcriptor::Segmento> v;
  for (int i = 0; i < n; ++i) v.push_back({i * 1.0, i + 0.51234, " hola " + std::to_string(i) + " ", -0.25, 0.1, 1.5});
  return v;
}

// Each test starts and ends with a worker whose start-up did not run (no model, no languages).
class Transcripcion : public ::testing::Test {
 protected:
  void SetUp() override {
    sin_modelo();
    ostrival::fijar_salida_analisis([this](const std::string& l) {
      // The lock covers lines arriving from more than one thread; tests read the vector after the
      // calls have returned.
      std::lock_guard lk(m_);
      lineas_.push_back(l);
    });
  }
  // The hook captures the fixture, so it goes first and the worker reset cannot write to it.
  void TearDown() override {
    ostrival::fijar_salida_analisis({});
    sin_modelo();
  }
  // Runs the start-up with a loader that returns a null model, which also replaces a model left by
  // an earlier test.
  static void sin_modelo() {
    ostrival::_init_whisper_worker("base", {}, [](const std::string&, std::int64_t) {
      return std::unique_ptr<transcriptor::Modelo>();
    });
  }
  std::mutex m_;
  std::vector<std::string> lineas_;
};

TEST_F(Transcripcion, LanguageDecisionTable) {
  // fa leads but is not declared in any case. Among the declared languages he (0.2) beats es (0.1)
  // although es stands first in the list, so the redo follows probability and not list order.
  const transcriptor::ProbIdiomas he_antes = {{"fa", 0.28}, {"he", 0.2}, {"es", 0.1}};
  const struct {
    const char* caso;
    std::vector<std::string> idiomas;
    transcriptor::Info detectado;
    // Language expected for a second pass, or empty when the first detection must stand. A
    // detection stands when no list is given, when it is on the list, or when it is confident
    // enough, as 0.91 is here and 0.28 is not. If no declared language has a probability, the
    // first declared one is taken.
    std::optional<std::string> rehecho;
  } casos[] = {
      {"no list", {}, info("fa", 0.28, he_antes), std::nullopt},
      {"declared", {"es", "he"}, info("he", 0.5, he_antes), std::nullopt},
      {"confident", {"es", "he"}, info("fa", 0.91, he_antes), std::nullopt},
      {"best declared", {"es", "he"}, info("fa", 0.28, he_antes), "he"},
      {"no probabilities", {"es", "he"}, info("fa", 0.28, transcriptor::ProbIdiomas{{"fa", 0.28}}), "es"},
  };
  for (const auto& c : casos) {
    ModeloGuionado m;
    m.respuestas.push_back({segmentos(1), c.detectado});
    // The second answer is queued in every case but consumed only on a redo. It has two segments
    // instead of one, so the segment count shows which pass ended up in the record.
    m.respuestas.push_back({segmentos(2), info(c.rehecho.value_or("?"), 0.6667)});
    const Json r = ostrival::transcribe_audio("/v/c.mp4", &m, c.idiomas);
    ASSERT_EQ(m.pedidos.size(), c.rehecho ? 2u : 1u) << c.caso;
    // The first pass must leave the language open, even when a list was declared.
    EXPECT_EQ(m.pedidos[0], std::nullopt);
    EXPECT_EQ(r["idioma_corregido"], c.rehecho.has_value()) << c.caso;
    if (c.rehecho) {
      EXPECT_EQ(m.pedidos[1], c.rehecho);
      EXPECT_EQ(r["language"], *c.rehecho);
      // Probabilities are stored with three decimals, 0.6667 becoming 0.667.
      EXPECT_EQ(r["language_probability"], 0.667);
      EXPECT_EQ(r["segments"].size(), 2u);
    } else {
      EXPECT_EQ(r["language"], c.detectado.language);
      EXPECT_EQ(r["segments"].size(), 1u);
    }
  }
  bool linea = false;
  for (const auto& l : lineas_)
    linea = linea || l == "  [Whisper] c.mp4: detectó fa (0.28) → rehago en he (de tu lista)";
  EXPECT_TRUE(linea);
}

TEST_F(Transcripcion, RecordShapeAndProgress) {
  ModeloGuionado m;
  auto segs = segmentos(25);
  // A segment that is blank once trimmed still counts towards the 25, and shows up in the full
  // text as an empty piece.
  segs[1].text = "   ";
  m.respuestas.push_back({segs, info("es", 0.98765)});
  const Json r = ostrival::transcribe_audio("/v/c.mp4", &m);
  std::vector<std::string> claves;
  for (const auto& [k, _] : r.items()) claves.push_back(k);
  // The keys are compared in stored order, which is not alphabetical, so the order in which the
  // record is built matters.
  EXPECT_EQ(claves, (std::vector<std::string>{"language", "language_probability", "idioma_corregido", "full_text", "segments"}));
  EXPECT_EQ(r["language_probability"], 0.988);
  EXPECT_EQ(r["segments"][0], (Json{{"start", 0.0}, {"end", 0.512}, {"text", "hola 0"}, {"avg_logprob", -0.25},
                                     {"no_speech_prob", 0.1}, {"compression_ratio", 1.5}}));
  // Pieces are joined with one space; the empty second piece leaves two in a row between "hola 0"
  // and "hola 2".
  EXPECT_EQ(r["full_text"].get<std::string>().substr(0, 16), "hola 0  hola 2 h");
  std::vector<std::string> avance;
  for (const auto& l : lineas_)
    if (l.find("segmentos") != std::string::npos) avance.push_back(l);
  // Progress appears at each tenth segment, so 25 segments give lines at 10 and 20 before the
  // closing total.
  EXPECT_EQ(avance, (std::vector<std::string>{"    \u2026 10 segmentos", "    \u2026 20 segmentos",
                                              "  [Whisper] Listo — es, 25 segmentos"}));
}

// An exception from the recogniser must not escape: its message goes into the record and the
// console line. The record has no probability field.
TEST_F(Transcripcion, FailureGivesTheErrorRecord) {
  ModeloGuionado m;
  m.fallo = "audio ilegible";
  const Json r = ostrival::transcribe_audio("/v/roto.mp4", &m, {"es"});
  EXPECT_EQ(r, (Json{{"language", "unknown"}, {"full_text", ""}, {"segments", Json::array()}, {"error", "audio ilegible"}}));
  EXPECT_EQ(lineas_.back(), "  [Whisper] ERROR roto.mp4: audio ilegible");
  // a worker whose start-up did not run has no model
  const auto [ruta, reg] = ostrival::_transcribe_worker_fn("/v/x.mp4");
  EXPECT_EQ(ruta, "/v/x.mp4");
  EXPECT_TRUE(reg.contains("error"));
}

// The loader runs during start-up, and transcribing the clip must not run it again.
TEST_F(Transcripcion, WorkerLoadsOnceAndUsesTheDeclaredLanguages) {
  int cargas = 0;
  const ostrival::CargadorWhisper cargar = [&](const std::string& nombre, std::int64_t semilla) {
    EXPECT_EQ(nombre, "base");
    EXPECT_EQ(semilla, 0);
    ++cargas;
    auto m = std::make_unique<ModeloGuionado>();
    // fa at 0.1 is neither declared nor confident, so the worker has to ask again in es and take
    // the second answer. That shows the languages given at start-up reach the transcription.
    m->respuestas.push_back({segmentos(1), info("fa", 0.1)});
    m->respuestas.push_back({segmentos(1), info("es", 0.9)});
    return m;
  };
  ostrival::_init_whisper_worker("base", {"es"}, cargar);
  const auto [ruta, reg] = ostrival::_transcribe_worker_fn("/v/y.mp4");
  EXPECT_EQ(cargas, 1);
  EXPECT_EQ(reg["language"], "es");
  EXPECT_EQ(reg["idioma_corregido"], true);
}

// Length is compared after trimming. On a tie, as with uno and dos, the first text wins; a long
// text is cut to 140 characters, and a record without segments gives an empty phrase.
TEST(FraseParaVista, LongestTrimmedTextCut) {
  const std::string largo(200, 'a');
  EXPECT_EQ(ostrival::_frase_para_vista(Json{{"segments", {{{"text", "abcd"}}, {{"text", "  veintiún caracteres  "}}}}}),
            "veintiún caracteres");
  EXPECT_EQ(ostrival::_frase_para_vista(Json{{"segments", {{{"text", largo}}}}}), std::string(140, 'a'));
  EXPECT_EQ(ostrival::_frase_para_vista(Json{{"segments", {{{"text", "uno"}}, {{"text", "dos"}}}}}), "uno");
  EXPECT_EQ(ostrival::_frase_para_vista(Json{{"language", "unknown"}, {"error", "x"}}), "");
}

// A file that cannot be opened gives an empty image instead of an exception, so callers have to
// check for that.
TEST(CuadroMedio, MiddleFrameOrNothing) {
  medios_prueba::Video v;
  v.duracion = 1;
  const cv::Mat m = ostrival::_cuadro_medio(medios_prueba::video(v));
  EXPECT_EQ(m.cols, 320);
  EXPECT_EQ(m.type(), CV_8UC3);
  EXPECT_TRUE(ostrival::_cuadro_medio("/nonexistent/v.mp4").empty());
}

// A camcorder's take in MPEG-TS (times from past 1.4 s) shows the live view the middle frame of the
// same stream in MP4: with a single key frame (where the capture's seek lands past the end), with
// the middle before the second key frame (where it lands on that one), and later in the file.
TEST(CuadroMedio, MpegTsGivesTheMiddleFrameOfItsMp4) {
  namespace fs = std::filesystem;
  namespace mp = medios_prueba;
  // Also reused for the m2ts case below, so both comparisons share one reference clip.
  const fs::path largo = mp::clip_numerado(30.0, "30000/1001");
  // At 29.97 frames per second the 8-second clip has about 240 frames. Its middle, near 120, falls
  // before 180.
  const fs::path mp4s[] = {mp::clip_numerado(4.0, "30000/1001"), mp::clip_numerado(8.0, "30000/1001", 180),
                           mp::clip_numerado(30.0, "30000/1001", 15), largo};
  std::vector<std::pair<fs::path, fs::path>> casos;
  for (const fs::path& mp4 : mp4s) casos.emplace_back(mp::como_mts(mp4), mp4);
  // Copies the stream without encoding it again, which is what makes an exact pixel comparison
  // possible.
  casos.emplace_back(mp::por_ffmpeg({"-i", largo.string(), "-c", "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}, "m2ts"),
                     largo);
  for (const auto& [clip, mp4] : casos) {
    SCOPED_TRACE(clip.filename().string() + " of " + std::to_string(mp::instantes(mp4).size()) + " frames");
    const cv::Mat esperado = ostrival::_cuadro_medio(mp4);
    ASSERT_FALSE(esperado.empty());
    cv::Mat gris;
    cv::cvtColor(esperado, gris, cv::COLOR_BGR2GRAY);
    // Reads the number drawn in the reference frame, so the MP4 side is proved right before the
    // transport stream is held against it. A clip of 120 frames must show 60.
    EXPECT_EQ(mp::numero_de(gris), static_cast<int>(mp::instantes(mp4).size() / 2));
    const cv::Mat medio = ostrival::_cuadro_medio(clip);
    ASSERT_EQ(medio.size(), esperado.size());
    // The largest difference in any channel must be zero, so even a neighbouring frame with
    // another number fails.
    EXPECT_EQ(cv::norm(medio, esperado, cv::NORM_INF), 0.0);
  }
}

// A null escenas leaves the key out, which makes "never analysed" a different case from an empty
// scene list.
Json fila(const char* tipo, Json escenas, Json transcrito = false) {
  Json f = {{"type", tipo}, {"transcribed", transcrito}};
  if (!escenas.is_null()) f["scenes"] = escenas;
  return f;
}

Json esc(const char* q, double mov = 10) { return {{"quality", q}, {"motion_score", mov}}; }

// A video is marked when it has scenes and none is usable. Motion of 65.0 spoils a good scene and
// 64.9 does not, so the limit is inclusive. Photos and rows already transcribed are passed over.
TEST(VideosSinDiscurso, MarksOnlyVideosWithNoUsableScene) {
  std::vector<std::string> lineas;
  ostrival::fijar_salida_analisis([&](const std::string& l) { lineas.push_back(l); });
  Json fa = {
      {"sin_escenas", fila("video", nullptr)},
      {"vacio", fila("video", Json::array())},
      {"borrosos", fila("video", {esc("blurry"), esc("no_frames")})},
      {"uno_bueno", fila("video", {esc("blurry"), esc("good")})},
      {"se_mueve", fila("video", {esc("good", 65.0), esc("error")})},
      {"casi", fila("video", {esc("good", 64.9)})},
      {"oscuros", fila("video", {esc("too_dark"), esc("too_dark")})},
      {"ya", fila("video", {esc("blurry")}, true)},
      {"foto", fila("photo", {esc("blurry")})},
  };
  // With true, dark scenes count as usable, so oscuros stays unmarked in this pass.
  ostrival::_mark_unusable_videos(fa, true);
  std::vector<std::string> marcados;
  for (const auto& [k, f] : fa.items())
    if (f["transcribed"] == "skipped_low_quality") marcados.push_back(k);
  EXPECT_EQ(marcados, (std::vector<std::string>{"borrosos", "se_mueve"}));
  EXPECT_EQ(lineas, (std::vector<std::string>{"[transcription] 2 video(s) 100% descartables — Whisper omitido"}));

  ostrival::_mark_unusable_videos(fa, false);  // dark scenes discard too
  EXPECT_EQ(fa["oscuros"]["transcribed"], "skipped_low_quality");
  // Counts newly marked videos: borrosos and se_mueve were marked before, leaving oscuros.
  EXPECT_EQ(lineas.back(), "[transcription] 1 video(s) 100% descartables — Whisper omitido");
  lineas.clear();
  ostrival::_mark_unusable_videos(fa, false);
  // A pass that marks nothing prints nothing.
  EXPECT_TRUE(lineas.empty());
  ostrival::fijar_salida_analisis({});
}

}  // namespace
