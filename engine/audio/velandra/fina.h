// Fine sync of the recorder files the day anchoring placed: each file is measured against the
// best-overlapping clip of up to two different cameras, the measurements are joined into one
// verdict (with the second opinion or the consistency check when it rests on one camera), and
// the clips it covers are placed one by one, with the recorder's dropouts. The result per file
// is its `sincronia` record.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "herramientas/json.h"
#include "velandra/por_clip.h"

namespace velandra {

struct Vecinos;

// Every footage row of type "video", in path order (whatever the rows' order): path →
// (recording_start_time, metadata.duration_seconds), either unknown when missing.
MapaClips todos_los_clips(const herramientas::Json& footage);
// A footage row's camera_id as text (a number as its JSON text); nullopt when missing or null.
std::optional<std::string> camara_de(const herramientas::Json& fila);

// The day's clips as recorder file `ficha` sees them: each camera's clips moved by the
// correction its anchoring measured for that camera. With no correction the result is `todos`
// itself (built from `footage` when null).
std::shared_ptr<const MapaClips> clips_de_ficha(const herramientas::Json& ficha, const herramientas::Json& footage,
                                           std::shared_ptr<const MapaClips> todos = nullptr);

// The memo key of one camera's line measurement for a recorder file.
std::string memo_clave_recta(const std::string& ruta, const std::string& clip, double offset, std::size_t elegidos);

// Recorder path → `sincronia` record for every anchored record of `fichas`, in its order.
// `solo` (null: every clip) limits the clips measured one by one; `memo` (null: none) keeps
// every measurement for later calls of the same run. Only `memo` is written. The decoding and the
// measurements are those of `v` (complete: see con_reales).
herramientas::Json sincronizar_todos(const Vecinos& v, const herramientas::Json& fichas, const herramientas::Json& footage,
                                     int max_camaras = 2, const std::set<std::string>* solo = nullptr,
                                     Memo* memo = nullptr);

}  // namespace velandra
