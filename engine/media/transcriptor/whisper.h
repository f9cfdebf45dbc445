// The "fw" back end: Whisper decoding over our own network (red.h) and tokenizer: 30-second
// windows, timestamp rules, greedy, sampled and beam search, temperature fallback on compression
// ratio and average log-probability, no-speech skipping, language detection, voice-activity
// filtering and clip timestamps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <ATen/core/Generator.h>

#include "transcriptor/deteccion.h"
#include "transcriptor/mel.h"
#include "transcriptor/red.h"
#include "transcriptor/tokenizador.h"
#include "transcriptor/transcriptor.h"

namespace transcriptor {

inline constexpr int LARGO_MAXIMO = 448;  // tokens of the decoder context
inline constexpr double PRECISION_TIEMPO = 0.02;

struct Hipotesis {
  std::vector<int> tokens;  // sampled tokens, without the end token
  double suma_logprob = 0;
  double avg_logprob = 0;
  double no_speech_prob = 0;
  double temperatura = 0;
  double compression_ratio = 0;
};

// Ratio of the UTF-8 length of `texto` to its zlib-compressed length.
double compression_ratio(const std::string& texto);

class ModeloWhisper : public Modelo {
 public:
  // Reads config.json, model.safetensors, the tokenizer files and, when present,
  // generation_config.json of `carpeta`. Throws ErrorModelo.
  static std::unique_ptr<ModeloWhisper> desde_carpeta(const std::filesystem::path& carpeta, std::int64_t semilla);
  ModeloWhisper(Red red, Tokenizador tokenizador, bool multilingue, std::int64_t semilla);

  Resultado transcribe(const Audio& audio, const OpcionesTranscripcion& opciones = {}) override;
  void sembrar(std::int64_t semilla) override;

  // Language of `features` (full log-mel) by vote over up to `segmentos` windows.
  Deteccion detect_language(const Espectro& features, int segmentos, double umbral);
  // Language probabilities of one window (N_FRAMES frames).
  ProbIdiomas idiomas_de_ventana(const Espectro& ventana);

  // Encoder output [1, 1500, d] of one window.
  torch::Tensor codificar(const Espectro& ventana);
  // One decoding pass over an encoded window at `temperatura`.
  Hipotesis decodificar(const torch::Tensor& audio, const std::vector<int>& prompt,
                        const OpcionesTranscripcion& o, double temperatura);
  // Decoding with the temperature fallback.
  Hipotesis decodificar_con_respaldo(const torch::Tensor& audio, const std::vector<int>& prompt,
                                     const OpcionesTranscripcion& o);

  const Red& red() const { return red_; }
  const Tokenizador& tokenizador() const { return tok_; }
  bool multilingue() const { return multilingue_; }

 private:
  Red red_;
  Tokenizador tok_;
  bool multilingue_;
  at::Generator generador_;
  std::vector<int> sin_habla_;

  struct Filtro;
  std::vector<int> suprimidos(const OpcionesTranscripcion& o) const;
  void filtrar(torch::Tensor& logits, const std::vector<int>& muestreados, const Filtro& f) const;
  Hipotesis muestrear(const torch::Tensor& audio, const std::vector<int>& prompt, const OpcionesTranscripcion& o,
                      double temperatura);
  Hipotesis haz(const torch::Tensor& audio, const std::vector<int>& prompt, const OpcionesTranscripcion& o);
};

}  // namespace transcriptor
