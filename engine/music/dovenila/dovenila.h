// Music sources: song candidates found on the video site through the yt-dlp program (flat
// searches and a video's mix, metadata only), downloaded and re-encoded by ffmpeg to AAC at
// -14 LUFS as `<id>.m4a` in the caller's folder (yt-dlp leaves `<id>.raw.<ext>` there, removed
// once the song is encoded). `MusicSource` is the seam another catalogue can take;
// `YouTubeSource` holds no state.
//
// yt-dlp runs as a child with an argument vector (`--ignore-config`, the search text or the
// address after "--"; addresses rebuilt from the id on RUVO_MUSICA_SITIO; a download is told the
// folder of the engine's ffmpeg, RUVO_FFMPEG_DIR's or the search path's). Without the site
// setting, or with a program that cannot start, the source is not available
// (ExtractorNoDisponible); one failed query or song is a warning and the others go on; a yt-dlp
// that hangs costs the run one time limit for its searches and one for its downloads. A pause or
// cancel request kills the child and passes through.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "herramientas/registro.h"

namespace dovenila {

using herramientas::Json;

inline constexpr int LUFS_TARGET = -14;
// The highest true peak of a loudness copy, dBTP.
inline constexpr double TP_TARGET = -1.5;
inline constexpr int MIN_SONG_S = 90;
inline constexpr int MAX_SONG_S = 480;

// An operation the source does not provide.
class NoImplementado : public std::logic_error {
 public:
  NoImplementado() : std::logic_error("") {}
};

// The extractor cannot be used: the site is not configured or yt-dlp cannot start.
class ExtractorNoDisponible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs of yt-dlp of one kind that answered and that failed, and whether one was killed at its time
// limit. Once one ran out of time, whatever answered before, yt-dlp hangs: the next ones fail at
// once instead of each waiting out its own limit, so a run's searches, and its downloads, cost one
// limit each.
struct Respuestas {
  std::atomic<int> si{0}, no{0};
  std::atomic<bool> vencido{false};
  bool colgado() const { return vencido; }
  bool ninguna() const { return no > 0 && si == 0; }
  void fallo(bool por_limite) {
    ++no;
    if (por_limite) vencido = true;
  }
};

class MusicSource {
 public:
  virtual ~MusicSource() = default;
  // Songs (DownloadedSong records) found, filtered and downloaded per query.
  virtual Json search_and_download(const std::vector<std::string>& queries, const std::filesystem::path& out_dir,
                                   int per_query = 3, int offset = 0,
                                   const std::optional<std::vector<std::string>>& avoid_terms = std::nullopt,
                                   int min_s = MIN_SONG_S, int max_s = MAX_SONG_S);
  // MusicEntry records of a flat search of each query, in query order.
  virtual Json search_metadata(const std::vector<std::string>& queries, int per_query = 20);
  // Copies of the entries that ended as a finished song, with `file`, in entry order.
  virtual Json download_entries(const Json& entries, const std::filesystem::path& out_dir);
  // The first `n` entries of the video's mix, the seed left out.
  virtual Json mix_entries(const std::string& video_id, int n = 25);
  // Whether the source was asked and never answered (every search and mix failed).
  virtual bool sin_respuesta() const { return false; }
  // Whether songs were to be downloaded and none could be (every download failed).
  virtual bool sin_descargas() const { return false; }
};

class YouTubeSource : public MusicSource {
 public:
  Json search_and_download(const std::vector<std::string>& queries, const std::filesystem::path& out_dir,
                           int per_query = 3, int offset = 0,
                           const std::optional<std::vector<std::string>>& avoid_terms = std::nullopt,
                           int min_s = MIN_SONG_S, int max_s = MAX_SONG_S) override;
  Json search_metadata(const std::vector<std::string>& queries, int per_query = 20) override;
  Json download_entries(const Json& entries, const std::filesystem::path& out_dir) override;
  Json mix_entries(const std::string& video_id, int n = 25) override;
  bool sin_respuesta() const override;
  bool sin_descargas() const override;

  // The MusicEntry of one result entry (id, title, uploader, channel, url, duration, view_count,
  // query), lacking values filled in.
  static Json _shape_entry(const Json& e, const std::string& query);
  // The raw download of video `video_id` in `out_dir`, or none after a warning.
  std::optional<std::filesystem::path> _download(const std::string& video_id, const std::filesystem::path& out_dir);
  // normalize_audio, then the raw file removed when it succeeded.
  bool _normalize(const std::filesystem::path& raw, const std::filesystem::path& norm);

 private:
  // Shared by copies of the source.
  std::shared_ptr<Respuestas> respuestas_ = std::make_shared<Respuestas>();  // searches and mixes
  std::shared_ptr<Respuestas> descargas_ = std::make_shared<Respuestas>();
};

// Re-encodes `raw` to `norm` (AAC 192k, 44100 Hz, no video, the source's tags) at LUFS_TARGET
// through a temporary sibling renamed on success: the song decoded and measured once in the engine,
// then that gain applied whole, so the song keeps its shape (a song louder than the target is
// turned down); a true-peak limiter in the engine holds only the peaks the gain would lift over
// TP_TARGET, with the gain that brings the limited song to the target (at most 40 dB over the
// song's own). ffmpeg encodes the engine's samples; the encoded copy is measured, and moved as a
// whole and encoded again while its peak or loudness is off. A copy its peaks keep more than 1 LU
// under the target is taken at the most they allow, and a progress line says its level. A song over
// 20 minutes is copied by ffmpeg's single-pass loudness filter instead (the engine keeps no more
// samples). False after a warning when ffmpeg fails, the copy cannot be measured or its peak stays
// over. `raw` is never touched; no partial copy is left on any end. ffmpeg missing or past its
// limit (300 s and one more per second of the song) throws.
bool normalize_audio(const std::filesystem::path& raw, const std::filesystem::path& norm);

// A progress line on standard output, whole (one writer at a time) and flushed at once.
void linea(const std::string& texto);

// The module's log channel: its warnings go to standard error until a caller points them elsewhere.
herramientas::CanalRegistro& registro();

// Whether `id` can name a video and a file: 1 to 64 of A-Z, a-z, 0-9, "_" and "-".
bool id_valido(const std::string& id);

}  // namespace dovenila
