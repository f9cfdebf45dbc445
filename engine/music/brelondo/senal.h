// Signal operations of the song analysis, after librosa 0.10.1's documented algorithms and
// defaults, at 22050 Hz with a hop of 512 samples: the decode through ffmpeg, the centred Hann
// STFT (2048, zero padded) as one power spectrogram, the Slaney mel bank of 128 bands and
// `power_to_db`, `onset_strength`, the tempogram with `tempo` (per frame and global), the
// dynamic-programming `beat_track`, `rms`, `chroma_stft` with its tuning estimate, and Ward
// segmentation constrained to neighbouring frames.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace brelondo::senal {

inline constexpr int N_FFT = 2048;
inline constexpr int N_BINS = N_FFT / 2 + 1;
inline constexpr int N_MELS = 128;

// Frames × columns, frame-major: fila(t) is the t-th frame's vector.
struct Matriz {
  std::size_t frames = 0;
  std::size_t columnas = 0;
  std::vector<float> datos;
  Matriz() = default;
  Matriz(std::size_t f, std::size_t c) : frames(f), columnas(c), datos(f * c, 0.0f) {}
  float* fila(std::size_t t) { return datos.data() + t * columnas; }
  const float* fila(std::size_t t) const { return datos.data() + t * columnas; }
};

// The mono signal of `ruta` at 22050 Hz: ffmpeg (from PATH) writes 16-bit samples, each divided
// by 32768. A non-zero exit or no output: "ffmpeg decode failed for <ruta>"; past 120 s the
// child is killed (DecodeTimeout).
std::vector<float> decodificar(const std::filesystem::path& ruta);

// Frames of a centred analysis of `muestras` samples: 1 + muestras / 512.
std::size_t frames_de(std::size_t muestras);

// |STFT|² with a periodic Hann window of 2048, hop 512, frames centred on multiples of the hop
// (zeros beyond both ends): frames × 1025.
Matriz espectro_potencia(const std::vector<float>& y);
// Mel bands (128, Slaney scale and area normalisation, 0 Hz to 11025 Hz) of a power spectrogram.
Matriz mel(const Matriz& potencia);
// In place: 10·log10(max(1e-10, x)), then nothing below the largest value minus 80 dB.
void power_to_db(Matriz& m);

// Onset strength from the log-mel frames: mean over bands of the positive first difference,
// shifted by lag 1 plus 2 frames of centring, same length as the input.
std::vector<double> onset_strength(const Matriz& mel_db);
// Frame-wise RMS of `y` (frames of 2048, hop 512, centred, zero padded).
std::vector<double> rms(const std::vector<float>& y);

// Tempo from the onset envelope through its tempogram (8-second Hann windows of 344 frames,
// autocorrelation normalised by its peak, log-normal prior at 120 BPM, nothing from 320 BPM up).
// The per-frame tempi lie on the lag grid (…, 117.5, 123.0, … BPM); the global one is refined
// between lags by the parabola through the best lag and its neighbours, so 120 BPM reads as 120.
struct Tempos {
  std::vector<double> por_frame;  // one estimate per frame
  double global = 0.0;            // of the mean tempogram; 0 when the envelope is all zero
};
Tempos tempo(const std::vector<double>& oenv);

// Beat frames of the envelope at tempo `bpm` (tightness 100, weak edge beats trimmed);
// empty for an all-zero envelope or a tempo of 0.
std::vector<long> beat_track(const std::vector<double>& oenv, double bpm);

// Tuning deviation (fraction of a semitone, steps of 0.01) from the peaks of the power
// spectrogram between 150 and 4000 Hz.
double estimate_tuning(const Matriz& potencia);
// 12-bin chroma (C first) of the power spectrogram, each frame scaled so its largest bin is 1.
Matriz chroma(const Matriz& potencia);

// Ward clustering of the frames into `k` groups of consecutive frames, each frame joinable
// only to its neighbours; the first frame of each group, ascending (frame 0 first).
std::vector<std::size_t> agglomerative(const Matriz& datos, std::size_t k);

// Stage observer for benchmarks (name, seconds); empty: none. Set it while no song is measured.
using ObservadorEtapa = void (*)(const char* etapa, double segundos);
void observar_etapas(ObservadorEtapa observador);
void etapa(const char* nombre, double segundos);

}  // namespace brelondo::senal
