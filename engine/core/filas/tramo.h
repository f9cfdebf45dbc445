// The piece of a clip that enters the cut, {video_file, start, end, absolute_start}, made from the
// clip's footage row: the speech rows of the table and the microphone search measure a recording's
// cover on it.
#pragma once

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "filas/metraje.h"
#include "filas/plan.h"

namespace filas {

// Length of a file from its footage row: metadata.duration_seconds when it is there and not 0,
// else the last scene end, else 0. Scenes that are not a list, or a scene that is not a record,
// throw std::invalid_argument.
inline double duracion(const Json& fila) {
  if (const auto d = Metraje(fila).duracion(); d && *d != 0.0) return *d;
  const Json& escenas = herramientas::miembro(fila, kEscenas);
  if (escenas.is_null()) return 0.0;
  if (!escenas.is_array()) throw std::invalid_argument("escenas que no son una lista");
  double fin = 0.0;
  for (const Json& e : escenas) {
    if (!e.is_object()) throw std::invalid_argument("escena que no es un registro");
    const Json& t = herramientas::miembro(e, kFinEscena);
    fin = std::max(fin, t.is_null() ? 0.0 : t.get<double>());
  }
  return fin;
}

// The piece of `video_file` in the table `fa` (path → row): the used span (start, end in seconds
// of the file), or the whole file by `duracion`; `end` capped at that length when known;
// `absolute_start` the row's recording_start_time + start, or null. A table that is not a map
// throws std::invalid_argument.
inline Json tramo(const std::string& video_file, const Json& fa,
                  const std::optional<std::pair<double, double>>& usado = std::nullopt) {
  if (!fa.is_null() && !fa.is_object()) throw std::invalid_argument("la tabla de análisis no es un mapa");
  const Json& fila = herramientas::miembro(fa, video_file);
  const double dur = duracion(fila);
  double inicio = 0.0;
  double fin = dur;
  if (usado) std::tie(inicio, fin) = *usado;
  if (dur != 0.0) fin = std::min(fin, dur);
  const std::optional<double> t = Metraje(fila).inicio();
  return Json{{kVideo, video_file},
              {kDesde, inicio},
              {kHasta, fin},
              {kInicioAbsoluto, t ? Json(*t + inicio) : Json(nullptr)}};
}

}  // namespace filas
