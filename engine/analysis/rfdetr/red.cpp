/*
 * Rebuilds an RF-DETR detection network from the tensors of a checkpoint and runs it on the CPU.
 * Loading hands the "model" tensors and the training arguments to the network, whose constructor
 * derives the sizes, checks shapes against them and fits the position embeddings to the working
 * grid, in that order, since each step relies on the one before. A prediction resizes and
 * normalises the image, passes it through the windowed encoder, the projector and the decoder, and
 * turns the best scores into pixel boxes. Weights are looked up by their checkpoint names on each
 * use and stay unchanged after construction. A thin adapter offers the same network through the
 * shared detector interface.
 */
#include "rfdetr/red.h"

#include <torch/torch.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <opencv2/imgproc.hpp>

#include "herramientas/json.h"
#include "plataforma/modulos.h"
#include "rfdetr/checkpoint.h"
#include "transcriptor/transcriptor.h"

namespace rfdetr {

namespace fs = std::filesystem;
namespace F = torch::nn::functional;
using herramientas::Json;
using transcriptor::ErrorModelo;

namespace {

// Key prefixes of the checkpoint. Each ends in a dot, so the rest of a tensor's name is appended
// directly.
const std::string kE = "backbone.0.encoder.encoder.";
const std::string kP = "backbone.0.projector.stages.0.";
const std::string kT = "transformer.";

// Being noreturn lets callers such as P() end a failing branch without a return value.
[[noreturn]] void malo(const std::string& que) { throw ErrorModelo("ValueError", "checkpoint de RF-DETR inválido: " + que); }

// A null `a`, a missing key or a value of another type gives the default instead of an error:
// 560.0 or "560" counts as absent.
long long entero_de(const Json& a, const char* k, long long def) {
  return a.is_object() && a.contains(k) && a[k].is_number_integer() ? a[k].get<long long>() : def;
}
bool bool_de(const Json& a, const char* k, bool def) {
  return a.is_object() && a.contains(k) && a[k].is_boolean() ? a[k].get<bool>() : def;
}

class RedRfdetr final : public Red {
 public:
  // The order matters: comprobar() compares against the sizes medir() sets, and
  // preparar_posiciones() reshapes to a square grid that comprobar() has confirmed.
  RedRfdetr(std::map<std::string, torch::Tensor> w, const Json& args) : w_(std::move(w)) {
    medir(args);
    comprobar();
    preparar_posiciones();
  }

  const Forma& forma() const override { return f_; }

  // Scores are independent sigmoids per (query, class) pair and no overlap suppression follows, so
  // one query can yield several boxes with different classes. Results come out by descending
  // score.
  std::vector<Caja> predict(const cv::Mat& rgb, double umbral) override {
    // The type check can't tell RGB from BGR; the caller must supply the channel order.
    if (rgb.empty() || rgb.type() != CV_8UC3) throw std::invalid_argument("RF-DETR espera una imagen RGB de 8 bits");
    c10::InferenceMode inferencia;
    const torch::Tensor x = entrada(rgb);
    auto [logits, cajas] = adelante(x);
    // The best (query, class) pairs, as boxes in pixels of the image given.
    const torch::Tensor prob = torch::sigmoid(logits[0]).flatten();
    // topk fails when asked for more entries than there are, so a small network caps the count.
    const long long k = std::min<long long>(f_.elegidas, prob.numel());
    auto [puntos, indices] = torch::topk(prob, k);
    const torch::Tensor c = cajas[0];
    // Raw pointers are read below, so the tensors need a known type and contiguous memory. These
    // three locals own that memory and must outlive the pointers.
    const auto pa = puntos.to(torch::kDouble).contiguous();
    const auto ia = indices.contiguous();
    const auto ca = c.to(torch::kDouble).contiguous();
    const double* pp = pa.data_ptr<double>();
    const int64_t* ip = ia.data_ptr<int64_t>();
    const double* cp = ca.data_ptr<double>();
    const double w = rgb.cols, h = rgb.rows;
    std::vector<Caja> r;
    for (long long n = 0; n < k; ++n) {
      // topk sorts in descending order, so the first score under the threshold ends the list. The
      // negated comparison also stops at a NaN.
      if (!(pp[n] >= umbral)) break;
      // Flattening placed the pair at query * clases + class. With 91 classes, index 1000 is query
      // 10, class 90.
      const long long q = ip[n] / f_.clases;
      const double* b = cp + 4 * q;
      // Centre and size become corners, scaled per axis because the resize didn't keep the aspect
      // ratio. With cx 0.5, w 0.2 and 640 columns, x runs from 256 to 384. Corners aren't clamped
      // and may fall outside the image.
      r.push_back({static_cast<int>(ip[n] % f_.clases), pp[n], (b[0] - 0.5 * b[2]) * w, (b[1] - 0.5 * b[3]) * h,
                   (b[0] + 0.5 * b[2]) * w, (b[1] + 0.5 * b[3]) * h});
    }
    return r;
  }

 private:
  // The reference points into w_, so it holds as long as the map is left alone. A missing name
  // throws, which makes P() the way to demand a tensor and hay() the way to ask for an optional
  // one.
  const torch::Tensor& P(const std::string& k) const {
    auto it = w_.find(k);
    if (it == w_.end()) malo("falta " + k);
    return it->second;
  }
  bool hay(const std::string& k) const { return w_.count(k) > 0; }
  // Rank and sizes must match exactly; nothing is broadcast. It shares its name with the public
  // accessor but takes arguments.
  void forma(const std::string& k, std::vector<long long> esperada) const {
    const auto s = P(k).sizes();
    if (std::vector<long long>(s.begin(), s.end()) != esperada) {
      std::string t;
      for (auto x : esperada) t += (t.empty() ? "" : ", ") + std::to_string(x);
      malo(k + " no tiene la forma (" + t + ")");
    }
  }
  // Counts consecutive indexes from 0 and stops at the first gap: layers 0, 1 and 3 count as 2.
  long long contar(const std::string& pre, const std::string& suf) const {
    long long n = 0;
    while (hay(pre + std::to_string(n) + suf)) ++n;
    return n;
  }

  // Sizes from the tensors; what they do not fix, from the training arguments (the published
  // base model's values when absent).
  void medir(const Json& a) {
    // The rank is tested before size(2) is read, so a malformed tensor gives a checkpoint error
    // rather than an indexing one.
    const auto& cls = P(kE + "embeddings.cls_token");
    if (cls.dim() != 3) malo("cls_token sin forma (1, 1, ancho)");
    f_.ancho = cls.size(2);
    const auto& pw = P(kE + "embeddings.patch_embeddings.projection.weight");
    if (pw.dim() != 4) malo("patch_embeddings sin forma de convolución");
    f_.parche = pw.size(2);
    f_.capas = contar(kE + "encoder.layer.", ".norm1.weight");
    // DINOv2's heads are 64 wide at every size.
    f_.cabezas = std::max<long long>(1, f_.ancho / 64);
    f_.registros = hay(kE + "embeddings.register_tokens") ? P(kE + "embeddings.register_tokens").size(1) : 0;
    f_.ventanas = entero_de(a, "num_windows", 4);
    f_.resolucion = entero_de(a, "resolution", 560);
    // An array that is present but empty leaves `salidas` empty, which comprobar() refuses; the
    // defaults apply when there is no array at all.
    if (a.is_object() && a.contains("out_feature_indexes") && a["out_feature_indexes"].is_array())
      for (const auto& x : a["out_feature_indexes"]) f_.salidas.push_back(x.get<long long>());
    else
      f_.salidas = {2, 5, 8, 11};
    f_.bloques = contar(kP + "0.m.", ".cv1.conv.weight");
    f_.d = P("query_feat.weight").size(-1);
    f_.capas_dec = contar(kT + "decoder.layers.", ".norm1.weight");
    f_.cabezas_sa = entero_de(a, "sa_nheads", 8);
    f_.cabezas_ca = entero_de(a, "ca_nheads", 16);
    f_.puntos = entero_de(a, "dec_n_points", 2);
    f_.consultas = entero_de(a, "num_queries", 300);
    // At least one pair is requested from topk, whatever the arguments say.
    f_.elegidas = std::max<long long>(1, entero_de(a, "num_select", 300));
    f_.clases = P("class_embed.weight").size(0);
    f_.dos_etapas = hay(kT + "enc_output.0.weight");
    f_.reparam = bool_de(a, "bbox_reparam", true);
    f_.refinado_liviano = bool_de(a, "lite_refpoint_refine", true);
    // A second projector stage would mean more than one feature level, while the decoder here
    // samples a single one.
    if (hay("backbone.0.projector.stages.1.1.weight")) malo("proyector de varias escalas no admitido");
    // Running statistics reveal a true BatchNorm. norma2d() applies layer normalisation to the
    // weights under ".bn", so such a checkpoint would give wrong features.
    if (hay(kP + "0.cv1.bn.running_mean")) malo("proyector con BatchNorm no admitido");
  }

  // Every tensor the network reads, with the shape the sizes give.
  void comprobar() const {
    const long long C = f_.ancho, p = f_.parche, d = f_.d;
    if (f_.capas <= 0 || f_.salidas.empty() || f_.capas_dec <= 0 || f_.bloques <= 0) malo("red sin capas");
    if (C % f_.cabezas || d % f_.cabezas_sa || d % f_.cabezas_ca) malo("cabezas que no dividen el ancho");
    // Each window must hold a whole number of patches. With resolution 560, patch 14 and 4
    // windows, 560 is a multiple of 56: the grid is 40 a side and each window 10.
    if (f_.ventanas < 1 || f_.resolucion <= 0 || f_.resolucion % (p * f_.ventanas)) malo("resolución incompatible");
    // An output index is the number of blocks already run, hence the range 1 to `capas`. Strict
    // ascent lets codificador() take the last one as its end and fixes the order in which the maps
    // are concatenated.
    for (std::size_t k = 0; k < f_.salidas.size(); ++k)
      if (f_.salidas[k] < 1 || f_.salidas[k] > f_.capas || (k && f_.salidas[k] <= f_.salidas[k - 1]))
        malo("etapas de salida fuera del codificador");
    // The checkpoint may hold more queries than are used; adelante() takes the first `consultas`
    // rows.
    if (f_.consultas < 1 || P("query_feat.weight").size(0) < f_.consultas) malo("menos consultas que num_queries");
    forma(kE + "embeddings.patch_embeddings.projection.weight", {C, 3, p, p});
    forma(kE + "embeddings.patch_embeddings.projection.bias", {C});
    const auto& pos = P(kE + "embeddings.position_embeddings");
    // One class token plus a square grid: 1370 entries give a side of 37, as 37 * 37 + 1 = 1370.
    // Rounding the root and multiplying back exposes counts that aren't square.
    const long long lado = static_cast<long long>(std::llround(std::sqrt(static_cast<double>(pos.size(1) - 1))));
    if (pos.dim() != 3 || pos.size(2) != C || lado * lado + 1 != pos.size(1)) malo("position_embeddings sin forma cuadrada");
    for (long long i = 0; i < f_.capas; ++i) {
      const std::string c = kE + "encoder.layer." + std::to_string(i) + ".";
      for (const char* n : {"norm1", "norm2"}) forma(c + n + ".weight", {C}), forma(c + n + ".bias", {C});
      for (const char* n : {"attention.attention.query", "attention.attention.key", "attention.attention.value",
                            "attention.output.dense"})
        forma(c + n + ".weight", {C, C}), forma(c + n + ".bias", {C});
      forma(c + "layer_scale1.lambda1", {C});
      forma(c + "layer_scale2.lambda1", {C});
      // The hidden width is free, so it is read from the first layer and the second must agree
      // with it.
      const long long m = P(c + "mlp.fc1.weight").size(0);
      forma(c + "mlp.fc1.weight", {m, C});
      forma(c + "mlp.fc2.weight", {C, m});
    }
    forma(kE + "layernorm.weight", {C});
    // The projector receives the chosen stages joined by channel: four stages of width 384 make
    // 1536 inputs.
    const long long entra = C * static_cast<long long>(f_.salidas.size());
    // proyector() splits these channels into two equal halves. An odd count fails the check below:
    // 257 gives c = 128, and 256 is expected.
    const long long c2 = P(kP + "0.cv1.conv.weight").size(0), c = c2 / 2;
    forma(kP + "0.cv1.conv.weight", {2 * c, entra, 1, 1});
    for (long long k = 0; k < f_.bloques; ++k)
      for (const char* n : {".cv1", ".cv2"}) {
        const std::string b = kP + "0.m." + std::to_string(k) + n;
        forma(b + ".conv.weight", {c, c, 3, 3});
        forma(b + ".bn.weight", {c});
      }
    // The input joins the two halves and one output per block, all c wide: 3 blocks with c = 128
    // make 640 channels.
    forma(kP + "0.cv2.conv.weight", {d, (2 + f_.bloques) * c, 1, 1});
    forma(kP + "1.weight", {d});
    // L is the number of feature levels. With 16 heads and 2 points, the offsets need 16 * 1 * 2 *
    // 2 = 64 outputs and the weights 32.
    const long long L = 1, H = f_.cabezas_ca, Pn = f_.puntos;
    for (long long i = 0; i < f_.capas_dec; ++i) {
      const std::string c = kT + "decoder.layers." + std::to_string(i) + ".";
      forma(c + "self_attn.in_proj_weight", {3 * d, d});
      forma(c + "self_attn.out_proj.weight", {d, d});
      forma(c + "cross_attn.sampling_offsets.weight", {H * L * Pn * 2, d});
      forma(c + "cross_attn.attention_weights.weight", {H * L * Pn, d});
      forma(c + "cross_attn.value_proj.weight", {d, d});
      forma(c + "cross_attn.output_proj.weight", {d, d});
      const long long ffn = P(c + "linear1.weight").size(0);
      forma(c + "linear2.weight", {d, ffn});
      for (const char* n : {"norm1", "norm2", "norm3"}) forma(c + n + ".weight", {d});
    }
    // The input is 2 * d because seno_de_posicion() encodes each of the four box coordinates in d
    // / 2 values.
    forma(kT + "decoder.ref_point_head.layers.0.weight", {d, 2 * d});
    forma(kT + "decoder.ref_point_head.layers.1.weight", {d, d});
    forma("refpoint_embed.weight", {P("query_feat.weight").size(0), 4});
    forma("class_embed.weight", {f_.clases, d});
    forma("bbox_embed.layers.2.weight", {4, d});
    if (f_.dos_etapas) {
      forma(kT + "enc_output.0.weight", {d, d});
      forma(kT + "enc_output_norm.0.weight", {d});
      forma(kT + "enc_out_class_embed.0.weight", {f_.clases, d});
      forma(kT + "enc_out_bbox_embed.0.layers.2.weight", {4, d});
    }
  }

  // The position embeddings at the working grid, once.
  void preparar_posiciones() {
    torch::NoGradGuard sin_gradientes;
    const auto& pos = P(kE + "embeddings.position_embeddings");
    const long long n = pos.size(1) - 1, lado = static_cast<long long>(std::llround(std::sqrt(static_cast<double>(n))));
    const long long g = f_.resolucion / f_.parche;
    // When the trained grid already fits, the tensor is used as it is, without resampling.
    if (lado == g) {
      pos_ = pos;
      return;
    }
    // The class token's entry is set aside, since it has no place on the grid. The rest becomes a
    // (1, C, side, side) image, the layout interpolate expects.
    torch::Tensor p = pos.slice(1, 1).reshape({1, lado, lado, f_.ancho}).permute({0, 3, 1, 2});
    p = F::interpolate(p, F::InterpolateFuncOptions()
                              .size(std::vector<int64_t>{g, g})
                              .mode(torch::kBicubic)
                              .align_corners(false)
                              .antialias(true));
    p = p.permute({0, 2, 3, 1}).reshape({1, g * g, f_.ancho});
    // The class token's entry goes back in front unchanged, matching the token order codificador()
    // builds.
    pos_ = torch::cat({pos.slice(1, 0, 1), p}, 1);
  }

  // The image at the working size, normalised as the model was trained.
  torch::Tensor entrada(const cv::Mat& rgb) const {
    const int r = static_cast<int>(f_.resolucion);
    cv::Mat m;
    // The image is stretched to a square, not padded. Boxes are fractions of each side, so
    // predict() undoes the stretch by multiplying by the original width and height.
    cv::resize(rgb, m, cv::Size(r, r), 0, 0, cv::INTER_LINEAR);
    cv::Mat fl;
    m.convertTo(fl, CV_32FC3, 1.0 / 255.0);
    // from_blob only borrows the memory of `fl`, which dies with this call; clone gives the tensor
    // its own copy. The permute turns rows, columns, channels into channels first.
    torch::Tensor t = torch::from_blob(fl.data, {r, r, 3}, torch::kFloat32).clone().permute({2, 0, 1});
    // The usual ImageNet means and deviations, in RGB order and on the 0 to 1 scale. A red value
    // of 255 becomes (1 - 0.485) / 0.229, about 2.25.
    const auto media = torch::tensor({0.485f, 0.456f, 0.406f}).view({3, 1, 1});
    const auto desv = torch::tensor({0.229f, 0.224f, 0.225f}).view({3, 1, 1});
    return ((t - media) / desv).unsqueeze(0).contiguous();
  }

  // A layer stored without a bias gets an undefined tensor, which linear takes as none.
  torch::Tensor lineal(const torch::Tensor& x, const std::string& pre) const {
    return F::linear(x, P(pre + ".weight"), hay(pre + ".bias") ? P(pre + ".bias") : torch::Tensor());
  }
  // Normalises over the last dimension, so channels must be last. `eps` is a parameter because the
  // encoder and projector use 1e-6 and the decoder 1e-5.
  torch::Tensor norma(const torch::Tensor& x, const std::string& pre, double eps) const {
    return torch::layer_norm(x, {x.size(-1)}, P(pre + ".weight"), P(pre + ".bias"), eps);
  }
  // ReLU goes between layers but not after the last, whose outputs must be able to be negative.
  torch::Tensor mlp(torch::Tensor x, const std::string& pre, int capas) const {
    for (int i = 0; i < capas; ++i) {
      x = lineal(x, pre + ".layers." + std::to_string(i));
      if (i + 1 < capas) x = torch::relu(x);
    }
    return x;
  }

  // One encoder block; `completa` joins the windows for the attention.
  torch::Tensor bloque(torch::Tensor x, long long i, bool completa) const {
    const std::string c = kE + "encoder.layer." + std::to_string(i) + ".";
    const long long C = f_.ancho, h = f_.cabezas, hd = C / h, v2 = f_.ventanas * f_.ventanas;
    const torch::Tensor atajo = x;
    torch::Tensor y = norma(x, c + "norm1", 1e-6);
    const long long B = y.size(0), T = y.size(1);
    // Windows are rows of the batch, so attention stays within each unless they are joined here.
    // 16 windows of 101 tokens become one sequence of 1616.
    if (completa) y = y.reshape({B / v2, v2 * T, C});
    const long long b = y.size(0), t = y.size(1);
    auto cabezas = [&](const torch::Tensor& z) { return z.view({b, t, h, hd}).transpose(1, 2); };
    const torch::Tensor q = cabezas(lineal(y, c + "attention.attention.query"));
    const torch::Tensor k = cabezas(lineal(y, c + "attention.attention.key"));
    const torch::Tensor v = cabezas(lineal(y, c + "attention.attention.value"));
    const torch::Tensor a = torch::softmax(torch::matmul(q, k.transpose(-1, -2)) / std::sqrt(static_cast<double>(hd)), -1);
    y = torch::matmul(a, v).transpose(1, 2).reshape({b, t, C});
    // The windows are separated again before the residual sum, because `atajo` kept the windowed
    // shape.
    y = lineal(y, c + "attention.output.dense").reshape({B, T, C});
    x = atajo + y * P(c + "layer_scale1.lambda1");
    y = lineal(torch::gelu(lineal(norma(x, c + "norm2", 1e-6), c + "mlp.fc1")), c + "mlp.fc2");
    return x + y * P(c + "layer_scale2.lambda1");
  }

  // The encoder's stages as feature maps (1, C, g, g).
  std::vector<torch::Tensor> codificador(const torch::Tensor& px) const {
    const long long C = f_.ancho, g = f_.resolucion / f_.parche, nv = f_.ventanas, gv = g / nv;
    // The stride equals the patch size, so patches don't overlap and the output is the g by g
    // grid.
    torch::Tensor x = torch::conv2d(px, P(kE + "embeddings.patch_embeddings.projection.weight"),
                                    P(kE + "embeddings.patch_embeddings.projection.bias"), f_.parche);
    x = x.flatten(2).transpose(1, 2);
    // Positions are added before the split into windows, so each patch carries its place in the
    // whole image.
    x = torch::cat({P(kE + "embeddings.cls_token"), x}, 1) + pos_;
    if (nv > 1) {
      const torch::Tensor cls = x.slice(1, 0, 1);
      // Splits rows and columns into (window, cell) pairs and brings the two window axes together.
      // A grid of 40 with 4 windows a side gives 16 batch rows of 100 patches, each then given its
      // own copy of the class token.
      torch::Tensor pix = x.slice(1, 1).reshape({1, nv, gv, nv, gv, C}).permute({0, 1, 3, 2, 4, 5});
      pix = pix.reshape({nv * nv, gv * gv, C});
      x = torch::cat({cls.expand({nv * nv, 1, C}), pix}, 1);
    }
    // Registers go in after the positions, so they carry none. They sit between the class token
    // and the patches, which is why the outputs below skip 1 + registros tokens.
    if (f_.registros > 0)
      x = torch::cat({x.slice(1, 0, 1), P(kE + "embeddings.register_tokens").expand({x.size(0), f_.registros, C}),
                      x.slice(1, 1)},
                     1);
    const std::set<long long> salidas(f_.salidas.begin(), f_.salidas.end());
    std::vector<torch::Tensor> r;
    // Stage s is the state after s blocks; blocks at output indexes attend over the whole image.
    for (long long i = 0; i <= f_.salidas.back(); ++i) {
      if (salidas.count(i)) {
        torch::Tensor s = norma(x, kE + "layernorm", 1e-6).slice(1, 1 + f_.registros);
        // Reverses the window split: swapping the middle axes back restores the row order of the
        // whole grid.
        s = s.reshape({1, nv, nv, gv, gv, C}).permute({0, 1, 3, 2, 4, 5}).reshape({1, g, g, C});
        r.push_back(s.permute({0, 3, 1, 2}).contiguous());
      }
      // Leaves before running a block whose result nobody would read. It also keeps the index in
      // range when the last output equals `capas`. With outputs 2, 5, 8, 11, blocks 0 to 10 run,
      // and 2, 5 and 8 attend over the whole image.
      if (i == f_.salidas.back()) break;
      x = bloque(x, i, salidas.count(i) > 0 || nv == 1);
    }
    return r;
  }

  // Layer normalisation over the channels of a (1, C, h, w) map: they are moved last for norma()
  // and then back.
  torch::Tensor norma2d(const torch::Tensor& x, const std::string& pre) const {
    return norma(x.permute({0, 2, 3, 1}), pre, 1e-6).permute({0, 3, 1, 2});
  }
  torch::Tensor convx(const torch::Tensor& x, const std::string& pre) const {
    const auto& w = P(pre + ".conv.weight");
    // Padding by half the kernel keeps the map's size for odd kernels: 1 for 3x3, 0 for 1x1.
    const torch::Tensor y = torch::conv2d(x, w, {}, 1, w.size(2) / 2);
    return torch::silu(norma2d(y, pre + ".bn"));
  }
  torch::Tensor proyector(const std::vector<torch::Tensor>& fs) const {
    torch::Tensor x = convx(torch::cat(fs, 1), kP + "0.cv1");
    const long long c = x.size(1) / 2;
    // The second half feeds the first block and each block feeds the next through y.back(). All
    // the pieces are kept and joined at the end, so their order must match the weights of cv2.
    std::vector<torch::Tensor> y = {x.slice(1, 0, c), x.slice(1, c)};
    for (long long k = 0; k < f_.bloques; ++k) {
      const std::string b = kP + "0.m." + std::to_string(k);
      y.push_back(convx(convx(y.back(), b + ".cv1"), b + ".cv2"));
    }
    return norma2d(convx(torch::cat(y, 1), kP + "0.cv2"), kP + "1");
  }

  // Encodes boxes (x, y, w, h) as sines and cosines. With d = 256 each coordinate yields 128
  // values, 512 in total.
  static torch::Tensor seno_de_posicion(const torch::Tensor& p, long long d) {
    const long long dim = d / 2;
    const auto t = torch::arange(static_cast<int64_t>(dim), p.options());
    // The floor makes neighbouring entries share a frequency, one for the sine and one for the
    // cosine: entries 0 and 1 divide by 1, entries 2 and 3 by 10000^(2/dim).
    const auto dim_t = torch::pow(10000.0, 2 * torch::floor(t / 2) / static_cast<double>(dim));
    auto una = [&](long long k) {
      const auto e = (p.select(-1, k) * (2 * M_PI)).unsqueeze(-1) / dim_t;
      return torch::stack({e.slice(-1, 0, dim, 2).sin(), e.slice(-1, 1, dim, 2).cos()}, -1).flatten(-2);
    };
    // The order is y, x, w, h, not that of the box; the trained weights of ref_point_head depend
    // on it.
    return torch::cat({una(1), una(0), una(2), una(3)}, -1);
  }

  // Multi-scale deformable attention over one level of `valor` (1, g*g, d).
  torch::Tensor deformable(const torch::Tensor& consulta, const torch::Tensor& ref, const torch::Tensor& memoria,
                           long long alto, long long ancho, const std::string& pre) const {
    const long long n = consulta.size(1), H = f_.cabezas_ca, Pn = f_.puntos, d = f_.d, hd = d / H;
    torch::Tensor valor = lineal(memoria, pre + ".value_proj");
    const auto off = lineal(consulta, pre + ".sampling_offsets").view({1, n, H, 1, Pn, 2});
    auto aw = lineal(consulta, pre + ".attention_weights").view({1, n, H, Pn});
    const auto r = ref.view({1, n, 1, 1, 1, 4});
    // Offsets are relative to the reference box, so large boxes sample more widely. With 2 points
    // and width 0.2, an offset of 1 moves the point by 1 / 2 * 0.2 * 0.5 = 0.05 of the image.
    const auto lugares = r.slice(-1, 0, 2) + off / static_cast<double>(Pn) * r.slice(-1, 2, 4) * 0.5;
    aw = torch::softmax(aw, -1);
    // Each head becomes a batch entry with its own slice of the channels, so one grid_sample call
    // serves them all at different points.
    valor = valor.transpose(1, 2).reshape({H, hd, alto, ancho});
    // grid_sample wants coordinates from -1 to 1, so 0 maps to -1 and 1 to 1. Points beyond the
    // border read zeros. select drops the axis of the single level.
    const auto rejilla = (2 * lugares - 1).select(3, 0).transpose(1, 2).flatten(0, 1);  // H, n, Pn, 2
    const auto muestras = F::grid_sample(valor, rejilla,
                                         F::GridSampleFuncOptions().mode(torch::kBilinear).padding_mode(torch::kZeros).align_corners(false));
    const auto pesos = aw.transpose(1, 2).reshape({H, 1, n, Pn});
    const auto out = (muestras * pesos).sum(-1).view({1, d, n}).transpose(1, 2);
    return lineal(out, pre + ".output_proj");
  }

  torch::Tensor atencion_propia(const torch::Tensor& qk, const torch::Tensor& v, const std::string& pre) const {
    const long long n = qk.size(1), d = f_.d, h = f_.cabezas_sa, hd = d / h;
    // Query, key and value projections are stored stacked in one (3d, d) matrix, in that order.
    const auto w = P(pre + ".in_proj_weight").chunk(3, 0);
    const auto b = P(pre + ".in_proj_bias").chunk(3, 0);
    auto cabezas = [&](const torch::Tensor& z) { return z.view({1, n, h, hd}).transpose(1, 2); };
    // Queries and keys come from `qk`, which carries the positional encoding; the values come from
    // `v`, which doesn't.
    const auto q = cabezas(F::linear(qk, w[0], b[0]));
    const auto k = cabezas(F::linear(qk, w[1], b[1]));
    const auto vv = cabezas(F::linear(v, w[2], b[2]));
    const auto a = torch::softmax(torch::matmul(q, k.transpose(-1, -2)) / std::sqrt(static_cast<double>(hd)), -1);
    return lineal(torch::matmul(a, vv).transpose(1, 2).reshape({1, n, d}), pre + ".out_proj");
  }

  // With `reparam`, the shift is in units of the reference size and the size changes by an
  // exponential: centre 0.5, width 0.2 and delta 0.1 give 0.52, and a size delta of 0 keeps the
  // width. Otherwise boxes are logits and the delta is simply added.
  torch::Tensor refinar(const torch::Tensor& ref, const torch::Tensor& delta) const {
    if (!f_.reparam) return ref + delta;
    return torch::cat({delta.slice(-1, 0, 2) * ref.slice(-1, 2, 4) + ref.slice(-1, 0, 2),
                       delta.slice(-1, 2, 4).exp() * ref.slice(-1, 2, 4)},
                      -1);
  }

  // Logits (1, n, clases) and boxes (1, n, 4: cx, cy, w, h in [0, 1]) of the queries.
  std::pair<torch::Tensor, torch::Tensor> adelante(const torch::Tensor& px) const {
    const torch::Tensor mapa = proyector(codificador(px));
    const long long alto = mapa.size(2), ancho = mapa.size(3), d = f_.d, nq = f_.consultas;
    const torch::Tensor memoria = mapa.flatten(2).transpose(1, 2);  // 1, hw, d
    torch::Tensor ref = P("refpoint_embed.weight").slice(0, 0, nq).unsqueeze(0);
    const torch::Tensor tgt0 = P("query_feat.weight").slice(0, 0, nq).unsqueeze(0);
    if (f_.dos_etapas) {
      // Proposals on the grid, the best `nq` of the first stage as reference boxes.
      const auto ys = (torch::arange(static_cast<int64_t>(alto), memoria.options()) + 0.5) / static_cast<double>(alto);
      const auto xs = (torch::arange(static_cast<int64_t>(ancho), memoria.options()) + 0.5) / static_cast<double>(ancho);
      // With "ij" the first mesh holds y, so they are stacked in reverse to give (x, y).
      const auto mallas = torch::meshgrid({ys, xs}, "ij");
      torch::Tensor prop = torch::stack({mallas[1], mallas[0]}, -1).view({1, alto * ancho, 2});
      prop = torch::cat({prop, torch::full_like(prop, 0.05)}, -1);
      // A cell counts when its four values lie between 0.01 and 0.99. On a grid of 56 the first
      // centre, 0.5 / 56, is about 0.009 and is masked. Masked cells stay in the list, so indexes
      // still match the grid.
      const auto valida = ((prop > 0.01) & (prop < 0.99)).all(-1, true);
      if (!f_.reparam) prop = torch::log(prop / (1 - prop)).masked_fill(~valida, INFINITY);
      else prop = prop.masked_fill(~valida, 0.0);
      const auto om = norma(lineal(memoria.masked_fill(~valida, 0.0), kT + "enc_output.0"), kT + "enc_output_norm.0", 1e-5);
      const auto clase = lineal(om, kT + "enc_out_class_embed.0");
      const auto coord = refinar(prop, mlp(om, kT + "enc_out_bbox_embed.0", 3));
      const long long k = std::min<long long>(nq, clase.size(1));
      // Cells are ranked by their best class logit; the sigmoid wouldn't alter the order.
      const auto mejores = std::get<1>(torch::topk(std::get<0>(clase.max(-1)), k, 1));
      const auto ts = torch::gather(coord, 1, mejores.unsqueeze(-1).repeat({1, 1, 4}));
      // The learned reference points act as deltas on the chosen proposals. If the grid has fewer
      // cells than queries, the remaining queries keep their learned reference.
      ref = torch::cat({refinar(ts, ref.slice(1, 0, k)), ref.slice(1, k)}, 1);
    }
    // Without `reparam` the references are logits, so the sigmoid brings them to [0, 1] before
    // they are encoded or sampled.
    auto referencia = [&](const torch::Tensor& r) {
      const auto centro = f_.reparam ? r : r.sigmoid();
      return std::make_pair(centro, mlp(seno_de_posicion(centro, d), kT + "decoder.ref_point_head", 2));
    };
    auto [centro, qpos] = referencia(ref);
    torch::Tensor tgt = tgt0;
    torch::Tensor ref_ultima = ref;
    for (long long i = 0; i < f_.capas_dec; ++i) {
      // In the light mode the reference and its encoding from before the loop serve all layers;
      // otherwise each layer starts from the box the previous one refined.
      if (!f_.refinado_liviano) std::tie(centro, qpos) = referencia(ref);
      ref_ultima = ref;
      const std::string c = kT + "decoder.layers." + std::to_string(i) + ".";
      tgt = norma(tgt + atencion_propia(tgt + qpos, tgt, c + "self_attn"), c + "norm1", 1e-5);
      tgt = norma(tgt + deformable(tgt + qpos, centro, memoria, alto, ancho, c + "cross_attn"), c + "norm2", 1e-5);
      tgt = norma(tgt + lineal(torch::relu(lineal(tgt, c + "linear1")), c + "linear2"), c + "norm3", 1e-5);
      if (!f_.refinado_liviano) ref = refinar(ref, mlp(tgt, "bbox_embed", 3));
    }
    const torch::Tensor hs = hay(kT + "decoder.norm.weight") ? norma(tgt, kT + "decoder.norm", 1e-5) : tgt;
    // In the full mode `ref` already includes the last layer's delta. The final head computes that
    // delta again from `hs`, so it must start from the reference that layer received, or the delta
    // would be applied twice.
    const torch::Tensor base = f_.refinado_liviano ? ref : ref_ultima;
    torch::Tensor cajas = refinar(base, mlp(hs, "bbox_embed", 3));
    if (!f_.reparam) cajas = cajas.sigmoid();
    return {lineal(hs, "class_embed"), cajas};
  }

  std::map<std::string, torch::Tensor> w_;
  Forma f_;
  // Shape (1, g * g + 1, C), with the class token first; added to the tokens in codificador().
  torch::Tensor pos_;
};

// Adapts the network to the shared interface. Fields are copied by position and the score moves
// from second to last, so a change in either struct's order must be matched here. Detections keep
// their class index and aren't filtered by class.
class DetectorRfdetr final : public ostrival::DetectorPersonas {
 public:
  explicit DetectorRfdetr(std::unique_ptr<Red> red) : red_(std::move(red)) {}
  std::string nombre() const override { return "rfdetr"; }
  std::vector<ostrival::Deteccion> predecir(const cv::Mat& rgb, double umbral) override {
    std::vector<ostrival::Deteccion> r;
    for (const auto& c : red_->predict(rgb, umbral)) r.push_back({c.clase, c.x1, c.y1, c.x2, c.y2, c.puntaje});
    return r;
  }

 private:
  std::unique_ptr<Red> red_;
};

}  // namespace

std::unique_ptr<Red> cargar_red(const fs::path& ruta, const std::string& dispositivo) {
  // Checked before the file is read, so an unsupported device fails without loading the weights.
  // The comparison is exact.
  if (dispositivo != "cpu") throw ErrorModelo("RuntimeError", "dispositivo no disponible para RF-DETR: " + dispositivo);
  const ValorP raiz = leer_checkpoint(ruta);
  if (raiz->tipo != Valor::Tipo::dict) malo("la raíz no es un diccionario");
  const Valor* modelo = raiz->en("model");
  if (!modelo || modelo->tipo != Valor::Tipo::dict) malo("sin el diccionario \"model\"");
  const Valor* args = raiz->en("args");
  // Without "args" a null JSON is passed, and the sizes that the tensors don't fix take their
  // defaults.
  return std::make_unique<RedRfdetr>(tensores(*modelo), args ? a_json(*args) : Json(nullptr));
}

std::unique_ptr<ostrival::DetectorPersonas> detector_rfdetr(const std::string& pesos, const std::string& dispositivo,
                                                            int hilos) {
  // This sets the thread count for the process's tensor operations, not just for this detector.
  // Zero or a negative number leaves the current setting.
  if (hilos > 0) at::set_num_threads(hilos);
  return std::make_unique<DetectorRfdetr>(cargar_red(pesos, dispositivo));
}

}  // namespace rfdetr

// The shared detector's builder (ostrival::fabrica_rfdetr), asked for when RF-DETR weights are.
RUVO_ENTRADA(ostrival::FirmaFabricaRfdetr, detector_rfdetr_fabrica)
std::unique_ptr<ostrival::DetectorPersonas> detector_rfdetr_fabrica(const std::string& pesos,
                                                                    const std::string& dispositivo, int hilos) {
  return rfdetr::detector_rfdetr(pesos, dispositivo, hilos);
}
