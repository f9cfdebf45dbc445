// The user's links shown to the rest of the engine as recorder records: each link becomes a clip
// measured on its own (`por` "usuario") in the record of its audio file, moved into the file's
// corrected copy like any other measurement, or in a record of its own that plays the file on
// disk. Nothing of the links is written: the result lives as long as the caller keeps it; the
// durations measured on the way are kept for the next command (duraciones.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "herramientas/json.h"

namespace enlaces {

// Paths of the clips a project analysed.
using Clips = std::unordered_set<std::string>;

// The clips of project `d`: the keys of its footage_analysis.json, read once per version of the
// file (path, size, modification time) in this process; null without a readable analysis, and
// then no link is judged by its clip.
std::shared_ptr<const Clips> clips_del_proyecto(const std::filesystem::path& d);
// The keys of an analysis table `fa` already read (none when it is not an object).
Clips clips_de(const herramientas::Json& fa);

// Why no reader can use link `e` (a valid entry); none when it can be used. In this order: an
// audio path that is not absolute names no file once the folder it was typed in is gone ("ruta
// relativa"); a clip that is not among `clips` ("clip fuera del proyecto"; not judged when
// `clips` is null); an audio that plays from disk (no record of `fichas`, the recorder records,
// plays it from a corrected copy of its own) and is not there now, an unplugged disk's too
// ("audio no encontrado"), is not a regular file ("audio que no es un archivo") or whose folder
// cannot be looked into ("audio sin acceso"). Never opens the audio.
std::optional<std::string> inutil(const herramientas::Json& e, const Clips* clips,
                                  const herramientas::Json* fichas = nullptr);

// The valid links among `enlaces` that no reader can use, each {clip, audio, motivo}, in their
// order; each audio is examined once.
herramientas::Json inutiles(const herramientas::Json& enlaces, const Clips* clips,
                            const herramientas::Json* fichas = nullptr);
// The same for the links file of project `d`, judged by the project's own clips and records.
herramientas::Json inutiles(const std::filesystem::path& d);

// How many unusable links are named one by one, in the review list and on the job stream; the
// rest are told by their count.
inline constexpr std::size_t AVISOS_INUTILES = 5;
// The review entries of unusable links `lista` (as inutiles() gives them): the first
// AVISOS_INUTILES as {"c": "enlace_inutil", "n": the audio's file name, "audio", "clip",
// "motivo"}, then, when there are more, one {"c": "enlaces_inutiles", "n": ARCHIVO, "cuantos":
// how many there are in all}.
herramientas::Json revisar_inutiles(const herramientas::Json& lista);

// The records `fichas` (the `archivos` map of velandra.json) with the usable links of project
// `d` added (a link `inutil` names is left out, at once). With no such link the answer is
// `fichas` itself; otherwise the new map is built in `guardado` and that is the answer. `fichas`
// is never changed; records no link touches are copied unchanged. A recording with no duration
// of its own or of its links gets the one measured before (duraciones()) or probed now.
const herramientas::Json& con_enlaces(const herramientas::Json& fichas, const std::filesystem::path& d,
                                      herramientas::Json& guardado);

}  // namespace enlaces
