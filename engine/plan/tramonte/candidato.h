// The candidate scorer: one scene of the pool becomes a scored, delimited clip record or one
// discard record saying why it stays out. It reads the run's values and state and changes
// nothing, so the candidate pass runs it on several threads at once.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "config/habilidad.h"
#include "herramientas/json.h"
#include "tramonte/seleccion_vecinos.h"
#include "tramonte/estado.h"

namespace tramonte {

// The run's values the scorer reads (set before the candidate pass, never changed during it).
struct ValoresCandidato {
  const Json* footage_analysis = nullptr;
  const Json* transcripts = nullptr;
  const EstadoCorrida* estado = nullptr;
  const Ensamblado* ens = nullptr;
  std::set<std::string> demoted, confirmed;
  std::set<std::string> narrative_ex;
  double speech_reject = config::SPEECH_MOTION_REJECT_THRESHOLD, motion_reject = 30, mr_base = 30;
  double min_dur = config::MIN_CLIP_DURATION, min_score = config::MIN_SCORE, min_score_habla = config::MIN_SCORE;
  std::map<std::string, std::string> cam_grupo;              // file -> camera group
  std::map<std::string, double> motion_reject_grupo;         // group -> threshold
  std::map<std::string, double> motion_reject_base;          // group -> threshold from mr_base
  bool discurso_oscuro = false;                              // the learned criterion
  Json file_voice = Json::object();                          // file -> seconds of voice
  Json skill = Json::object();
  bool transcription_ran = false;
};

// (discards, clip): at most one discard and no clip, or no discard and the 23-key clip record;
// the clip is null when there is none.
std::pair<Json, Json> _candidato(const ValoresCandidato& v, const Triple& item);

// The per-shot motion limit: speech_reject for a narrative scene type of a file not demoted, else
// the base threshold of the file's camera group, mr_base when the group has none.
double lim_escena(const ValoresCandidato& v, const std::string& video_file, const std::string& scene_type);

}  // namespace tramonte
