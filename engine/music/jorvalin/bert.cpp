/*
 * Loads BERT weights as a map from name to tensor, checks them against the sizes in the
 * configuration, and runs the encoder on them. Nothing is kept between calls: the caller holds the
 * weights and sizes and passes them in each time. The shape check is meant to come before
 * encoding, because the encoder looks up tensors by name and does not check their shapes itself. A
 * name added to the encoder therefore needs its line in the check too.
 */
#include "jorvalin/bert.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "rfdetr/checkpoint.h"
#include "transcriptor/safetensors.h"

namespace jorvalin {

using torch::Tensor;

Pesos leer_pesos(const std::filesystem::path& carpeta) {
  // When the folder holds both formats, the safetensors file wins and the other is not opened.
  if (std::filesystem::exists(carpeta / "model.safetensors"))
    return transcriptor::leer_safetensors(carpeta / "model.safetensors");
  const auto raiz = rfdetr::leer_checkpoint(carpeta / "pytorch_model.bin");
  return rfdetr::tensores(*raiz);
}

// The reference points into `w`, so it is valid only while the map lives and keeps that entry.
const Tensor& peso(const Pesos& w, const std::string& k) {
  auto it = w.find(k);
  if (it == w.end()) throw std::runtime_error("pesos sin " + k);
  return it->second;
}

void exigir_forma(const Pesos& w, const std::string& k, const std::vector<long long>& forma) {
  const auto s = peso(w, k).sizes();
  // Compares the number of dimensions as well as each size: {1, 384} does not pass for {384}.
  if (std::vector<long long>(s.begin(), s.end()) != forma)
    throw std::runtime_error("pesos: " + k + " con otra forma que la de config.json");
}

TamanosBert tamanos_bert(const herramientas::Json& c, const TamanosBert& defecto) {
  TamanosBert t;
  t.hidden = c.value("hidden_size", defecto.hidden);
  t.heads = c.value("num_attention_heads", defecto.heads);
  t.capas = c.value("num_hidden_layers", defecto.capas);
  t.inter = c.value("intermediate_size", defecto.inter);
  t.vocab = c.value("vocab_size", defecto.vocab);
  t.posiciones = c.value("max_position_embeddings", defecto.posiciones);
  t.tipos = c.value("type_vocab_size", defecto.tipos);
  t.eps = c.value("layer_norm_eps", defecto.eps);
  // `heads` is tested before the remainder, which would otherwise divide by zero. Hidden must
  // split evenly among the heads, as 384 / 12 = 32 does. Zero layers are allowed, and the encoder
  // then returns the normalised embeddings; at least one token type is needed because it reads row
  // 0 of that table.
  if (t.hidden <= 0 || t.heads <= 0 || t.hidden % t.heads != 0 || t.capas < 0 || t.inter <= 0 || t.vocab <= 0 ||
      t.posiciones <= 0 || t.tipos < 1)
    throw std::runtime_error("config.json: tamaños sin forma válida");
  return t;
}

void comprobar_bert(const Pesos& w, const std::string& prefijo, const TamanosBert& t) {
  auto forma = [&](const std::string& k, const std::vector<long long>& f) { exigir_forma(w, prefijo + k, f); };
  forma("embeddings.word_embeddings.weight", {t.vocab, t.hidden});
  forma("embeddings.position_embeddings.weight", {t.posiciones, t.hidden});
  forma("embeddings.token_type_embeddings.weight", {t.tipos, t.hidden});
  forma("embeddings.LayerNorm.weight", {t.hidden});
  forma("embeddings.LayerNorm.bias", {t.hidden});
  for (long long i = 0; i < t.capas; ++i) {
    const std::string p = "encoder.layer." + std::to_string(i) + ".";
    for (const char* q : {"attention.self.query", "attention.self.key", "attention.self.value", "attention.output.dense"}) {
      forma(p + q + ".weight", {t.hidden, t.hidden});
      forma(p + q + ".bias", {t.hidden});
    }
    // Linear weights are stored as [out, in], so the widening layer is {inter, hidden} and the
    // narrowing one below is {hidden, inter}.
    forma(p + "intermediate.dense.weight", {t.inter, t.hidden});
    forma(p + "intermediate.dense.bias", {t.inter});
    forma(p + "output.dense.weight", {t.hidden, t.inter});
    forma(p + "output.dense.bias", {t.hidden});
    for (const char* n : {"attention.output.LayerNorm", "output.LayerNorm"}) {
      forma(p + n + ".weight", {t.hidden});
      forma(p + n + ".bias", {t.hidden});
    }
  }
}

Tensor codificar_bert(const Pesos& w, const std::string& prefijo, const TamanosBert& t, const Tensor& ids,
                      const Tensor& posiciones, const Tensor& mascara) {
  auto P = [&](const std::string& k) -> const Tensor& { return peso(w, prefijo + k); };
  auto lineal = [&](const Tensor& x, const std::string& pre) {
    return torch::nn::functional::linear(x, P(pre + ".weight"), P(pre + ".bias"));
  };
  auto norma = [&](const Tensor& x, const std::string& pre) {
    return torch::layer_norm(x, {t.hidden}, P(pre + ".weight"), P(pre + ".bias"), t.eps);
  };
  const long long n = ids.size(0), l = ids.size(1), d = t.hidden / t.heads;
  // Row 0 of the token types is added to every place, so the whole input counts as a single
  // segment.
  Tensor x = torch::embedding(P("embeddings.word_embeddings.weight"), ids) +
             torch::embedding(P("embeddings.position_embeddings.weight"), posiciones) +
             P("embeddings.token_type_embeddings.weight")[0];
  x = norma(x, "embeddings.LayerNorm");
  // Real tokens get 0 and padded ones the lowest finite float, which softmax turns into a weight
  // of 0. Minus infinity would not do: 0 times infinity is NaN, and it would spoil the real
  // tokens. The shape [n, 1, 1, l] spreads the bias over all heads and all querying places.
  const Tensor sesgo = ((1.0f - mascara) * std::numeric_limits<float>::lowest()).view({n, 1, 1, l});
  // [n, l, hidden] becomes [n, heads, l, d], so that the matrix products below run for each head
  // on its own.
  auto partir = [&](const Tensor& z) { return z.view({n, l, t.heads, d}).transpose(1, 2); };
  for (long long i = 0; i < t.capas; ++i) {
    const std::string p = "encoder.layer." + std::to_string(i) + ".";
    const Tensor q = partir(lineal(x, p + "attention.self.query"));
    const Tensor k = partir(lineal(x, p + "attention.self.key"));
    const Tensor v = partir(lineal(x, p + "attention.self.value"));
    const Tensor a = torch::softmax(torch::matmul(q, k.transpose(-1, -2)) / std::sqrt(static_cast<double>(d)) + sesgo, -1);
    // The transpose leaves the memory out of order, so joining the heads again takes reshape; view
    // would throw.
    const Tensor ctx = torch::matmul(a, v).transpose(1, 2).reshape({n, l, t.hidden});
    // The input is added back before the norm, here and after the feed-forward; the published
    // weights fit only this order.
    x = norma(lineal(ctx, p + "attention.output.dense") + x, p + "attention.output.LayerNorm");
    const Tensor y = lineal(torch::gelu(lineal(x, p + "intermediate.dense")), p + "output.dense");
    x = norma(y + x, p + "output.LayerNorm");
  }
  // Padded places hold states too, since the mask only stops others from attending to them. The
  // caller has to leave them out when pooling.
  return x;
}

}  // namespace jorvalin
