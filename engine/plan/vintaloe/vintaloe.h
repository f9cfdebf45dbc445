// Module `vintaloe`: the speaker check. For the scenes in which words are heard it samples a few
// frames, finds the persons in them and stores in the scene record of footage_analysis.json how
// often a dominant, centred person is on screen (`speaker_presence`), with the detector that said
// so (`speaker_presence_detector`). Reads footage_analysis.json and transcripts.json of the
// analysis folder; rewrites only footage_analysis.json, and only when it scored something.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "ostrival/orientacion_detector.h"
#include "ostrival/personas_puntaje.h"

namespace vintaloe {

using herramientas::Json;
using ostrival::CajaPersona;

using ostrival::PERSON_CLASS_ID;
using ostrival::frame_speaker_score;
using ostrival::scene_speaker_presence;

// A scene that may hold a speech: its video path and the scene record inside the analysis that
// was passed in (writing into it changes that analysis).
struct Candidata {
  std::string video;
  Json* escena = nullptr;
};

// Non-photo scenes of files with at least voice_min_seconds of speech (any Hebrew file) whose range
// holds at least min_words words (or Hebrew text); in analysis order, then scene order.
std::vector<Candidata> find_candidates(Json& footage_analysis, const Json& transcripts);

// Person boxes of `n_frames` frames spread over [start, end] of one video.
struct MuestraPersonas {
  std::optional<std::vector<std::vector<CajaPersona>>> cajas;  // absent: not opened, nothing read
  int ancho = 0, alto = 0;                                      // size of the frames the detector got
  std::string detector;                                         // the detector's `nombre()`
};
// `detector` is asked for once the video opened.
MuestraPersonas _sample_person_boxes(const std::string& video_path, double start, double end, long long n_frames,
                                     const ostrival::ObtenerDetector& detector);
// The sampling the presence pass uses: _sample_person_boxes, entry "vintaloe_muestrear_personas"
// of the module vintaloe, loaded when a scene is still to score.
using FirmaMuestreo = MuestraPersonas(const std::string& video_path, double start, double end, long long n_frames,
                                      const ostrival::ObtenerDetector& detector);
// Frame indices of the samples: the middle of `n_frames` equal slices of max(0.5, end - start).
std::vector<long long> _indices_muestra(double start, double end, long long n_frames, double fps);

// The presence pass: scores the candidates without a score of the current detector (all of them
// with `force`), writes the analysis once when it scored any, and returns how many it scored.
// Errors of the detector, the video library or the files reach the caller with nothing written.
// `detector` samples the scenes; `nombre_detector` is its name (nombre_detector_actual for the
// shared one), the one a score must carry to count as present.
int ensure_speaker_presence(const std::filesystem::path& ai_dir, const ostrival::ObtenerDetector& detector,
                            const std::string& nombre_detector, bool force = false);

// One line on standard output, whole and flushed.
void linea(const std::string& texto);

// The stand-alone program: `vintaloe [--force] ai_dir`, the scenes sampled with `detector`. 0 done,
// 1 no analysis or a failure, 2 bad command line, 3 the project is busy with another job.
int programa(int argc, char** argv, const ostrival::ObtenerDetector& detector);

}  // namespace vintaloe
