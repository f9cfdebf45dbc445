// Song analysis record: `analyze_track` gives one song's length, tempo, beat grid, phrase marks,
// energy and novelty curves, tempo stability and labelled sections, cached beside the song as
// `<file>.music.json` (one line, ASCII). A cache hit reads that file alone; the signal measuring
// lives in the module `brelondo_senal`, loaded the first time a song is really measured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "plataforma/subproceso.h"

namespace brelondo {

using herramientas::Json;

// Analysis rate in Hz: the decoder resamples to it and every frame operation uses it.
inline constexpr int SR = 22050;
// Hop between analysis frames, in samples.
inline constexpr int HOP = 512;
// Written into every record and required of a cached one.
inline constexpr int ANALYSIS_VERSION = 3;

// A song file holds at most this much (hours of uncompressed sound); a larger one is refused.
inline constexpr std::uint64_t TOPE_CANCION = std::uint64_t{2} << 30;

// A decoder that ran past its limit (killed).
class DecodeTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The song at `ruta` decoded by ffmpeg (from PATH) to mono raw samples at `sr` Hz in `formato`
// ("s16le", "f32le"), at most 120 s: the decoder's result; DecodeTimeout past the limit,
// std::system_error when ffmpeg cannot start or the song is no regular file of at most TOPE_CANCION.
plataforma::ResultadoProceso decodificar_pcm(const std::filesystem::path& ruta, int sr, const std::string& formato);

// The cache file of `audio_path`: its full name followed by ".music.json", same folder.
std::filesystem::path ruta_cache(const std::filesystem::path& audio_path);

// What the measuring hands to the record, unrounded.
struct Medida {
  double duration = 0.0;
  double bpm = 0.0;
  std::vector<double> beats;
  std::vector<double> phrases;        // 3 decimals, ascending
  std::vector<double> energy_curve;   // 4 decimals
  std::vector<double> novelty_curve;  // 4 decimals
  double tempo_stability = 1.0;       // 3 decimals
  Json sections = Json::array();      // section records, rounded
};

// The measuring of one song.
using Medidor = std::function<Medida(const std::filesystem::path&)>;
// The measuring as the module `brelondo_senal` exports it (entry "brelondo_medir").
using FirmaMedir = Medida(const std::filesystem::path& ruta);

// The audio-model tags: vocal gender ("male", "female" or none) and the audio embedding (none
// when there is no model or no answer). Both take the audio path and the duration in seconds;
// an empty member gives none.
struct Etiquetas {
  std::function<std::optional<std::string>(const std::filesystem::path&, double)> detect_vocal_gender;
  std::function<std::optional<std::vector<double>>(const std::filesystem::path&, double)> clap_audio_emb;
};

// What analysing a song is given by its caller.
struct ServiciosCancion {
  // The measuring; empty: the module `brelondo_senal`'s, loaded the first time a song is measured.
  Medidor medidor;
  // The audio-model tags; none: the CLAP tags of brelondo/clap.h.
  std::optional<Etiquetas> etiquetas;
};

// The record of the song at `path` (a cached one as read, a new one as written). `force`
// ignores the cache; `need_gender` and `need_emb` ask for the audio-model fields, merged into
// a current cached record without measuring again. Errors of the decode, the measuring and the
// final write reach the caller (DecodeTimeout, std::system_error, std::runtime_error).
Json analyze_track(const std::filesystem::path& path, bool force = false, bool need_gender = false,
                   bool need_emb = false, const ServiciosCancion& servicios = {});


// The program `brelondo <audio> [--force] [--gender]`; returns the exit status.
int programa(int argc, char** argv);

}  // namespace brelondo
