// The multilingual MiniLM on LibTorch: our own BERT encoder and masked mean pooling over the
// published folder (config.json, model.safetensors or pytorch_model.bin, sentencepiece.bpe.model).
// The module `jorvalin_red` exports `cargar_red` as jorvalin's loader.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jorvalin/jorvalin.h"

namespace jorvalin {

// Longest token sequence the encoder reads, start and end markers included.
inline constexpr int kMaxTokens = 128;

// The model of `carpeta`: the tokenizer is read first, the encoder second. Throws when a file is
// missing, unreadable, of a kind the reader lacks, or when config.json and the tensors disagree.
std::shared_ptr<Modelo> cargar_red(const std::filesystem::path& carpeta);

// The ids a text is encoded with: <s> 0, the pieces (the sentence-piece id + 1, unknown 3), </s> 2,
// cut to kMaxTokens.
std::vector<long long> tokens_red(const std::filesystem::path& carpeta, const std::string& texto);

}  // namespace jorvalin
