// Whisper's network on LibTorch: a convolutional stem and pre-LN transformer encoder over the
// log-mel window, and a decoder with self-attention (key/value cache) and cross-attention.
// Weights come from the published layout (config.json + model.safetensors).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <torch/torch.h>

#include "herramientas/json.h"

namespace transcriptor {

struct Dimensiones {
  int n_mels = 80;
  int d_model = 512;
  int capas_codificador = 6;
  int capas_decodificador = 6;
  int cabezas_codificador = 8;
  int cabezas_decodificador = 8;
  int ffn_codificador = 2048;
  int ffn_decodificador = 2048;
  int vocab = 51865;
  int posiciones_audio = 1500;
  int posiciones_texto = 448;

  // From the HF config.json. Throws ErrorModelo("ValueError") for missing or impossible values.
  static Dimensiones desde_config(const herramientas::Json& config);
};

// x @ w^T + b. A single row goes through a matrix-vector product: a matrix product would repack
// the whole weight matrix for one row on every decoding step.
torch::Tensor lineal(const torch::Tensor& x, const torch::Tensor& w, const torch::Tensor& b);

struct Lineal {
  torch::Tensor w, b;  // b may be undefined
  torch::Tensor operator()(const torch::Tensor& x) const { return lineal(x, w, b); }
};
struct Norma {
  torch::Tensor w, b;
  torch::Tensor operator()(const torch::Tensor& x) const;
};
struct Atencion {
  Lineal q, k, v, o;
  int cabezas = 1;
};
struct CapaCodificador {
  Norma n_att, n_mlp;
  Atencion att;
  Lineal fc1, fc2;
};
struct CapaDecodificador {
  Norma n_att, n_cruz, n_mlp;
  Atencion att, cruz;
  Lineal fc1, fc2;
};

// Decoding state of a batch of sequences over one encoded window.
struct Cache {
  std::vector<torch::Tensor> k, v;            // per layer [B, H, T, hd]
  std::vector<torch::Tensor> k_cruz, v_cruz;  // per layer [1, H, S, hd], shared by the batch
  int64_t largo = 0;                          // tokens already seen
  // Keeps the sequences `indices` (beam reordering).
  void reordenar(const torch::Tensor& indices);
};

class Red {
 public:
  // Reads config.json and model.safetensors of `carpeta`, checking every tensor's shape.
  static Red desde_carpeta(const std::filesystem::path& carpeta);
  // Builds from tensors already in memory (the names of the published layout).
  static Red desde_tensores(const Dimensiones& d, std::map<std::string, torch::Tensor> t);

  const Dimensiones& dim() const { return d_; }
  // mel [B, n_mels, 3000] -> [B, 1500, d_model]
  torch::Tensor codificar(const torch::Tensor& mel) const;
  // A fresh cache for `audio` ([1, S, d]).
  Cache preparar(const torch::Tensor& audio) const;
  // tokens [B, L] continuing the sequences in `cache` -> logits [B, L, vocab].
  torch::Tensor decodificar(const torch::Tensor& tokens, Cache& cache) const;

 private:
  Dimensiones d_;
  torch::Tensor conv1_w, conv1_b, conv2_w, conv2_b, pos_audio;
  std::vector<CapaCodificador> cod_;
  Norma n_cod;
  torch::Tensor embed, pos_texto;
  std::vector<CapaDecodificador> dec_;
  Norma n_dec;
  torch::Tensor proj;  // output projection (tied to `embed` unless stored)
};

}  // namespace transcriptor
