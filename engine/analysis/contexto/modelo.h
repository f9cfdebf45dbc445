// The camera model named by a file's container tags: make and model, a camera-specific encoder
// text, or the XAVC brand. A pure function, shared by the analysis rows, their completion step and
// the quick folder inspection.
#pragma once

#include <string>

#include "herramientas/json.h"

namespace contexto {

// Encoder texts that software and generic hardware encoders write (prefixes, lower case).
inline constexpr const char* ENCODER_GENERICO[] = {"lavf", "lavc", "avc coding", "x264", "x265", "h.264", "h.265", "hevc"};

// "make model" from the QuickTime make/model tags, else the plain ones; else an encoder text that
// names a camera; else "Sony XAVC" for an XAVC brand; else "". Tag names are compared in lower
// case; `tags` may be null or any JSON value (anything but an object names no camera).
std::string modelo_camara(const herramientas::Json& tags);

}  // namespace contexto
