// A candidate song link (a search result, as yt-dlp answers it and as the search keeps it): the
// keys that share their text with the rows' keys.
#pragma once

namespace filas::candidatas {

// Seconds of the song.
inline constexpr const char kDuracion[] = "duration";
// The metadata quality among a link's score parts.
inline constexpr const char kMetadata[] = "metadata";

}  // namespace filas::candidatas
