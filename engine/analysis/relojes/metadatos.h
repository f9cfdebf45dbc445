// The recording time a clip's own metadata states as an absolute instant, and where it comes
// from: a phone's network time ("red": the QuickTime creation date, or creation_time of an Android
// recording) or the creation date of the Sony sidecar file beside the clip ("zona"). Times without
// a zone are never used. Reads the clip's tags (ffprobe) and the sidecar; writes nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "herramientas/json.h"

namespace relojes {

// One map of every tag of a probe document (ffprobe -show_format -show_streams): the format's
// tags, then each stream's in order, a later key replacing the value of an earlier one.
herramientas::Json tags_de(const herramientas::Json& sondeo);

// The path as ffmpeg/ffprobe must receive it: absolute, so it is never read as an option or a
// protocol.
std::string ruta_para_ffmpeg(const std::filesystem::path& p);

// POSIX seconds of a dated text that states its zone ("...Z", "...±HH:MM", "...±HHMM"), else null.
herramientas::Json epoch_de(const herramientas::Json& s);

// The tag map of a fresh probe of the clip; the empty map on any failure.
herramientas::Json tags_del_archivo(const std::filesystem::path& video_path);

// The Sony sidecar of the clip: "<name without its last extension>M01.XML" beside it.
std::filesystem::path sidecar_sony(const std::filesystem::path& video_path);
// {creacion: seconds or null} from the sidecar's CreationDate; the empty map when it cannot be read.
herramientas::Json leer_xml_sony(const std::filesystem::path& video_path);

// {epoch, fuente}: the metadata time record (both null when no accepted source gives a time).
// `tags` is the clip's tag map when already read (an empty map counts); nullopt probes the clip.
herramientas::Json hora_por_metadatos(const std::filesystem::path& video_path,
                                      const std::optional<herramientas::Json>& tags = std::nullopt);

}  // namespace relojes
