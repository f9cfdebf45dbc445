/*
 * Loads a Whisper checkpoint and runs its encoder and its cached decoder. The configuration fixes
 * the dimensions, and each weight is looked up by name and checked against the shape those
 * dimensions imply before the network is returned. For inference, codificar turns a mel window
 * into audio features, preparar derives a cache from them, and decodificar is then called
 * repeatedly with that cache, passing just the new tokens each time. The network itself is not
 * changed by these calls; the state of a decoding lives in the cache.
 */
#include "transcriptor/red.h"

#include <cmath>

#include "transcriptor/mel.h"
#include "transcriptor/safetensors.h"
#include "transcriptor/transcriptor.h"

namespace transcriptor {

using herramientas::Json;

namespace {

[[noreturn]] void malo(const std::string& que) { throw ErrorModelo("ValueError", "modelo Whisper inválido: " + que); }

int entero(const Json& c, const char* clave, std::optional<int> defecto = std::nullopt) {
  if (!c.contains(clave)) {
    if (defecto) return *defecto;
    malo(std::string("config.json sin ") + clave);
  }
  const Json& v = c[clave];
  // The range is checked as long long before narrowing to int. The cap of 2^24 also keeps the 4 *
  // d_model defaults within int.
  if (!v.is_number_integer() || v.get<long long>() <= 0 || v.get<long long>() > (1 << 24))
    malo(std::string("config.json: valor imposible en ") + clave);
  return v.get<int>();
}

// Sinusoidal position table of the encoder, as Whisper builds it.
torch::Tensor sinusoides(int largo, int canales) {
  // Needs canales of at least 4, since 2 would make the divisor 0; desde_config enforces this. For
  // 512 channels the 256 frequencies fall from 1 to 1/10000, with sines in the first half of the
  // channels and cosines in the second.
  const double paso = std::log(10000.0) / (canales / 2 - 1);
  auto inv = torch::exp(-paso * torch::arange(canales / 2, torch::kFloat64));
  auto t = torch::arange(largo, torch::kFloat64).unsqueeze(1) * inv.unsqueeze(0);
  return torch::cat({torch::sin(t), torch::cos(t)}, 1).to(torch::kFloat32);
}

// Looks up tensors by name and checks their exact shape. It holds a reference to the map, which
// must outlive it. Names that are not asked for are ignored.
class Lector {
 public:
  explicit Lector(std::map<std::string, torch::Tensor>& t) : t_(t) {}
  torch::Tensor tomar(const std::string& nombre, std::vector<int64_t> forma, bool opcional = false) {
    auto it = t_.find(nombre);
    if (it == t_.end()) {
      // An undefined tensor tells the caller that the optional weight is absent; one that is
      // present with the wrong shape still fails below.
      if (opcional) return {};
      malo("falta el tensor " + nombre);
    }
    if (it->second.sizes().vec() != forma) {
      std::string f;
      for (auto s : it->second.sizes()) f += (f.empty() ? "" : ",") + std::to_string(s);
      std::string e;
      for (auto s : forma) e += (e.empty() ? "" : ",") + std::to_string(s);
      malo("forma [" + f + "] de " + nombre + " (se esperaba [" + e + "])");
    }
    return it->second.contiguous();
  }
  Lineal lineal(const std::string& p, int64_t salida, int64_t entrada, bool sesgo = true) {
    return {tomar(p + ".weight", {salida, entrada}), sesgo ? tomar(p + ".bias", {salida}) : torch::Tensor()};
  }
  Norma norma(const std::string& p, int64_t d) { return {tomar(p + ".weight", {d}), tomar(p + ".bias", {d})}; }
  Atencion atencion(const std::string& p, int64_t d, int cabezas) {
    return {lineal(p + ".q_proj", d, d), lineal(p + ".k_proj", d, d, false), lineal(p + ".v_proj", d, d),
            lineal(p + ".out_proj", d, d), cabezas};
  }

 private:
  std::map<std::string, torch::Tensor>& t_;
};

torch::Tensor cabezas(const torch::Tensor& x, int h) {  // [B, T, d] -> [B, H, T, hd]
  return x.view({x.size(0), x.size(1), h, x.size(2) / h}).transpose(1, 2);
}
torch::Tensor juntar(const torch::Tensor& x) {  // [B, H, T, hd] -> [B, T, d]
  return x.transpose(1, 2).reshape({x.size(0), x.size(2), x.size(1) * x.size(3)});
}

torch::Tensor atender(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v,
                      const torch::Tensor& mascara) {
  // Scales by the width of one head, not of the model: 512 over 8 heads gives 64 and a factor of
  // 1/8. Applying it to q before the product gives the same scores as dividing afterwards.
  const double escala = 1.0 / std::sqrt(static_cast<double>(q.size(-1)));
  auto w = torch::matmul(q * escala, k.transpose(-1, -2));
  // Masked positions hold minus infinity, which softmax turns into a weight of 0.
  if (mascara.defined()) w = w + mascara;
  return torch::matmul(torch::softmax(w, -1), v);
}

}  // namespace

torch::Tensor lineal(const torch::Tensor& x, const torch::Tensor& w, const torch::Tensor& b) {
  // The counts are equal when x holds exactly one row: [1, 1, 512] takes the vector path below,
  // while a batch of five, [5, 1, 512], goes through torch::linear.
  if (x.numel() != x.size(-1)) return torch::linear(x, w, b);
  auto forma = x.sizes().vec();
  forma.back() = w.size(0);
  auto y = torch::mv(w, x.reshape({-1}));
  if (b.defined()) y = y + b;
  return y.view(forma);
}

torch::Tensor Norma::operator()(const torch::Tensor& x) const { return torch::layer_norm(x, {w.size(0)}, w, b, 1e-5); }

// The cross-attention tensors are left alone because they have batch size 1 and suit any sequence
// of the window. Indices may repeat or drop rows, so the batch size can change. Needs an earlier
// decodificar call, as preparar leaves k and v undefined.
void Cache::reordenar(const torch::Tensor& indices) {
  for (auto& t : k) t = t.index_select(0, indices);
  for (auto& t : v) t = t.index_select(0, indices);
}

Dimensiones Dimensiones::desde_config(const Json& c) {
  if (!c.is_object()) malo("config.json no es un objeto");
  Dimensiones d;
  d.n_mels = entero(c, "num_mel_bins", 80);
  d.d_model = entero(c, "d_model");
  d.capas_codificador = entero(c, "encoder_layers");
  d.capas_decodificador = entero(c, "decoder_layers");
  d.cabezas_codificador = entero(c, "encoder_attention_heads");
  d.cabezas_decodificador = entero(c, "decoder_attention_heads");
  d.ffn_codificador = entero(c, "encoder_ffn_dim", 4 * d.d_model);
  d.ffn_decodificador = entero(c, "decoder_ffn_dim", 4 * d.d_model);
  d.vocab = entero(c, "vocab_size");
  d.posiciones_audio = entero(c, "max_source_positions", 1500);
  d.posiciones_texto = entero(c, "max_target_positions", 448);
  if (d.d_model % d.cabezas_codificador || d.d_model % d.cabezas_decodificador) malo("d_model no divisible por cabezas");
  if (d.d_model % 2 || d.d_model < 4) malo("d_model impar");
  // The second convolution halves the window's 3000 frames, so the position table must have 1500
  // rows.
  if (d.posiciones_audio * 2 != N_FRAMES) malo("max_source_positions debe ser 1500");
  return d;
}

Red Red::desde_tensores(const Dimensiones& d, std::map<std::string, torch::Tensor> t) {
  Red r;
  r.d_ = d;
  Lector l(t);
  const int64_t m = d.d_model;
  r.conv1_w = l.tomar("model.encoder.conv1.weight", {m, d.n_mels, 3});
  r.conv1_b = l.tomar("model.encoder.conv1.bias", {m});
  r.conv2_w = l.tomar("model.encoder.conv2.weight", {m, m, 3});
  r.conv2_b = l.tomar("model.encoder.conv2.bias", {m});
  r.pos_audio = l.tomar("model.encoder.embed_positions.weight", {d.posiciones_audio, m}, true);
  // The encoder's table is a fixed formula, so it can be computed when the weights do not include
  // it; the decoder's table has to be stored.
  if (!r.pos_audio.defined()) r.pos_audio = sinusoides(d.posiciones_audio, d.d_model);
  for (int i = 0; i < d.capas_codificador; ++i) {
    const std::string p = "model.encoder.layers." + std::to_string(i);
    CapaCodificador c;
    c.n_att = l.norma(p + ".self_attn_layer_norm", m);
    c.att = l.atencion(p + ".self_attn", m, d.cabezas_codificador);
    c.n_mlp = l.norma(p + ".final_layer_norm", m);
    c.fc1 = l.lineal(p + ".fc1", d.ffn_codificador, m);
    c.fc2 = l.lineal(p + ".fc2", m, d.ffn_codificador);
    r.cod_.push_back(std::move(c));
  }
  r.n_cod = l.norma("model.encoder.layer_norm", m);
  r.embed = l.tomar("model.decoder.embed_tokens.weight", {d.vocab, m});
  r.pos_texto = l.tomar("model.decoder.embed_positions.weight", {d.posiciones_texto, m});
  for (int i = 0; i < d.capas_decodificador; ++i) {
    const std::string p = "model.decoder.layers." + std::to_string(i);
    CapaDecodificador c;
    c.n_att = l.norma(p + ".self_attn_layer_norm", m);
    c.att = l.atencion(p + ".self_attn", m, d.cabezas_decodificador);
    c.n_cruz = l.norma(p + ".encoder_attn_layer_norm", m);
    c.cruz = l.atencion(p + ".encoder_attn", m, d.cabezas_decodificador);
    c.n_mlp = l.norma(p + ".final_layer_norm", m);
    c.fc1 = l.lineal(p + ".fc1", d.ffn_decodificador, m);
    c.fc2 = l.lineal(p + ".fc2", m, d.ffn_decodificador);
    r.dec_.push_back(std::move(c));
  }
  r.n_dec = l.norma("model.decoder.layer_norm", m);
  r.proj = l.tomar("proj_out.weight", {d.vocab, m}, true);
  // Shares the embedding tensor rather than copying it.
  if (!r.proj.defined()) r.proj = r.embed;
  return r;
}

Red Red::desde_carpeta(const std::filesystem::path& carpeta) {
  // With an error_code these queries do not throw, so a path that cannot be examined is reported
  // as not found.
  std::error_code ec;
  if (!std::filesystem::is_directory(carpeta, ec))
    throw ErrorModelo("FileNotFoundError", "no existe la carpeta del modelo " + carpeta.string());
  const auto cfg = carpeta / "config.json";
  if (!std::filesystem::is_regular_file(cfg, ec))
    throw ErrorModelo("FileNotFoundError", "falta config.json en " + carpeta.string(), cfg);
  const Dimensiones d = del_archivo(cfg, [&] {
    Json config;
    // Parse failures are turned into the same ErrorModelo as bad values.
    try {
      config = herramientas::leer_json(cfg);
    } catch (const std::exception& e) {
      malo(std::string("config.json ilegible: ") + e.what());
    }
    return Dimensiones::desde_config(config);
  });
  const auto pesos = carpeta / "model.safetensors";
  return del_archivo(pesos, [&] { return desde_tensores(d, leer_safetensors(pesos)); });
}

torch::Tensor Red::codificar(const torch::Tensor& mel) const {
  torch::NoGradGuard sin_grad;
  auto x = torch::gelu(torch::conv1d(mel, conv1_w, conv1_b, 1, 1));
  // Kernel 3, stride 2 and padding 1 take 3000 frames to 1500; the first convolution, with stride
  // 1, keeps the length.
  x = torch::gelu(torch::conv1d(x, conv2_w, conv2_b, 2, 1));
  x = x.permute({0, 2, 1});
  x = x + pos_audio.slice(0, 0, x.size(1));
  for (const auto& c : cod_) {
    const auto h = c.n_att(x);
    const int nh = c.att.cabezas;
    // Normalisation applies to the branch input alone and the result is added to the unnormalised
    // x. No mask is passed, so each frame attends to the whole window.
    x = x + c.att.o(juntar(atender(cabezas(c.att.q(h), nh), cabezas(c.att.k(h), nh), cabezas(c.att.v(h), nh), {})));
    x = x + c.fc2(torch::gelu(c.fc1(c.n_mlp(x))));
  }
  return n_cod(x);
}

// Cross-attention keys and values depend on the audio alone, so they are computed once per window
// instead of at each token. The self-attention entries start undefined, which decodificar reads as
// having no past.
Cache Red::preparar(const torch::Tensor& audio) const {
  torch::NoGradGuard sin_grad;
  Cache c;
  for (const auto& capa : dec_) {
    c.k_cruz.push_back(cabezas(capa.cruz.k(audio), capa.cruz.cabezas).contiguous());
    c.v_cruz.push_back(cabezas(capa.cruz.v(audio), capa.cruz.cabezas).contiguous());
    c.k.emplace_back();
    c.v.emplace_back();
  }
  return c;
}

torch::Tensor Red::decodificar(const torch::Tensor& tokens, Cache& cache) const {
  torch::NoGradGuard sin_grad;
  const int64_t L = tokens.size(1);
  const int64_t desde = cache.largo;
  // Checked before the cache is touched. With 448 positions, 446 cached tokens leave room for 2
  // more, so L = 3 throws.
  if (desde + L > d_.posiciones_texto) throw std::length_error("secuencia más larga que el decodificador");
  auto x = embed.index_select(0, tokens.reshape({-1})).view({tokens.size(0), L, d_.d_model});
  x = x + pos_texto.slice(0, desde, desde + L);
  torch::Tensor mascara;
  if (L > 1)  // causal among the new tokens; all cached ones are visible
    mascara = torch::full({L, desde + L}, -INFINITY).triu(desde + 1);
  for (std::size_t i = 0; i < dec_.size(); ++i) {
    const auto& c = dec_[i];
    const int nh = c.att.cabezas;
    auto h = c.n_att(x);
    auto k = cabezas(c.att.k(h), nh), v = cabezas(c.att.v(h), nh);
    if (cache.k[i].defined()) {
      k = torch::cat({cache.k[i], k}, 2);
      v = torch::cat({cache.v[i], v}, 2);
    }
    // Stored with the new tokens included, so that each one can attend to itself now and be seen
    // by the next call.
    cache.k[i] = k;
    cache.v[i] = v;
    x = x + c.att.o(juntar(atender(cabezas(c.att.q(h), nh), k, v, mascara)));
    h = c.n_cruz(x);
    // The cached keys and values have batch size 1 and broadcast over the B sequences.
    x = x + c.cruz.o(juntar(atender(cabezas(c.cruz.q(h), nh), cache.k_cruz[i], cache.v_cruz[i], {})));
    x = x + c.fc2(torch::gelu(c.fc1(c.n_mlp(x))));
  }
  // Must equal the length held in k and v: the next call takes its positions and mask width from
  // it.
  cache.largo = desde + L;
  // Gives logits for each new token, not just the last. When decoding one token of one sequence,
  // this takes the matrix-vector path of lineal.
  return lineal(n_dec(x), proj, {});
}

}  // namespace transcriptor
