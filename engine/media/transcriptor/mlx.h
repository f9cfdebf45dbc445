// The "mlx" back end (mlx-whisper on Apple silicon), made to decide like "fw": the same audio
// decoding, voice-activity spans, language vote over 30-second pieces and time map. The library
// itself sits behind `BibliotecaMlx`; it cannot be loaded on this platform, so loading always
// fails and `cargar` falls back to "fw".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transcriptor/deteccion.h"
#include "transcriptor/mel.h"
#include "transcriptor/transcriptor.h"

namespace transcriptor {

// The call the back end makes to the library's transcribe.
struct LlamadaMlx {
  std::string path_or_hf_repo;
  std::string language;
  std::vector<double> temperature;
  bool condition_on_previous_text = true;
  double compression_ratio_threshold = 2.4;
  double logprob_threshold = -1.0;
  double no_speech_threshold = 0.6;
  bool word_timestamps = false;
  bool fp16 = true;
  MarcasClip clip_timestamps = std::string("0");
};

class BibliotecaMlx {
 public:
  virtual ~BibliotecaMlx() = default;
  virtual int n_mels() const = 0;
  // Language probabilities of one piece of N_FRAMES frames (16-bit floats in the library).
  virtual ProbIdiomas detect_language(const Espectro& pieza) = 0;
  virtual void seed(std::int64_t semilla) = 0;
  // Segments with times on the clock of `x`.
  virtual std::vector<Segmento> transcribe(const std::vector<float>& x, const LlamadaMlx& llamada) = 0;
};

class Mlx : public Modelo {
 public:
  Mlx(std::string ruta, std::int64_t semilla, std::unique_ptr<BibliotecaMlx> modelo);
  Resultado transcribe(const Audio& audio, const OpcionesTranscripcion& opciones = {}) override;
  // Language of samples `x` from second `inicio` on, by vote over up to `tramos` pieces.
  Deteccion idioma(const std::vector<float>& x, double inicio, int tramos, double umbral);

  const std::string ruta;
  const std::int64_t semilla;

 private:
  std::unique_ptr<BibliotecaMlx> modelo_;
};

// Loads mlx-whisper's model from folder `ruta`; throws std::runtime_error here (no MLX on Linux).
std::unique_ptr<BibliotecaMlx> cargar_biblioteca_mlx(const std::string& ruta);

}  // namespace transcriptor
