// The "fw" back end end to end: tiny weights of the published layout written at test time,
// loaded through the real loader, transcribing generated audio.
//
// "guion" is a scripted decoder (see hacer_modelo.py): every window decodes to
// <|0.00|> " hola" <|1.00|> and the language is Spanish, so times and texts are exact.
// "tiny" has random weights: it checks the real network and search paths, not the words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "ayuda.h"
#include "herramientas/herramientas.h"
#include "transcriptor/audio.h"
#include "transcriptor/whisper.h"

namespace fs = std::filesystem;
using namespace transcriptor;

namespace {

// Gives each test a scratch folder and the two kinds of tiny model. The weights are built once and
// shared, while each call loads a separate Modelo, so random state does not pass from one test to
// another through the model.
class Modelos : public prueba::ConCarpeta {
 protected:
  // Tiny models gain nothing from threads, and tests run side by side.
  void SetUp() override {
    prueba::ConCarpeta::SetUp();
    // The base class must run first to prepare `dir_`. The thread count is global to the process,
    // so it also covers models loaded later in the test.
    at::set_num_threads(1);
  }
  static std::unique_ptr<Modelo> guion(std::int64_t semilla = 0) { return cargar(prueba::modelo("guion", {"--guion"}).string(), semilla); }
  static std::unique_ptr<Modelo> tiny(std::int64_t semilla = 0) { return cargar(prueba::modelo("tiny").string(), semilla); }
};

struct Tiempos {
  double start, end;
};
// Compares times and the one text the scripted decoder can produce. The size assertion returns
// from this helper before the loop could index past the shorter list.
void iguales(const std::vector<Segmento>& s, const std::vector<Tiempos>& esperado) {
  ASSERT_EQ(s.size(), esperado.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_NEAR(s[i].start, esperado[i].start, 1e-9) << "segmento " << i;
    EXPECT_NEAR(s[i].end, esperado[i].end, 1e-9) << "segmento " << i;
    EXPECT_EQ(s[i].text, " hola");
  }
}

TEST_F(Modelos, GuionDaSegmentosEInfoExactos) {
  auto m = guion();
  // A width of 1 decodes greedily and 5 uses beam search; the scripted decoder must give the same
  // segment through both.
  for (int haz : {1, 5}) {
    SCOPED_TRACE("beam " + std::to_string(haz));
    OpcionesTranscripcion o;
    o.beam_size = haz;
    const auto [segs, info] = m->transcribe(prueba::tono(3.0, 0, 48000), o);
    iguales(segs, {{0.0, 1.0}});
    // An average log probability this close to zero means the scripted tokens are chosen almost
    // with certainty; it can never be positive.
    EXPECT_GT(segs[0].avg_logprob, -0.1);
    EXPECT_LE(segs[0].avg_logprob, 0.0);
    EXPECT_LT(segs[0].no_speech_prob, 0.01);
    EXPECT_DOUBLE_EQ(segs[0].compression_ratio, compression_ratio(" hola"));
    EXPECT_EQ(info.language, "es");
    EXPECT_GT(info.language_probability, 0.99);
    ASSERT_TRUE(info.all_language_probs);
    EXPECT_EQ(info.all_language_probs->size(), 99u);
    EXPECT_EQ(info.all_language_probs->front().first, "es");
    // The comparator uses a strict "greater than", so this checks falling order while still
    // accepting equal probabilities.
    EXPECT_TRUE(std::is_sorted(info.all_language_probs->begin(), info.all_language_probs->end(),
                               [](const auto& a, const auto& b) { return a.second > b.second; }));
    EXPECT_DOUBLE_EQ(info.duration, 3.0);
  }
}

TEST_F(Modelos, GuionVentanasDeTreintaSegundosYMarcasDeClip) {
  auto m = guion();
  struct Caso {
    const char* que;
    double segundos;
    MarcasClip marcas;
    bool vad;
    std::vector<Tiempos> esperado;
  };
  // Each window yields a segment from 0 to 1 s relative to its own start. A 45 s file therefore
  // has windows at 0 and 30, giving 30 to 31 for the second, and a clip from 1.5 gives 1.5 to 2.5.
  // In the clip from 0.5 to 1.2 the segment would end at 1.5 and is cut to 1.2.
  const std::vector<Caso> casos = {
      {"dos ventanas, la segunda con el texto previo en el prompt", 45.0, std::string("0"), false, {{0, 1}, {30, 31}}},
      {"un tramo: ventana desde 1.5 s; con VAD pedido no filtra", 5.0, std::string("1.5,3"), true, {{1.5, 2.5}}},
      {"tramo más corto que el segmento: termina con el tramo", 5.0, std::string("0.5,1.2"), false, {{0.5, 1.2}}},
      {"dos tramos", 5.0, std::vector<double>{0, 1.5, 3, 4.5}, false, {{0, 1}, {3, 4}}},
      {"marca impar: hasta el final", 5.0, std::string("2"), false, {{2, 3}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    OpcionesTranscripcion o;
    o.beam_size = 1;  // as the analysis transcribes
    o.clip_timestamps = c.marcas;
    o.vad_filter = c.vad;
    const auto x = prueba::tono(c.segundos, 0, static_cast<long>(c.segundos * 16000));
    const auto [segs, info] = m->transcribe(x, o);
    iguales(segs, c.esperado);
    // The duration equals the full length in the case that asks for VAD too, because clip marks
    // other than the default switch the filter off.
    EXPECT_DOUBLE_EQ(info.duration_after_vad, c.segundos);
  }
}

TEST_F(Modelos, GuionConVadDevuelveTiemposDelArchivo) {
  auto m = guion();
  OpcionesTranscripcion o;
  o.vad_filter = true;
  o.vad_parameters = herramientas::cargar(R"({"min_silence_duration_ms": 500})");
  // Tone over samples 16384..32768: speech span 9984..39168 once padded.
  const auto [segs, info] = m->transcribe(prueba::tono(4.0, 16384, 32768), o);
  // The cut audio starts at sample 9984, or 0.624 s, so the segment from 0 to 1 s becomes 0.624 to
  // 1.624 in the file and is rounded to two decimals.
  iguales(segs, {{0.62, 1.62}});
  // 39168 - 9984 = 29184 samples remain after the cut.
  EXPECT_DOUBLE_EQ(info.duration_after_vad, 29184.0 / 16000);

  // No speech at all: nothing decoded, language still detected (on a second of silence).
  const auto [nada, info2] = m->transcribe(std::vector<float>(3 * SR, 0.0f), o);
  EXPECT_TRUE(nada.empty());
  EXPECT_EQ(info2.language, "es");
  // Zero shows that the second of silence used for detection is not counted as speech.
  EXPECT_DOUBLE_EQ(info2.duration_after_vad, 0.0);
}

TEST_F(Modelos, IdiomaDado) {
  auto m = guion();
  OpcionesTranscripcion o;
  o.language = "en";
  o.vad_filter = true;
  const auto [segs, info] = m->transcribe(prueba::tono(3.0, 0, 48000), o);
  EXPECT_EQ(info.language, "en");
  EXPECT_DOUBLE_EQ(info.language_probability, 1.0);
  EXPECT_FALSE(info.all_language_probs);
  // The padded speech still gives a single segment when the language is fixed and the filter is
  // on.
  ASSERT_EQ(segs.size(), 1u);
  // An unknown code is an error of the caller, so it throws invalid_argument and does not fall
  // back to detection.
  o.language = "xx";
  EXPECT_THROW(m->transcribe(prueba::tono(1.0, 0, 16000), o), std::invalid_argument);
}

TEST_F(Modelos, PesosEnMediaPrecisionY128Bandas) {
  // F16 and BF16 take different conversion branches in the weight reader, and a wrong conversion
  // would upset the scripted decoder. The BF16 case also changes the tokenizer form, and the last
  // one the number of mel bands.
  for (const auto& [nombre, opciones] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"guion-f16", {"--guion", "--dtype", "F16"}},
           {"guion-bf16-vocab", {"--guion", "--dtype", "BF16", "--tokenizador", "vocab"}},
           {"guion-128", {"--guion", "--mels", "128"}}}) {
    SCOPED_TRACE(nombre);
    auto m = cargar(prueba::modelo(nombre, opciones).string());
    const auto [segs, info] = m->transcribe(prueba::tono(2.0, 0, 32000), {});
    iguales(segs, {{0, 1}});
    EXPECT_EQ(info.language, "es");
  }
}

TEST_F(Modelos, AleatorioDeArchivoCamposYTiemposDentroDelAudio) {
  // Spoken Spanish from espeak-ng, in an mp4 with a video track (any media file is decoded).
  const fs::path mp4 = prueba::cache() / "habla.mp4";
  // The clip is cached between runs. It is written under a name holding the process id and renamed
  // at the end, so parallel tests see either no file or a whole one.
  if (!fs::exists(mp4)) {
    const fs::path wav = dir_ / "habla.wav";
    ASSERT_EQ(plataforma::ejecutar({"espeak-ng", "-v", "es", "-w", wav.string(), "hola a todos, bienvenidos a la fiesta"})
                  .codigo,
              0);
    const fs::path tmp = mp4.string() + ".tmp." + std::to_string(::getpid()) + ".mp4";
    ASSERT_EQ(plataforma::ejecutar({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "testsrc2=size=64x48:rate=10", "-i", wav.string(), "-shortest", "-c:v", "libx264",
                                    "-c:a", "aac", tmp.string()})
                  .codigo,
              0);
    fs::rename(tmp, mp4);
  }
  // The limit for segment times comes from the decoded samples and not from the container, whose
  // stated length may differ slightly.
  const double duracion = decode_audio(mp4).size() / 16000.0;
  ASSERT_GT(duracion, 1.0);

  std::vector<Segmento> vistos;
  OpcionesTranscripcion o;
  o.beam_size = 1;
  o.temperature = {0.0, 0.5};
  o.language_detection_segments = 4;
  // The callback has to fire once for each segment returned, which the size comparison below
  // checks.
  o.al_segmento = [&](const Segmento& s) { vistos.push_back(s); };
  auto m = tiny(3);
  const auto [segs, info] = m->transcribe(mp4, o);
  ASSERT_FALSE(segs.empty());
  EXPECT_EQ(vistos.size(), segs.size());
  double previo = 0;
  for (const auto& s : segs) {
    // Random weights give unpredictable words, so only general rules are checked: starts do not go
    // back, no segment ends before it starts, and none runs past the audio.
    EXPECT_GE(s.start, previo - 1e-9);
    EXPECT_LE(s.start, s.end);
    EXPECT_LE(s.end, duracion + 1e-9);
    EXPECT_LE(s.avg_logprob, 0.0);
    EXPECT_TRUE(std::isfinite(s.avg_logprob));
    EXPECT_GE(s.no_speech_prob, 0.0);
    EXPECT_LE(s.no_speech_prob, 1.0);
    EXPECT_GT(s.compression_ratio, 0.0);
    EXPECT_FALSE(s.text.empty());
    previo = s.start;
  }
  ASSERT_TRUE(info.all_language_probs);
  double suma = 0;
  for (const auto& [c, p] : *info.all_language_probs) suma += p;
  // The probabilities come from a softmax over the language tokens, so they add up to 1 apart from
  // float rounding.
  EXPECT_NEAR(suma, 1.0, 1e-4);
  EXPECT_EQ(info.language, info.all_language_probs->front().first);
}

TEST_F(Modelos, AleatorioMismaSemillaMismoTexto) {
  // Random weights fail every threshold, so the whole temperature fallback (with sampling) runs.
  const auto x = prueba::tono(2.0, 4000, 28000, 0.2f, 300.0);
  auto correr = [&](std::int64_t semilla, int haz) {
    OpcionesTranscripcion o;
    o.language = "es";
    o.beam_size = haz;
    o.best_of = 2;
    o.temperature = {0.0, 0.4, 1.0};
    // Loading a new model on each run puts the random generator back at the seed; reusing one
    // could continue its sequence and change the samples.
    return cargar(prueba::modelo("tiny").string(), semilla)->transcribe(x, o).first;
  };
  for (int haz : {1, 3}) {
    SCOPED_TRACE("beam " + std::to_string(haz));
    const auto a = correr(3, haz), b = correr(3, haz);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].text, b[i].text);
      EXPECT_EQ(a[i].start, b[i].start);
      EXPECT_EQ(a[i].end, b[i].end);
      // Exact equality is intended: the same seed and a single thread must repeat the same
      // arithmetic, not merely come close.
      EXPECT_EQ(a[i].avg_logprob, b[i].avg_logprob);
    }
  }
}

TEST_F(Modelos, FallosDeCargaDanElTextoDelChequeo) {
  const fs::path base = prueba::modelo("tiny");
  struct Caso {
    const char* que;
    std::function<void(const fs::path&)> danar;
    const char* tipo;
  };
  // Each case damages one thing in a fresh copy and names the error kind expected. An absent file
  // gives FileNotFoundError; a file that is present but does not fit gives ValueError.
  const std::vector<Caso> casos = {
      {"carpeta inexistente", [](const fs::path& m) { fs::remove_all(m); }, "FileNotFoundError"},
      {"sin tokenizador", [](const fs::path& m) { fs::remove(m / "tokenizer.json"); }, "FileNotFoundError"},
      {"sin pesos", [](const fs::path& m) { fs::remove(m / "model.safetensors"); }, "FileNotFoundError"},
      {"sin config.json", [](const fs::path& m) { fs::remove(m / "config.json"); }, "FileNotFoundError"},
      {"pesos cortados",
       [](const fs::path& m) { fs::resize_file(m / "model.safetensors", fs::file_size(m / "model.safetensors") / 2); },
       "ValueError"},
      {"formas que no cuadran con config.json",
       [](const fs::path& m) {
         auto c = herramientas::leer_json(m / "config.json");
         // The weights keep their old shapes, so the network built from this width no longer
         // matches them.
         c["d_model"] = 32;
         // The temporary stream closes at the end of the statement, so the file is complete before
         // the model is checked.
         std::ofstream(m / "config.json") << herramientas::volcar(c);
       },
       "ValueError"},
      {"config.json roto", [](const fs::path& m) { std::ofstream(m / "config.json") << "{\"d_model\": "; }, "ValueError"},
      {"vocabulario menor que el tokenizador",
       [](const fs::path& m) {
         auto c = herramientas::leer_json(m / "config.json");
         // The tokenizer now holds ids at or above the declared vocabulary size.
         c["vocab_size"] = 300;
         std::ofstream(m / "config.json") << herramientas::volcar(c);
       },
       "ValueError"},
      // Ids that would index the tables out of their bounds, or size them by a lie.
      {"token agregado de id negativo",
       [](const fs::path& m) {
         auto t = herramientas::leer_json(m / "tokenizer.json");
         t["added_tokens"][0]["id"] = -3;
         std::ofstream(m / "tokenizer.json") << herramientas::volcar(t);
       },
       "ValueError"},
      {"token agregado de id enorme",
       [](const fs::path& m) {
         auto t = herramientas::leer_json(m / "tokenizer.json");
         // This still fits in a signed 32-bit integer, so it has to be refused by comparing it
         // with the vocabulary and not by an overflow.
         t["added_tokens"][0]["id"] = 2000000000;
         std::ofstream(m / "tokenizer.json") << herramientas::volcar(t);
       },
       "ValueError"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    // `copia` empties the destination first, so damage from one case does not reach the next and
    // the shared model stays whole.
    const fs::path m = prueba::copia(base, dir_ / "m");
    c.danar(m);
    // The check and the real load below must agree: the check reports the kind of error inside its
    // text, and `cargar` throws it as an ErrorModelo.
    const auto fallo = comprobar_modelo(m.string());
    ASSERT_TRUE(fallo);
    EXPECT_EQ(*fallo, "el modelo de voz Whisper '" + m.string() + "' (" + c.tipo + ")");
    try {
      cargar(m.string());
      ADD_FAILURE() << "cargó";
    } catch (const ErrorModelo& e) {
      EXPECT_EQ(e.tipo(), c.tipo) << e.what();
    }
  }
  // The undamaged model gives no message, which shows that the failures above come from the
  // damage.
  EXPECT_FALSE(comprobar_modelo(base.string()));
  EXPECT_EQ(*comprobar_modelo("base"), "el modelo de voz Whisper 'base' (FileNotFoundError)");
}

// The ids at the edges of the vocabulary, in each place of tokenizer.json that gives one: every
// one is refused by the model check with the file named, never read past the tables.
TEST_F(Modelos, IdsDelTokenizadorEnLosBordesDelVocabulario) {
  const fs::path base = prueba::modelo("tiny");
  // Read from the model's own configuration so that the edges follow the fixture if its size
  // changes.
  const long long V = herramientas::leer_json(base / "config.json")["vocab_size"].get<long long>();
  struct Caso {
    const char* donde;
    long long id;
  };
  // -1 is just below the first id, V is one past the last valid id V - 1, and 2147483647 is the
  // largest signed 32-bit value.
  const std::vector<Caso> casos = {{"added_tokens", -1}, {"added_tokens", V}, {"added_tokens", 2147483647},
                                   {"vocab", -1},        {"vocab", V},        {"vocab", 2147483647}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.donde) + " " + std::to_string(c.id));
    const fs::path m = prueba::copia(base, dir_ / "m");
    auto t = herramientas::leer_json(m / "tokenizer.json");
    if (std::string(c.donde) == "added_tokens")
      t["added_tokens"][0]["id"] = c.id;
    else
      t["model"]["vocab"].begin().value() = c.id;
    std::ofstream(m / "tokenizer.json") << herramientas::volcar(t);
    // `value_or` turns a check that wrongly passes into a readable mismatch instead of reading an
    // empty optional.
    EXPECT_EQ(comprobar_modelo(m.string()).value_or("cargó"), "el modelo de voz Whisper '" + m.string() + "' (ValueError)");
    try {
      cargar(m.string());
      ADD_FAILURE() << "cargó";
    } catch (const ErrorModelo& e) {
      EXPECT_EQ(e.tipo(), "ValueError");
      // The kind alone could come from the weights or the configuration, so the message must also
      // name the tokenizer file.
      EXPECT_NE(std::string(e.what()).find("tokenizer.json"), std::string::npos) << e.what();
    }
  }
  // The last id of the vocabulary is its own.
  const fs::path m = prueba::copia(base, dir_ / "m");
  auto t = herramientas::leer_json(m / "tokenizer.json");
  long long mayor = 0;
  for (const auto& a : t["added_tokens"]) mayor = std::max(mayor, a["id"].get<long long>());
  // Confirms that the fixture really uses the highest id allowed; otherwise the pass below would
  // prove nothing about that edge.
  ASSERT_EQ(mayor, V - 1);
  EXPECT_FALSE(comprobar_modelo(m.string()));
}

TEST_F(Modelos, ChequeoDeModelosDeLasHerramientas) {
  ::unsetenv("RUVO_RFDETR");
  const fs::path m = prueba::copia(prueba::modelo("tiny"), dir_ / "m");
  // The tools receive the loader and the error naming as functions, so this test joins their check
  // to the real recogniser.
  const herramientas::CargadoresModelos cargadores{.whisper = probar_carga, .nombre_error = nombre_error};
  EXPECT_NO_THROW(herramientas::verificar_modelos(m.string(), false, cargadores));
  // The shortened file still exists and opens, so the failure is about its content and is reported
  // as ValueError.
  fs::resize_file(m / "model.safetensors", 1000);
  try {
    herramientas::verificar_modelos(m.string(), false, cargadores);
    ADD_FAILURE() << "pasó";
  } catch (const herramientas::SalidaPedida& e) {
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(e.mensaje.rfind("ERROR: no se pudo cargar el modelo de voz Whisper '" + m.string() + "' (ValueError).\n", 0),
              0u)
        << e.mensaje;
  }
}

TEST_F(Modelos, NombreInstaladoEnLaBaseDelMotor) {
  prueba::copia(prueba::modelo("guion", {"--guion"}), dir_ / "modelos" / "whisper-base");
  ::setenv("QUELMORA_BASE", dir_.c_str(), 1);
  // A bare name is looked up as "whisper-" plus the name inside the "modelos" folder of the base.
  EXPECT_EQ(carpeta_modelo("base"), dir_ / "modelos" / "whisper-base");
  EXPECT_FALSE(carpeta_modelo("small"));
  EXPECT_FALSE(carpeta_modelo("../modelos/whisper-base"));
  EXPECT_FALSE(carpeta_modelo(""));
  // Called with no name, `cargar` has to find the only model installed here, "whisper-base".
  const auto [segs, info] = cargar()->transcribe(prueba::tono(2.0, 0, 32000), {});
  iguales(segs, {{0, 1}});
  // A folder of the same name in the working folder is reached only when written as a path.
  fs::create_directories(dir_ / "trabajo" / "base");
  // The working folder belongs to the whole process, so it is saved here and restored before
  // TearDown removes the folder it points into.
  const fs::path antes = fs::current_path();
  fs::current_path(dir_ / "trabajo");
  EXPECT_EQ(carpeta_modelo("base"), dir_ / "modelos" / "whisper-base");
  // A name written as a path is returned as given, without being made absolute.
  EXPECT_EQ(carpeta_modelo("./base"), fs::path("./base"));
  EXPECT_EQ(carpeta_modelo((dir_ / "trabajo" / "base").string()), dir_ / "trabajo" / "base");
  EXPECT_FALSE(carpeta_modelo("./small"));
  fs::current_path(antes);
  ::unsetenv("QUELMORA_BASE");
  // Without the base variable a bare name resolves to nothing, so the earlier matches came from
  // it.
  EXPECT_FALSE(carpeta_modelo("base"));
}

TEST_F(Modelos, AudioIlegible) {
  auto m = guion();
  std::ofstream(dir_ / "roto.mp4") << "esto no es un video";
  // A file that exists but holds no media and a file that is absent both surface as ErrorAudio, so
  // callers have one type to catch.
  EXPECT_THROW(m->transcribe(dir_ / "roto.mp4", {}), ErrorAudio);
  EXPECT_THROW(m->transcribe(dir_ / "falta.wav", {}), ErrorAudio);
}

}  // namespace
