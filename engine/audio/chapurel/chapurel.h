// Module `chapurel`: audience reactions (applause, laughter, cheering) of the footage files. The
// detector tells broadband noise from music and voice by spectral flatness relative to each
// file's median, with a level gate against silence; events are cached per output folder in
// `chapurel.json` and queried by time span and instant.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"

namespace chapurel {

using herramientas::Json;

inline constexpr const char* CACHE_FILE = "chapurel.json";

// The module's debug log (decoder and cache failures) is the channel "chapurel" of the process's
// log sink (herramientas/registro.h): by default "chapurel: <text>" on standard error when
// RUVO_DEBUG=1.

// Mono samples of the file's default audio stream at `sr` Hz, full scale ±1, decoded by ffmpeg
// (at most `limite_s` seconds of wall time). nullopt when the decoder could not start or ran out
// of time (one debug line); empty when it delivered nothing (no audio stream, unreadable file).
// Throws std::runtime_error when the byte count is not a whole number of samples, and
// plataforma::Interrupcion on a pause request.
std::optional<std::vector<float>> _decode_mono(const std::string& video_path, int sr, double limite_s = 1800.0);

// Per-window series: centre time (s), level (dB full scale, -120 for silence) and spectral
// flatness (0…1) of Hann windows of `win_s` every `hop_s`.
struct Ventanas {
  std::vector<double> t, db, flat;
};
Ventanas _features(std::span<const float> x, int sr, double hop_s, double win_s);

// The same windows measured as the samples come, keeping only what later windows read. Throws
// std::invalid_argument when hop or win is under one sample.
class Extractor {
 public:
  Extractor(int sr, double hop_s, double win_s);
  void agregar(std::span<const float> muestras);
  long long muestras() const noexcept { return total_; }
  Ventanas resultado() && { return std::move(v_); }

 private:
  int sr_;
  long long hop_, win_;
  std::vector<float> w_, f_;
  std::vector<float> buf_;  // the samples from index base_ on
  long long base_ = 0, total_ = 0, i_ = 0;
  Ventanas v_;
};

// Inclusive index pairs of the maximal runs of true elements, ascending.
std::vector<std::pair<std::size_t, std::size_t>> _runs(const std::vector<bool>& mask);

// Reaction events {start, end, peak_t, strength, ratio, flatness, kind} of a window series.
Json detect_events(const std::vector<double>& t, const std::vector<double>& db, const std::vector<double>& flat,
                   const Json& cfg);
Json detect_events(const std::vector<double>& t, const std::vector<double>& db, const std::vector<double>& flat);

// The reaction events of one media file; [] when it has under one second of audio or cannot be
// decoded.
Json extract_reactions(const std::string& video_path, const Json& cfg);
Json extract_reactions(const std::string& video_path);

// Progress of a cache update: files measured so far (from 1), files to measure, file name.
using Progreso = std::function<void(long long hecho, long long total, const std::string& nombre)>;

// Brings `output_dir`/chapurel.json up to date for `video_paths` (new or changed files measured
// on `max_workers` threads; the cache and `progress` stay on this thread) and returns
// {path: events} for every given path, in order. A file whose decoder could not run gets no
// entry and is measured again next time. A pause, or a file that vanished while measured, ends
// the call after the files finished so far are written.
Json ensure_chapurel(const std::vector<std::string>& video_paths, const std::filesystem::path& output_dir,
                     bool force = false, int max_workers = 4, const Progreso& progress = {});

// Measures `video_path` now, on this thread, for a later ensure_chapurel of `output_dir` to take
// (once) instead of measuring it; nothing when the cache already holds the file as it is. A pause
// leaves it to be measured then.
void adelantar(const std::string& video_path, const std::filesystem::path& output_dir);

// The events overlapping (start, end) strictly; null counts as no events. Copies of the records.
Json events_in(const Json& events, double start, double end);

// The strongest reaction covering `t`: each event with start - preroll <= t <= end offers its
// strength, ramped from 0.6 to 1.0 of it over the lead-in before `start`; 0.0 when none covers
// `t` or `events` is null or empty. `cfg` must hold "preroll" (seconds); an event without start,
// end or strength throws.
double reaction_score_at(const Json& events, double t, const Json& cfg);
// The same with the central configuration's AUDIO settings.
double reaction_score_at(const Json& events, double t);

// The developer's report on a footage folder: the `limit` strongest reactions with their time.
void _report(const std::string& folder, int limit = 12);

}  // namespace chapurel
