// Where a clip's sound sits in a whole audio file, looked for without any clock: the file is
// walked in overlapping blocks and each block gives its places (its best one, and any other
// as sharp as a place must be), how sharp each peak is and how close the best rival place
// comes. Nothing is decided here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "velandra/ajustes.h"
#include "velandra/senal.h"

namespace enlaces {

inline constexpr int SR_BUSQUEDA = 4000;                   // Hz, clip and file in the search
inline constexpr velandra::Banda BANDA_BUSQUEDA{200.0, 1900.0};  // Hz kept in the correlation
inline constexpr double BLOQUE_S = 600.0;                  // file seconds per block
inline constexpr std::size_t MAX_LUGARES_BLOQUE = 4;        // places kept from one block
inline constexpr std::size_t MAX_PICOS_BLOQUE = 16;         // places looked for in one block

// One place of a clip in an audio file.
struct Lugar {
  double pos_s = 0.0;    // file second where clip second 0 falls (negative: before the file)
  double nitidez = 0.0;  // peak over the deviation of the correlation away from it
  double rival = 0.0;    // highest value ≥ SEPARACION_PICO_S away from the peak, over the peak
};

// Decoder of `dur` seconds of a file from second `ini` at `fs` (velandra::pcm's contract).
using Lector = std::function<std::optional<velandra::Muestras>(const std::filesystem::path& ruta, double ini,
                                                               std::optional<double> dur, int fs)>;

// The places of every block that could be read, in block order: _picos of the block's
// correlation (its highest peak, and any other that stands out as a place: a sound heard twice
// in one block). Blocks start every BLOQUE_S seconds
// below max(dur_audio, 0.001) and last BLOQUE_S plus the searched piece (the clip's middle
// MAX_BUSQUEDA_CLIP_S at most), so no place is split between two blocks. `leer` empty:
// velandra::pcm.
std::vector<Lugar> lugares_en_archivo(velandra::Vista cam, const std::filesystem::path& audio, double dur_audio,
                                      int fs = SR_BUSQUEDA, const Lector& leer = {});

// Where `a` begins inside `b` (seconds, negative when before it; every lag that keeps a's middle
// inside b), by the 0.7-whitened correlation of both tapered stretches within `banda`.
Lugar _ubicar(velandra::Vista a, velandra::Vista b, int fs, velandra::Banda banda = BANDA_BUSQUEDA);

// The place of the correlation `v` over lags −antes … len(v) − antes − 1 samples: its first
// maximum, the sharpness and the rival ratio.
Lugar _pico(std::span<const double> v, std::size_t antes, int fs);
// Every place of `v`: the place of _pico, then each next highest value at least
// SEPARACION_PICO_S from the places kept that is as sharp as a place (height over _pico's
// deviation ≥ MIN_NITIDEZ) and at least MAX_SEGUNDO_PICO of the highest (a rival that would spoil
// its uniqueness), up to MAX_PICOS_BLOQUE; the first MAX_LUGARES_BLOQUE are returned. With more
// than one place, each one's rival is the highest value away from all of those found, over its
// own height; with one, it is _pico's place as it stands.
std::vector<Lugar> _picos(std::span<const double> v, std::size_t antes, int fs);

}  // namespace enlaces
