// The search of a clip in the whole audio file the user linked to it: candidate places from the
// block-wise search, each confirmed at the measurement rate with the bars of an automatic
// placement (the clip measurement and unique peaks, or the short-clip rule); a second confirmed
// place (looping music) leaves the clip unplaced. Nothing is written.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "enlaces/lugares.h"
#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/colocacion.h"
#include "velandra/senal.h"

namespace enlaces {

inline constexpr double MAX_SEG_CANDIDATO = 0.9;  // a candidate's rival ratio is below this
inline constexpr std::size_t MAX_CANDIDATOS = 4;
inline constexpr double MAX_RIVAL = velandra::MAX_SEGUNDO_PICO;  // after a confirmation, tried up to this

// What the search stands on; an empty member means the module's own (tests put spies there).
struct Fuentes {
  std::function<double(const std::filesystem::path&)> duracion;  // duracion_audio
  Lector leer;                                                   // velandra::pcm
  std::function<std::optional<double>(velandra::Vista cam, const std::filesystem::path& audio, double h,
                                      double cuadro_s)>
      confirmar;  // confirmar at velandra::FS
};

// {"ok": true, "pos_s"} for a clip confirmed in one single place of `audio`, else {"ok": false,
// "motivo": "sin_audio" | "no_esta" | "varios_lugares", "sugerida": the most distinct candidate
// or null}. `cuadro_s` is the clip's frame, the tolerance of the voice-envelope check.
herramientas::Json buscar(const std::filesystem::path& clip, const std::filesystem::path& audio,
                          double cuadro_s = velandra::CUADRO_S, const Fuentes& fuentes = {});

// File second where clip second 0 falls near candidate `h`, when the voice confirms it there:
// the short rule under MIN_CLIP_PROPIO_S; above it the clip measurement in one piece within
// HEREDADO_RADIO_S with unique peaks (for a clip over ANCHO_CORTO_S also unique regardless of
// place, _unicos), falling back to the short rule up to ANCHO_CORTO_S.
std::optional<double> confirmar(velandra::Vista cam, const std::filesystem::path& audio, double h,
                                double cuadro_s = velandra::CUADRO_S, int fs = velandra::FS,
                                const velandra::Medidores& medidores = {}, const Lector& leer = {});

// velandra::picos_unicos without the place test: enough sharp back-to-back windows around `off`
// and most of them free of a rival peak, wherever within ±0.5 s each one peaks.
bool _unicos(velandra::Vista cam, velandra::Vista pro, double off, int fs = velandra::FS);

}  // namespace enlaces
