// People views kept from before a pause: the single-read store's copy of a clip's 640 px view is
// put back into the background detector's folder and queued, so the clip is not read again.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ostrival/curvas_almacen.h"

namespace ostrival {

// For each clip of `vids`: when the detector is open, the stored view carries the mark of the
// clip's current rotation (in `rot`, the frame reader's table), the clip has no folder in the detector's folder yet and its stored
// curve (in `almacen`) has no people, copies the view there and queues it. A failed copy or hand-over of one clip
// leaves no folder and is logged (the clip is read again); any other error is thrown.
void _vistas_guardadas(const fs::path& output_dir, const std::vector<std::string>& vids,
                       const std::shared_ptr<DetectorPersonasFondo>& fondo, const Rotaciones& rot,
                       const AlmacenCurvas& almacen);

}  // namespace ostrival
