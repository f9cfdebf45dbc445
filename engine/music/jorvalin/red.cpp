/*
 * Builds the sentence network from a model folder and exports its loader as a module entry.
 * Construction reads the tokenizer, then the configuration, then the weights, and throws at the
 * first that does not fit, so a built network is ready to encode. Each batch is cut into ids,
 * padded to its longest text, run through the shared encoder and averaged into one vector per
 * text. Normalising those vectors is left to the caller.
 */
#include "jorvalin/red.h"

#include <torch/torch.h>

#include <cmath>
#include <map>
#include <stdexcept>

#include "herramientas/json.h"
#include "jorvalin/bert.h"
#include "plataforma/modulos.h"
#include "quibrano/siglip/spiece.h"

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
      // Leaves room for the closing id: with the opening one counted, a sequence never exceeds
      // kMaxTokens, and longer texts lose their tail.
      if (static_cast<int>(r.size()) == kMaxTokens - 1) break;
      // The network's ids sit one above the tokenizer's, except for the unknown piece, which has
      // its own. Piece 5 followed by an unknown one gives 0, 6, 3, 2.
      r.push_back(p == unk ? kDesconocido : static_cast<long long>(p) + 1);
    }
    r.push_back(kFin);
    return r;
  }

 private:
  quibrano::SentencePiece sp_;
};

Pesos pesos(const fs::path& carpeta) {
  Pesos w = leer_pesos(carpeta);
  // A whole BertModel saved under a task model carries the "bert." prefix.
  Pesos r;
  // Only a prefix at the very start is cut: "bert.encoder.x" becomes "encoder.x", and other names
  // stay as they are.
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
    // The encoder applies GELU whatever the configuration says, so another activation would give
    // wrong vectors without any error.
    if (act != "gelu") throw std::runtime_error("config.json: activación " + act + " sin soporte");
    t_ = tamanos_bert(c, {384, 12, 12, 1536, 250037, 512, 2, 1e-12});
    // Positions run from 0 to at most kMaxTokens - 1, so a shorter table would be read past its
    // end.
    if (t_.posiciones < kMaxTokens) throw std::runtime_error("config.json: tamaños sin forma válida");

    w_ = pesos(carpeta);
    comprobar_bert(w_, "", t_);
  }

  std::size_t dimension() const override { return static_cast<std::size_t>(t_.hidden); }

  Matriz codificar(const std::vector<std::string>& textos) override {
    torch::NoGradGuard sin_gradientes;
    const long long n = static_cast<long long>(textos.size());
    std::vector<std::vector<long long>> seqs;
    long long largo = 0;
    for (const auto& t : textos) {
      seqs.push_back(tok_.ids(t));
      largo = std::max<long long>(largo, static_cast<long long>(seqs.back().size()));
    }
    // Starts as all padding with a zero mask; the loop then writes each text's ids from the left
    // and sets its mask to 1 there.
    torch::Tensor ids = torch::full({n, largo}, static_cast<int64_t>(kRelleno), torch::kLong);
    torch::Tensor mascara = torch::zeros({n, largo}, torch::kFloat32);
    for (long long i = 0; i < n; ++i) {
      const auto& s = seqs[static_cast<size_t>(i)];
      const long long m = static_cast<long long>(s.size());
      const std::vector<int64_t> fila(s.begin(), s.end());
      ids[i].slice(0, 0, m).copy_(torch::tensor(at::ArrayRef<int64_t>(fila), torch::kLong));
      mascara[i].slice(0, 0, m).fill_(1.0f);
    }
    // The tokenizer and the weights come from separate files and may disagree, so each id is
    // checked before it indexes the embedding table.
    for (const auto& s : seqs)
      for (long long id : s)
        if (id < 0 || id >= t_.vocab) throw std::runtime_error("jorvalin: id de pieza fuera del vocabulario");

    // One row of positions serves every text; expand repeats it without copying.
    const torch::Tensor pos = torch::arange(static_cast<int64_t>(largo), torch::kLong).unsqueeze(0).expand({n, largo});
    const torch::Tensor h = codificar_bert(w_, "", t_, ids, pos, mascara);
    const torch::Tensor m = mascara.unsqueeze(-1);
    // Averages the states of real tokens only: a text of 4 ids in a batch 10 wide is divided by 4.
    // The copy below reads the memory straight through, hence contiguous.
    const torch::Tensor v = ((h * m).sum(1) / m.sum(1).clamp_min(1e-9)).contiguous();
    Matriz r;
    r.filas = static_cast<std::size_t>(n);
    r.columnas = static_cast<std::size_t>(t_.hidden);
    r.valores.assign(v.data_ptr<float>(), v.data_ptr<float>() + v.numel());
    return r;
  }

  std::vector<long long> tokens(const std::string& texto) const { return tok_.ids(texto); }

 private:
  Tokens tok_;
  Pesos w_;
  TamanosBert t_;
};

}  // namespace

std::shared_ptr<Modelo> cargar_red(const fs::path& carpeta) { return std::make_shared<RedMinilm>(carpeta); }

// Reads only the tokenizer, so ids can be had without configuration or weights.
std::vector<long long> tokens_red(const fs::path& carpeta, const std::string& texto) {
  return Tokens(carpeta / "sentencepiece.bpe.model").ids(texto);
}

}  // namespace jorvalin

// The name must match kEntradaCargarRed and the signature FirmaCargador, since the process's model
// is loaded by that entry name.
RUVO_ENTRADA(jorvalin::FirmaCargador, jorvalin_cargar_red)
std::shared_ptr<jorvalin::Modelo> jorvalin_cargar_red(const std::filesystem::path& carpeta) {
  return jorvalin::cargar_red(carpeta);
}
