// quibrano: clip measurement's frame reading. Frames at given frame numbers come upright,
// numbered and decoded exactly as OpenCV's capture gives them, from the fastest reader that can
// guarantee it; plus the small gray copy every measure takes. Everything is per process (rotation
// table, hardware decisions, exact-reader switch, verified signatures, refused files, reader
// pool, resize tables); nothing is written to disk. Concerns, one header each:
//   rotacion.h    rotation turns, `straighten`, seek threshold
//   lectura_hw.h  hardware-decoder decision per file and its window reader
//   lector_av.h   exact reader over FFmpeg's libraries and its process switch
//   lectores.h    reader pool and the exactness check against OpenCV (`_cuadros_av`)
//   muestreo.h    `frames_en_indices`, `sample_frames`
//   gris.h        `gray_small` and the ARM-exact resize
#pragma once

#include "quibrano/gris.h"
#include "quibrano/lector_av.h"
#include "quibrano/lectores.h"
#include "quibrano/lectura_hw.h"
#include "quibrano/muestreo.h"
#include "quibrano/rotacion.h"
