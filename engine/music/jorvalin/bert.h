// The BERT encoder (BERT and RoBERTa share it) over weights found by name under a prefix:
// embeddings, post-norm attention layers, GELU feed-forward. The sentence model and the CLAP text
// encoder both run it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <torch/torch.h>

#include "herramientas/json.h"

namespace jorvalin {

using Pesos = std::map<std::string, torch::Tensor>;

// The tensors of a model folder: model.safetensors, else the zipped pytorch_model.bin (its
// pickle interpreted, never run).
Pesos leer_pesos(const std::filesystem::path& carpeta);
// The tensor `k` of `w`; throws "pesos sin <k>".
const torch::Tensor& peso(const Pesos& w, const std::string& k);
// Throws "pesos: <k> con otra forma que la de config.json" unless `k` has shape `forma`.
void exigir_forma(const Pesos& w, const std::string& k, const std::vector<long long>& forma);

struct TamanosBert {
  long long hidden = 768, heads = 12, capas = 12, inter = 3072, vocab = 0, posiciones = 512, tipos = 2;
  double eps = 1e-12;
};

// The sizes a config.json (section) gives, `defecto` for the keys it leaves out; throws when they
// cannot shape an encoder.
TamanosBert tamanos_bert(const herramientas::Json& c, const TamanosBert& defecto);

// Checks the shape of every tensor the encoder reads under `prefijo` ("" or "text_model.").
void comprobar_bert(const Pesos& w, const std::string& prefijo, const TamanosBert& t);

// The last layer's token states [n, l, hidden] of `ids` [n, l] at `posiciones` [n, l] (both
// int64); `mascara` [n, l] (float, 1 on real tokens) keeps padded places out of attention.
torch::Tensor codificar_bert(const Pesos& w, const std::string& prefijo, const TamanosBert& t, const torch::Tensor& ids,
                             const torch::Tensor& posiciones, const torch::Tensor& mascara);

}  // namespace jorvalin
