// The selection of the cut and its sections: the speech gate, the scene pool, merges and the
// stable-segment expansion with its pre-filter report, the run's order, targets and thresholds,
// the event context and camera groups, the candidate pass, the pre-measurement return; then,
// after the quality stage, speech protection, the sections and the final passes that settle the
// rows of the timeline. `con_etapas_propias` puts both into the build's stages.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "tramonte/candidato.h"
#include "tramonte/seleccion_vecinos.h"
#include "tramonte/estado.h"
#include "tramonte/vecinos.h"

namespace tramonte {

// ---- speech gate
struct Compuerta {
  bool transcription_ran = false;
  Json file_voice = Json::object();
  std::optional<Json> sonda;  // the probe's document, when the gate answered it
};
// Decides which files may carry speech; adds the others to `demoted`.
Compuerta compuerta_habla(const Json& footage_analysis, const Json& transcripts, std::set<std::string>& demoted,
                          const std::set<std::string>& confirmed, bool no_speech,
                          const std::optional<fs::path>& speech_probe, const EstadoCorrida& st, const Ensamblado& ens);

// ---- scene pool: stamps rotation and size into the analysis's scenes of the files that take part
struct Escenas {
  Pool pool;
  long long videos = 0, fotos = 0;
  std::set<std::string> faltan;  // the paths of the rows whose file is gone
};
Escenas pool_de_escenas(Json& footage_analysis, const Json& transcripts, const Json& rotation_overrides);
// A rotation override as an integer: a number truncated, a text of digits; else std::invalid_argument.
long long giro_entero(const Json& v);

// ---- merges, whole takes, expansion and the pre-filter report
struct Expansion {
  Pool scenes_pool, expanded_pool;
  long long usable = 0, pre_filtered = 0;
};
Expansion expandir(Pool scenes_pool, const Json& footage_analysis, const Json& skill, const std::set<std::string>& demoted,
                   const std::set<std::string>& confirmed, bool no_speech, bool transcription_ran, EstadoCorrida& st,
                   const Ensamblado& ens);

// ---- targets: the wanted length in seconds (5 minutes, with one warning, for a value that is
// not a finite number) and the section targets at that length.
double duracion_pedida(const Json& style_prefs);
Json objetivos(double total_duration_pref);

// ---- chronological order of clips (stable)
void ordenar_cronologico(Json& clips, const Json& footage_analysis, const Ensamblado& ens);


long long _medir_personas_por_adelantado(const Json& all_selected, const EstadoCorrida& st, const Ensamblado& ens);
Json _precalentar_calidad(const Json& all_selected, const EstadoCorrida& st, const Ensamblado& ens, std::size_t lote = 150);

// ---- sections and the final passes
struct Secciones {
  Json sections = Json::array();
  long long total_clips = 0;
  double total_duration = 0.0;
};
Secciones secciones_de(const Json& all_selected, const Json& adjusted_targets);
// Duplicates, b-roll of speech files (discards appended), the speech merge.
void pases_finales(Secciones& s, Json& all_discards, const Ensamblado& ens);
// The rows of the cut from the chronological clips, in event time.
Filas filas_de(const Json& clips_cronologicos, const Json& footage_analysis, const Ensamblado& ens);

// The two stages.
void etapa_seleccion(Corrida& c);
void etapa_armado(Corrida& c);

}  // namespace tramonte
