/*
 * Runs a SigLIP image and text network on libtorch from a model folder. The constructor of
 * RedSiglip reads the configuration, preprocessing values, vocabulary and weights, and checks key
 * shapes before anything runs. For each request, correr turns images and prompts into tensors,
 * passes each through its own tower, and compares the normalised vectors to score the prompts and
 * average the image embedding. Both towers share the same encoder code and look weights up by
 * name, so a name prefix selects the tower.
 */
#include "quibrano/siglip/red_siglip.h"
#include "quibrano/siglip/spiece.h"

#include <torch/torch.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "herramientas/json.h"
#include "plataforma/modulos.h"
#include "transcriptor/safetensors.h"

namespace quibrano {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// Dimensions of one transformer tower; eps keeps its default when the configuration names none.
struct Torre {
  long long hidden = 0, inter = 0, heads = 0, layers = 0;
  double eps = 1e-6;
};

Torre torre(const Json& c) {
  Torre t;
  t.hidden = c.at("hidden_size").get<long long>();
  t.inter = c.at("intermediate_size").get<long long>();
  t.heads = c.at("num_attention_heads").get<long long>();
  t.layers = c.at("num_hidden_layers").get<long long>();
  if (c.contains("layer_norm_eps")) t.eps = c.at("layer_norm_eps").get<double>();
  // atencion splits the width evenly among the heads (768 over 12 gives 64), so a remainder would
  // break its reshaping. Testing heads first also avoids a modulo by zero. Zero layers are allowed
  // and leave the encoder's input unchanged.
  if (t.hidden <= 0 || t.heads <= 0 || t.hidden % t.heads != 0 || t.layers < 0)
    throw std::runtime_error("config.json: torre sin forma válida");
  return t;
}

// Lower case, ASCII punctuation removed, runs of blanks as one, no blanks at the ends.
std::string canonico(const std::string& texto) {
  std::string r;
  bool blanco = false;
  for (unsigned char c : texto) {
    if (std::ispunct(c)) continue;
    if (std::isspace(c)) {
      // A blank is only remembered here and written before the next kept character, which drops it
      // at both ends: " Hello,  World! " becomes "hello world".
      blanco = !r.empty();
      continue;
    }
    if (blanco) r += ' ';
    blanco = false;
    r += static_cast<char>(std::tolower(c));
  }
  return r;
}

// Turns a prompt into exactly `largo` ids, so that prompts stack into one rectangular batch;
// `largo` must be at least 1.
class Tokenizador {
 public:
  explicit Tokenizador(const fs::path& modelo) : sp_(modelo) {
    eos_ = sp_.id("</s>");
    if (eos_ < 0) throw std::runtime_error("spiece.model sin </s>");
  }
  std::vector<long long> ids(const std::string& texto, int largo) const {
    const std::vector<int> piezas = sp_.codificar(canonico(texto));
    std::vector<long long> r(piezas.begin(), piezas.end());
    // Leaves room for the end mark: with 64 positions at most 63 pieces stay. Five pieces in 8
    // positions become 5 pieces and 3 end marks, so the last position holds the end mark whatever
    // the length.
    if (static_cast<int>(r.size()) > largo - 1) r.resize(static_cast<size_t>(largo - 1));
    r.push_back(eos_);
    r.resize(static_cast<size_t>(largo), eos_);  // the pad token is the end mark
    return r;
  }

 private:
  SentencePiece sp_;
  int eos_ = 1;
};

class RedSiglip : public ModeloSiglip {
 public:
  explicit RedSiglip(const fs::path& carpeta) : tok_(carpeta / "spiece.model") {
    const Json cfg = herramientas::leer_json(carpeta / "config.json");
    const Json& vc = cfg.at("vision_config");
    const Json& tc = cfg.at("text_config");
    vis_ = torre(vc);
    tex_ = torre(tc);
    tamano_ = vc.at("image_size").get<long long>();
    parche_ = vc.at("patch_size").get<long long>();
    largo_ = tc.value("max_position_embeddings", 64LL);
    // The patch grid must cover the image exactly: 224 / 16 = 14 per side, which makes the 196
    // positions checked below.
    if (parche_ <= 0 || tamano_ % parche_ != 0) throw std::runtime_error("config.json: parche sin forma válida");

    const Json pp = herramientas::leer_json(carpeta / "preprocessor_config.json");
    // These sizes may differ from image_size, but they must give as many patches as the position
    // table has rows, or the sum in vision() fails.
    if (pp.contains("size")) {
      alto_ = pp["size"].value("height", tamano_);
      ancho_ = pp["size"].value("width", tamano_);
    } else {
      alto_ = ancho_ = tamano_;
    }
    // Switched-off steps become neutral values (factor 1, mean 0, deviation 1), so imagenes()
    // applies one formula in every case.
    escala_ = pp.value("do_rescale", true) ? pp.value("rescale_factor", 1.0 / 255.0) : 1.0;
    const bool normalizar = pp.value("do_normalize", true);
    for (int i = 0; i < 3; ++i) {
      media_[i] = normalizar ? pp.value("image_mean", Json::array({0.5, 0.5, 0.5})).at(i).get<double>() : 0.0;
      desv_[i] = normalizar ? pp.value("image_std", Json::array({0.5, 0.5, 0.5})).at(i).get<double>() : 1.0;
    }

    w_ = transcriptor::leer_safetensors(carpeta / "model.safetensors");
    // Every weight the network reads must be there with the shape the configuration gives.
    forma("vision_model.embeddings.patch_embedding.weight", {vis_.hidden, 3, parche_, parche_});
    forma("vision_model.embeddings.position_embedding.weight",
          {(tamano_ / parche_) * (tamano_ / parche_), vis_.hidden});
    forma("vision_model.head.probe", {1, 1, vis_.hidden});
    // Query, key and value matrices are stacked in one weight, hence three times the width in
    // rows; vision() cuts them apart in that order.
    forma("vision_model.head.attention.in_proj_weight", {3 * vis_.hidden, vis_.hidden});
    forma("text_model.embeddings.position_embedding.weight", {largo_, tex_.hidden});
    // P on its own checks presence, not shape.
    P("text_model.embeddings.token_embedding.weight");
    P("text_model.head.weight");
    P("logit_scale");
    P("logit_bias");
    const std::vector<std::pair<std::string, Torre>> torres = {{"vision_model", vis_}, {"text_model", tex_}};
    // The inner width is used only for this check; mlp() takes its sizes from the weights
    // themselves.
    for (const auto& [pre, t] : torres)
      for (long long i = 0; i < t.layers; ++i)
        forma(pre + ".encoder.layers." + std::to_string(i) + ".mlp.fc1.weight", {t.inter, t.hidden});
  }

  // Treats the images as views of one subject: it returns one score per prompt and one embedding,
  // both averaged over the images. Either list being empty throws, as there would be nothing to
  // average or compare.
  Salida correr(const std::vector<cv::Mat>& rgb, const std::vector<std::string>& prompts) override {
    torch::NoGradGuard sin_gradientes;
    if (rgb.empty() || prompts.empty()) throw std::invalid_argument("SigLIP sin imágenes o sin textos");
    const torch::Tensor img = imagenes(rgb);
    std::vector<int64_t> ids;
    for (const auto& p : prompts) {
      const auto t = tok_.ids(p, static_cast<int>(largo_));
      ids.insert(ids.end(), t.begin(), t.end());
    }
    // The flat id list can be viewed as [prompts, largo_] because ids() returns exactly largo_
    // values for each prompt.
    const torch::Tensor txt = torch::tensor(at::ArrayRef<int64_t>(ids), torch::kLong).view({static_cast<long long>(prompts.size()), largo_});

    torch::Tensor ie = vision(img);
    torch::Tensor te = texto(txt);
    // Unit length on both sides turns the product below into cosines, the range the learned scale
    // and bias expect.
    ie = ie / ie.norm(2, -1, true);
    te = te / te.norm(2, -1, true);
    // One row per image, one column per prompt. The scale is stored as a logarithm, hence exp().
    const torch::Tensor logits = torch::matmul(ie, te.t()) * P("logit_scale").exp() + P("logit_bias");
    // Sigmoid comes before the mean, so probabilities are averaged, not logits: 0.9 and 0.1 give
    // 0.5. Each prompt is scored on its own, and the scores need not add up to 1.
    const torch::Tensor puntajes = torch::sigmoid(logits).mean(0).to(torch::kDouble).contiguous();
    // A mean of unit vectors is usually shorter than 1 and is not normalised again here.
    const torch::Tensor emb = ie.mean(0).to(torch::kDouble).contiguous();
    Salida s;
    s.puntajes.assign(puntajes.data_ptr<double>(), puntajes.data_ptr<double>() + puntajes.numel());
    s.embedding.assign(emb.data_ptr<double>(), emb.data_ptr<double>() + emb.numel());
    return s;
  }

  const Tokenizador& tokenizador() const { return tok_; }
  long long largo() const { return largo_; }

 private:
  // Returns a reference into w_, which is filled once in the constructor; a missing weight throws
  // with its name.
  const torch::Tensor& P(const std::string& k) const {
    auto it = w_.find(k);
    if (it == w_.end()) throw std::runtime_error("model.safetensors sin " + k);
    return it->second;
  }
  void forma(const std::string& k, std::vector<long long> esperada) const {
    const auto s = P(k).sizes();
    if (std::vector<long long>(s.begin(), s.end()) != esperada) throw std::runtime_error("model.safetensors: " + k + " con otra forma");
  }

  torch::Tensor lineal(const torch::Tensor& x, const std::string& pre) const {
    return torch::nn::functional::linear(x, P(pre + ".weight"), P(pre + ".bias"));
  }
  torch::Tensor norma(const torch::Tensor& x, const std::string& pre, double eps) const {
    return torch::layer_norm(x, {x.size(-1)}, P(pre + ".weight"), P(pre + ".bias"), eps);
  }
  // Multi-head scaled dot-product attention with no mask, so padding positions take part like any
  // other. Queries may differ in number from keys and values, which the pooling head uses with a
  // single query.
  static torch::Tensor atencion(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v, long long heads) {
    const long long b = q.size(0), tq = q.size(1), tk = k.size(1), h = q.size(2), d = h / heads;
    // [b, t, h] becomes [b, heads, t, d], so that matmul works on each head separately; width 768
    // with 12 heads gives d = 64 and a divisor of 8.
    auto partir = [&](const torch::Tensor& x, long long t) { return x.view({b, t, heads, d}).transpose(1, 2); };
    const torch::Tensor a =
        torch::softmax(torch::matmul(partir(q, tq), partir(k, tk).transpose(-1, -2)) / std::sqrt(static_cast<double>(d)), -1);
    // The transpose leaves the memory out of order, so joining the heads needs reshape; view would
    // fail.
    return torch::matmul(a, partir(v, tk)).transpose(1, 2).reshape({b, tq, h});
  }
  torch::Tensor mlp(const torch::Tensor& x, const std::string& pre) const {
    // The tanh approximation of GELU, not the exact form; swapping them shifts the results.
    return lineal(torch::gelu(lineal(x, pre + ".fc1"), "tanh"), pre + ".fc2");
  }
  // Each layer normalises before attention and before the MLP, and adds their output to the
  // unnormalised x. Moving the norms after the sums would be another network for the same weights.
  torch::Tensor codificador(torch::Tensor x, const std::string& pre, const Torre& t) const {
    for (long long i = 0; i < t.layers; ++i) {
      const std::string c = pre + ".encoder.layers." + std::to_string(i);
      torch::Tensor y = norma(x, c + ".layer_norm1", t.eps);
      y = lineal(atencion(lineal(y, c + ".self_attn.q_proj"), lineal(y, c + ".self_attn.k_proj"),
                          lineal(y, c + ".self_attn.v_proj"), t.heads),
                 c + ".self_attn.out_proj");
      x = x + y;
      x = x + mlp(norma(x, c + ".layer_norm2", t.eps), c + ".mlp");
    }
    return x;
  }

  // RGB 8-bit images to the normalised [n, 3, alto, ancho] batch.
  torch::Tensor imagenes(const std::vector<cv::Mat>& rgb) const {
    std::vector<torch::Tensor> lote;
    for (const auto& im : rgb) {
      // Only depth and channel count can be checked; a BGR image passes and gives wrong scores, so
      // the caller must supply RGB order.
      if (im.type() != CV_8UC3) throw std::invalid_argument("SigLIP espera imágenes RGB de 8 bits");
      cv::Mat r;
      if (im.rows != alto_ || im.cols != ancho_)
        cv::resize(im, r, cv::Size(static_cast<int>(ancho_), static_cast<int>(alto_)), 0, 0, cv::INTER_CUBIC);
      else
        r = im;
      cv::Mat f;
      r.convertTo(f, CV_32FC3);
      // from_blob does not own its memory and f dies with this iteration, so clone() is needed.
      // permute then moves the channels first, as conv2d expects.
      torch::Tensor t = torch::from_blob(f.data, {alto_, ancho_, 3}, torch::kFloat32).clone().permute({2, 0, 1});
      const torch::Tensor m = torch::tensor({media_[0], media_[1], media_[2]}, torch::kFloat32).view({3, 1, 1});
      const torch::Tensor s = torch::tensor({desv_[0], desv_[1], desv_[2]}, torch::kFloat32).view({3, 1, 1});
      // With the default values a byte of 255 becomes (1 - 0.5) / 0.5 = 1 and 0 becomes -1.
      lote.push_back((t * static_cast<float>(escala_) - m) / s);
    }
    return torch::stack(lote);
  }

  torch::Tensor vision(const torch::Tensor& px) const {
    // The stride equals the patch side, so patches do not overlap: 224 x 224 with side 16 gives a
    // 14 x 14 grid, flattened next to 196 tokens per image.
    torch::Tensor x = torch::conv2d(px, P("vision_model.embeddings.patch_embedding.weight"),
                                    P("vision_model.embeddings.patch_embedding.bias"), parche_);
    x = x.flatten(2).transpose(1, 2) + P("vision_model.embeddings.position_embedding.weight").unsqueeze(0);
    x = codificador(x, "vision_model", vis_);
    x = norma(x, "vision_model.post_layernorm", vis_.eps);
    // Attention pooling: one learned query over every patch.
    const std::string h = "vision_model.head";
    const long long n = x.size(0), hid = vis_.hidden;
    const torch::Tensor wq = P(h + ".attention.in_proj_weight").chunk(3, 0)[0];
    const torch::Tensor wk = P(h + ".attention.in_proj_weight").chunk(3, 0)[1];
    const torch::Tensor wv = P(h + ".attention.in_proj_weight").chunk(3, 0)[2];
    const auto b = P(h + ".attention.in_proj_bias").chunk(3, 0);
    // expand repeats the single query for each image without copying it.
    const torch::Tensor probe = P(h + ".probe").expand({n, 1, hid});
    torch::Tensor y = atencion(torch::nn::functional::linear(probe, wq, b[0]), torch::nn::functional::linear(x, wk, b[1]),
                               torch::nn::functional::linear(x, wv, b[2]), vis_.heads);
    y = lineal(y, h + ".attention.out_proj");
    // Only the MLP has a residual sum here; the attention output replaces the query instead of
    // being added to it.
    y = y + mlp(norma(y, h + ".layernorm", vis_.eps), h + ".mlp");
    return y.select(1, 0);
  }

  torch::Tensor texto(const torch::Tensor& ids) const {
    torch::Tensor x = torch::embedding(P("text_model.embeddings.token_embedding.weight"), ids) +
                      P("text_model.embeddings.position_embedding.weight").slice(0, 0, ids.size(1)).unsqueeze(0);
    x = codificador(x, "text_model", tex_);
    x = norma(x, "text_model.final_layer_norm", tex_.eps);
    // The last position stands for the whole prompt. This relies on ids() padding to full length,
    // which puts an end mark there.
    return lineal(x.select(1, x.size(1) - 1), "text_model.head");
  }

  Tokenizador tok_;
  std::map<std::string, torch::Tensor> w_;
  Torre vis_, tex_;
  long long tamano_ = 224, parche_ = 16, largo_ = 64, alto_ = 224, ancho_ = 224;
  double escala_ = 1.0 / 255.0;
  double media_[3] = {0.5, 0.5, 0.5}, desv_[3] = {0.5, 0.5, 0.5};
};

}  // namespace

std::shared_ptr<ModeloSiglip> cargar_siglip(const std::string& carpeta) {
  // Checked before loading, so an incomplete folder is reported by the name of the first absent
  // file.
  for (const char* f : {"config.json", "model.safetensors", "preprocessor_config.json", "spiece.model"})
    if (!fs::is_regular_file(fs::path(carpeta) / f)) throw std::runtime_error(std::string("falta ") + f + " en " + carpeta);
  return std::make_shared<RedSiglip>(carpeta);
}


// Reads the vocabulary afresh on each call and needs neither the weights nor the configuration.
std::vector<long long> tokens_siglip(const std::string& carpeta, const std::string& texto, int largo) {
  return Tokenizador(fs::path(carpeta) / "spiece.model").ids(texto, largo);
}

}  // namespace quibrano

// Loaded on demand the first time a stage asks for the model, which it loads.
RUVO_ENTRADA(quibrano::FirmaCargadorSiglip, quibrano_cargar_siglip)
std::shared_ptr<quibrano::ModeloSiglip> quibrano_cargar_siglip(const std::filesystem::path& carpeta) {
  return quibrano::cargar_siglip(carpeta.string());
}
