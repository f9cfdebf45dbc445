// Decoder sizing and the video open counters: the decoder thread count every newly opened decoder
// asks for, the project's frame size, how many video windows to measure at once, and the
// process-wide counts of openings. No video library: the cut reads them without loading one.
#pragma once

#include <optional>
#include <string>

#include "herramientas/json.h"

namespace config {

// Decoder threads a newly opened decoder asks for, before the power level's cap (2 outside any
// `Decodificando` block, which alone changes it). One value for the whole process.
int hilos_decodificador();
// Threads a decoder opened now asks for: `hilos(hilos_decodificador())`, so 1 at reduced power.
int hilos_apertura();

// Megapixels taken for footage whose frame size is not known.
inline constexpr double MP_SIN_MEDIR = 2.1;
// Megapixels of the largest frame in the content of footage_analysis.json (video path -> entry
// with "metadata"); MP_SIN_MEDIR when no entry has a size.
double mp_de(const herramientas::Json& footage_analysis);
// Video windows of frames of `mp` megapixels to measure at once: `trabajadores` with 0.3 + 0.18
// GB per megapixel.
int trabajadores_video(double mp = MP_SIN_MEDIR);
// Threads per decoder when `lecturas` decoders run at once: the cores shared out, at least 2.
int hilos_para(int lecturas);

// While alive, decoders opened by any thread share the cores among `lecturas` decoders.
class Decodificando {
 public:
  explicit Decodificando(int lecturas);
  ~Decodificando();
  Decodificando(const Decodificando&) = delete;
  Decodificando& operator=(const Decodificando&) = delete;

 private:
  int anterior_;
};

// Adds `n` openings of kind `tipo`; with no (or an empty) kind, the thread's kind or "otras".
void contar_apertura(const std::optional<std::string>& tipo = std::nullopt, long long n = 1);
// Empties the counters.
void reiniciar_aperturas();
// "[Aperturas] video: <total> (personas: <p>, pasada fina: <f>, otras: <o>)".
std::string aperturas_texto();

// While alive, openings counted on this thread without an explicit kind count as `tipo`.
class AperturasComo {
 public:
  explicit AperturasComo(std::string tipo);
  ~AperturasComo();
  AperturasComo(const AperturasComo&) = delete;
  AperturasComo& operator=(const AperturasComo&) = delete;

 private:
  std::optional<std::string> anterior_;
};

}  // namespace config
