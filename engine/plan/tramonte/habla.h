// Which footage is a speech and which talk is not: the speech scene test, strong speech and the
// event language, photographer directions and applause, speech sessions across consecutive files,
// and the whole-speech rules of the cut. They read the run's state (`EstadoCorrida`: own
// microphones, applause, file lengths) and the chain maps of `pelbrano`; the ones that change
// anything change only the selection they are handed.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "tramonte/estado.h"

namespace tramonte {

using herramientas::Json;

// The 16 direction phrases of a photographer, lower case, accents as written.
const std::vector<std::string>& ORDENES_FOTOGRAFO();

// The chain's text of `vf` when chains are on and it has a non-empty one; else `texto`.
std::string _txt(const std::string& vf, const std::string& texto);

// A file's own-microphone entry: none (no microphone of its own), or what it heard ("" included).
using ConMic = std::optional<std::string>;
// `transcript_text` none or "" counts as no words; `voice_s` none: no voice floor.
bool _is_speech_scene(const Json& scene, const std::optional<std::string>& transcript_text,
                      std::optional<double> voice_s = std::nullopt, const ConMic& con_mic = std::nullopt);

// The most frequent language among transcripts with segments and a language (first met on ties).
std::optional<std::string> _dominant_language(const Json& transcripts);
bool _speech_strong(const EstadoCorrida& st, const Json& transcripts, const std::string& video_file,
                    const std::optional<std::string>& dominant_lang = std::nullopt);

// Whether the longest spoken run of `tr` is photographer directions.
bool _habla_operativa(const Json& tr, bool aplausos = false);
// The keys of `transcripts` outside `confirmed` whose talk is directions.
std::set<std::string> _operativos(const Json& transcripts, const std::set<std::string>& confirmed,
                                  const std::set<std::string>& aplausos = {});
// Files with a measured applause in the reaction cache of `data_folder`; prints why there are none.
std::set<std::string> _con_aplausos(const std::filesystem::path& data_folder);

// Marks `is_speech` on clips of files recorded within the session gap of a speech file.
void _propagate_speech_sessions(Json& all_selected, const Json& footage_analysis, const Json& transcripts,
                                const std::set<std::string>* demoted = nullptr);

// One span (ini, fin_archivo), each rounded to 3 decimals.
std::vector<std::pair<double, double>> _tramos_discurso(double fin_archivo, double ini = 0.0);
// Stretches speech clips over their file's spoken span; returns how many changed.
long long _proteger_discursos(const EstadoCorrida& st, Json& all_selected, const Json& transcripts,
                              const Json& footage_analysis = Json());
bool _has_full_speech(const Json& clip);
bool _se_borra(const Json& c, const std::set<std::string>& speech_files);

}  // namespace tramonte
