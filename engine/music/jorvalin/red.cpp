#include "jorvalin/red.h"

#include <torch/torch.h>

#include <cmath>
#include <map>
#include <stdexcept>

#include "herramientas/json.h"
#include "plataforma/modulos.h"
#include "quibrano/siglip/spiece.h"
#include "rfdetr/checkpoint.h"
#include "transcriptor/safetensors.h"

namespace jorvalin {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// The published ids around the sentence pieces.
constexpr long long kInicio = 0, kRelleno = 1, kFin = 2, kDesconocido = 3;

class Tokens {
 public:
  explicit Tokens(const fs::path& modelo) : sp_(modelo) {}
  std::vector<long long> ids(const std::string& texto) const {
    const std::vector<int> piezas = sp_.codificar(texto);
    const int unk = sp_.desconocido();
    std::vector<long long> r{kInicio};
    for (int p : piezas) {
      if (static_cast<int>(r.size()) == kMaxTokens - 1) break;
      r.push_back(p == unk ? kDesconocido : static_cast<long long>(p) + 1);
    }
    r.push_back(kFin);
    return r;
  }

 private:
  quibrano::SentencePiece sp_;
};

std::map<std::string, torch::Tensor> pesos(const fs::path& carpeta) {
  std::map<std::string, torch::Tensor> w;
  if (fs::exists(carpeta / "model.safetensors")) {
    w = transcriptor::leer_safetensors(carpeta / "model.safetensors");
  } else {
    const auto raiz = rfdetr::leer_checkpoint(carpeta / "pytorch_model.bin");
    w = rfdetr::tensores(*raiz);
  }
  // A whole BertModel saved under a task model carries the "bert." prefix.
  std::map<std::string, torch::Tensor> r;
  for (auto& [k, t] : w) r[k.rfind("bert.", 0) == 0 ? k.substr(5) : k] = t;
  return r;
}

class RedMinilm : public Modelo {
 public:
  explicit RedMinilm(const fs::path& carpeta) : tok_(carpeta / "sentencepiece.bpe.model") {
    const Json c = herramientas::leer_json(carpeta / "config.json");
    const std::string tipo = c.value("model_type", std::string("bert"));
    if (tipo != "bert") throw std::runtime_error("config.json: modelo " + tipo + ", no bert");
    const std::string act = c.value("hidden_act", std::string("gelu"));
    if (act != "gelu") throw std::runtime_error("config.json: activación " + act + " sin soporte");
    hidden_ = c.value("hidden_size", 384LL);
    heads_ = c.value("num_attention_heads", 12LL);
    capas_ = c.value("num_hidden_layers", 12LL);
    inter_ = c.value("intermediate_size", 1536LL);
    vocab_ = c.value("vocab_size", 250037LL);
    posiciones_ = c.value("max_position_embeddings", 512LL);
    tipos_ = c.value("type_vocab_size", 2LL);
    eps_ = c.value("layer_norm_eps", 1e-12);
    if (hidden_ <= 0 || heads_ <= 0 || hidden_ % heads_ != 0 || capas_ < 0 || posiciones_ < kMaxTokens || tipos_ < 1)
      throw std::runtime_error("config.json: tamaños sin forma válida");

    w_ = pesos(carpeta);
    forma("embeddings.word_embeddings.weight", {vocab_, hidden_});
    forma("embeddings.position_embeddings.weight", {posiciones_, hidden_});
    forma("embeddings.token_type_embeddings.weight", {tipos_, hidden_});
    forma("embeddings.LayerNorm.weight", {hidden_});
    forma("embeddings.LayerNorm.bias", {hidden_});
    for (long long i = 0; i < capas_; ++i) {
      const std::string p = "encoder.layer." + std::to_string(i) + ".";
      for (const char* q : {"attention.self.query", "attention.self.key", "attention.self.value", "attention.output.dense"}) {
        forma(p + q + ".weight", {hidden_, hidden_});
        forma(p + q + ".bias", {hidden_});
      }
      forma(p + "intermediate.dense.weight", {inter_, hidden_});
      forma(p + "intermediate.dense.bias", {inter_});
      forma(p + "output.dense.weight", {hidden_, inter_});
      forma(p + "output.dense.bias", {hidden_});
      for (const char* n : {"attention.output.LayerNorm", "output.LayerNorm"}) {
        forma(p + n + ".weight", {hidden_});
        forma(p + n + ".bias", {hidden_});
      }
    }
  }

  std::size_t dimension() const override { return static_cast<std::size_t>(hidden_); }

  Matriz codificar(const std::vector<std::string>& textos) override {
    torch::NoGradGuard sin_gradientes;
    const long long n = static_cast<long long>(textos.size());
    std::vector<std::vector<long long>> seqs;
    long long largo = 0;
    for (const auto& t : textos) {
      seqs.push_back(tok_.ids(t));
      largo = std::max<long long>(largo, static_cast<long long>(seqs.back().size()));
    }
    torch::Tensor ids = torch::full({n, largo}, static_cast<int64_t>(kRelleno), torch::kLong);
    torch::Tensor mascara = torch::zeros({n, largo}, torch::kFloat32);
    for (long long i = 0; i < n; ++i) {
      const auto& s = seqs[static_cast<size_t>(i)];
      const long long m = static_cast<long long>(s.size());
      const std::vector<int64_t> fila(s.begin(), s.end());
      ids[i].slice(0, 0, m).copy_(torch::tensor(at::ArrayRef<int64_t>(fila), torch::kLong));
      mascara[i].slice(0, 0, m).fill_(1.0f);
    }
    for (const auto& s : seqs)
      for (long long id : s)
        if (id < 0 || id >= vocab_) throw std::runtime_error("jorvalin: id de pieza fuera del vocabulario");

    const torch::Tensor h = codificador(ids, mascara);
    const torch::Tensor m = mascara.unsqueeze(-1);
    const torch::Tensor v = ((h * m).sum(1) / m.sum(1).clamp_min(1e-9)).contiguous();
    Matriz r;
    r.filas = static_cast<std::size_t>(n);
    r.columnas = static_cast<std::size_t>(hidden_);
    r.valores.assign(v.data_ptr<float>(), v.data_ptr<float>() + v.numel());
    return r;
  }

  std::vector<long long> tokens(const std::string& texto) const { return tok_.ids(texto); }

 private:
  const torch::Tensor& P(const std::string& k) const {
    auto it = w_.find(k);
    if (it == w_.end()) throw std::runtime_error("pesos sin " + k);
    return it->second;
  }
  void forma(const std::string& k, std::vector<long long> esperada) const {
    const auto s = P(k).sizes();
    if (std::vector<long long>(s.begin(), s.end()) != esperada)
      throw std::runtime_error("pesos: " + k + " con otra forma que la de config.json");
  }
  torch::Tensor lineal(const torch::Tensor& x, const std::string& pre) const {
    return torch::nn::functional::linear(x, P(pre + ".weight"), P(pre + ".bias"));
  }
  torch::Tensor norma(const torch::Tensor& x, const std::string& pre) const {
    return torch::layer_norm(x, {hidden_}, P(pre + ".weight"), P(pre + ".bias"), eps_);
  }

  // The final layer's token states of a padded batch; padded places are masked out of attention.
  torch::Tensor codificador(const torch::Tensor& ids, const torch::Tensor& mascara) const {
    const long long n = ids.size(0), l = ids.size(1), d = hidden_ / heads_;
    torch::Tensor x = torch::embedding(P("embeddings.word_embeddings.weight"), ids) +
                      P("embeddings.position_embeddings.weight").slice(0, 0, l).unsqueeze(0) +
                      P("embeddings.token_type_embeddings.weight")[0];
    x = norma(x, "embeddings.LayerNorm");
    const torch::Tensor sesgo =
        ((1.0f - mascara) * std::numeric_limits<float>::lowest()).view({n, 1, 1, l});
    auto partir = [&](const torch::Tensor& t) { return t.view({n, l, heads_, d}).transpose(1, 2); };
    for (long long i = 0; i < capas_; ++i) {
      const std::string p = "encoder.layer." + std::to_string(i) + ".";
      const torch::Tensor q = partir(lineal(x, p + "attention.self.query"));
      const torch::Tensor k = partir(lineal(x, p + "attention.self.key"));
      const torch::Tensor v = partir(lineal(x, p + "attention.self.value"));
      const torch::Tensor a =
          torch::softmax(torch::matmul(q, k.transpose(-1, -2)) / std::sqrt(static_cast<double>(d)) + sesgo, -1);
      const torch::Tensor ctx = torch::matmul(a, v).transpose(1, 2).reshape({n, l, hidden_});
      x = norma(lineal(ctx, p + "attention.output.dense") + x, p + "attention.output.LayerNorm");
      const torch::Tensor y = lineal(torch::gelu(lineal(x, p + "intermediate.dense")), p + "output.dense");
      x = norma(y + x, p + "output.LayerNorm");
    }
    return x;
  }

  Tokens tok_;
  std::map<std::string, torch::Tensor> w_;
  long long hidden_ = 384, heads_ = 12, capas_ = 12, inter_ = 1536, vocab_ = 0, posiciones_ = 512, tipos_ = 2;
  double eps_ = 1e-12;
};

}  // namespace

std::shared_ptr<Modelo> cargar_red(const fs::path& carpeta) { return std::make_shared<RedMinilm>(carpeta); }

std::vector<long long> tokens_red(const fs::path& carpeta, const std::string& texto) {
  return Tokens(carpeta / "sentencepiece.bpe.model").ids(texto);
}

}  // namespace jorvalin

RUVO_MODULO(jorvalin_red) { jorvalin::registrar_cargador(jorvalin::cargar_red); }
