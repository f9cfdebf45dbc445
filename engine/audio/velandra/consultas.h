// The questions the rest of the engine asks of stored recorder records (velandra.json): which
// recordings may replace speech audio, which clips were confirmed one by one or linked by the
// user, which records closed their sync, where their clips fall and what drift was measured, the
// summary the application shows with its review codes, and the takes that have a microphone of
// their own. All only read; a missing, null or empty field counts as absent.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"

namespace velandra {

using herramientas::Json;

// The member `clave` of `f` when it is an object, else an empty object.
const Json& objeto(const Json& f, std::string_view clave);

// Whether one record may replace speech audio: voice, anchored by agreement, its sync closed.
bool reemplaza(const Json& ficha);
// The usable records of `fichas`, in its order.
Json para_reemplazar(const Json& fichas);
// Clip path → pos_s of the clips confirmed one by one, in stored order. Throws
// std::invalid_argument for a confirmed entry without a position.
Json clips_sincronizados(const Json& ficha);
// The camera clips that carry a recording linked by the user.
std::set<std::string> enlazados(const Json& fichas);

// The footage rows (path, row) in path order: the rows' own order is the order the analysis
// finished them, which varies from run to run.
std::vector<std::pair<const std::string*, const Json*>> filas_por_ruta(const Json& footage);

// A closed sync that fixes the file's second 0 on the day.
bool _fino(const Json& f);
// Clip path → second of the recording where clip second 0 falls: the takes a closed record
// closed with (placed from `footage`'s recording_start_time, in path order), then the clips
// confirmed one by one, which win where both give one.
Json _posiciones(const Json& f, const Json& footage);
// The measured clock drift in ppm (closed file line, first closed camera, median of the confirmed
// clips' own drifts, the inherited one), 0.0 when none was measured.
double deriva_de(const Json& f);

// {medido, sincronizados, revisar, sin_voz, soundbites} of the project's stored results; `revisar`
// ends with the recordings left unplaced because the speech model did not load (code
// "mic_sin_modelo", with `modelo`, the folder it was looked for in).
Json resumen(const std::filesystem::path& carpeta_datos);
// Why a voice file was not placed: "mic_sin_ubicar", "mic_sin_video" or "mic_sin_confirmar".
std::string codigo_revisar(const Json& ficha);
// A voice record closed without one-take mode and without dropouts.
bool por_posicion(const Json& ficha);

// The takes (clip file names without extension) that a voice recording synced in interview mode
// was recorded for.
std::set<std::string> tomas_con_microfono(const std::filesystem::path& carpeta_datos);
// Take → what its own microphone said during the take (phrases starting in [pos, pos + duration)),
// the longest text per take. Throws std::invalid_argument for a malformed transcript.
Json texto_de_tomas_con_microfono(const std::filesystem::path& carpeta_datos,
                                  const std::map<std::string, double>& duraciones);
// [start, end, average log-probability] per phrase of a recognition result, each to 3 decimals.
Json _claridad(const Json& t);

}  // namespace velandra
