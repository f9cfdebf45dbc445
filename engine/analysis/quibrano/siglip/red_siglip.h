// The SigLIP image-text model on LibTorch: our own code over the published folder (config.json,
// model.safetensors, preprocessor_config.json, spiece.model). Its module exports `cargar_siglip`
// as quibrano's SigLIP loader (etiquetas.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quibrano/etiquetas.h"

namespace quibrano {

// The model of `carpeta`; throws std::runtime_error (or the weight reader's error) when a file is
// missing or does not describe the network.
std::shared_ptr<ModeloSiglip> cargar_siglip(const std::string& carpeta);

// The token ids of a prompt as the model reads it: lower case, punctuation removed, blanks
// collapsed, the sentence pieces, the end mark, padded with the pad id to `largo`.
std::vector<long long> tokens_siglip(const std::string& carpeta, const std::string& texto, int largo = 64);

}  // namespace quibrano
