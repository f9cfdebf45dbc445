// The parts under the decoder: log-mel front end, weight reader, tokenizer, compression ratio,
// clip timestamps and the language vote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "ayuda.h"
#include "transcriptor/deteccion.h"
#include "transcriptor/mel.h"
#include "transcriptor/safetensors.h"
#include "transcriptor/tokenizador.h"
#include "transcriptor/vad.h"
#include "transcriptor/whisper.h"

namespace fs = std::filesystem;
using namespace transcriptor;

namespace {

class Piezas : public prueba::ConCarpeta {};

// A chirp with noise, not a whole number of hops long, so both reflect-padded edges matter.
std::vector<float> senal(std::size_t n) {
  // A fixed seed gives the same noise on each run, so a difference from the reference can be
  // reproduced.
  std::mt19937 g(7);
  std::normal_distribution<float> ruido(0.0f, 0.01f);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = i / 16000.0;
    // The phase is (200 + 3000t)t, so the instantaneous frequency is 200 + 6000t Hz: from 200 Hz
    // up to about 2420 Hz over the 5923 samples used below. The sweep puts energy in many mel
    // bands instead of one.
    x[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * (200 + 3000 * t) * t)) + ruido(g);
  }
  return x;
}

TEST_F(Piezas, LogMelIgualQueLaReferenciaDePython) {
  const auto x = senal(5923);
  const fs::path entrada = dir_ / "x.f32";
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The
  // Python script started below needs the complete file.
  std::ofstream(entrada, std::ios::binary).write(reinterpret_cast<const char*>(x.data()), x.size() * 4);
  struct Caso {
    int n_mels;
    std::size_t relleno;
  };
  // Both band counts are compared, and the last case drops the trailing padding so that the right
  // edge reflects real signal instead of zeros.
  for (const Caso c : {Caso{80, 160}, Caso{128, 160}, Caso{80, 0}}) {
    SCOPED_TRACE(std::to_string(c.n_mels) + " bandas, relleno " + std::to_string(c.relleno));
    const fs::path salida = dir_ / "ref.f32";
    prueba::python("mel_referencia.py", {entrada.string(), std::to_string(c.n_mels), std::to_string(c.relleno),
                                         salida.string()});
    // The buffer takes its size from the file, so the size assertion below also checks that both
    // sides agree on bands times frames.
    std::vector<float> ref(fs::file_size(salida) / 4, 0.0f);
    std::ifstream(salida, std::ios::binary).read(reinterpret_cast<char*>(ref.data()), static_cast<std::streamsize>(ref.size() * 4));

    const Espectro e = log_mel(x, c.n_mels, c.relleno);
    EXPECT_EQ(e.frames, static_cast<int>((x.size() + c.relleno) / HOP));
    ASSERT_EQ(e.datos.size(), ref.size());
    // Only the largest absolute difference is kept, so a mismatch reports one number instead of
    // one failure for each cell.
    double peor = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) peor = std::max(peor, std::abs(double(e.datos[i]) - ref[i]));
    EXPECT_LT(peor, 1e-4);
  }
}

TEST(Mel, SilencioQuedaEnElPisoYVentanaRellenaConCeros) {
  const Espectro e = log_mel(std::vector<float>(16000, 0.0f), 80);
  EXPECT_EQ(e.frames, 101);
  // Silence sits at the log10 floor of -10, and the final scaling (x + 4) / 4 turns that into
  // -1.5. No cell may differ, because the clip has no louder point to set the range.
  for (float v : e.datos) EXPECT_FLOAT_EQ(v, (-10.0f + 4.0f) / 4.0f);
  // Three frames, 95 to 97, are copied to columns 0 to 2 of a full-length window. The columns
  // after them hold 0, which is not the value of silence (-1.5), so the two assertions at columns
  // 2 and 3 find the exact border.
  const Espectro v = ventana(e, 95, 3);
  ASSERT_EQ(v.frames, N_FRAMES);
  EXPECT_FLOAT_EQ(v.at(0, 2), -1.5f);
  EXPECT_FLOAT_EQ(v.at(0, 3), 0.0f);
  EXPECT_FLOAT_EQ(v.at(79, 2999), 0.0f);
}

// --- safetensors -------------------------------------------------------------------------

std::string cabecera_y_datos(const std::string& json, const std::string& datos) {
  // The layout is eight bytes with the length of the JSON, the JSON itself, then the raw data. The
  // data_offsets in the JSON count from the start of the data, not of the file.
  std::string s(8, '\0');
  std::uint64_t n = json.size();
  // The length is written lowest byte first by shifting, so the result does not depend on the byte
  // order of the host.
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return s + json + datos;
}

TEST_F(Piezas, SafetensorsLeeLosTresTipos) {
  const unsigned char f16[] = {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x38, 0x01, 0x00, 0x00, 0x7C};
  const unsigned char bf16[] = {0x80, 0x3F, 0x40, 0xC0};
  float f32[2] = {0.25f, -7.5f};
  // The explicit lengths are needed because the arrays contain zero bytes, where a C string would
  // end. The three blocks take 10 + 4 + 8 = 22 bytes, matching the offsets 0-10, 10-14 and 14-22
  // in the JSON.
  std::string datos(reinterpret_cast<const char*>(f16), 10);
  datos += std::string(reinterpret_cast<const char*>(bf16), 4);
  datos += std::string(reinterpret_cast<const char*>(f32), 8);
  const std::string json =
      R"({"__metadata__":{"format":"pt"},"a":{"dtype":"F16","shape":[5],"data_offsets":[0,10]},)"
      R"("b":{"dtype":"BF16","shape":[2,1],"data_offsets":[10,14]},"c":{"dtype":"F32","shape":[2],"data_offsets":[14,22]}})";
  std::ofstream(dir_ / "w.safetensors", std::ios::binary) << cabecera_y_datos(json, datos);
  const auto t = leer_safetensors(dir_ / "w.safetensors");
  // The JSON has four keys but only three tensors: "__metadata__" must not be returned as a
  // weight.
  ASSERT_EQ(t.size(), 3u);
  const auto a = t.at("a");
  EXPECT_FLOAT_EQ(a[0].item<float>(), 1.0f);
  EXPECT_FLOAT_EQ(a[1].item<float>(), -2.0f);
  EXPECT_FLOAT_EQ(a[2].item<float>(), 0.5f);
  EXPECT_FLOAT_EQ(a[3].item<float>(), std::ldexp(1.0f, -24));  // smallest subnormal
  EXPECT_TRUE(std::isinf(a[4].item<float>()));
  // The shape has to survive as [2, 1]; a flat tensor of two values would pass a check of the
  // values alone.
  EXPECT_EQ(t.at("b").sizes().vec(), (std::vector<int64_t>{2, 1}));
  EXPECT_FLOAT_EQ(t.at("b")[1][0].item<float>(), -3.0f);
  EXPECT_FLOAT_EQ(t.at("c")[1].item<float>(), -7.5f);
}

// Integer buffers (a batch-norm counter, position ids) keep their type and values.
TEST_F(Piezas, SafetensorsLeeEnterosDe64Bits) {
  // The values catch a narrowing on the way: -1 needs the sign, and 2^40 + 3 fits neither in 32
  // bits nor exactly in a float, whose 24-bit mantissa would lose the 3.
  const std::int64_t v[3] = {7, -1, (std::int64_t{1} << 40) + 3};
  const std::string json = R"({"n":{"dtype":"I64","shape":[3],"data_offsets":[0,24]}})";
  std::ofstream(dir_ / "i.safetensors", std::ios::binary) << cabecera_y_datos(json, std::string(reinterpret_cast<const char*>(v), 24));
  const auto t = leer_safetensors(dir_ / "i.safetensors").at("n");
  EXPECT_EQ(t.scalar_type(), torch::kLong);
  EXPECT_EQ(t[0].item<int64_t>(), 7);
  EXPECT_EQ(t[1].item<int64_t>(), -1);
  EXPECT_EQ(t[2].item<int64_t>(), (std::int64_t{1} << 40) + 3);
}

TEST_F(Piezas, SafetensorsMalFormadoEsValueError) {
  // A correct header for two floats in 8 bytes; the first two cases reuse it and damage only the
  // bytes around it.
  const std::string bien = R"({"x":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})";
  struct Caso {
    const char* que;
    std::string bytes;
  };
  // Each case breaks one rule. The data has 5 bytes where 8 are declared; the file ends 12 bytes
  // into its JSON; shape [3] needs 12 bytes but the offsets span 8; the type is not supported; the
  // JSON is not closed; or the file is shorter than the length field itself.
  const Caso casos[] = {
      {"datos cortados", cabecera_y_datos(bien, std::string(5, '\0'))},
      {"cabecera más larga que el archivo", cabecera_y_datos(bien, "").substr(0, 20)},
      {"forma que no cuadra", cabecera_y_datos(R"({"x":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})",
                                               std::string(8, '\0'))},
      {"tipo desconocido", cabecera_y_datos(R"({"x":{"dtype":"I32","shape":[2],"data_offsets":[0,8]}})",
                                            std::string(8, '\0'))},
      {"cabecera que no es JSON", cabecera_y_datos("{\"x\": [", std::string(8, '\0'))},
      {"menos de 8 bytes", "abc"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    std::ofstream(dir_ / "m.safetensors", std::ios::binary | std::ios::trunc) << c.bytes;
    // EXPECT_THROW would check only the class of the exception. Catching it by hand lets the test
    // check tipo() too, and a different exception still fails the test because it is not caught
    // here.
    try {
      leer_safetensors(dir_ / "m.safetensors");
      ADD_FAILURE() << "se leyó";
    } catch (const ErrorModelo& e) {
      EXPECT_EQ(e.tipo(), "ValueError") << e.what();
    }
  }
  // A missing file must be told apart from a damaged one, so it has its own error type.
  try {
    leer_safetensors(dir_ / "no-existe.safetensors");
    ADD_FAILURE();
  } catch (const ErrorModelo& e) {
    EXPECT_EQ(e.tipo(), "FileNotFoundError");
  }
}

// --- tokenizer ---------------------------------------------------------------------------

TEST(Tokenizador, CodificaYDecodificaComoBpeDeBytes) {
  // The same vocabulary is loaded from its two forms on disk, tokenizer.json and vocab.json with
  // merges.txt. The loop runs the same checks on both, so the two loaders must give identical ids.
  const auto json = Tokenizador::desde_carpeta(prueba::modelo("tiny"));
  const auto vocab = Tokenizador::desde_carpeta(prueba::modelo("tiny-vocab", {"--tokenizador", "vocab"}));
  for (const Tokenizador* t : {&json, &vocab}) {
    // 256 byte tokens then the merges: " hola" and " mundo" are single tokens.
    EXPECT_EQ(t->encode(" hola mundo"), (std::vector<int>{259, 264}));
    // The round trip must return the exact bytes, including repeated blanks, line breaks,
    // characters of several bytes and the empty string.
    for (const std::string s : {"ñandú 123, it's  dos\n\nlíneas", "  ", "日本語 ♪", ""})
      EXPECT_EQ(t->decode(t->encode(s)), s);
    // Pre-tokenizer: contractions, letter/number/symbol runs, blanks before a word.
    EXPECT_EQ(t->encode("hola"), (std::vector<int>{'h', 257, 'a'}));
    // Of two blanks the first stands alone as byte token 32, and the second joins the word as "
    // hola" (259).
    EXPECT_EQ(t->encode("  hola"), (std::vector<int>{32, 259}));
    EXPECT_EQ(t->encode("hola  mundo"), (std::vector<int>{'h', 257, 'a', 32, 264}));
    EXPECT_EQ(t->encode("hola\n mundo"), (std::vector<int>{'h', 257, 'a', 10, 264}));
    // Letters, digits and symbols form separate runs: "x", "1234" and " -". No merge joins the
    // digits, so they stay as bytes, while " -" is the single token 265.
    EXPECT_EQ(t->encode("x1234 -"), (std::vector<int>{'x', '1', '2', '3', '4', 265}));
    EXPECT_EQ(t->encode("it's"), (std::vector<int>{'i', 't', '\'', 's'}));
    // There are 256 byte tokens and 10 merges, ids 0 to 265, so the first special token is 266.
    EXPECT_EQ(t->eot, 266);
    EXPECT_EQ(t->sot, 267);
    ASSERT_EQ(t->idiomas().size(), 99u);
    EXPECT_EQ(t->idiomas()[3], "es");
    // Language tokens follow sot in the order of idiomas(): "es" has index 3, so its id is 267 + 1
    // + 3 = 271.
    EXPECT_EQ(*t->token_idioma("es"), 271);
    EXPECT_EQ(t->timestamp_begin, t->no_timestamps + 1);
    // Timestamps run from 0.00 to 30.00 s in steps of 0.02 s, which makes 1501 tokens, and they
    // are the last ids of the vocabulary.
    EXPECT_EQ(t->tamano, t->timestamp_begin + 1501);
    // A multilingual model gets the language and the task after sot; an English-only one gets sot
    // alone, even though a language is passed.
    EXPECT_EQ(t->secuencia_inicio(true, "es", "transcribe"), (std::vector<int>{t->sot, 271, t->transcribe}));
    EXPECT_EQ(t->secuencia_inicio(false, "es", "transcribe"), (std::vector<int>{t->sot}));
    // Special and timestamp tokens are not text.
    EXPECT_EQ(t->decode({t->sot, 259, t->timestamp_begin + 5, t->eot, 264}), " hola mundo");
    // binary_search needs sorted input, so this also relies on the order of the returned list.
    const auto sin_habla = t->tokens_sin_habla();
    EXPECT_TRUE(std::binary_search(sin_habla.begin(), sin_habla.end(), t->encode(" -")[0]));
    EXPECT_TRUE(std::binary_search(sin_habla.begin(), sin_habla.end(), t->encode("#")[0]));
  }
  // Cut UTF-8 is replaced, not passed on.
  EXPECT_EQ(json.decode({json.encode("ñ")[0]}), "\uFFFD");
}

// RoBERTa's vocabulary: its markers read by name, no Whisper token needed, markers not text.
TEST(Tokenizador, VocabularioRoberta) {
  // The printable characters take ids 37 to 130, clear of the markers at 0 to 3 and of the tokens
  // at 299 to 301. Without con_pad only "<pad>" is missing, which gives the failing case below.
  auto vocab = [](bool con_pad) {
    std::unordered_map<std::string, int> v = {{"<s>", 0}, {"</s>", 2}, {"<unk>", 3}};
    if (con_pad) v["<pad>"] = 1;
    for (int b = '!'; b <= '~'; ++b) v.emplace(std::string(1, static_cast<char>(b)), 4 + b);
    v["\u0120"] = 299;  // the space byte
    v["ho"] = 300;
    v["\u0120ho"] = 301;
    return v;
  };
  const std::vector<std::pair<std::string, std::string>> fusiones = {{"h", "o"}, {"\u0120", "ho"}};
  const Tokenizador t(vocab(true), fusiones, {}, Especiales::roberta);
  EXPECT_EQ(t.bos, 0);
  EXPECT_EQ(t.pad, 1);
  EXPECT_EQ(t.eos, 2);
  EXPECT_EQ(t.unk, 3);
  // The second word carries its blank: the space byte, "h" and "o" first merge to "ho" (rank 0)
  // and then to the whole piece (rank 1), id 301. The first word has no blank and stops at 300.
  EXPECT_EQ(t.encode("ho ho"), (std::vector<int>{300, 301}));
  EXPECT_EQ(t.decode({t.bos, 300, 301, t.eos, t.pad}), "ho ho");
  // The first pair asks a RoBERTa vocabulary for Whisper's tokens, the second lacks "<pad>".
  // Either one must fail in the constructor instead of leaving an id unset.
  for (const auto& [v, tipo] : {std::pair{vocab(true), Especiales::whisper}, std::pair{vocab(false), Especiales::roberta}})
    EXPECT_THROW(Tokenizador(v, fusiones, {}, tipo), ErrorModelo);
}

TEST_F(Piezas, TokenizadorAusenteOIncompleto) {
  // The test works on a copy because it deletes and rewrites the tokenizer, and other tests load
  // the same model.
  const fs::path m = prueba::copia(prueba::modelo("tiny"), dir_ / "m");
  fs::remove(m / "tokenizer.json");
  try {
    Tokenizador::desde_carpeta(m);
    ADD_FAILURE();
  } catch (const ErrorModelo& e) {
    EXPECT_EQ(e.tipo(), "FileNotFoundError");
  }
  // This file is well-formed BPE but has no special tokens, so reading succeeds and the
  // constructor fails. The message must name the first token it looks for.
  std::ofstream(m / "tokenizer.json") << R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": []}})";
  try {
    Tokenizador::desde_carpeta(m);
    ADD_FAILURE();
  } catch (const ErrorModelo& e) {
    EXPECT_EQ(e.tipo(), "ValueError");
    EXPECT_NE(std::string(e.what()).find("<|endoftext|>"), std::string::npos);
  }
}

// The file a damaged tokenizer's error names is the damaged one, in either form of the tokenizer.
TEST_F(Piezas, ElErrorDelTokenizadorNombraSuArchivo) {
  struct Caso {
    const char* modelo;
    const char* archivo;
    const char* texto;
  } casos[] = {
      {"tiny", "tokenizer.json", R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": 7}})"},
      {"tiny-vocab", "vocab.json", "[1, 2]"},
      {"tiny-vocab", "merges.txt", "#version: 0.2\nsinespacio\n"},
      {"tiny-vocab", "added_tokens.json", R"({"<|x|>": -1})"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.archivo);
    // The comparison goes through std::string so that it compares characters, not the addresses of
    // two literals.
    const fs::path origen = c.modelo == std::string("tiny") ? prueba::modelo("tiny")
                                                             : prueba::modelo("tiny-vocab", {"--tokenizador", "vocab"});
    const fs::path m = prueba::copia(origen, dir_ / "m");
    std::ofstream(m / c.archivo, std::ios::trunc) << c.texto;
    try {
      Tokenizador::desde_carpeta(m);
      ADD_FAILURE();
    } catch (const ErrorModelo& e) {
      EXPECT_EQ(e.tipo(), "ValueError");
      // The path is checked as a field of the error, so callers can use it without searching the
      // message.
      EXPECT_EQ(e.archivo(), m / c.archivo) << e.what();
    }
  }
}

// --- small pure parts --------------------------------------------------------------------

TEST(Razon, CompresionComoZlib) {
  EXPECT_DOUBLE_EQ(compression_ratio(""), 0.0);
  // The ratio is text bytes over zlib bytes: 10 / 18 here, below 1 because the zlib overhead
  // outweighs so short a text. The repeated "la" below gives 59 / 14.
  EXPECT_NEAR(compression_ratio("hola mundo"), 0.5555555555555556, 1e-12);
  EXPECT_NEAR(compression_ratio("la la la la la la la la la la la la la la la la la la la la"), 4.214285714285714,
              1e-12);
}

TEST(Marcas, TextoYLista) {
  EXPECT_EQ(leer_marcas(std::string("0")), (std::vector<double>{0.0}));
  EXPECT_EQ(leer_marcas(std::string("12.5,40")), (std::vector<double>{12.5, 40.0}));
  EXPECT_EQ(leer_marcas(std::vector<double>{3, 4}), (std::vector<double>{3, 4}));
  EXPECT_TRUE(marcas_cero(std::string("0")));
  // Only the exact text "0" counts as the zero mark; "0.0" and a list holding 0 have the same
  // value but do not.
  EXPECT_FALSE(marcas_cero(std::string("0.0")));
  EXPECT_FALSE(marcas_cero(std::vector<double>{0}));
  for (const std::string malo : {"x", "1,,2", "1,", "1;2"}) EXPECT_THROW(leer_marcas(malo), std::invalid_argument) << malo;
}

TEST(Voto, IdiomaPorPiezas) {
  struct Caso {
    const char* que;
    std::vector<ProbIdiomas> piezas;
    double umbral;
    std::string idioma;
    double prob;
    std::size_t todos_de;  // piece whose list is returned
  };
  // In the first case "es" wins two pieces to one, so it beats "en" although "en" reached 0.45,
  // and the result is 0.4. In the tie, "fr" voted first and wins with 0.2 against 0.4. A piece
  // must exceed the threshold to end the vote, so 0.5 against 0.5 goes on to the next piece.
  const std::vector<Caso> casos = {
      {"ninguna pasa: gana la mayoría", {{{"es", 0.4}, {"en", 0.3}}, {{"en", 0.45}, {"es", 0.2}}, {{"es", 0.3}, {"fr", 0.2}}},
       0.5, "es", 0.4, 2},
      {"empate: la primera en votar", {{{"fr", 0.2}, {"en", 0.1}}, {{"en", 0.4}, {"fr", 0.1}}}, 0.5, "fr", 0.2, 1},
      {"la primera que pasa termina", {{{"en", 0.3}, {"es", 0.7}}, {{"fr", 0.9}}}, 0.5, "es", 0.7, 0},
      {"igual al umbral no pasa", {{{"de", 0.5}}, {{"it", 0.6}}}, 0.5, "it", 0.6, 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    // Counts how many pieces the vote asks for. It must stop at the piece that decides, so the
    // count is the index of the returned list plus one.
    int pedidas = 0;
    const Deteccion d = votar_idioma(
        static_cast<int>(c.piezas.size()), [&](int i) { ++pedidas; return c.piezas[i]; }, c.umbral);
    EXPECT_EQ(d.idioma, c.idioma);
    EXPECT_DOUBLE_EQ(d.prob, c.prob);
    EXPECT_EQ(d.todos, ordenar_idiomas(c.piezas[c.todos_de]));
    EXPECT_EQ(pedidas, static_cast<int>(c.todos_de) + 1);
  }
  // Equal probabilities keep the model's order.
  EXPECT_EQ(ordenar_idiomas({{"a", 0.2}, {"b", 0.5}, {"c", 0.2}}), (ProbIdiomas{{"b", 0.5}, {"a", 0.2}, {"c", 0.2}}));
}

}  // namespace
