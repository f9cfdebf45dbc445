// Voice-activity spans, speech-only audio and the time map back to the input clock.
#include <gtest/gtest.h>

#include "ayuda.h"
#include "transcriptor/vad.h"

using namespace transcriptor;

namespace {

// Window probabilities: runs of (value, count).
std::vector<float> probs(std::initializer_list<std::pair<float, int>> tramos) {
  std::vector<float> p;
  for (auto [v, n] : tramos) p.insert(p.end(), n, v);
  return p;
}

TEST(Vad, TramosDesdeProbabilidades) {
  OpcionesVad corto;  // the analysis' setting: 500 ms of silence end a span
  corto.min_silence_duration_ms = 500;
  OpcionesVad min_voz = corto;
  min_voz.min_speech_duration_ms = 250;
  // Without padding the cut points of long spans show directly in the expected samples.
  OpcionesVad max_voz;
  max_voz.max_speech_duration_s = 2.0;
  max_voz.speech_pad_ms = 0;
  struct Caso {
    const char* que;
    std::vector<float> p;
    OpcionesVad o;
    std::vector<Tramo> esperado;
  };
  // A window is 512 samples and the 400 ms of padding are 6400. In the first case speech covers
  // samples 5120 to 15360; padding would start it at -1280, which is clamped to 0, and ends it at
  // 21760. In the fourth the pause is 8704 samples, less than two paddings, so each side gets 4352
  // and both spans meet at 9472. In the seventh 2 s are 32000 samples: 62 windows fit (31744), and
  // the next span starts one window later.
  const std::vector<Caso> casos = {
      {"un tramo, relleno a ambos lados", probs({{0, 10}, {1, 20}, {0, 100}}), corto, {{0, 21760}}},
      {"pausa corta: un solo tramo", probs({{1, 10}, {0, 10}, {1, 10}, {0, 50}}), corto, {{0, 21760}}},
      {"pausa larga: dos tramos, cada uno con su relleno", probs({{1, 10}, {0, 40}, {1, 10}, {0, 41}}), corto,
       {{0, 11520}, {19200, 37120}}},
      {"pausa menor que dos rellenos: se parte al medio", probs({{1, 10}, {0, 17}, {1, 10}, {0, 43}}), corto,
       {{0, 9472}, {9472, 25344}}},
      {"voz demasiado corta se descarta", probs({{0, 20}, {1, 5}, {0, 60}}), min_voz, {}},
      {"voz hasta el final del audio", probs({{0, 20}, {1, 30}}), corto, {{3840, 25600}}},
      {"tramos largos se cortan en max_speech_duration_s", probs({{1, 200}}), max_voz,
       {{0, 31744}, {32256, 64000}, {64512, 96256}, {96768, 102400}}},
      {"sin voz", probs({{0.2f, 50}}), OpcionesVad{}, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    EXPECT_EQ(tramos_de_voz(c.p, static_cast<std::int64_t>(c.p.size()) * VENTANA_VAD, c.o), c.esperado);
  }
}

TEST(Vad, UmbralBajoSostieneLaVoz) {
  // 0.4 is under the threshold but above threshold - 0.15: the span goes on through it.
  const auto p = probs({{1, 10}, {0.4f, 30}, {0, 60}});
  OpcionesVad o;
  o.min_silence_duration_ms = 500;
  o.speech_pad_ms = 0;
  EXPECT_EQ(tramos_de_voz(p, 100 * VENTANA_VAD, o), (std::vector<Tramo>{{0, 40 * VENTANA_VAD}}));
  // An explicit lower threshold replaces the derived one. Now 0.4 counts as silence, and the span
  // ends with the first 10 windows.
  o.neg_threshold = 0.45;
  EXPECT_EQ(tramos_de_voz(p, 100 * VENTANA_VAD, o), (std::vector<Tramo>{{0, 10 * VENTANA_VAD}}));
}

TEST(Vad, EnergiaDeUnTono) {
  // Tone over windows 32..63 of a 4-second clip.
  const auto x = prueba::tono(4.0, 16384, 32768);
  VozPorEnergia e;
  const auto p = e.probabilidades(x);
  // 64000 samples / 512 = 125 windows. The four checks below sit on either side of both edges of
  // the tone.
  ASSERT_EQ(p.size(), 125u);
  EXPECT_EQ(p[31], 0.0f);
  EXPECT_EQ(p[32], 1.0f);
  EXPECT_EQ(p[63], 1.0f);
  EXPECT_EQ(p[64], 0.0f);
  const auto bajo = e.probabilidades(prueba::tono(0.1, 0, 1600, 0.01f));  // about -43 dBFS
  // A quiet tone gets a value in between, so the energy score is graded and not just 0 or 1.
  EXPECT_GT(bajo[0], 0.0f);
  EXPECT_LT(bajo[0], 0.5f);

  // With the default 2 s of silence the span runs to the end of the clip; with 500 ms it closes.
  EXPECT_EQ(get_speech_timestamps(x, OpcionesVad{}), (std::vector<Tramo>{{9984, 64000}}));
  OpcionesVad o;
  o.min_silence_duration_ms = 500;
  const auto t = get_speech_timestamps(x, o);
  // The tone covers 16384 to 32768, and 6400 samples of padding on each side give 9984 to 39168.
  EXPECT_EQ(t, (std::vector<Tramo>{{9984, 39168}}));
  EXPECT_EQ(collect_chunks(x, t).size(), 39168u - 9984u);
  // The last span runs past the clip and is clipped to its 10 remaining samples: 10 + 10 + 10.
  EXPECT_EQ(collect_chunks(x, {{0, 10}, {100, 110}, {63990, 70000}}).size(), 30u);
}

TEST(Vad, MapaDeTiempos) {
  // In the speech-only audio, second 0 to 1 comes from 1 to 2 of the input, and second 1 to 2 from
  // 3 to 4.
  const SpeechTimestampsMap m({{16000, 32000}, {48000, 64000}}, 16000);
  struct Caso {
    double t;
    bool fin;
    double original;
  };
  // Time 1.0 is on the seam: as a start it belongs to the second span (3.0), as an end to the
  // first (2.0). Times past the last span keep its shift of 2 s, and results are rounded to
  // hundredths.
  for (const Caso c : {Caso{0.5, false, 1.5}, Caso{1.0, false, 3.0}, Caso{1.0, true, 2.0}, Caso{1.5, false, 3.5},
                       Caso{2.5, false, 4.5}, Caso{0.123456, false, 1.12}, Caso{2.0, true, 4.0}})
    EXPECT_DOUBLE_EQ(m.get_original_time(c.t, c.fin), c.original) << c.t << (c.fin ? " fin" : "");
}

TEST(Vad, Opciones) {
  const auto o = OpcionesVad::desde_json(herramientas::cargar(R"({"min_silence_duration_ms": 500, "threshold": 0.6})"));
  EXPECT_EQ(o.min_silence_duration_ms, 500);
  EXPECT_EQ(o.threshold, 0.6);
  // Keys absent from the JSON keep their defaults.
  EXPECT_EQ(o.speech_pad_ms, 400);
  // An unknown key is an error, so a misspelled option cannot pass unnoticed.
  EXPECT_THROW(OpcionesVad::desde_json(herramientas::cargar(R"({"umbral": 1})")), std::invalid_argument);
  EXPECT_THROW(OpcionesVad::desde_json(herramientas::cargar(R"({"threshold": "alto"})")), std::invalid_argument);
  EXPECT_EQ(opciones_vad({}).min_silence_duration_ms, 2000);
  EXPECT_EQ(opciones_vad(herramientas::Json::object()).min_silence_duration_ms, 2000);
  OpcionesVad propia;
  propia.speech_pad_ms = 30;
  EXPECT_EQ(opciones_vad(propia).speech_pad_ms, 30);
}

}  // namespace
