// Module `ajustes`: the seven table controls of a project, kept in ajustes.json of the project
// folder ({"version": 2, "controles": {...}}), their check, the presets, and their translation into
// the plan builder's limits (factors, minimum and maximum shot length, fragments per video).
// Pure functions except `leer` (reads the file) and `guardar` (writes it atomically).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "herramientas/json.h"
#include "herramientas/registro.h"

namespace ajustes {

using herramientas::Json;
namespace fs = std::filesystem;

inline constexpr std::string_view ARCHIVO = "ajustes.json";
// The lowest accepted `dur`.
inline constexpr double DUR_MIN = -2.0;
// {mov, foc, luz, exi, dur, frag, cont}: the recommended set, in the order of every validated set.
const Json& RECOMENDADO();
// name -> set, in the order that decides which name a set is reported under.
const Json& PRESETS();

// A number that is not a boolean.
bool _num(const Json& v);
// `nit` (focus and light together) turned into `foc` and `luz` first, the rest after in its order;
// a `foc` or `luz` of its own wins. Anything else passes unchanged.
Json migrar(const Json& c);
// The same for a per-fragment ratios record `r`.
Json migrar_r(const Json& r);
// The seven controls completed from RECOMENDADO, checked and in order, `dur` lowered to 0.5.
// Throws std::invalid_argument with the message of the first failing check.
Json validar(const Json& c);
// Multiplier of a group's limits: 0.5 x 4^v.
double fac(double v);
// Minimum shot length for base length `base`: base x 2^(2 x (0.5 - v)).
double min_dur(double base, double v);
// Maximum shot length in seconds chosen by `cont`; none without a cap or with continuity off.
std::optional<double> tope(double cont);
// Name of the first preset equal to `c` (1 equals 1.0, no tolerance), or none.
std::optional<std::string> _preset_de(const Json& c);
// {controles, preset}.
Json _resultado(const Json& c);
// {controles, preset} of `d`/ajustes.json; the recommended set when the file is missing,
// unreadable or invalid (the last two with one line on the channel below). Never writes.
Json leer(const fs::path& d);
// Validates and writes {"version": 2, "controles"} atomically; nothing is written when the
// controls are refused. An unreadable file it replaces is kept first as ajustes.json.ilegible
// (numbered beside older copies).
Json guardar(const fs::path& d, const Json& controles);
// `skill` with the ten keys the controls set (factors, thresholds, lengths, fragments, continuity).
// Throws std::invalid_argument for invalid controls, std::out_of_range when `skill` lacks
// motion_reject_threshold, min_score or min_clip_duration.
Json a_skill(const Json& skill, const Json& controles);

// The module's log channel (why a file was read as the recommended set).
herramientas::CanalRegistro& registro();

}  // namespace ajustes
