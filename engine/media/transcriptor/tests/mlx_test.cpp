// The "mlx" back end's own logic over a fake library, and the back-end choice of `cargar`.
#include <gtest/gtest.h>

#include "ayuda.h"
#include "idiomas/archivo.h"
#include "plataforma/interrupcion.h"
#include "prueba/carpeta.h"
#include "transcriptor/mlx.h"
#include "transcriptor/vad.h"

using namespace transcriptor;

namespace {

// Records what the back end passes to the library and returns prepared answers, so the tests can
// check both the calls made and the handling of their results without a model.
class Falsa : public BibliotecaMlx {
 public:
  std::vector<ProbIdiomas> respuestas{{{"es", 0.9}, {"en", 0.1}}};
  std::vector<Segmento> segmentos;
  std::vector<Espectro> piezas;
  std::vector<std::int64_t> semillas;
  std::optional<LlamadaMlx> llamada;
  std::size_t muestras = 0;

  int n_mels() const override { return 80; }
  ProbIdiomas detect_language(const Espectro& p) override {
    piezas.push_back(p);
    // Answers are served in order and the last one repeats: with three prepared, a fourth call
    // still reads index 2. `respuestas` must therefore hold at least one.
    return respuestas[std::min(piezas.size(), respuestas.size()) - 1];
  }
  void seed(std::int64_t s) override { semillas.push_back(s); }
  std::vector<Segmento> transcribe(const std::vector<float>& x, const LlamadaMlx& l) override {
    llamada = l;
    muestras = x.size();
    return segmentos;
  }
};

// `falsa` is a plain pointer into the object that `mlx` owns, so it may be used only while `mlx`
// is alive.
struct Banco {
  Falsa* falsa;
  std::unique_ptr<Mlx> mlx;
};
Banco banco(std::int64_t semilla = 7) {
  auto f = std::make_unique<Falsa>();
  // The address is taken before `f` is moved into the Mlx object, after which `f` is null.
  Falsa* p = f.get();
  return {p, std::make_unique<Mlx>("/modelos/mlx-base", semilla, std::move(f))};
}

Segmento seg(double a, double b, const char* t = " hola") {
  Segmento s;
  s.start = a;
  s.end = b;
  s.text = t;
  s.avg_logprob = -0.3;
  s.no_speech_prob = 0.1;
  s.compression_ratio = 1.2;
  return s;
}

TEST(Mlx, VotoSobreTresPiezasSinUmbral) {
  auto [f, m] = banco();
  // No winner reaches the 0.5 threshold, so all three pieces vote: es, en, es. Spanish wins by two
  // to one although the second piece prefers English.
  f->respuestas = {{{"es", 0.4}, {"en", 0.35}}, {{"en", 0.45}, {"es", 0.44}}, {{"fr", 0.1}, {"es", 0.3}}};
  OpcionesTranscripcion o;
  o.language_detection_segments = 3;
  o.language_detection_threshold = 0.5;
  const auto [segs, info] = m->transcribe(std::vector<float>(95 * SR, 0.0f), o);
  EXPECT_EQ(info.language, "es");
  // 0.4 is Spanish's score in the first piece, which it won. The higher 0.44 from the second piece
  // does not count, because English won there.
  EXPECT_DOUBLE_EQ(info.language_probability, 0.4);
  ASSERT_TRUE(info.all_language_probs);
  // The list comes from the last piece consulted and is ordered by falling probability, though the
  // fake gave "fr" first.
  EXPECT_EQ(*info.all_language_probs, (ProbIdiomas{{"es", 0.3}, {"fr", 0.1}}));
  ASSERT_EQ(f->piezas.size(), 3u);
  for (const auto& p : f->piezas) EXPECT_EQ(p.frames, N_FRAMES);
  EXPECT_EQ(f->llamada->language, "es");
}

TEST(Mlx, MarcasDeClipFijanElInicioDeLaDeteccionYSinVad) {
  // 20 s: silence up to 12.5 s, then a tone. VAD is asked for but clip timestamps rule it out.
  const auto x = prueba::tono(20.0, 200000, 320000);
  const Espectro mel = log_mel(x, 80, 0);
  struct Caso {
    std::vector<float> audio;
    int primer_marco;
  };
  // The mel has 100 frames a second, so a clip starting at 12.5 s begins detection at frame 1250.
  // The second case keeps only 10 s of audio, which ends before the clip starts, and detection
  // falls back to frame 0.
  for (const auto& c : {Caso{x, 1250}, Caso{std::vector<float>(x.begin(), x.begin() + 10 * SR), 0}}) {
    auto [f, m] = banco();
    OpcionesTranscripcion o;
    o.vad_filter = true;
    o.clip_timestamps = std::string("12.5,40");
    o.beam_size = 5;                 // accepted, ignored
    o.otras["word_timestamps"] = true;  // any other option: accepted, ignored
    m->transcribe(c.audio, o);
    ASSERT_EQ(f->piezas.size(), 1u);
    const Espectro referencia = log_mel(c.audio, 80, 0);
    // Comparing one frame in every thirteenth band is enough to tell where the piece was cut from.
    for (int b = 0; b < 80; b += 13) EXPECT_FLOAT_EQ(f->piezas[0].at(b, 0), referencia.at(b, c.primer_marco));
    EXPECT_EQ(f->muestras, c.audio.size());  // no voice-activity cut
    EXPECT_EQ(std::get<std::string>(f->llamada->clip_timestamps), "12.5,40");
  }
  (void)mel;
}

TEST(Mlx, VadDevuelveLosTiemposAlRelojDelArchivo) {
  // Two tones 1 s apart: two chunks; a segment ending at the first chunk's end stays in it.
  auto x = prueba::tono(6.0, 16384, 32768);
  const auto t2 = prueba::tono(6.0, 49152, 65536);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += t2[i];
  auto [f, m] = banco();
  // 1.824 s is the length of one chunk, so this value is both the end of the first segment and the
  // start of the second. It must map to different chunks depending on its role.
  f->segmentos = {seg(0.0, 1.824), seg(1.824, 3.648)};
  OpcionesTranscripcion o;
  o.vad_filter = true;
  o.vad_parameters = herramientas::cargar(R"({"min_silence_duration_ms": 500})");
  const auto [segs, info] = m->transcribe(x, o);
  // Each tone of 16384 samples gains 6400 on both sides, giving 29184 samples, or 1.824 s, per
  // chunk.
  EXPECT_EQ(f->muestras, 2u * 29184u);
  EXPECT_EQ(std::get<std::string>(f->llamada->clip_timestamps), "0");
  ASSERT_EQ(segs.size(), 2u);
  // The first chunk starts at sample 16384 - 6400 = 9984, which is 0.624 s and rounds to 0.62.
  EXPECT_DOUBLE_EQ(segs[0].start, 0.62);
  EXPECT_DOUBLE_EQ(segs[0].end, 2.45);  // mapped as an end: first chunk
  // As a start, 1.824 opens the second chunk at sample 49152 - 6400 = 42752, or 2.672 s. Adding
  // the chunk length gives 4.496 s, rounded to 4.5.
  EXPECT_DOUBLE_EQ(segs[1].start, 2.67);
  EXPECT_DOUBLE_EQ(segs[1].end, 4.5);
  EXPECT_EQ(segs[1].text, " hola");
  EXPECT_DOUBLE_EQ(segs[1].avg_logprob, -0.3);
}

TEST(Mlx, SinVozNoDecodificaYDetectaSobreUnSegundoDeSilencio) {
  auto [f, m] = banco();
  // A segment is prepared so that a decode run by mistake would show up in `segs`.
  f->segmentos = {seg(0, 1)};
  OpcionesTranscripcion o;
  o.vad_filter = true;
  const auto [segs, info] = m->transcribe(std::vector<float>(3 * SR, 0.0f), o);
  EXPECT_TRUE(segs.empty());
  EXPECT_FALSE(f->llamada);
  // Detection still runs once, since the result must name a language even when there is nothing to
  // decode.
  ASSERT_EQ(f->piezas.size(), 1u);
  EXPECT_EQ(info.language, "es");
  const Espectro silencio = log_mel(std::vector<float>(SR, 0.0f), 80, 0);
  EXPECT_FLOAT_EQ(f->piezas[0].at(0, 0), silencio.at(0, 0));
  EXPECT_FLOAT_EQ(f->piezas[0].at(0, 100), 0.0f);  // padded past the second
}

TEST(Mlx, IdiomaDadoNoDetectaYSemillaEnCadaLlamada) {
  // The fake records the seed at each call, so two entries of 11 show that the second
  // transcription is seeded afresh and does not continue from the first.
  auto [f, m] = banco(11);
  f->segmentos = {seg(0.5, 1.5)};
  OpcionesTranscripcion o;
  o.language = "de";
  for (int i = 0; i < 2; ++i) {
    const auto [segs, info] = m->transcribe(prueba::tono(2.0, 0, 32000), o);
    EXPECT_EQ(info.language, "de");
    EXPECT_DOUBLE_EQ(info.language_probability, 1.0);
    // With the language given there was no detection, so the list is absent and the probability is
    // a plain 1.0.
    EXPECT_FALSE(info.all_language_probs);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_DOUBLE_EQ(segs[0].start, 0.5);
  }
  EXPECT_TRUE(f->piezas.empty());
  EXPECT_EQ(f->semillas, (std::vector<std::int64_t>{11, 11}));
  // The remaining checks pin the decoding defaults handed to the library when the caller sets only
  // the language.
  const auto& l = *f->llamada;
  EXPECT_EQ(l.path_or_hf_repo, "/modelos/mlx-base");
  EXPECT_EQ(l.temperature, (std::vector<double>{0.0, 0.2, 0.4, 0.6, 0.8, 1.0}));
  EXPECT_TRUE(l.condition_on_previous_text);
  EXPECT_DOUBLE_EQ(l.compression_ratio_threshold, 2.4);
  EXPECT_DOUBLE_EQ(l.logprob_threshold, -1.0);
  EXPECT_DOUBLE_EQ(l.no_speech_threshold, 0.6);
  EXPECT_FALSE(l.word_timestamps);
  EXPECT_TRUE(l.fp16);
}

TEST(Mlx, RutaDeArchivoSeDecodificaA16kHz) {
  const auto wav = prueba::cache() / "sine-44k-1s.wav";
  if (!std::filesystem::exists(wav)) {
    // The file is made under a name with the process id and then renamed, so a parallel test
    // process never sees a half-written one. The final ".wav" tells ffmpeg which container to
    // write.
    const auto tmp = wav.string() + ".tmp." + std::to_string(::getpid()) + ".wav";
    const auto r = plataforma::ejecutar({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=44100:duration=1", tmp});
    ASSERT_EQ(r.codigo, 0);
    std::filesystem::rename(tmp, wav);
  }
  auto [f, m] = banco();
  f->segmentos = {seg(0, 1)};
  m->transcribe(wav, {});
  // One second at 44100 Hz must arrive resampled as 16000 samples.
  EXPECT_EQ(f->muestras, 16000u);
  EXPECT_THROW(m->transcribe(std::filesystem::path("/no/existe.wav"), {}), ErrorAudio);
}

// --- back-end choice ---------------------------------------------------------------------

class Etiqueta : public Modelo {
 public:
  // The tag is all that sets one instance apart, which lets the tests tell which loader supplied
  // the model.
  explicit Etiqueta(std::string q) : que(std::move(q)) {}
  Resultado transcribe(const Audio&, const OpcionesTranscripcion&) override { return {}; }
  std::string que;
};

TEST(Carga, MlxQueFallaCaeEnFwConUnAviso) {
  std::vector<std::string> avisos;
  std::vector<std::string> pedidos;
  Cargadores c;
  c.aviso = [&](const std::string& m) { avisos.push_back(m); };
  // The lambdas below capture this and `mlx_falla` by reference, so changing them later steers the
  // same `c` along another route.
  std::string motor_pedido = "mlx";
  bool mlx_falla = true;
  c.motor = [&] { return motor_pedido; };
  // The explicit return type is needed to hand back an Etiqueta as a pointer to its base.
  c.mlx = [&](std::int64_t s) -> std::unique_ptr<Modelo> {
    pedidos.push_back("mlx:" + std::to_string(s));
    if (mlx_falla) throw std::runtime_error("No module named 'mlx'");
    return std::make_unique<Etiqueta>("mlx");
  };
  c.fw = [&](const std::string& n, std::int64_t s) -> std::unique_ptr<Modelo> {
    pedidos.push_back("fw:" + n + ":" + std::to_string(s));
    return std::make_unique<Etiqueta>("fw");
  };

  auto a = cargar_con("small", 5, c);
  EXPECT_EQ(dynamic_cast<Etiqueta&>(*a).que, "fw");
  // The order matters: mlx is tried first, and the fallback receives the same seed along with the
  // model name.
  EXPECT_EQ(pedidos, (std::vector<std::string>{"mlx:5", "fw:small:5"}));
  EXPECT_EQ(avisos, (std::vector<std::string>{"mlx-whisper no cargó (No module named 'mlx'): sigo con faster-whisper"}));

  mlx_falla = false;
  EXPECT_EQ(dynamic_cast<Etiqueta&>(*cargar_con("base", 0, c)).que, "mlx");
  motor_pedido = "fw";
  pedidos.clear();
  EXPECT_EQ(dynamic_cast<Etiqueta&>(*cargar_con("base", 0, c)).que, "fw");
  EXPECT_EQ(pedidos, (std::vector<std::string>{"fw:base:0"}));
  // Still the single warning from the first load: neither a working mlx nor a direct request for
  // fw adds one.
  EXPECT_EQ(avisos.size(), 1u);

  // An interruption is not a load failure: it passes through.
  motor_pedido = "mlx";
  // Only the mlx loader is replaced; the fw loader would still succeed, so the exception reaching
  // the test shows that no fallback took place.
  c.mlx = [](std::int64_t) -> std::unique_ptr<Modelo> { throw plataforma::Interrupcion(2); };
  EXPECT_THROW(cargar_con("base", 0, c), plataforma::Interrupcion);
}

TEST(Carga, AquiMlxNuncaCargaYElMotorEsFw) {
  ::unsetenv("RUVO_WHISPER");
  EXPECT_EQ(motor(), "fw");
  EXPECT_THROW(cargadores_por_defecto().mlx(0), std::runtime_error);
  EXPECT_THROW(cargar_biblioteca_mlx("/x"), std::runtime_error);
}

// The project's language file knows the recogniser's codes through this module's table, with no
// model and nothing installed.
TEST(Idiomas, ElArchivoDelProyectoConoceLosCodigosDelReconocedor) {
  prueba::Carpeta c("transcriptor-idiomas");
  // "fa", "yue" and "haw" are not catalogue codes; "xq" is no code at all.
  idiomas::guardar_idiomas_del_proyecto(c.ruta(), {"fa", "xq", "he", "yue", "haw"}, "es");
  // The round trip drops "xq" alone and keeps the other four in the order they were given.
  EXPECT_EQ(idiomas::leer_idiomas_del_proyecto(c.ruta()), (std::vector<std::string>{"fa", "he", "yue", "haw"}));
}

}  // namespace
