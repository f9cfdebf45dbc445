// Recording sessions: every clip of the footage analysis gets its session (the days or separate
// sittings of an event) and a confidence, from a days manifest, a hand-made session_split.json in
// the output folder, or detection from the merged timeline's pauses, each camera's own pauses, its
// file numbers and the sound of doubtful clips; the diagnostic session_report.json is written into
// the output folder. The rows change in memory only; saving footage_analysis.json is the caller's.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace kastovin {

using herramientas::Json;
namespace fs = std::filesystem;

// A pause between consecutive clips longer than this separates two sessions.
inline constexpr double SESSION_GAP_THRESHOLD_HOURS = 4.0;
// Below it a clip is uncertain; also the lowest audio score that places a clip.
inline constexpr double SESSION_CONFIDENCE_WARN = 0.15;
// Seconds of sound taken from the start of a clip by the audio refinement.
inline constexpr int AUDIO_SESSION_DETECT_DURATION_S = 60;

// One clip's session: the index (an integer from detection; a days manifest's value as it stands),
// the confidence (0 to 1, three decimals), the evidence that fired and whether it is doubtful.
struct Asignacion {
  Json session_index = 0;
  double confidence = 1.0;
  std::vector<std::string> signals;
  bool uncertain = false;
};
// Clip path -> its session, in the order of the analysis rows.
using Asignaciones = std::vector<std::pair<std::string, Asignacion>>;
// The video clips: (path, row) in the order of the analysis rows.
using Clips = std::vector<std::pair<std::string, const Json*>>;

// --- The services a run is handed ---

// Mono samples as 16-bit values (unscaled), or none.
using Muestras = std::vector<float>;
// Camera-to-camera sync: the sound that places a doubtful clip.
struct ServiciosSync {
  // The sound of the first `duration_s` seconds of the listed files, in order, at `sr`.
  std::function<std::optional<Muestras>(const std::vector<std::string>& clip_paths, double duration_s, int sr)>
      extract_audio;
  // (lag in seconds, score 0..1) of the loudness envelopes of `ref` and `tgt`.
  std::function<std::pair<double, double>(const Muestras& ref, const Muestras& tgt, int sr, double window_s)>
      rms_correlate;
};

// `consola` lines are the technical log's plain lines; the others carry a level.
enum class Nivel { consola, debug, info, warning };
// Where the lines go (empty: standard output, debug lines to standard error with RUVO_DEBUG=1).
using Registro = std::function<void(Nivel, const std::string&)>;

struct ServiciosSesiones {
  // Either member empty: the doubtful clips keep what the pauses and file numbers say.
  ServiciosSync sync;
  Registro registro;
};

// Gives every row `session_index` and `session_confidence` and writes session_report.json into
// `output_dir`. A null or empty `manifest` counts as none. A manifest or split file of the wrong
// shape ends it with ErrorMotor "proyecto_danado" {archivo}.
void asignar_sesiones(Json& footage_analysis, const fs::path& output_dir, const Json& manifest = nullptr,
                      const ServiciosSesiones& servicios = {});
// Writes session_report.json (in place, not atomically: nothing reads it) and logs a summary.
void write_session_report(const Asignaciones& assignments, const fs::path& output_dir, const Registro& registro = {});
// The sessions of the video rows: the rows' own indices when every video row has one, else the
// split file when it exists, else detection.
Asignaciones detect_sessions(const Json& footage_analysis, double gap_h = SESSION_GAP_THRESHOLD_HOURS,
                             const std::optional<fs::path>& override_file = std::nullopt,
                             const ServiciosSesiones& servicios = {});

// --- The detection's steps ---

struct Inicial {
  int session_index = 0;
  double ts_confidence = 0.0;
};
// Per-camera index of a clip, or none when its camera alone cannot tell sessions apart.
using IndicePorCamara = std::vector<std::pair<std::string, std::optional<int>>>;

std::vector<double> _find_global_boundaries(const Clips& clips_sorted, double gap_s);
std::vector<std::pair<std::string, Inicial>> _assign_by_boundaries(const Clips& clips_sorted,
                                                                   const std::vector<double>& boundaries, double gap_s);
// One clip's record from its global index, its ts confidence and source, and the per-camera gap
// and file-sequence indices.
Asignacion _evidencia(int session_idx, double ts_conf, const std::string& ts_source, std::optional<int> cam_session,
                      std::optional<int> seq_session);
IndicePorCamara _cam_gap_signals(const Clips& video_clips, double gap_s);
IndicePorCamara _sequence_signals(const Clips& video_clips);
void _refine_with_audio(Asignaciones& assignments, const Clips& video_clips, const std::vector<std::string>& uncertain_clips,
                        const ServiciosSesiones& servicios);
Asignaciones _apply_override(const Clips& video_clips, const fs::path& override_file, const Registro& registro = {});

// The number that ends a clip's file stem (its last run of decimal digits, any length) as decimal
// digits without leading zeros; "0" when the stem has none.
std::string numero_de_archivo(const std::string& ruta);

}  // namespace kastovin
