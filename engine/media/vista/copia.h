// The live view's reader of a light file (a viewer copy, or a footage file the viewer plays
// directly): one frame decoded in the engine's own process on FFmpeg's libraries, without the
// start of an ffmpeg child, so that a frame of a quick cut arrives while the cut is still built.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vista {

// Packed RGB rows, top first, no padding.
struct Imagen {
  int ancho = 0;
  int alto = 0;
  std::vector<uint8_t> rgb;
};

struct Leido {
  bool ajeno = false;             // the file has a display turn: this reader leaves it to ffmpeg
  std::optional<Imagen> imagen;   // none: nothing could be read (or `parar` was set)
};

// The frame shown at `t` seconds of `ruta` (the first whose time is at or after `t`, counted from
// the file's start), scaled by area so that its long side is at most `lado`. `parar` is watched
// while it reads and decodes.
Leido leer_copia(const std::string& ruta, double t, int lado, const std::atomic<bool>& parar);

}  // namespace vista
