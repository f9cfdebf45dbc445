// Reader of the safetensors weight format: an 8-byte little-endian header length, a JSON header
// {name: {dtype, shape, data_offsets}}, then the raw tensors. F32, F16 and BF16 are read and
// turned into float32 tensors; I64 (buffers such as counters) into int64 tensors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <torch/torch.h>

namespace transcriptor {

// Reads every tensor of `ruta`. Throws ErrorModelo ("FileNotFoundError" when the file is
// missing, "ValueError" when it is truncated or its header does not describe its bytes).
std::map<std::string, torch::Tensor> leer_safetensors(const std::filesystem::path& ruta);

}  // namespace transcriptor
