// Real-time factor of the Whisper encoder and decoder loop, on a tiny model and on a model of
// the size of Whisper "base" (d_model 512, 6+6 layers, 8 heads, vocabulary 51865), both with
// random weights, at 1, 4 and all threads. The counter "rtf" is seconds of compute per second of
// audio: the encoder handles one 30-second window per run; the decoder loop is charged with
// 100 tokens per 30-second window (about the rate of continuous speech).
#include <benchmark/benchmark.h>

#include <thread>

#include "transcriptor/red.h"
#include "transcriptor/whisper.h"

using namespace transcriptor;

namespace {

Dimensiones dim_tiny() {
  Dimensiones d;
  d.d_model = 64;
  d.capas_codificador = d.capas_decodificador = 2;
  d.cabezas_codificador = d.cabezas_decodificador = 4;
  d.ffn_codificador = d.ffn_decodificador = 256;
  d.vocab = 51865;
  return d;
}
Dimensiones dim_base() { return Dimensiones{}; }

std::map<std::string, torch::Tensor> aleatorios(const Dimensiones& d) {
  torch::manual_seed(0);
  std::map<std::string, torch::Tensor> t;
  const int64_t m = d.d_model;
  auto w = [&](const std::string& n, std::vector<int64_t> forma) {
    t[n] = torch::randn(forma) * (1.0 / std::sqrt(static_cast<double>(forma.back())));
  };
  auto lineal = [&](const std::string& n, int64_t s, int64_t e, bool sesgo = true) {
    w(n + ".weight", {s, e});
    if (sesgo) t[n + ".bias"] = torch::zeros({s});
  };
  auto norma = [&](const std::string& n) {
    t[n + ".weight"] = torch::ones({m});
    t[n + ".bias"] = torch::zeros({m});
  };
  auto atencion = [&](const std::string& n) {
    lineal(n + ".q_proj", m, m);
    lineal(n + ".k_proj", m, m, false);
    lineal(n + ".v_proj", m, m);
    lineal(n + ".out_proj", m, m);
  };
  w("model.encoder.conv1.weight", {m, d.n_mels, 3});
  t["model.encoder.conv1.bias"] = torch::zeros({m});
  w("model.encoder.conv2.weight", {m, m, 3});
  t["model.encoder.conv2.bias"] = torch::zeros({m});
  for (int i = 0; i < d.capas_codificador; ++i) {
    const std::string p = "model.encoder.layers." + std::to_string(i);
    atencion(p + ".self_attn");
    norma(p + ".self_attn_layer_norm");
    lineal(p + ".fc1", d.ffn_codificador, m);
    lineal(p + ".fc2", m, d.ffn_codificador);
    norma(p + ".final_layer_norm");
  }
  norma("model.encoder.layer_norm");
  w("model.decoder.embed_tokens.weight", {d.vocab, m});
  w("model.decoder.embed_positions.weight", {d.posiciones_texto, m});
  for (int i = 0; i < d.capas_decodificador; ++i) {
    const std::string p = "model.decoder.layers." + std::to_string(i);
    atencion(p + ".self_attn");
    norma(p + ".self_attn_layer_norm");
    atencion(p + ".encoder_attn");
    norma(p + ".encoder_attn_layer_norm");
    lineal(p + ".fc1", d.ffn_decodificador, m);
    lineal(p + ".fc2", m, d.ffn_decodificador);
    norma(p + ".final_layer_norm");
  }
  norma("model.decoder.layer_norm");
  return t;
}

// A tokenizer with Whisper's multilingual layout: 50257 text tokens, then the special tokens and
// the 1501 timestamps (51865 in all).
Tokenizador tokenizador_completo() {
  std::unordered_map<std::string, int> vocab;
  std::vector<std::string> letras;
  for (int b = '!'; b <= '~'; ++b) letras.emplace_back(1, static_cast<char>(b));
  int id = 0;
  for (std::size_t i = 0; id < 50257; ++i) {
    std::string s = letras[i % 94] + letras[(i / 94) % 94] + letras[(i / 8836) % 94];
    vocab.emplace(std::move(s), id++);
  }
  std::unordered_map<std::string, int> especiales;
  const char* idiomas[] = {"en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr"};
  especiales["<|endoftext|>"] = id++;
  especiales["<|startoftranscript|>"] = id++;
  for (int i = 0; i < 99; ++i)
    especiales[i < 10 ? std::string("<|") + idiomas[i] + "|>" : "<|l" + std::to_string(i) + "|>"] = id++;
  for (const char* s : {"<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nocaptions|>",
                        "<|notimestamps|>"})
    especiales[s] = id++;
  return Tokenizador(std::move(vocab), {}, std::move(especiales));
}

void hilos(benchmark::State& s) {
  const int n = static_cast<int>(s.range(0));
  at::set_num_threads(n > 0 ? n : static_cast<int>(std::thread::hardware_concurrency()));
}

ModeloWhisper& modelo(bool base) {
  static std::unique_ptr<ModeloWhisper> m[2];
  if (!m[base]) {
    const Dimensiones d = base ? dim_base() : dim_tiny();
    m[base] = std::make_unique<ModeloWhisper>(Red::desde_tensores(d, aleatorios(d)), tokenizador_completo(), true, 0);
  }
  return *m[base];
}

Espectro ventana_de_prueba() {
  std::vector<float> x(N_SAMPLES);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.1f * std::sin(0.07f * i) * std::sin(0.0003f * i);
  return ventana(log_mel(x, 80), 0, N_FRAMES);
}

void codificador(benchmark::State& s, bool base) {
  hilos(s);
  auto& m = modelo(base);
  const Espectro v = ventana_de_prueba();
  for (auto _ : s) benchmark::DoNotOptimize(m.codificar(v));
  s.counters["rtf"] = benchmark::Counter(30.0 * s.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole greedy loop (logit filters, timestamp rules, cache) up to its 224-token limit.
void bucle(benchmark::State& s, bool base) {
  hilos(s);
  auto& m = modelo(base);
  const auto enc = m.codificar(ventana_de_prueba());
  const auto& t = m.tokenizador();
  const std::vector<int> prompt{t.sot, *t.token_idioma("es"), t.transcribe};
  OpcionesTranscripcion o;
  o.beam_size = 1;
  std::int64_t tokens = 0;
  for (auto _ : s) tokens += static_cast<std::int64_t>(m.decodificar(enc, prompt, o, 0.0).tokens.size()) + 1;
  s.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  // 100 tokens per 30 s of audio: rtf = time per token * 100 / 30
  s.counters["rtf"] = benchmark::Counter(static_cast<double>(tokens) * 30.0 / 100.0,
                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void args(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(4)->Arg(0)->ArgName("hilos")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(codificador, tiny, false)->Apply(args);
BENCHMARK_CAPTURE(codificador, base, true)->Apply(args);
BENCHMARK_CAPTURE(bucle, tiny, false)->Apply(args);
BENCHMARK_CAPTURE(bucle, base, true)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
