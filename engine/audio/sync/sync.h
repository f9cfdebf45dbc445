// Module `sync`: how cameras relate in time from their sound. Day envelopes and the clock offset
// between two cameras (one value per second), the fine offset of two clock-aligned stretches
// (1 ms envelopes), the start-time reliability check, and the start-of-recording lag between
// cameras from 10 s loudness windows. The namespace is `sincro` (POSIX has a `sync()`).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/registro.h"

namespace sincro {

using herramientas::Json;

inline constexpr int ENVOLVENTE_HZ = 1;
inline constexpr int MIN_SOLAPE_S = 600;
inline constexpr double MIN_SIGMAS = 8.0;
inline constexpr int MAX_FIN_DISTINTO_S = 3600;
inline constexpr double VENTANA_ANGULO_S = 10.0;
inline constexpr int MAX_VENTANAS_ANGULO = 40;
// A stretch shorter than VENTANAS_ANGULO_CORTO windows of VENTANA_ANGULO_S is cut into that many
// shorter windows, none shorter than VENTANA_ANGULO_MIN_S.
inline constexpr int VENTANAS_ANGULO_CORTO = 10;
inline constexpr double VENTANA_ANGULO_MIN_S = 3.0;

// The module logs on the channel "sync", through the process's log sink (herramientas/registro.h):
// by default warnings to standard error, and debug lines too when RUVO_DEBUG=1.
using Nivel = herramientas::NivelRegistro;

// RMS of each whole second of the clip's audio decoded at `sr` Hz, in raw 16-bit units; empty
// when the clip has no usable audio.
std::vector<float> envolvente_clip(const std::string& path, int sr = 1000);

// One camera's day on a one-second grid from `t_ini`, the earliest clip start.
struct EnvolventeDia {
  std::vector<float> valores;
  double t_ini = 0.0;
};
using FuenteEnvolvente = std::function<std::vector<float>(const std::string& path)>;
// `clips`: (path, start epoch in the camera's clock). Without `clip`, each clip is decoded.
EnvolventeDia envolvente_evento(const std::vector<std::pair<std::string, double>>& clips,
                                const FuenteEnvolvente& clip = {});

// `v` minus its mean over its population standard deviation; zeros when that is not above 1e-9.
std::vector<double> _norm(std::span<const float> v);

// Seconds to add to the target camera's clock: {offset, sigmas, correlacion, solape_s, ok, motivo}.
Json desfase_evento(std::span<const float> env_ref, double t_ref, std::span<const float> env_tgt, double t_tgt,
                    std::optional<double> margen_s = std::nullopt, std::optional<double> desfase_max_s = std::nullopt);
// The same search by direct sums over every shift (the reference the fast search must agree with).
Json desfase_evento_directo(std::span<const float> env_ref, double t_ref, std::span<const float> env_tgt, double t_tgt,
                            std::optional<double> margen_s = std::nullopt,
                            std::optional<double> desfase_max_s = std::nullopt);

// RMS per block of 16000 / `sr` samples of [max(0, ini), +dur] decoded at 16 kHz; nullopt when
// the stretch cannot be read or gives less than one block.
std::optional<std::vector<double>> envolvente_tramo(const std::string& path, double ini, double dur, int sr = 1000);
// (offset s, confidence) of the best lag within ±busqueda_s; positive: later in `env_tgt`.
std::pair<double, double> _desfase_envolventes(std::span<const double> env_ref, std::span<const double> env_tgt,
                                               int sr = 1000, double busqueda_s = 3.0);
// The same envelope of a stretch already decoded: `x` mono at 16 kHz, full scale ±1 (16-bit
// values over 32768, as velandra::pcm gives them), equal to the one of its 16-bit values.
std::optional<std::vector<double>> envolvente_de(std::span<const float> x, int sr = 1000);
// {offset, confianza, metodo}: "audio_fino", or "sin_audio" when a stretch gave no envelope.
Json sincronia_fina(const std::string& ref_path, double ref_ini, const std::string& tgt_path, double tgt_ini,
                    double dur_s = 30.0, double busqueda_s = 3.0);
// The same from the stretches' 1-ms envelopes (none: that stretch gave none).
Json sincronia_fina_de(const std::optional<std::vector<double>>& env_ref, const std::optional<std::vector<double>>& env_tgt,
                       double busqueda_s = 3.0);

// {reliable, reason, spread_h, cam_ranges} from the rows' recording start times alone.
Json check_timestamp_reliability(const Json& footage_analysis);

// The opening `duration_s` seconds of sound of the clips in order, raw 16-bit values; nullopt
// when no clip gave sound.
std::optional<std::vector<float>> extract_audio(const std::vector<std::string>& clip_paths, double duration_s,
                                                 int sr = 16000);
// (lag_s, confidence) of 10 s RMS envelopes; positive lag: the target began later.
std::pair<double, double> rms_correlate(std::span<const float> ref, std::span<const float> tgt, int sr,
                                         double window_s = 10.0);
// Camera id → seconds to subtract from its start times (reference first with 0.0), or null where
// the caller falls back to the clip sequence. Prints "  [sync] " progress lines.
Json audio_sync_offsets(const Json& footage_analysis, double max_lag_s = 300.0);

}  // namespace sincro
