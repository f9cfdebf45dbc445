// Voice activity: speech spans of 16 kHz audio, the speech-only audio, and the map that brings
// times on the speech-only audio back to the clock of the input. The span logic is the usual
// Silero post-processing over per-window (512 samples) speech probabilities; the probabilities
// come from a `FuenteVoz` (here: the signal's energy; a neural detector can stand in).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "transcriptor/transcriptor.h"

namespace transcriptor {

inline constexpr int VENTANA_VAD = 512;

struct Tramo {
  std::int64_t start = 0;  // samples
  std::int64_t end = 0;
  bool operator==(const Tramo&) const = default;
};

class FuenteVoz {
 public:
  virtual ~FuenteVoz() = default;
  // One speech probability per window of VENTANA_VAD samples (the last window zero-padded).
  virtual std::vector<float> probabilidades(const std::vector<float>& x) = 0;
};

// Probability from the window's RMS level: 0 at or below -45 dBFS, 1 at or above -35 dBFS,
// linear in between (0.5 at -40 dBFS).
class VozPorEnergia : public FuenteVoz {
 public:
  std::vector<float> probabilidades(const std::vector<float>& x) override;
};

// Speech spans from per-window probabilities for audio of `muestras` samples.
std::vector<Tramo> tramos_de_voz(const std::vector<float>& probs, std::int64_t muestras, const OpcionesVad& o);
// The speech spans of `x` (the detector used by transcription).
std::vector<Tramo> get_speech_timestamps(const std::vector<float>& x, const OpcionesVad& o, FuenteVoz* fuente = nullptr);
// The samples of the spans, end to end.
std::vector<float> collect_chunks(const std::vector<float>& x, const std::vector<Tramo>& tramos);

// Times on the speech-only audio -> times on the input (2 decimals).
class SpeechTimestampsMap {
 public:
  SpeechTimestampsMap(const std::vector<Tramo>& tramos, int sr = SR);
  double get_original_time(double t, bool is_end = false) const;

 private:
  int sr_;
  std::vector<std::int64_t> fin_;       // end of each chunk on the speech-only clock (samples)
  std::vector<double> silencio_antes_;  // seconds of silence removed before each chunk
};

// Resolves the vad_parameters option.
OpcionesVad opciones_vad(const std::variant<std::monostate, herramientas::Json, OpcionesVad>& p);

// Seconds of `clip_timestamps` ("0", "12.5,40" or a list). Throws std::invalid_argument.
std::vector<double> leer_marcas(const MarcasClip& m);
// True when `m` is exactly the text "0".
bool marcas_cero(const MarcasClip& m);

}  // namespace transcriptor
