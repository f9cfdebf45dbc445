// The WAV files of velandra's output folder: the probe of a recorder file's audio format, the
// 24-bit packing of the corrected copies and the plain 16-bit mono writer. Every WAV is written
// to the hidden sibling ".<name>.tmp", synced and then renamed over its destination, so a reader
// never sees a half-written file under the final name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <functional>
#include <stdexcept>

#include "herramientas/json.h"
#include "velandra/ajustes.h"

namespace velandra {

namespace fs = std::filesystem;

// Sample rate, channels and codec name ("" when ffprobe names none) of a first audio stream.
struct FormatoAudio {
  int sr = 0;
  int canales = 0;
  std::string codec;
  bool operator==(const FormatoAudio&) const = default;
};

// The first audio stream's format by ffprobe (60 s limit); absent, with the debug line
// "formato <path>: <why>", when the probe fails or gives a rate or channel count ≤ 0. An
// interruption passes through.
std::optional<FormatoAudio> _formato_audio(const fs::path& path);

// Samples in [-1, 1] as 24-bit little-endian PCM (clipped to 1 − 2⁻²³, truncated toward zero).
std::string _pcm24(std::span<const float> x);
std::string _pcm24(std::span<const double> x);

// The canonical 44-byte header of a mono PCM WAV with `datos` data bytes.
std::string cabecera_wav(int sr, int bytes_por_muestra, std::uint32_t datos);
// The hidden temporary a WAV destination is written through: ".<name>.tmp" beside it.
fs::path temporal_de(const fs::path& destino);

// Writes `a` as a mono 16-bit WAV at `fs` (samples × 32767 truncated toward zero), creating the
// folder. On failure or interruption the temporary is removed and the failure reaches the
// caller; an earlier destination stays as it was. Returns `destino`.
fs::path escribir_wav(const fs::path& destino, std::span<const double> a, int fs = FS);

// Free bytes of the volume holding a folder; empty: the file system's own figure.
using EspacioLibre = std::function<std::uintmax_t(const fs::path&)>;

// A 24-bit mono copy of `origen` at its own rate on the camera clock: dropouts applied (silence
// for a loss, repeats removed), resampled by `deriva_ppm` with libsoxr HQ, streamed in 30 s
// blocks through the hidden temporary (reading, resampling and writing overlap on three threads;
// the bytes are those of one stream). Returns `origen` when the file may play as it is,
// `destino` when a copy was written, absent when none could be made (nothing left behind).
// Throws SinEspacioCopia (after the "[audio]" line) when the disk has no room, before or while
// writing; an interruption passes through with the temporary removed and the decoder reaped.
std::optional<fs::path> preparar_audio_corregido(const fs::path& origen, const fs::path& destino, double deriva_ppm,
                                                 double dur_s = 0.0, const herramientas::Json& saltos = nullptr,
                                                 const EspacioLibre& libre = {});

// The whole-array drift correction by linear interpolation (the copies do not use it).
std::vector<float> corregir_deriva(std::span<const float> a, double deriva_ppm, int fs = FS);

// ---- The copies of a run --------------------------------------------------------------------

// The copy's file name in the output folder: "<stem>_corregido.wav", the stem followed by "_" and
// the first 6 hex digits of the SHA-1 of `ruta` when another entry of `todas` (paths, or an object
// keyed by path) has the same name without extension, ignoring case.
std::string nombre_copia(const std::string& ruta, const herramientas::Json& todas);

// The copy maker `preparar_copias` calls (preparar_audio_corregido unless a test replaces it).
using HacerCopia = std::function<std::optional<fs::path>(const fs::path& origen, const fs::path& destino,
                                                         double deriva_ppm, double dur_s,
                                                         const herramientas::Json& saltos)>;

// For every recording that goes to the cut (usable, or with a clip confirmed one by one; with
// `voz`, only when one of its confirmed clips is in it) the corrected copy in `salida`, recorded
// in its record (`audio_corregido`, `factor_copia`, `copia_fallo` "sin_espacio"). Returns the
// usable records (para_reemplazar), in order, with their new fields. `todas` empty: `fichas`.
herramientas::Json preparar_copias(herramientas::Json& fichas, const fs::path& salida,
                                   const std::optional<std::set<std::string>>& voz = std::nullopt,
                                   const herramientas::Json& todas = nullptr, const HacerCopia& hacer = {});

// The run's closing step: the copies (timed as the part "copias"), the final save of
// velandra.json in `datos`, the progress bar's end when `avance`, and the summary line.
herramientas::Json& _copias_y_guardar(herramientas::Json& fichas, const fs::path& datos, const fs::path& salida,
                                      const std::optional<std::string>& carpeta_audio, bool avance = true,
                                      const std::optional<std::set<std::string>>& voz = std::nullopt,
                                      const HacerCopia& hacer = {});

// Steps of 1000 of a stage fraction: capped at 1, half to even, no lower bound.
long long pasos_de(double fraccion);
// The stage's progress ("pasos" of 1000), after setting the detail line when `texto` is not
// empty. Ordinary errors are dropped; an interruption passes.
void _avance(double fraccion, const std::string& texto = "");

}  // namespace velandra
