// The viewer copy's two halves (pictures and sound encoded apart) joined into one MP4 in this
// process, as a stream copy: no child to start at the end of every pass.
#pragma once

#include <filesystem>

namespace pasada {

// Writes `destino` from the first video stream of `video` and the first audio stream of `sonido`,
// packets copied with their times as they are (each half keeps its streams' times against the
// source's start) in time order, the index at the front. False (and no `destino`) when a half
// cannot be read or the copy cannot be written. A pause or cancel removes `destino` and throws.
bool unir_aqui(const std::filesystem::path& video, const std::filesystem::path& sonido,
               const std::filesystem::path& destino);

}  // namespace pasada
