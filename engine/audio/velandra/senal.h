// The signal layer of the recorder-audio measurement: decoding any media file to mono samples,
// the partially whitened cross-correlation (GCC-PHAT) with its peak sharpness and rival ratio,
// the voice-envelope delay, and the whole-clip location. Nothing here keeps state; a delay d is
// positive when the second signal is ahead: what sounds at second t of `a` sounds at t + d of `b`.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/numerico.h"
#include "velandra/ajustes.h"

namespace velandra {

// Mono samples, full scale ±1.
using Muestras = std::vector<float>;
using Vista = std::span<const float>;

// Decodes `dur` seconds (nullopt: to the end) from second max(0, `ini`) of `path` with ffmpeg,
// mono at `fs`. nullopt when nothing was decoded; a failure to start or run ffmpeg is logged at
// debug level as "audio <path>: <error>". A pause or cancel request kills ffmpeg and passes on as
// plataforma::Interrupcion.
std::optional<Muestras> pcm(const std::filesystem::path& path, double ini = 0.0,
                            std::optional<double> dur = std::nullopt, int fs = FS);

struct Correlacion {
  double retardo_s = 0.0;
  double nitidez = 0.0;
  double rival = 0.0;  // highest value ≥ SEPARACION_PICO_S away from the peak, over the peak
};

// GCC-PHAT over lags ±`max_tau`; `beta` is the whitening exponent (1: phase only, 0: plain
// correlation of the mean-removed signals); no band when `banda` is nullopt.
Correlacion gcc_phat_unico(Vista a, Vista b, int fs = FS, double max_tau = BUSQUEDA_S, double beta = 0.7,
                           std::optional<Banda> banda = BANDA_VOZ);
// (retardo_s, nitidez) of gcc_phat_unico.
std::pair<double, double> gcc_phat(Vista a, Vista b, int fs = FS, double max_tau = BUSQUEDA_S, double beta = 0.7,
                                   std::optional<Banda> banda = BANDA_VOZ);

// Log of the mean rectified 300–3400 Hz amplitude per block of max(1, fs / sr) samples, mean removed.
std::vector<double> envolvente_voz(Vista a, int fs = FS, int sr = 1000);
// The same computed by transforms of `largo` samples, each read circularly around the whole
// envelope blocks it keeps (its middle, `guarda` samples in from either end): equal to the
// whole-length form but for the band's response beyond `guarda` samples, in memory bounded by
// `largo`. envolvente_voz goes this way on its own for long signals.
std::vector<double> envolvente_voz_por_bloques(Vista a, int fs, int sr, std::size_t largo, std::size_t guarda);
// Delay between the voice envelopes of `a` and `b` within ±`max_tau`, with parabolic refinement.
double retardo_por_envolvente(Vista a, Vista b, int fs = FS, double max_tau = MARGEN_TOMA_S, int sr = 1000);
// The same from the envelopes themselves, `sr` values per second.
double retardo_entre_envolventes(const std::vector<double>& ea, const std::vector<double>& eb, int sr, double max_tau);

// A copy of `x` whose first and last min(s × fs, len / 2) samples are tapered by a raised cosine
// (exactly 0 at both ends); unchanged when that is under 2 samples.
herramientas::Reales suavizar_bordes(Vista x, int fs, double s = 0.1);
herramientas::Reales suavizar_bordes(std::span<const double> x, int fs, double s = 0.1);

// Where sample 0 of `a` starts inside `b` (seconds, down to −len(a)/2 / fs) and the peak's
// sharpness. `B` (optional) is the real FFT of suavizar_bordes(b, fs) at an even length that
// holds both stretches; a shorter one is ignored.
std::pair<double, double> ubicar(Vista a, Vista b, int fs = FS, Banda banda = BANDA_VOZ, double beta = 0.7,
                                 std::span<const herramientas::Complejo> B = {});
// Position in `pro` of second 0 of the clip `cam`, searched within ±`radio` of `off0` (the clip's
// middle 120 s when it is longer), and its sharpness; (off0, 0.0) when nothing was measured.
std::pair<double, double> ubicar_clip(Vista cam, Vista pro, double off0, int fs = FS,
                                      double radio = BUSQUEDA_CLIP_S);

// Fixed-point text of a second count for a command line (never exponent notation).
std::string segundos_texto(double s);

}  // namespace velandra
