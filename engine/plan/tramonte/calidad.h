// The quality stages of the cut: the measurement warm-up and the run's motion and context
// thresholds, the trimming of every chosen clip against its measured windows, and the joining of
// the pieces of one take; then, on the closed cut, the stretches nothing covers, and on the
// finished plan the control ratios.
#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "tramonte/gates_razones.h"
#include "tramonte/servicios_calidad.h"
#include "tramonte/vecinos.h"

namespace tramonte {

// One clip trimmed against its windows: (its discard records, whether no segment survived).
// Photos and speech clips come back untouched.
std::pair<Json, bool> _calidad_clip(const ServiciosCalidad& S, Json& clip, double min_dur, const EstadoCorrida& st);

// The live view's frame request for one clip's decision (dropped without a view).
void _vista_decision(const ServiciosCalidad& S, const Json& clip, const Json& descartes, bool cae);

// The window test of a whole short take: measurable, passing the gate and clean from end to end.
bool _ventana_toma_entera_ok(const ServiciosCalidad& S, const std::string& video_file, double start, double end);
// Scenes of the pool (video file, scene, transcript) marked `_toma_entera`, and the line that
// reports them ("" when there is none).
long long _tomas_enteras(const std::vector<std::tuple<std::string, Json, Json>>& scenes_pool);
std::string _linea_tomas_enteras(long long n);

// The window test of a fused span: true when the gate finds no reason (an empty profile passes).
bool _ventana_union_ok(const ServiciosCalidad& S, const std::string& video_file, double start, double end);

// "ventana_mala" records of `all_discards`, and their `detail` texts counted, most frequent first
// (equal counts in the order first met).
long long _ventanas_malas(const Json& all_discards);
std::vector<std::pair<std::string, long long>> _detalles_malos(const Json& all_discards);
// The quality summary line, or "" when no "ventana_mala" record exists.
std::string _linea_calidad(const Json& all_discards, std::size_t vacios);

// The spans of `all_selected` to profile: every segment of every clip but photos.
std::vector<std::tuple<std::string, double, double>> _tramos_a_perfilar(const Json& all_selected);

// Stages: `medicion` and `personas` (warm-up, `FILE_MOTION`, `CTX_UMBRAL`), `recorte` and `cortes`.
void _etapa_medicion(Corrida& c);
void _etapa_recorte(Corrida& c);
void _etapa_cortes(Corrida& c);
// The three in order: the builder's quality stage.
void etapa_calidad(Corrida& c);
// After the coverage step: the out-of-span records of the closed cut.
void etapa_fuera_de_tramo(Corrida& c, Json& sin_cobertura);
// The last change before the plan is written.
void etapa_razones(Corrida& c, Json& plan);

}  // namespace tramonte
