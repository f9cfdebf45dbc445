/*
 * Turns audio into timed text by running a Whisper network over one window of log-mel frames at a
 * time. The transcription loop fixes the language, then moves `seek` through the clips; each
 * window is encoded, decoded at one or more temperatures, and cut into segments at its timestamp
 * tokens. Every decoding step masks forbidden tokens before one is chosen, and the key-value cache
 * must be reordered before the next step whenever its rows change. Kept text feeds the prompt of
 * the following windows, so windows must run in order. Sampling advances the shared generator, so
 * its results depend on the calls made since the last seeding.
 */
#include "transcriptor/whisper.h"

#include <ATen/CPUGeneratorImpl.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "herramientas/json.h"
#include "plataforma/interrupcion.h"
#include "transcriptor/audio.h"
#include "transcriptor/vad.h"

namespace transcriptor {

namespace {

constexpr int kPasoEntrada = 2;  // mel frames per encoder position
constexpr double kDuracionMarco = static_cast<double>(HOP) / SR;
constexpr float kMenosInf = -std::numeric_limits<float>::infinity();

// Strips ASCII blanks only. Blank input must leave early, because `substr` throws when its start
// is `npos`.
std::string recortar(const std::string& s) {
  const char* blancos = " \t\n\r\f\v";
  const auto a = s.find_first_not_of(blancos);
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(blancos) - a + 1);
}

torch::Tensor a_tensor(const Espectro& e) {
  // `from_blob` only borrows the vector's memory; the clone owns its data, so the tensor can
  // outlive a temporary window.
  return torch::from_blob(const_cast<float*>(e.datos.data()), {1, e.n_mels, e.frames}, torch::kFloat32).clone();
}

torch::Tensor fila(const std::vector<int>& ids) {
  std::vector<int64_t> v(ids.begin(), ids.end());
  return torch::tensor(v, torch::kInt64).unsqueeze(0);
}

// Windows to decode: start/end frame pairs of the clip timestamps `marcas` (seconds), the last
// open one ending at `contenido`.
std::vector<std::pair<int, int>> ventanas_a_decodificar(const std::vector<double>& marcas, int contenido) {
  // Marks {a, b, c} give (a, b) and (c, contenido), and no marks give (0, contenido). The order
  // inside a pair is not checked here: the main loop skips a clip whose end is not past its start.
  std::vector<int> puntos;
  for (double t : marcas) puntos.push_back(static_cast<int>(std::lround(t * FRAMES_POR_S)));
  if (puntos.empty()) puntos.push_back(0);
  if (puntos.size() % 2 == 1) puntos.push_back(contenido);
  std::vector<std::pair<int, int>> v;
  for (std::size_t i = 0; i + 1 < puntos.size(); i += 2) v.emplace_back(puntos[i], puntos[i + 1]);
  return v;
}

// A decoded window's text parts between its timestamp tokens (`tb`: the first timestamp token),
// in seconds from the window at `desplazamiento`; moves `seek` past what they cover.
struct Parte {
  double start, end;
  std::vector<int> tokens;
};
// With tb = 100, the tokens [100, 7, 8, 150, 150, 9, 200] are cut at index 4 and at the end,
// giving parts at 0.00-1.00 s and 1.00-2.00 s, each still holding its timestamp tokens.
std::vector<Parte> partes_de_la_ventana(const std::vector<int>& t, int tb, double desplazamiento, double duracion,
                                        int tam, int& seek) {
  std::vector<Parte> actuales;
  // True when the text ends with a single timestamp: no further segment was opened, so the whole
  // window counts as covered.
  const bool fin_con_marca = t.size() >= 2 && t[t.size() - 2] < tb && t.back() >= tb;
  std::vector<std::size_t> consecutivas;
  for (std::size_t i = 1; i < t.size(); ++i)
    if (t[i] >= tb && t[i - 1] >= tb) consecutivas.push_back(i);
  // Without two adjacent timestamps there is nowhere to cut, so all tokens form one part and the
  // whole window is consumed.
  if (consecutivas.empty()) {
    double dur = duracion;
    int ultima = -1;
    for (int k : t)
      if (k >= tb) ultima = k;
    // A last timestamp equal to `tb` means 0.00 and would give an empty part, so the full window
    // duration stays in that case.
    if (ultima >= 0 && ultima != tb) dur = (ultima - tb) * PRECISION_TIEMPO;
    actuales.push_back({desplazamiento, desplazamiento + dur, t});
    seek += tam;
    return actuales;
  }
  if (fin_con_marca) consecutivas.push_back(t.size());
  std::size_t ultimo = 0;
  for (std::size_t corte : consecutivas) {
    std::vector<int> trozo(t.begin() + static_cast<long>(ultimo), t.begin() + static_cast<long>(corte));
    // Braced initialisers are evaluated left to right, so both times are read from `trozo` before
    // it is moved.
    actuales.push_back({desplazamiento + (trozo.front() - tb) * PRECISION_TIEMPO,
                        desplazamiento + (trozo.back() - tb) * PRECISION_TIEMPO, std::move(trozo)});
    ultimo = corte;
  }
  // Otherwise the tokens after the last cut are an unfinished segment: they are dropped and
  // decoded again from the last closed timestamp. With tb = 100, [100, 7, 150, 150, 9] advances
  // (150 - 100) * 2 = 100 frames. There is at least one cut here, so `ultimo - 1` is a valid
  // index.
  if (fin_con_marca)
    seek += tam;
  else
    seek += (t[ultimo - 1] - tb) * kPasoEntrada;
  return actuales;
}

}  // namespace

// Repetitive text compresses well, so a high value betrays a decoder stuck in a loop: 200 bytes
// packed into 80 give 2.5. Empty text gives 0.
double compression_ratio(const std::string& texto) {
  if (texto.empty()) return 0.0;
  // `largo` goes in as the worst-case buffer size and comes back from `compress2` as the bytes
  // really written.
  uLongf largo = compressBound(static_cast<uLong>(texto.size()));
  std::vector<Bytef> salida(largo);
  if (compress2(salida.data(), &largo, reinterpret_cast<const Bytef*>(texto.data()), static_cast<uLong>(texto.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib no pudo comprimir");
  return static_cast<double>(texto.size()) / static_cast<double>(largo);
}

// What the logit filters need for one decoding pass.
struct ModeloWhisper::Filtro {
  std::size_t vocab_util = 0;  // ids at or above are never produced
  // Ids blocked at every step, as built by `suprimidos`.
  std::vector<int> suprimir;
  std::vector<int> suprimir_al_inicio;  // blank and end token at the first step
  bool marcas = true;                   // timestamp rules
  int max_marca_inicial = -1;           // index of the last allowed first timestamp, -1: none
};

std::unique_ptr<ModeloWhisper> ModeloWhisper::desde_carpeta(const std::filesystem::path& carpeta,
                                                            std::int64_t semilla) {
  std::error_code ec;
  if (!std::filesystem::is_directory(carpeta, ec))
    throw ErrorModelo("FileNotFoundError", "no existe la carpeta del modelo " + carpeta.string());
  // The tokenizer's failures name their file; a missing tokenizer names the one to put there.
  Tokenizador tok = del_archivo(carpeta / "tokenizer.json", [&] { return Tokenizador::desde_carpeta(carpeta); });
  Red red = Red::desde_carpeta(carpeta);
  const int vocab = red.dim().vocab;
  // The highest tokenizer id is `tamano - 1`, so a size equal to the vocabulary still fits. An id
  // beyond it would index outside the logits.
  if (tok.tamano > vocab)
    throw ErrorModelo("ValueError", tok.archivo.string() + ": el id " + std::to_string(tok.tamano - 1) +
                                        " no cabe en el vocabulario de " + std::to_string(vocab) +
                                        " tokens del modelo",
                      tok.archivo);
  // 30 seconds in steps of 0.02 make 1500 intervals, hence 1501 timestamp tokens counting both
  // 0.00 and 30.00.
  if (tok.timestamp_begin + 1501 > vocab)
    throw ErrorModelo("ValueError", "el vocabulario del modelo no alcanza a las marcas de tiempo");
  // The vocabulary size only gives the default; a boolean `is_multilingual` in
  // generation_config.json overrides it. An absent file or a value of another type keeps the
  // default, while an unreadable file is an error.
  bool multilingue = vocab >= 51865;
  const auto gen = carpeta / "generation_config.json";
  if (std::filesystem::is_regular_file(gen, ec)) {
    herramientas::Json g;
    try {
      g = herramientas::leer_json(gen);
    } catch (const std::exception& e) {
      throw ErrorModelo("ValueError", std::string("generation_config.json ilegible: ") + e.what(), gen);
    }
    if (g.is_object() && g.contains("is_multilingual") && g["is_multilingual"].is_boolean())
      multilingue = g["is_multilingual"].get<bool>();
  }
  return std::make_unique<ModeloWhisper>(std::move(red), std::move(tok), multilingue, semilla);
}

// `sin_habla_` is computed from the member `tok_`, since the parameter has already been moved
// from. This relies on `tok_` being declared before it in the class.
ModeloWhisper::ModeloWhisper(Red red, Tokenizador tokenizador, bool multilingue, std::int64_t semilla)
    : red_(std::move(red)),
      tok_(std::move(tokenizador)),
      multilingue_(multilingue),
      generador_(at::detail::createCPUGenerator(static_cast<uint64_t>(semilla))),
      sin_habla_(tok_.tokens_sin_habla()) {}

// Restarts the random sequence for later sampled passes; passes at temperature 0 draw no random
// numbers.
void ModeloWhisper::sembrar(std::int64_t semilla) {
  generador_ = at::detail::createCPUGenerator(static_cast<uint64_t>(semilla));
}

torch::Tensor ModeloWhisper::codificar(const Espectro& v) {
  c10::InferenceMode modo;
  return red_.codificar(a_tensor(v));
}

ProbIdiomas ModeloWhisper::idiomas_de_ventana(const Espectro& v) {
  c10::InferenceMode modo;
  const auto audio = codificar(v);
  Cache cache = red_.preparar(audio);
  // Only the start token is fed, so the logits at position 0 predict the language token.
  const auto logits = red_.decodificar(fila({tok_.sot}), cache)[0][0];
  const auto& ids = tok_.tokens_idioma();
  const auto indices = torch::tensor(std::vector<int64_t>(ids.begin(), ids.end()), torch::kInt64);
  // The softmax runs over the language tokens alone, so the probabilities sum to 1 among
  // languages. `ids` and `idiomas()` are matched by index below.
  const auto probs = torch::softmax(logits.index_select(0, indices), 0);
  const auto* p = probs.data_ptr<float>();
  ProbIdiomas r;
  for (std::size_t i = 0; i < ids.size(); ++i) r.emplace_back(tok_.idiomas()[i], p[i]);
  return r;
}

Deteccion ModeloWhisper::detect_language(const Espectro& features, int segmentos, double umbral) {
  const int frames = std::min(features.frames, std::max(1, segmentos) * N_FRAMES);
  // Rounds up so that a partial last window also votes: 2.5 windows of frames with `segmentos` = 4
  // give 3 pieces. At least one piece is used.
  const int piezas = std::max(1, (frames + N_FRAMES - 1) / N_FRAMES);
  return votar_idioma(
      piezas, [&](int i) { return idiomas_de_ventana(ventana(features, i * N_FRAMES, frames - i * N_FRAMES)); },
      umbral);
}

std::vector<int> ModeloWhisper::suprimidos(const OpcionesTranscripcion& o) const {
  std::set<int> s;
  for (int t : o.suppress_tokens) {
    // -1 stands for the tokenizer's whole non-speech set; other negative values are ignored.
    if (t == -1) {
      s.insert(sin_habla_.begin(), sin_habla_.end());
    } else if (t >= 0) {
      s.insert(t);
    }
  }
  // These control tokens are blocked whatever the options say. Blocking `no_speech` does not
  // disturb its probability, which `muestrear` reads from unfiltered logits.
  for (int t : {tok_.transcribe, tok_.translate, tok_.sot, tok_.sot_prev, tok_.sot_lm, tok_.no_speech}) s.insert(t);
  return {s.begin(), s.end()};
}

// Masks `logits` in place for one sequence, given what it has sampled so far. `l` points into the
// same storage, so the tensor must be a contiguous float CPU vector; callers pass a fresh clone to
// keep the batch intact. The comparison of timestamps with text comes last because it must see
// only what the other rules left.
void ModeloWhisper::filtrar(torch::Tensor& logits, const std::vector<int>& muestreados, const Filtro& f) const {
  const int64_t V = logits.size(0);
  const int64_t tb = tok_.timestamp_begin;
  if (static_cast<int64_t>(f.vocab_util) < V) logits.slice(0, f.vocab_util, V).fill_(kMenosInf);
  float* l = logits.data_ptr<float>();
  if (muestreados.empty())
    for (int t : f.suprimir_al_inicio) l[t] = kMenosInf;
  for (int t : f.suprimir) l[t] = kMenosInf;
  if (!f.marcas) {
    logits.slice(0, tb, V).fill_(kMenosInf);
    return;
  }
  l[tok_.no_timestamps] = kMenosInf;
  const std::size_t n = muestreados.size();
  const bool ultima_marca = n >= 1 && muestreados[n - 1] >= tb;
  // With fewer than two tokens this counts as true, so after the opening timestamp the next token
  // cannot be another timestamp.
  const bool penultima_marca = n < 2 || muestreados[n - 2] >= tb;
  if (ultima_marca) {
    if (penultima_marca)
      logits.slice(0, tb, V).fill_(kMenosInf);  // a pair just closed: text must follow
    else
      logits.slice(0, 0, tok_.eot).fill_(kMenosInf);  // an open pair: timestamp or end
  }
  int ultima = -1;
  for (int t : muestreados)
    if (t >= tb) ultima = t;
  if (ultima >= 0) {
    // Timestamps never decrease, and a segment has a non-zero length.
    const int64_t hasta = (ultima_marca && !penultima_marca) ? ultima : ultima + 1;
    // With tb = 100, after [100, 7, 150] ids below 150 are blocked but 150 may repeat, opening the
    // next segment at the same instant. After [100, 7] 100 itself is blocked too, so the segment
    // cannot close where it opened.
    logits.slice(0, tb, std::min<int64_t>(hasta, V)).fill_(kMenosInf);
  }
  // The first token must be a timestamp. A limit of 1.0 s becomes index 50, so the ids above `tb`
  // + 50 are blocked.
  if (n == 0) {
    logits.slice(0, 0, tb).fill_(kMenosInf);
    if (f.max_marca_inicial >= 0 && tb + f.max_marca_inicial + 1 < V)
      logits.slice(0, tb + f.max_marca_inicial + 1, V).fill_(kMenosInf);
  }
  // When the timestamps together are likelier than any text token, take a timestamp.
  const auto lp = torch::log_softmax(logits, 0);
  // Timestamps at 0.3 and 0.2 sum to 0.5 and beat a text token at 0.4, even though that token is
  // the likeliest single one. If every timestamp is blocked the sum is minus infinity and text
  // stays allowed.
  const double marcas = lp.slice(0, tb, V).logsumexp(0).item<float>();
  const double texto = lp.slice(0, 0, tb).max().item<float>();
  if (marcas > texto) logits.slice(0, 0, tb).fill_(kMenosInf);
}

// Runs the prompt once, then extends it by greedy choice, by independent samples or by beam
// search, and returns the best sequence. `prompt` must contain the `sot` token, whose position is
// used to index the logits.
Hipotesis ModeloWhisper::muestrear(const torch::Tensor& audio, const std::vector<int>& prompt,
                                   const OpcionesTranscripcion& o, double temperatura) {
  c10::InferenceMode modo;
  Filtro f;
  f.vocab_util = static_cast<std::size_t>(std::min(red_.dim().vocab, tok_.timestamp_begin + 1501));
  f.suprimir = suprimidos(o);
  if (o.suppress_blank) {
    f.suprimir_al_inicio = tok_.encode(" ");
    f.suprimir_al_inicio.push_back(tok_.eot);
  }
  f.marcas = !o.without_timestamps;
  f.max_marca_inicial = static_cast<int>(std::lround(o.max_initial_timestamp / PRECISION_TIEMPO));
  // Beam search applies only at temperature 0. Hotter passes draw `best_of` samples instead, and
  // temperature 0 with a beam of 1 is plain greedy decoding.
  const bool con_haz = temperatura == 0.0 && o.beam_size.value_or(5) > 1;
  const int n = temperatura > 0.0 ? std::max(1, o.best_of) : con_haz ? o.beam_size.value_or(5) : 1;
  const int P = static_cast<int>(prompt.size());
  // Prompt and output share the 448-token context: a prompt of 4 leaves the cap of 224 new tokens,
  // one of 300 leaves 148.
  const int max_nuevos = std::min(LARGO_MAXIMO / 2, LARGO_MAXIMO - P);
  const int sot_index = static_cast<int>(std::find(prompt.begin(), prompt.end(), tok_.sot) - prompt.begin());

  Cache cache = red_.preparar(audio);
  const auto logits0 = red_.decodificar(fila(prompt), cache)[0];
  Hipotesis base;
  base.temperatura = temperatura;
  // Read at the start token's position, not the last one, and before any filtering.
  base.no_speech_prob = torch::softmax(logits0[sot_index], 0)[tok_.no_speech].item<float>();
  torch::Tensor ultimo = logits0[P - 1].unsqueeze(0);

  struct Haz {
    std::vector<int> tokens;
    double suma = 0;
    bool fin = false;
  };
  const double penal = o.length_penalty;
  // The extra 1 counts the end token. A sum of -4 over 3 tokens scores -1 with a penalty of 1, and
  // stays -4 with a penalty of 0.
  auto puntaje = [&](const Haz& h) {
    return h.suma / std::pow(static_cast<double>(h.tokens.size() + 1), penal);
  };
  auto cerrar = [&](const Haz& h) {
    Hipotesis r = base;
    r.tokens = h.tokens;
    r.suma_logprob = h.suma;
    // This average ignores `length_penalty`, so the thresholds compare the same quantity whatever
    // penalty ranks the sequences.
    r.avg_logprob = h.suma / static_cast<double>(h.tokens.size() + 1);
    return r;
  };

  if (!con_haz) {
    std::vector<Haz> hs(n);
    if (n > 1) {
      // The prompt was run as a batch of one; its cache row is repeated `n` times so that every
      // sample continues from it.
      cache.reordenar(torch::zeros({n}, torch::kInt64));
      ultimo = ultimo.expand({n, ultimo.size(1)}).contiguous();
    }
    for (int paso = 0; paso < max_nuevos; ++paso) {
      if (paso % 16 == 15) plataforma::comprobar_interrupcion();
      // Finished sequences keep receiving the end token, which keeps the batch at `n` rows; their
      // logits are skipped.
      std::vector<int64_t> siguientes(n, tok_.eot);
      for (int k = 0; k < n; ++k) {
        if (hs[k].fin) continue;
        torch::Tensor lg = ultimo[k].contiguous().clone();
        filtrar(lg, hs[k].tokens, f);
        // Scores come from the filtered logits without the temperature, so averages from different
        // temperatures can be compared.
        const auto lp = torch::log_softmax(lg, 0);
        int64_t t;
        if (temperatura == 0.0) {
          t = lg.argmax().item<int64_t>();
        } else {
          const auto p = torch::softmax(lg / temperatura, 0);
          t = torch::multinomial(p, 1, false, generador_).item<int64_t>();
        }
        hs[k].suma += lp[t].item<float>();
        if (t == tok_.eot) {
          hs[k].fin = true;
        } else {
          hs[k].tokens.push_back(static_cast<int>(t));
        }
        siguientes[k] = t;
      }
      if (std::all_of(hs.begin(), hs.end(), [](const Haz& h) { return h.fin; })) break;
      // No step is left to use new logits, so the network call is saved; sequences still open
      // compete as they are.
      if (paso + 1 == max_nuevos) break;
      ultimo = red_.decodificar(torch::tensor(siguientes, torch::kInt64).unsqueeze(1), cache).select(1, 0);
    }
    const Haz* mejor = &hs[0];
    for (const auto& h : hs)
      if (puntaje(h) > puntaje(*mejor)) mejor = &h;
    return cerrar(*mejor);
  }

  // Beam search with patience: stop once round(beam * patience) sequences have ended.
  const std::size_t maximo_terminados = static_cast<std::size_t>(std::max(1L, std::lround(n * o.patience)));
  // Starts with one beam because the prompt produced one row of logits; the first step fans it out
  // to as many as `n`.
  std::vector<Haz> vivos(1);
  std::vector<Haz> terminados;
  for (int paso = 0; paso < max_nuevos && !vivos.empty(); ++paso) {
    if (paso % 16 == 15) plataforma::comprobar_interrupcion();
    struct Candidato {
      double suma;
      int fuente;
      int token;
    };
    std::vector<Candidato> candidatos;
    for (std::size_t j = 0; j < vivos.size(); ++j) {
      torch::Tensor lg = ultimo[static_cast<int64_t>(j)].contiguous().clone();
      filtrar(lg, vivos[j].tokens, f);
      const auto lp = torch::log_softmax(lg, 0);
      // One of a beam's candidates may be the end token, which does not continue. Taking `n + 1`
      // still leaves `n` continuations, enough to fill the beam from a single source.
      const auto [valores, indices] = lp.topk(n + 1);
      for (int64_t c = 0; c < valores.size(0); ++c) {
        const float v = valores[c].item<float>();
        // Blocked tokens reach the top list when few are allowed, and must not become candidates.
        if (!std::isfinite(v)) continue;
        candidatos.push_back({vivos[j].suma + v, static_cast<int>(j), static_cast<int>(indices[c].item<int64_t>())});
      }
    }
    std::stable_sort(candidatos.begin(), candidatos.end(),
                     [](const Candidato& a, const Candidato& b) { return a.suma > b.suma; });
    std::vector<Haz> nuevos;
    std::vector<int64_t> fuentes, siguientes;
    // Goes from best to worst, so an end token is recorded only if it ranks above the candidate
    // that fills the beam.
    for (const auto& c : candidatos) {
      if (c.token == tok_.eot) {
        if (terminados.size() < maximo_terminados) terminados.push_back({vivos[c.fuente].tokens, c.suma, true});
        continue;
      }
      Haz h{vivos[c.fuente].tokens, c.suma, false};
      h.tokens.push_back(c.token);
      nuevos.push_back(std::move(h));
      fuentes.push_back(c.fuente);
      siguientes.push_back(c.token);
      if (static_cast<int>(nuevos.size()) == n) break;
    }
    vivos = std::move(nuevos);
    if (terminados.size() >= maximo_terminados || vivos.empty() || paso + 1 == max_nuevos) break;
    // Each new beam needs the cached history of the beam it came from: sources {0, 0, 2} duplicate
    // row 0 and discard row 1. This must precede the next network call.
    cache.reordenar(torch::tensor(fuentes, torch::kInt64));
    ultimo = red_.decodificar(torch::tensor(siguientes, torch::kInt64).unsqueeze(1), cache).select(1, 0);
  }
  // Too few ended: the best living beams count as ended.
  std::stable_sort(vivos.begin(), vivos.end(), [](const Haz& a, const Haz& b) { return a.suma > b.suma; });
  // Living beams all have the same length, so ordering them by plain sum is fair without the
  // penalty.
  for (const auto& h : vivos) {
    if (static_cast<int>(terminados.size()) >= n) break;
    terminados.push_back(h);
  }
  // Reached when no token was allowed at all; the result has no tokens and an average of 0.
  if (terminados.empty()) return cerrar(Haz{});
  const Haz* mejor = &terminados[0];
  for (const auto& h : terminados)
    if (puntaje(h) > puntaje(*mejor)) mejor = &h;
  return cerrar(*mejor);
}

Hipotesis ModeloWhisper::decodificar(const torch::Tensor& audio, const std::vector<int>& prompt,
                                     const OpcionesTranscripcion& o, double temperatura) {
  Hipotesis h = muestrear(audio, prompt, o, temperatura);
  h.compression_ratio = compression_ratio(tok_.decode(h.tokens));
  return h;
}

// Returns the first temperature's result that passes the thresholds. If none does, it picks the
// highest average log-probability, preferring results that are not too repetitive.
Hipotesis ModeloWhisper::decodificar_con_respaldo(const torch::Tensor& audio, const std::vector<int>& prompt,
                                                  const OpcionesTranscripcion& o) {
  std::vector<Hipotesis> todos, bajo_umbral;
  const std::vector<double> temps = o.temperature.empty() ? std::vector<double>{0.0} : o.temperature;
  for (double t : temps) {
    Hipotesis h = decodificar(audio, prompt, o, t);
    bool respaldo = false;
    if (o.compression_ratio_threshold && h.compression_ratio > *o.compression_ratio_threshold) respaldo = true;
    if (o.log_prob_threshold && h.avg_logprob < *o.log_prob_threshold) respaldo = true;
    // Silence: a low log-probability is expected, no point trying hotter.
    if (o.no_speech_threshold && h.no_speech_prob > *o.no_speech_threshold && o.log_prob_threshold &&
        h.avg_logprob < *o.log_prob_threshold)
      respaldo = false;
    // With limits of -1.0 for log-probability and 0.6 for no-speech, an average of -1.3 calls for
    // a retry, but with a no-speech probability of 0.8 it is accepted as silence. That exception
    // also overrides a high compression ratio.
    if (!respaldo) return h;
    if (!o.compression_ratio_threshold || h.compression_ratio <= *o.compression_ratio_threshold)
      bajo_umbral.push_back(h);
    todos.push_back(std::move(h));
  }
  const auto& lista = bajo_umbral.empty() ? todos : bajo_umbral;
  Hipotesis mejor = *std::max_element(lista.begin(), lista.end(), [](const Hipotesis& a, const Hipotesis& b) {
    return a.avg_logprob < b.avg_logprob;
  });
  // Reports the last temperature tried, not the winner's, so that `transcribe` can see how far the
  // fallback went when deciding whether to drop the context.
  mejor.temperatura = temps.back();
  return mejor;
}

Resultado ModeloWhisper::transcribe(const Audio& audio, const OpcionesTranscripcion& o) {
  c10::InferenceMode modo;
  std::vector<float> x = std::holds_alternative<std::vector<float>>(audio)
                             ? std::get<std::vector<float>>(audio)
                             : decode_audio(std::get<std::filesystem::path>(audio), SR);
  Info info;
  info.duration = static_cast<double>(x.size()) / SR;
  const std::vector<double> marcas_pedidas = leer_marcas(o.clip_timestamps);

  std::vector<Tramo> partes;
  // Explicit clip times refer to the original audio, and removing silence would shift them, so
  // voice detection runs only with the default zero clip.
  const bool con_vad = o.vad_filter && marcas_cero(o.clip_timestamps);
  if (con_vad) {
    partes = get_speech_timestamps(x, opciones_vad(o.vad_parameters));
    x = collect_chunks(x, partes);
  }
  info.duration_after_vad = static_cast<double>(x.size()) / SR;

  const int n_mels = red_.dim().n_mels;
  const Espectro features = log_mel(x, n_mels);
  const int contenido = features.frames - 1;

  if (o.language) {
    if (multilingue_ && !tok_.token_idioma(*o.language))
      throw std::invalid_argument("idioma desconocido para el modelo: " + *o.language);
    info.language = *o.language;
    info.language_probability = 1;
  } else if (!multilingue_) {
    info.language = "en";
    info.language_probability = 1;
  } else {
    Deteccion d;
    // With no samples left, a second of silence gives detection something to vote on, so the
    // language fields are filled before the empty result is returned.
    if (x.empty()) {
      d = detect_language(log_mel(std::vector<float>(SR, 0.0f), n_mels), o.language_detection_segments,
                          o.language_detection_threshold);
    } else {
      const double inicio = marcas_pedidas.empty() ? 0.0 : marcas_pedidas.front();
      // Detection starts at the first requested clip, or at the beginning when that clip lies past
      // the content.
      const int desde = inicio * FRAMES_POR_S < contenido ? static_cast<int>(inicio * FRAMES_POR_S) : 0;
      const int resto_frames = features.frames - desde;
      const Espectro resto = ventana(features, desde, resto_frames, resto_frames + 1);  // one zero frame more
      d = detect_language(resto, o.language_detection_segments, o.language_detection_threshold);
    }
    info.language = d.idioma;
    info.language_probability = d.prob;
    info.all_language_probs = d.todos;
  }

  std::vector<Segmento> segmentos;
  if (x.empty()) return {segmentos, info};

  const std::vector<std::pair<int, int>> clips =
      ventanas_a_decodificar(con_vad ? std::vector<double>{0.0} : marcas_pedidas, contenido);

  const std::vector<int> inicio_sec = tok_.secuencia_inicio(multilingue_, info.language, o.task);
  std::vector<int> todos_tokens;
  std::size_t reinicio = 0;
  if (o.initial_prompt) {
    const std::string p = " " + recortar(*o.initial_prompt);
    todos_tokens = tok_.encode(p);
  }
  // After voice detection, times refer to the joined speech; this map takes them back to the
  // original audio.
  const std::optional<SpeechTimestampsMap> mapa =
      partes.empty() ? std::nullopt : std::optional<SpeechTimestampsMap>(SpeechTimestampsMap(partes, SR));
  const int tb = tok_.timestamp_begin;

  std::size_t clip = 0;
  int seek = clips.empty() ? 0 : clips[0].first;
  while (clip < clips.size()) {
    plataforma::comprobar_interrupcion();
    const int clip_inicio = clips[clip].first;
    const int clip_fin = std::min(clips[clip].second, contenido);
    // `seek` may pass the end of a clip or lie before its start; here it is brought into the clip,
    // or on to the next one, before a window is cut.
    if (seek < clip_inicio) seek = clip_inicio;
    if (seek >= clip_fin) {
      ++clip;
      if (clip < clips.size()) seek = clips[clip].first;
      continue;
    }
    const int tam = std::min({N_FRAMES, contenido - seek, clip_fin - seek});
    const double desplazamiento = seek * kDuracionMarco;
    const double duracion = tam * kDuracionMarco;
    const auto enc = codificar(ventana(features, seek, tam));
    const int seek_antes = seek;

    std::vector<int> prompt;
    const std::vector<int> previos(todos_tokens.begin() + static_cast<long>(std::min(reinicio, todos_tokens.size())),
                                   todos_tokens.end());
    if (!previos.empty()) {
      prompt.push_back(tok_.sot_prev);
      // 448 / 2 - 1 = 223 tokens: the most recent context, which with its `sot_prev` marker takes
      // half of the decoder's room.
      const std::size_t cabe = LARGO_MAXIMO / 2 - 1;
      prompt.insert(prompt.end(), previos.end() - static_cast<long>(std::min(cabe, previos.size())), previos.end());
    }
    prompt.insert(prompt.end(), inicio_sec.begin(), inicio_sec.end());
    if (o.without_timestamps) prompt.push_back(tok_.no_timestamps);

    const Hipotesis r = decodificar_con_respaldo(enc, prompt, o);
    if (o.no_speech_threshold) {
      // A window is skipped as silence unless the text is confident: 0.8 over a limit of 0.6 skips
      // it, but an average of -0.3 over a limit of -1.0 keeps it.
      bool saltar = r.no_speech_prob > *o.no_speech_threshold;
      if (o.log_prob_threshold && r.avg_logprob > *o.log_prob_threshold) saltar = false;
      if (saltar) {
        seek += tam;
        continue;
      }
    }

    std::vector<Parte> actuales = partes_de_la_ventana(r.tokens, tb, desplazamiento, duracion, tam, seek);

    if (seek <= seek_antes) seek = seek_antes + tam;  // never decode the same window twice

    for (auto& p : actuales) {
      // Keep every segment inside the window it was decoded from.
      const double fin_ventana = desplazamiento + duracion;
      // A start beyond the window collapses onto its end, and the part is then dropped as empty.
      p.start = std::min(p.start, fin_ventana);
      p.end = std::min(std::max(p.end, p.start), fin_ventana);
      const std::string texto = tok_.decode(p.tokens);
      if (p.start == p.end || recortar(texto).empty()) continue;
      // Only kept parts join the context, so blank or zero-length ones never prompt later windows.
      todos_tokens.insert(todos_tokens.end(), p.tokens.begin(), p.tokens.end());
      Segmento s;
      s.start = mapa ? mapa->get_original_time(p.start) : p.start;
      s.end = mapa ? mapa->get_original_time(p.end, true) : p.end;
      s.text = texto;
      s.avg_logprob = r.avg_logprob;
      s.no_speech_prob = r.no_speech_prob;
      s.compression_ratio = r.compression_ratio;
      if (o.al_segmento) o.al_segmento(s);
      segmentos.push_back(std::move(s));
    }
    // Forgets the context, initial prompt included, since text that needed a high temperature
    // could carry its errors into the next window.
    if (!o.condition_on_previous_text || r.temperatura > o.prompt_reset_on_temperature) reinicio = todos_tokens.size();
  }
  return {segmentos, info};
}

}  // namespace transcriptor
