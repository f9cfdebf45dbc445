// Decoding of any media file to mono 16-bit samples at a given rate, as floats in [-1, 1), by an
// ffmpeg child process.
#pragma once

#include <filesystem>
#include <vector>

namespace transcriptor {

// Throws ErrorAudio when ffmpeg cannot decode the file (missing file, no audio stream).
std::vector<float> decode_audio(const std::filesystem::path& ruta, int sampling_rate = 16000);

}  // namespace transcriptor
