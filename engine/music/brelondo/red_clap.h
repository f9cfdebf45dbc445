// The CLAP audio-text model on LibTorch: our own HTSAT audio encoder and RoBERTa text encoder,
// their projections and the logit scale, over the published folder (config.json,
// model.safetensors or pytorch_model.bin, preprocessor_config.json, vocab.json + merges.txt or
// tokenizer.json). The module `brelondo_clap` exports `cargar_clap` as the classifier's loader.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brelondo/clap.h"

namespace brelondo {

// The sentence each candidate label is wrapped in before the text encoder reads it.
inline constexpr const char* PLANTILLA_CLAP = "This is a sound of {}.";

// The classifier of `carpeta`. Throws when a file is missing or unreadable, when the preprocessor
// asks for a mode we lack (named), or when config.json and the tensors disagree.
std::shared_ptr<ClasificadorClap> cargar_clap(const std::filesystem::path& carpeta);

// Log-mel features of the windows as the folder's preprocessor gives them: [window][frame][mel].
struct RasgosClap {
  long long ventanas = 0, frames = 0, mels = 0;
  std::vector<float> datos;
};
RasgosClap rasgos_clap(const std::filesystem::path& carpeta, const std::vector<Ventana>& ventanas);

// The ids the text encoder reads for `label`: <s>, the template's tokens, </s>.
std::vector<long long> tokens_clap(const std::filesystem::path& carpeta, const std::string& label);

}  // namespace brelondo
