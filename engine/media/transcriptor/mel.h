// Whisper's log-mel front end: 25 ms Hann frames every 10 ms (n_fft 400, hop 160 at 16 kHz),
// power spectrum, Slaney-style mel filterbank (as librosa builds it), log10 clamped at 1e-10,
// floor at max - 8, then (x + 4) / 4.
#pragma once

#include <cstddef>
#include <vector>

namespace transcriptor {

inline constexpr int N_FFT = 400;
inline constexpr int HOP = 160;
inline constexpr int N_FRAMES = 3000;       // frames of the 30-second window
inline constexpr int N_SAMPLES = 480000;    // samples of the 30-second window
inline constexpr int FRAMES_POR_S = 100;

// Mel-major matrix: `datos[m * frames + t]`.
struct Espectro {
  int n_mels = 0;
  int frames = 0;
  std::vector<float> datos;
  float at(int m, int t) const { return datos[static_cast<std::size_t>(m) * frames + t]; }
};

// Filterbank [n_mels][n_fft/2 + 1], row-major, from `f_min` to `f_max` Hz (sr/2 when negative),
// Slaney mel scale and area normalisation.
std::vector<float> filtros_mel(int sr, int n_fft, int n_mels, double f_min = 0.0, double f_max = -1.0);

// Log-mel of `x` after appending `relleno` zero samples. The last STFT frame is dropped, so the
// result has (x.size() + relleno) / HOP frames.
Espectro log_mel(const std::vector<float>& x, int n_mels, std::size_t relleno = HOP);

// `largo` frames from frame `desde` of `e`: the first `copiar` of them (at most up to the end of
// `e`) copied, the rest zero.
Espectro ventana(const Espectro& e, int desde, int copiar, int largo = N_FRAMES);

}  // namespace transcriptor
