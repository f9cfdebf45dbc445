// The engine's tuning tables: analysis, quality, speech, timeline, criteria, resources, time
// estimate, music, knowledge and taste. Each upper-case mapping is a function returning one
// `herramientas::Json` (ordered) built once on first use, so integers stay integers, reals stay
// reals, absent values are null and keys keep their order. Bare values are `inline constexpr`.
//
// Shapes that JSON has no word for:
//   - a pair (bpm range, estimate range, power divisor and step) is a two-element array;
//   - a mapping keyed by a frame class (megapixel class, has B-frames, codec) is an array of
//     [[mp, bframes, codec], value] rows in table order;
//   - an ordered list of (section, keywords) rows is an array of [section, [keywords...]].
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "herramientas/json.h"

namespace config {

using herramientas::Json;

// Relative motion-rejection factor of the edit-plan builder.
inline constexpr double MOTION_REJECT_REL = 1.25;
// The audio match from which the plan builder stacks a speech angle by its audio (below it, by
// the clock or not at all); the trust report quotes it.
inline constexpr double MIN_APILADO = 0.5;
// GB of installed memory left to the system when each worker loads a model.
inline constexpr double RAM_RESERVADA_GB = 8.0;
// GB of the memory available now that workers leave untouched.
inline constexpr double MARGEN_LIBRE_GB = 1.5;
// Memory-pressure level (1 normal, 2 warning, 4 critical) from which the system is critical.
inline constexpr int PRESION_CRITICA = 4;
// System-disk thresholds of the watchdog, in GB (2^30 bytes): stop below, continue at or above.
inline constexpr double MIN_DISCO_SISTEMA_GB = 1.5;
inline constexpr double REANUDAR_DISCO_SISTEMA_GB = 2.5;
// Display switches.
inline constexpr bool MOSTRAR_POTENTE = false;
inline constexpr bool INTERRUPTOR_AUDIO_CAMARA = false;

// Analysis, quality and speech.
const Json& SAMPLING();
const Json& CLIPINT();
const Json& AUDIO();
const Json& SPEAKER();
const Json& PERSONAS_DISCURSO();
const Json& POTENTE();

// Criteria, resources and time estimate.
const Json& SECCION_POR_NOMBRE();
const std::set<std::string>& QUALITY_DISCARD();
// Criterion switches, read from the environment once (on first use) and fixed afterwards.
const Json& CRITERIO();
const Json& SUGERENCIA_DURACION();
const Json& ESTIMADO();
const Json& POTENCIAS();

// Music, knowledge and taste.
const Json& MUSIC();
const Json& MOOD_LEXICON();
const Json& KNOWLEDGE();
const Json& GENRE_LEXICON();
const Json& GENRE_FAMILIES();
const Json& CONTEXT_LEXICON();
const Json& EVENT_THEMES();
const Json& TASTE();

// Criterion switch "RUVO_CRITERIO_<x>": off exactly when the variable holds "0". Read at each call.
bool criterio(std::string_view x);

// Section of the first SECCION_POR_NOMBRE row with a keyword inside `filename_lower`, or none.
std::optional<std::string> seccion_por_nombre(std::string_view filename_lower);

}  // namespace config
