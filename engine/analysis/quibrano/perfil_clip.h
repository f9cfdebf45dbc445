// Clip profiles of an edit plan's timeline for the music-directed edit: quality, motion, framing,
// image-text tags and embedding, one verdict; kept in `clip_profiles.json` of the data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "quibrano/encuadre.h"
#include "quibrano/medidas.h"

namespace quibrano {

// "<video_file>|<start, 2 places>|<end, 2 places>".
std::string clave_clip(const std::string& video_file, double start, double end);

// The profile of a timeline entry (`video_file`, `start`, `end`) from its sampled frames, framed by
// the person boxes of `personas`; the fixed no-frames record when none can be read.
Perfil profile_clip(const herramientas::Json& clip, const FuentePersonas& personas);

// The measure of a clip that is not stored: profile_clip, entry "quibrano_perfil_clip" of the
// module quibrano (the frame reader), loaded when a clip is still to measure.
using FirmaMedidorClip = Perfil(const herramientas::Json& clip, const FuentePersonas& personas);

// Every clip of `edit_plan`'s timeline by clip key: stored profiles reused (unless `force`), the
// others measured (framed by `personas`) and the file rewritten after each. Progress lines go to
// `salida`.
herramientas::Json ensure_clip_profiles(const herramientas::Json& edit_plan, const std::filesystem::path& data_folder,
                                        const FuentePersonas& personas, bool force = false,
                                        std::ostream& salida = std::cout);

}  // namespace quibrano
