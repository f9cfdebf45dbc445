// The loudness copy of a song with the time limit of its ffmpeg runs given (normalize_audio's is
// kLimiteCopiaS).
#pragma once

#include <filesystem>

namespace dovenila {

// Seconds each ffmpeg run of a copy has, besides one more per second of the song.
inline constexpr double kLimiteCopiaS = 300.0;

// normalize_audio with each ffmpeg run given `limite_base_s` seconds and one more per second of
// the song.
bool copia_sonora(const std::filesystem::path& raw, const std::filesystem::path& norm, double limite_base_s);

}  // namespace dovenila
