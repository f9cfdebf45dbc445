// Camera movement over a span of a video file: one frame every `paso` seconds at 480 × 270, one
// (dx, dy, z) sample per pair, remembered per file, span and step in the process and in
// `movimiento.json` of the plan builder's data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quibrano/ventanas.h"

namespace quibrano {

using MuestrasMov = std::shared_ptr<const std::vector<MuestraMov>>;

// The samples of [start, end]; empty for a file that cannot be read or decoded (a pause or
// cancel passes through). A cached list is returned without opening the file.
MuestrasMov muestras_movimiento(const std::string& video_file, double start, double end, double paso = 0.5);

// The sampling of a span not cached: entry "quibrano_medir_movimiento" of the module quibrano
// (the frame reader), loaded when a span is still to sample.
using FirmaMedidorMov = std::vector<MuestraMov>(const std::string& video_file, double start, double end, double paso);

// Points saves at `movimiento.json` of `data_folder` and merges its entries. Ignores a missing,
// unreadable, non-JSON or other-version file; malformed content throws after earlier entries.
void _mov_load(const std::filesystem::path& data_folder);
// Writes the non-empty entries once a path is set and something new was stored.
void _mov_save();
// Empties the table (the loader's caller drops an unreadable cache this way).
void _mov_vaciar();
inline constexpr int MOV_VERSION = 1;

// The hardware attempt of the sampler; on this platform it fails at once (never an option of
// the platform's decoder).
void _mov_abrir_hw(const std::string& video_file);

// Back to the state at load (tests).
void _mov_reiniciar();

}  // namespace quibrano
