/*
 * Loads a CLAP audio and text model from a folder and scores audio windows against text labels
 * with libtorch. The constructor reads the two JSON files, refuses settings the forward pass does
 * not implement, then loads the weights and checks their shapes, so later calls can look tensors
 * up by name. Audio runs from samples to log-mel features, a folded square image, stages of
 * windowed attention and a unit vector; labels run through tokenizer, text encoder and projection
 * to a vector of the same length. `clasificar` compares the two, while the free functions at the
 * end expose the features and token ids alone.
 */
#include "brelondo/red_clap.h"

#include <torch/torch.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "herramientas/json.h"
#include "jorvalin/bert.h"
#include "plataforma/modulos.h"
#include "transcriptor/mel.h"
#include "transcriptor/tokenizador.h"

namespace brelondo {

namespace fs = std::filesystem;
using herramientas::Json;
using torch::Tensor;
namespace F = torch::nn::functional;

namespace {

[[noreturn]] void falla(const std::string& que) { throw std::runtime_error(que); }

// A missing or non-object section becomes an empty object, so the `value` calls on it fall back to
// their defaults instead of throwing.
Json seccion(const Json& c, const char* clave) {
  return c.contains(clave) && c[clave].is_object() ? c[clave] : Json::object();
}

// Only an absent key gives the default; a key that is present but not a list, null included,
// throws.
std::vector<long long> lista(const Json& c, const char* clave, std::vector<long long> defecto) {
  if (!c.contains(clave)) return defecto;
  if (!c[clave].is_array()) falla(std::string("config.json: ") + clave + " no es una lista");
  std::vector<long long> r;
  for (const auto& x : c[clave]) r.push_back(x.get<long long>());
  return r;
}

// The 48 kHz log-mel front end of the preprocessor file: each window repeated or padded to the
// clip length, a centred STFT (reflect padding, periodic Hann), power, the Slaney mel bank,
// 10·log10 floored at 1e-10.
class Rasgos {
 public:
  explicit Rasgos(const fs::path& archivo) {
    const Json p = herramientas::leer_json(archivo);
    sr_ = p.value("sampling_rate", 48000LL);
    // The windows arrive as bare samples with no rate of their own, so a file made for another
    // rate cannot be honoured.
    if (sr_ != CLAP_SR) falla("preprocessor_config.json: sampling_rate " + std::to_string(sr_) + " sin soporte");
    // The default is itself a refused value: the file has to say "rand_trunc" explicitly.
    const std::string trunc = p.value("truncation", std::string("fusion"));
    if (trunc != "rand_trunc") falla("preprocessor_config.json: truncation " + trunc + " sin soporte");
    relleno_ = p.value("padding", std::string("repeatpad"));
    if (relleno_ != "repeatpad" && relleno_ != "repeat" && relleno_ != "pad")
      falla("preprocessor_config.json: padding " + relleno_ + " sin soporte");
    n_fft_ = p.value("fft_window_size", 1024LL);
    hop_ = p.value("hop_length", 480LL);
    mels_ = p.value("feature_size", 64LL);
    // Clip length in samples: 10.0 s at 48000 Hz is 480000.
    largo_ = static_cast<long long>(std::llround(p.value("max_length_s", 10.0) * static_cast<double>(sr_)));
    const double f_min = p.value("frequency_min", 0.0), f_max = p.value("frequency_max", 14000.0);
    // A clip at least one FFT window long guarantees a frame and keeps the reflect padding, half a
    // window, shorter than the signal, as that mode requires. The top frequency may not pass half
    // the sample rate.
    if (n_fft_ < 2 || hop_ < 1 || mels_ < 1 || largo_ < n_fft_ || f_min < 0 || f_max <= f_min ||
        f_max > static_cast<double>(sr_) / 2)
      falla("preprocessor_config.json: tamaños sin forma válida");
    const auto w = transcriptor::filtros_mel(static_cast<int>(sr_), static_cast<int>(n_fft_), static_cast<int>(mels_),
                                             f_min, f_max);
    // One row per mel band, one column per FFT bin: 1024 points give 513 bins. Kept in double,
    // like the window, so that rounding to float happens once, at the end.
    banco_ = torch::tensor(at::ArrayRef<float>(w), torch::kFloat32).view({mels_, n_fft_ / 2 + 1}).to(torch::kFloat64);
    hann_ = torch::hann_window(n_fft_, /*periodic=*/true, torch::kFloat64);
  }

  long long mels() const { return mels_; }
  // Centring adds half a window at both ends, so the count depends on the hop alone: 1 + 480000 /
  // 480 = 1001.
  long long frames() const { return 1 + largo_ / hop_; }

  // [windows][frames][mels], float32.
  Tensor operator()(const std::vector<Ventana>& ventanas) const {
    std::vector<Tensor> filas;
    // `una` returns the same shape whatever the window's length, which is what lets them be
    // stacked into one batch.
    for (const auto& v : ventanas) filas.push_back(una(v));
    return torch::stack(filas).to(torch::kFloat32);
  }

 private:
  // The clip of one window: longer ones keep their start, shorter ones are repeated or padded.
  Tensor clip(const Ventana& v) const {
    // An empty window has nothing to repeat, and its length is a divisor below.
    if (v.empty()) falla("CLAP: ventana vacía");
    const long long n = static_cast<long long>(v.size());
    Tensor x = torch::tensor(at::ArrayRef<float>(v), torch::kFloat32).to(torch::kFloat64);
    if (n >= largo_) return x.slice(0, 0, largo_);
    // A 3 s window is 144000 samples: "repeat" takes 4 copies and cuts to 480000; "repeatpad"
    // takes the 3 whole copies, 432000, and leaves 48000 zeros to the padding below; "pad" adds
    // zeros only.
    if (relleno_ == "repeat") return x.repeat({largo_ / n + 1}).slice(0, 0, largo_);
    if (relleno_ == "repeatpad") x = x.repeat({largo_ / n});
    return F::pad(x, F::PadFuncOptions({0, largo_ - x.size(0)}));
  }

  // One window to [frames][mels], in double.
  Tensor una(const Ventana& v) const {
    const Tensor x = F::pad(clip(v).view({1, 1, largo_}), F::PadFuncOptions({n_fft_ / 2, n_fft_ / 2}).mode(torch::kReflect))
                         .view({-1});
    // Overlapping frames, one per row; the Hann window multiplies them by broadcasting.
    const Tensor cuadros = x.unfold(0, n_fft_, hop_) * hann_;
    const Tensor potencia = torch::fft::rfft(cuadros, c10::nullopt, -1).abs().pow(2);
    // The clamp comes before the logarithm, so silence gives -100 dB rather than minus infinity.
    return torch::matmul(potencia, banco_.t()).clamp_min(1e-10).log10().mul(10.0);
  }

  long long sr_ = CLAP_SR, n_fft_ = 1024, hop_ = 480, mels_ = 64, largo_ = 480000;
  std::string relleno_;
  Tensor banco_, hann_;
};

// The loaded model: sizes from config.json, tokenizer and weights by name. A constructor that
// throws leaves no object behind, so the methods can assume that the sizes agree with each other
// and with the tensors. The methods write no member after construction.
class RedClap : public ClasificadorClap {
 public:
  explicit RedClap(const fs::path& carpeta)
      : rasgos_(carpeta / "preprocessor_config.json"),
        tok_(transcriptor::Tokenizador::desde_carpeta(carpeta, transcriptor::Especiales::roberta)) {
    const Json c = herramientas::leer_json(carpeta / "config.json");
    const Json a = seccion(c, "audio_config"), t = seccion(c, "text_config");
    // A fusion model is refused: `imagen` builds a single-channel picture from one clip.
    if (a.value("enable_fusion", false)) falla("config.json: fusión de audio sin soporte");
    for (const Json* s : {&a, &t}) {
      const std::string act = s->value("hidden_act", std::string("gelu"));
      // The activations are fixed in the code, gelu in `bloque` and relu in `proyeccion`; another
      // name accepted here would change the results without an error.
      if (act != "gelu") falla("config.json: activación " + act + " sin soporte");
      const std::string pact = s->value("projection_hidden_act", std::string("relu"));
      if (pact != "relu") falla("config.json: activación de proyección " + pact + " sin soporte");
    }
    // Audio encoder.
    ventana_ = a.value("window_size", 8LL);
    mels_ = a.value("num_mel_bins", 64LL);
    spec_ = a.value("spec_size", 256LL);
    parche_ = a.value("patch_size", 4LL);
    const auto paso = lista(a, "patch_stride", {4, 4});
    profundidades_ = lista(a, "depths", {2, 2, 6, 2});
    cabezas_a_ = lista(a, "num_attention_heads", {4, 8, 16, 32});
    dim0_ = a.value("patch_embeds_hidden_size", 96LL);
    const long long hidden_a = a.value("hidden_size", 768LL), entrada = a.value("patch_embed_input_channels", 1LL);
    mlp_ = a.value("mlp_ratio", 4.0);
    eps_a_ = a.value("layer_norm_eps", 1e-5);
    norma_parche_ = a.value("enable_patch_layer_norm", true);
    // The encoder's own section wins, then the top level of the file, then 512; the text side does
    // the same.
    proy_a_ = a.value("projection_dim", c.value("projection_dim", 512LL));
    // One stride serves both axes from here on, so the pair has to be equal.
    if (paso.size() != 2 || paso[0] != paso[1]) falla("config.json: patch_stride sin forma válida");
    paso_ = paso[0];
    if (mels_ != rasgos_.mels()) falla("config.json: num_mel_bins distinto del preprocesador");
    if (ventana_ < 1 || mels_ < 1 || spec_ % mels_ != 0 || spec_ / mels_ < 1 || paso_ < 1 || parche_ < paso_ ||
        dim0_ < 1 || entrada != 1 || profundidades_.empty() || profundidades_.size() != cabezas_a_.size())
      falla("config.json: tamaños de audio sin forma válida");
    // How many stretches of time are stacked to make the image square: 256 / 64 = 4.
    razon_ = spec_ / mels_;
    // `imagen` stretches time but does not cut it, so the frames must fit: 1001 against 256 × 4 =
    // 1024.
    if (rasgos_.frames() > spec_ * razon_) falla("config.json: el clip no cabe en spec_size");
    // Side of the patch grid after the first convolution, with the same padding as in
    // `audio_norm`: (256 + 0 - 4) / 4 + 1 = 64.
    long long lado = (spec_ + 2 * ((parche_ - paso_) / 2) - parche_) / paso_ + 1;
    for (std::size_t i = 0; i < profundidades_.size(); ++i) {
      // Channels double per stage, 96, 192, 384, 768, and have to split evenly among that stage's
      // heads: 96 / 4 = 24.
      const long long dim = dim0_ << i;
      if (cabezas_a_[i] < 1 || dim % cabezas_a_[i] != 0) falla("config.json: cabezas de audio sin forma válida");
      if (lado < ventana_) falla("config.json: una etapa más chica que la ventana");
      lados_.push_back(lado);
      // Merging halves the side, rounding up: 64, 32, 16, 8. With a window of 8 the last stage
      // just passes the check above.
      lado = (lado + 1) / 2;
    }
    const long long rasgos_finales = dim0_ << (profundidades_.size() - 1);
    if (hidden_a != rasgos_finales) falla("config.json: hidden_size de audio distinto de sus etapas");

    // Text encoder.
    t_ = jorvalin::tamanos_bert(t, {768, 12, 12, 3072, 50265, 514, 1, 1e-12});
    proy_t_ = t.value("projection_dim", c.value("projection_dim", 512LL));
    // Both embeddings need the same length, since `clasificar` multiplies them together.
    if (proy_a_ < 1 || proy_a_ != proy_t_) falla("config.json: proyecciones de audio y texto sin forma válida");
    // Token ids index the embedding table, so the tokenizer may not have more entries than the
    // table has rows.
    if (tok_.tamano > t_.vocab) falla("config.json: vocabulario menor que el del tokenizador");

    // The weights are read last, after the configuration checks, so a bad config.json fails before
    // that load.
    w_ = jorvalin::leer_pesos(carpeta);
    comprobar(hidden_a, entrada);
  }

  // One list per window, in the order given, with the labels sorted by falling score. No windows
  // gives an empty result, even without labels; windows without labels throw.
  std::vector<Clasificacion> clasificar(const std::vector<Ventana>& ventanas,
                                        const std::vector<std::string>& labels) override {
    torch::NoGradGuard sin_gradientes;
    if (ventanas.empty()) return {};
    if (labels.empty()) falla("CLAP: sin etiquetas");
    const Tensor audio = audio_norm(ventanas);
    const Tensor texto = texto_norm(labels);
    // Both sides have unit length, so the product is the cosine similarity, sharpened by the
    // learned scale, which is stored as a logarithm. The softmax runs over the labels: scores add
    // up to 1 within a window and depend on which labels compete, and a single label gets 1.
    const Tensor prob =
        torch::softmax(torch::matmul(audio, texto.t()) * P("logit_scale_a").exp(), -1).to(torch::kFloat64).contiguous();
    std::vector<Clasificacion> r;
    for (long long i = 0; i < prob.size(0); ++i) {
      Clasificacion c;
      for (std::size_t j = 0; j < labels.size(); ++j)
        c.push_back({labels[j], prob[i][static_cast<long long>(j)].item<double>()});
      // Stable, so labels with equal scores stay in the caller's order.
      std::stable_sort(c.begin(), c.end(), [](const Puntaje& x, const Puntaje& y) { return x.score > y.score; });
      r.push_back(std::move(c));
    }
    return r;
  }

  std::vector<std::vector<float>> audio_emb(const std::vector<Ventana>& ventanas) override {
    torch::NoGradGuard sin_gradientes;
    if (ventanas.empty()) return {};
    // Contiguous, because the rows are copied below through raw pointers.
    const Tensor e = audio_norm(ventanas).contiguous();
    std::vector<std::vector<float>> r;
    for (long long i = 0; i < e.size(0); ++i) r.emplace_back(e[i].data_ptr<float>(), e[i].data_ptr<float>() + e.size(1));
    return r;
  }

  // Token ids of the label set into the template, between the start and end tokens. The template
  // has to contain "{}": without it `replace` gets an invalid position and throws.
  std::vector<long long> ids(const std::string& label) const {
    std::string texto = PLANTILLA_CLAP;
    texto.replace(texto.find("{}"), 2, label);
    std::vector<long long> r{tok_.bos};
    for (int id : tok_.encode(texto)) r.push_back(id);
    r.push_back(tok_.eos);
    // Positions are numbered from pad + 1, so the last one is pad + length and must lie inside the
    // table. With pad 1 and 514 positions, 512 tokens fit, the start and end tokens included.
    if (static_cast<long long>(r.size()) + tok_.pad + 1 > t_.posiciones) falla("CLAP: etiqueta demasiado larga");
    return r;
  }

 private:
  const Tensor& P(const std::string& k) const { return jorvalin::peso(w_, k); }
  void forma(const std::string& k, std::vector<long long> esperada) const { jorvalin::exigir_forma(w_, k, esperada); }
  // `sesgo` false is for layers stored without a bias, such as the `reduction` of the patch
  // merging.
  Tensor lineal(const Tensor& x, const std::string& pre, bool sesgo = true) const {
    return sesgo ? F::linear(x, P(pre + ".weight"), P(pre + ".bias")) : F::linear(x, P(pre + ".weight"));
  }
  Tensor norma(const Tensor& x, const std::string& pre, double eps) const {
    return torch::layer_norm(x, {x.size(-1)}, P(pre + ".weight"), P(pre + ".bias"), eps);
  }
  Tensor proyeccion(const Tensor& x, const std::string& pre) const {
    return lineal(torch::relu(lineal(x, pre + ".linear1")), pre + ".linear2");
  }

  // Every tensor the forward pass reads, with the shape config.json gives it.
  void comprobar(long long hidden_a, long long entrada) const {
    // The names built here have to match, letter by letter, those used in `imagen`, `bloque`,
    // `fusionar` and `audio_norm`; a tensor added there needs its line here too.
    const std::string e = "audio_model.audio_encoder.";
    forma(e + "batch_norm.weight", {mels_});
    forma(e + "batch_norm.bias", {mels_});
    forma(e + "batch_norm.running_mean", {mels_});
    forma(e + "batch_norm.running_var", {mels_});
    forma(e + "patch_embed.proj.weight", {dim0_, entrada, parche_, parche_});
    forma(e + "patch_embed.proj.bias", {dim0_});
    if (norma_parche_) {
      forma(e + "patch_embed.norm.weight", {dim0_});
      forma(e + "patch_embed.norm.bias", {dim0_});
    }
    // One row per relative offset inside a window: for 8, offsets run from -7 to 7 on both axes,
    // 15 × 15 = 225.
    const long long tabla = (2 * ventana_ - 1) * (2 * ventana_ - 1);
    for (std::size_t i = 0; i < profundidades_.size(); ++i) {
      const long long dim = dim0_ << i, inter = static_cast<long long>(static_cast<double>(dim) * mlp_);
      for (long long j = 0; j < profundidades_[i]; ++j) {
        const std::string b = e + "layers." + std::to_string(i) + ".blocks." + std::to_string(j) + ".";
        for (const char* n : {"layernorm_before", "layernorm_after"}) {
          forma(b + n + ".weight", {dim});
          forma(b + n + ".bias", {dim});
        }
        for (const char* q : {"attention.self.query", "attention.self.key", "attention.self.value", "attention.output.dense"}) {
          forma(b + q + ".weight", {dim, dim});
          forma(b + q + ".bias", {dim});
        }
        forma(b + "attention.self.relative_position_bias_table", {tabla, cabezas_a_[i]});
        forma(b + "intermediate.dense.weight", {inter, dim});
        forma(b + "intermediate.dense.bias", {inter});
        forma(b + "output.dense.weight", {dim, inter});
        forma(b + "output.dense.bias", {dim});
      }
      // The last stage has no merging, hence no tensors for it. Elsewhere four neighbours are
      // joined, 4 × 96 = 384 channels, and reduced to 192.
      if (i + 1 < profundidades_.size()) {
        const std::string d = e + "layers." + std::to_string(i) + ".downsample.";
        forma(d + "reduction.weight", {2 * dim, 4 * dim});
        forma(d + "norm.weight", {4 * dim});
        forma(d + "norm.bias", {4 * dim});
      }
    }
    forma(e + "norm.weight", {hidden_a});
    forma(e + "norm.bias", {hidden_a});
    forma("audio_projection.linear1.weight", {proy_a_, hidden_a});
    forma("audio_projection.linear1.bias", {proy_a_});
    forma("audio_projection.linear2.weight", {proy_a_, proy_a_});
    forma("audio_projection.linear2.bias", {proy_a_});

    const std::string x = "text_model.";
    jorvalin::comprobar_bert(w_, x, t_);
    forma(x + "pooler.dense.weight", {t_.hidden, t_.hidden});
    forma(x + "pooler.dense.bias", {t_.hidden});
    forma("text_projection.linear1.weight", {proy_t_, t_.hidden});
    forma("text_projection.linear1.bias", {proy_t_});
    forma("text_projection.linear2.weight", {proy_t_, proy_t_});
    forma("text_projection.linear2.bias", {proy_t_});
    // Only the element count matters: a shape of {} or {1} broadcasts alike in `clasificar`.
    if (P("logit_scale_a").numel() != 1) falla("pesos: logit_scale_a no es un escalar");
  }

  // ---- audio ----

  // The features as the square image the encoder reads: batch-normalised per mel band, stretched
  // (bicubic) to spec_size × ratio frames, and folded so that each ratio-th of the time axis
  // stacks along the frequency axis.
  Tensor imagen(const Tensor& rasgos) const {
    const std::string e = "audio_model.audio_encoder.batch_norm.";
    // Uses the stored mean and variance, not those of the batch, so a window's result does not
    // depend on its neighbours. The small constant keeps a zero variance from dividing by zero.
    Tensor x = (rasgos - P(e + "running_mean")) / (P(e + "running_var") + 1e-5).sqrt() * P(e + "weight") + P(e + "bias");
    x = x.unsqueeze(1);  // B, 1, T, M
    const long long ancho = spec_ * razon_, alto = spec_ / razon_;
    if (x.size(3) > alto) falla("CLAP: más bandas mel que la imagen");
    if (x.size(2) < ancho)
      x = F::interpolate(x, F::InterpolateFuncOptions()
                                .size(std::vector<int64_t>{ancho, x.size(3)})
                                .mode(torch::kBicubic)
                                .align_corners(true));
    if (x.size(3) < alto)
      x = F::interpolate(x, F::InterpolateFuncOptions()
                                .size(std::vector<int64_t>{x.size(2), alto})
                                .mode(torch::kBicubic)
                                .align_corners(true));
    const long long b = x.size(0), c = x.size(1), t = x.size(2), f = x.size(3);
    // With ratio 4, [B, 1, 1024, 64] is cut in time to [B, 4, 256, 64], turned to [B, 4, 64, 256]
    // and stacked to [B, 1, 256, 256]: the k-th quarter of the clip fills rows 64k to 64k + 63.
    // Without the permute the reshape would mix time and frequency.
    x = x.reshape({b, c * razon_, t / razon_, f}).permute({0, 1, 3, 2}).contiguous();
    return x.reshape({b, c, f * razon_, t / razon_});
  }

  // Row of the bias table for every pair of places in a v × v window. Offsets are shifted to start
  // at 0 and combined as row × (2v - 1) + column; for v = 8, offset (0, 0) gives 7 × 15 + 7 = 112
  // and the largest index is 224.
  static Tensor indice_relativo(long long v) {
    const int64_t w = v;
    const Tensor r = torch::arange(w, torch::kLong);
    const auto malla = torch::meshgrid({r, r}, "ij");
    const Tensor coords = torch::stack({malla[0], malla[1]}).flatten(1);      // 2, N
    const Tensor rel = (coords.unsqueeze(2) - coords.unsqueeze(1)).permute({1, 2, 0});  // N, N, 2
    return (rel.select(2, 0) + (w - 1)) * (2 * w - 1) + (rel.select(2, 1) + (w - 1));
  }

  // [B·windows, v·v, C] from [B, H, W, C].
  static Tensor partir(const Tensor& x, long long v) {
    // Both sides must be multiples of v, which `bloque` ensures by padding; otherwise the view
    // throws.
    const long long b = x.size(0), h = x.size(1), w = x.size(2), c = x.size(3);
    return x.view({b, h / v, v, w / v, v, c}).permute({0, 1, 3, 2, 4, 5}).contiguous().view({-1, v * v, c});
  }
  // Inverse of `partir`. The batch size and sides are passed in because the windows have been
  // folded into the first dimension.
  static Tensor juntar(const Tensor& x, long long v, long long b, long long h, long long w) {
    return x.view({b, h / v, w / v, v, v, -1}).permute({0, 1, 3, 2, 4, 5}).contiguous().view({b, h, w, -1});
  }

  // The mask that keeps a shifted window's attention inside the regions it was cut from.
  static Tensor mascara_corrida(long long h, long long w, long long v, long long s) {
    Tensor m = torch::zeros({1, h, w, 1});
    // After the roll, the last windows hold pieces from opposite edges. Three bands per axis
    // separate them: for h = 64, v = 8, s = 4 they are 0-56, 56-60 and 60-64, giving nine numbered
    // regions.
    const long long hs[4] = {0, h - v, h - s, h}, ws[4] = {0, w - v, w - s, w};
    float n = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        m.slice(1, hs[i], hs[i + 1]).slice(2, ws[j], ws[j + 1]).fill_(n++);
    const Tensor mv = partir(m, v).squeeze(-1);  // windows, v·v
    // Non-zero where two places come from different regions. Those pairs get -100 added before the
    // softmax, which leaves them practically no weight.
    const Tensor d = mv.unsqueeze(1) - mv.unsqueeze(2);
    return torch::where(d != 0, torch::full({}, -100.0f), torch::zeros({}));
  }

  // One transformer block on [B, h·w, C], same shape out. The steps undo each other in reverse
  // order: pad, roll, split, attend, join, roll back, crop.
  Tensor bloque(const Tensor& x, const std::string& p, long long h, long long w, long long cabezas, bool corrido) const {
    const long long b = x.size(0), c = x.size(2);
    const long long v = std::min({ventana_, h, w});
    // No shift when the grid is no larger than the window: at 8 × 8 there is one window and
    // nothing to connect. At 64 × 64 the shift is 4.
    const long long s = (corrido && std::min(h, w) > ventana_) ? ventana_ / 2 : 0;
    Tensor y = norma(x, p + "layernorm_before", eps_a_).view({b, h, w, c});
    // Padding up to a multiple of the window: a side of 60 with v = 8 gets 4. The outer remainder
    // turns a full v into 0 when the side already fits.
    const long long pr = (v - w % v) % v, pb = (v - h % v) % v;
    if (pr > 0 || pb > 0) y = F::pad(y, F::PadFuncOptions({0, 0, 0, pr, 0, pb}));
    const long long hp = h + pb, wp = w + pr;
    if (s > 0) y = torch::roll(y, {-s, -s}, {1, 2});
    const Tensor win = partir(y, v);
    const long long bw = win.size(0), n = v * v, d = c / cabezas;
    auto cabezas_de = [&](const Tensor& t) { return t.view({bw, n, cabezas, d}).permute({0, 2, 1, 3}); };
    const Tensor q = cabezas_de(lineal(win, p + "attention.self.query"));
    const Tensor k = cabezas_de(lineal(win, p + "attention.self.key"));
    const Tensor val = cabezas_de(lineal(win, p + "attention.self.value"));
    // Dividing by the root of the head size keeps the scores from growing with it.
    Tensor sc = torch::matmul(q, k.transpose(-1, -2)) / std::sqrt(static_cast<double>(d));
    const Tensor sesgo = P(p + "attention.self.relative_position_bias_table")
                             .index_select(0, indice_relativo(v).view({-1}))
                             .view({n, n, -1})
                             .permute({2, 0, 1});
    sc = sc + sesgo.unsqueeze(0);
    if (s > 0) {
      const Tensor m = mascara_corrida(hp, wp, v, s);
      const long long nw = m.size(0);
      // Windows of one image are consecutive, so the batch is split into images × windows; the
      // mask then broadcasts over images and heads.
      sc = (sc.view({bw / nw, nw, cabezas, n, n}) + m.unsqueeze(1).unsqueeze(0)).view({-1, cabezas, n, n});
    }
    const Tensor ctx = torch::matmul(torch::softmax(sc, -1), val).permute({0, 2, 1, 3}).reshape({bw, n, c});
    Tensor z = juntar(lineal(ctx, p + "attention.output.dense"), v, b, hp, wp);
    if (s > 0) z = torch::roll(z, {s, s}, {1, 2});
    // Drops the padded rows and columns, so the sum with `x` lines up again.
    z = z.slice(1, 0, h).slice(2, 0, w).contiguous().view({b, h * w, c});
    const Tensor r = x + z;
    return r + lineal(torch::gelu(lineal(norma(r, p + "layernorm_after", eps_a_), p + "intermediate.dense")), p + "output.dense");
  }

  // Halves the grid and doubles the channels: 64 × 64 × 96 becomes 32 × 32 × 192.
  Tensor fusionar(const Tensor& x, const std::string& p, long long h, long long w) const {
    const long long b = x.size(0), c = x.size(2);
    Tensor y = x.view({b, h, w, c});
    // An odd side gets one extra row or column of zeros, so the four slices below have equal
    // sizes.
    if (h % 2 || w % 2) y = F::pad(y, F::PadFuncOptions({0, 0, 0, w % 2, 0, h % 2}));
    using torch::indexing::Slice;
    // The order of the four neighbours, (0,0), (1,0), (0,1), (1,1), is the one the trained
    // `reduction` weights expect. Swapping them raises no shape error but changes the result.
    const Tensor cat = torch::cat({y.index({Slice(), Slice(0, None, 2), Slice(0, None, 2)}),
                                   y.index({Slice(), Slice(1, None, 2), Slice(0, None, 2)}),
                                   y.index({Slice(), Slice(0, None, 2), Slice(1, None, 2)}),
                                   y.index({Slice(), Slice(1, None, 2), Slice(1, None, 2)})},
                                  -1)
                            .view({b, -1, 4 * c});
    return lineal(norma(cat, p + "norm", 1e-5), p + "reduction", false);
  }
  // Usable in `fusionar` above because member function bodies see the whole class.
  static constexpr auto None = torch::indexing::None;

  // The unit-length audio embeddings of the windows, one batch.
  Tensor audio_norm(const std::vector<Ventana>& ventanas) const {
    const std::string e = "audio_model.audio_encoder.";
    const Tensor img = imagen(rasgos_(ventanas));
    const long long pad = (parche_ - paso_) / 2;
    Tensor x = F::conv2d(img, P(e + "patch_embed.proj.weight"),
                         F::Conv2dFuncOptions().bias(P(e + "patch_embed.proj.bias")).stride(paso_).padding(pad));
    long long h = x.size(2), w = x.size(3);
    // From [B, C, h, w] to the [B, h·w, C] the blocks take; h and w travel separately from here
    // on.
    x = x.flatten(2).transpose(1, 2);
    if (norma_parche_) x = norma(x, e + "patch_embed.norm", 1e-5);
    for (std::size_t i = 0; i < profundidades_.size(); ++i) {
      const std::string etapa = e + "layers." + std::to_string(i) + ".";
      // Even blocks use plain windows and odd ones shifted windows, which lets information cross
      // window borders.
      for (long long j = 0; j < profundidades_[i]; ++j)
        x = bloque(x, etapa + "blocks." + std::to_string(j) + ".", h, w, cabezas_a_[i], j % 2 == 1);
      if (i + 1 < profundidades_.size()) {
        x = fusionar(x, etapa + "downsample.", h, w);
        // Updated only after the merge, which needs the old sides; rounding up matches its padding
        // of odd ones.
        h = (h + 1) / 2;
        w = (w + 1) / 2;
      }
    }
    // The mean over the grid places leaves one vector per window.
    x = norma(x, e + "norm", 1e-5).mean(1);
    return F::normalize(proyeccion(x, "audio_projection"), F::NormalizeFuncOptions().dim(-1));
  }

  // ---- text ----

  Tensor texto_norm(const std::vector<std::string>& labels) const {
    const long long n = static_cast<long long>(labels.size());
    std::vector<std::vector<long long>> seqs;
    long long largo = 0;
    for (const auto& l : labels) {
      seqs.push_back(ids(l));
      largo = std::max<long long>(largo, static_cast<long long>(seqs.back().size()));
    }
    // Shorter labels are filled with the pad token up to the longest one, and the mask marks the
    // real tokens with 1.
    Tensor ids_t = torch::full({n, largo}, static_cast<int64_t>(tok_.pad), torch::kLong);
    Tensor mascara = torch::zeros({n, largo}, torch::kFloat32);
    for (long long i = 0; i < n; ++i) {
      const auto& s = seqs[static_cast<std::size_t>(i)];
      // Copied because `ArrayRef<int64_t>` needs that exact type, and `long long` is a different
      // one on some platforms.
      const std::vector<int64_t> fila(s.begin(), s.end());
      ids_t[i].slice(0, 0, static_cast<long long>(s.size())).copy_(torch::tensor(at::ArrayRef<int64_t>(fila), torch::kLong));
      mascara[i].slice(0, 0, static_cast<long long>(s.size())).fill_(1.0f);
    }
    // Positions count the real tokens from pad + 1; padded places sit at pad.
    const Tensor pos = (mascara.cumsum(1) * mascara).to(torch::kLong) + tok_.pad;
    const std::string x0 = "text_model.";
    const Tensor x = jorvalin::codificar_bert(w_, x0, t_, ids_t, pos, mascara);
    // Pooling reads the first place only, the start token, so the padding length does not shift
    // what is pooled.
    const Tensor pooled = torch::tanh(lineal(x.select(1, 0), x0 + "pooler.dense"));
    return F::normalize(proyeccion(pooled, "text_projection"), F::NormalizeFuncOptions().dim(-1));
  }

  Rasgos rasgos_;
  transcriptor::Tokenizador tok_;
  jorvalin::Pesos w_;
  jorvalin::TamanosBert t_;
  long long ventana_ = 8, mels_ = 64, spec_ = 256, parche_ = 4, paso_ = 4, dim0_ = 96, razon_ = 4, proy_a_ = 512;
  std::vector<long long> profundidades_, cabezas_a_, lados_;
  double mlp_ = 4.0, eps_a_ = 1e-5;
  bool norma_parche_ = true;
  long long proy_t_ = 512;
};

}  // namespace

std::shared_ptr<ClasificadorClap> cargar_clap(const fs::path& carpeta) { return std::make_shared<RedClap>(carpeta); }

// Reads just the preprocessor file, so features can be had without loading weights.
RasgosClap rasgos_clap(const fs::path& carpeta, const std::vector<Ventana>& ventanas) {
  torch::NoGradGuard sin_gradientes;
  const Rasgos r(carpeta / "preprocessor_config.json");
  const Tensor x = r(ventanas).contiguous();
  RasgosClap out;
  out.ventanas = x.size(0);
  out.frames = x.size(1);
  out.mels = x.size(2);
  // Copied out flat, since the tensor's memory ends with this call: value (v, f, m) is at (v ×
  // frames + f) × mels + m.
  out.datos.assign(x.data_ptr<float>(), x.data_ptr<float>() + x.numel());
  return out;
}

// Loads the whole model, weights included, to get at its tokenizer. The static cast holds because
// `cargar_clap` creates a `RedClap`.
std::vector<long long> tokens_clap(const fs::path& carpeta, const std::string& label) {
  return std::static_pointer_cast<RedClap>(cargar_clap(carpeta))->ids(label);
}

}  // namespace brelondo

RUVO_ENTRADA(brelondo::FirmaCargadorClap, brelondo_cargar_clap)
std::shared_ptr<brelondo::ClasificadorClap> brelondo_cargar_clap(const std::filesystem::path& carpeta) {
  return brelondo::cargar_clap(carpeta);
}
