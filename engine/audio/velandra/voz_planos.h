// The camera clips that may become voice shots of a project: the speech probe's candidates
// (whatever was decided), the speeches the user confirmed or marked by hand, the speeches of a
// cut already built and, in speech material without music, every video with speech in its
// transcript that is not dance or party footage.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "herramientas/json.h"
#include "proyecto/servicios.h"

namespace velandra {

struct Vecinos;

// The set of video paths, or nullopt (measure every clip) when the footage analysis or the
// camera transcripts cannot be read. `con_habla` false leaves the transcripts' source out.
std::optional<std::set<std::string>> clips_de_voz(const std::filesystem::path& carpeta_datos, bool con_habla = true);
// The same with the speech-without-music rule and the speech stretches of `v` (either empty:
// that source adds nothing).
std::optional<std::set<std::string>> clips_de_voz(const std::filesystem::path& carpeta_datos, bool con_habla,
                                                  const Vecinos& v);
// The first form with the hand-marked speeches' files `archivos_a_mano` (empty: none).
std::optional<std::set<std::string>> clips_de_voz_con(const std::filesystem::path& carpeta_datos, bool con_habla,
                                                      const proyecto::ArchivosAMano& archivos_a_mano);

}  // namespace velandra
