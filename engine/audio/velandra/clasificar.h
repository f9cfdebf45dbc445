// Classification of a recorder folder: which audio files hold voice, sound without voice or
// nothing worth measuring, and which are only the backup copy of another. Cheap features of the
// whole file first; the voice-activity detector and a transcribed sample only for the files still
// in doubt. The transcriber is injected, so everything but the sample transcription runs without
// a speech recogniser.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "proyecto/solo.h"
#include "velandra/ajustes.h"
#include "velandra/senal.h"

namespace transcriptor {
class FuenteVoz;
}

namespace velandra {

// ---- features and the class rule

// 20·log10(max(x, 1e-9)): -180 for zero and negative values.
double _db(double x);

struct Rasgos {
  double duracion_s = 0.0;
  double nivel_db = -999.0;
  double pico_db = -999.0;
  double actividad = 0.0;  // share of 20 ms frames above 3 × the median frame RMS (and 1e-4)
};
// One pass over the samples (double accumulation, no copy).
Rasgos rasgos_de_muestras(Vista a, int fs = FS);

// Share of the blank-separated tokens that are words (at least one letter, letters more than half
// of the token's characters; letters of any script). 0.0 for no tokens.
double calidad_texto(std::string_view texto);

// The class record: the four features, then `clase`, `motivo`, `necesita_transcripcion` without a
// transcription, or `idioma`, `confianza`, `calidad_texto`, `necesita_transcripcion`, `clase`,
// `motivo` with one (an object with `texto`, `idioma`, `confianza`, any of them missing).
herramientas::Json clasificar_muestras(Vista a, int fs = FS, const herramientas::Json* transcripcion = nullptr,
                                       double voz_vad = 0.0);

// ---- same recording, same take

using Huella = std::vector<double>;
// (fingerprint: RMS per 320 samples at 16000 Hz, none under 320 samples; the whole samples), or
// (none, none) when the file cannot be decoded.
std::pair<std::optional<Huella>, std::optional<Muestras>> _huella(const std::filesystem::path& path);
// Pearson correlation of the common start above 0.99, lengths at most `tol_dur` s apart.
bool son_el_mismo_audio(std::span<const double> a, std::span<const double> b, int fs = FS, double tol_dur = 0.5);
// Cosine above 0.5 of the quiet frames (RMS at most the median of `pa`'s) of `tramo_s` seconds
// decoded from the middle of both files.
bool misma_toma(const std::filesystem::path& pa, const std::filesystem::path& pb, double dur_s,
                double tramo_s = TRAMO_MISMA_TOMA_S, int fs = FS);

// ---- voice activity per second

// The speech-probability source of the voice-activity detector. An empty factory gives the level
// source; a factory that returns none or throws means "no detector".
using FabricaFuenteVoz = std::function<std::unique_ptr<transcriptor::FuenteVoz>()>;

using Flags = std::vector<double>;
// 1.0 for every second in which the detector (default options, over the source `fuente` makes)
// placed speech; none when no detector can be had or there are no samples.
std::optional<Flags> voz_por_segundo(std::optional<Vista> a, int fs, const FabricaFuenteVoz& fuente = {});
// The same on samples already held as a vector (no copy of them is made).
std::optional<Flags> voz_por_segundo(const Muestras& a, int fs, const FabricaFuenteVoz& fuente = {});
// The same for a whole file, decoded `tramo_s` seconds at a time; none when the detector or any
// chunk fails. int(dur_s) + 1 flags at most.
std::optional<Flags> voz_por_segundo_archivo(const std::filesystem::path& path, double dur_s,
                                             double tramo_s = TRAMO_VOZ_S, int fs = FS,
                                             const FabricaFuenteVoz& fuente = {});

// ---- stretches of a sample

// (start seconds, dur_s) of the loudest `dur_s` seconds of `env` (`sr` frames per second); (0, none)
// when `env` is missing or not longer than the stretch.
std::pair<double, std::optional<double>> tramo_mas_fuerte(const std::optional<Huella>& env, double dur_s,
                                                          int sr = SR_HUELLA);
// (start second, dur_s) of the whole `dur_s` seconds with most voice (`voz`, else measured with
// `fuente`); none without flags or when they are not longer than the stretch.
std::optional<std::pair<double, double>> tramo_con_mas_voz(Vista a, double dur_s, int fs,
                                                           const std::optional<Flags>& voz = std::nullopt,
                                                           const FabricaFuenteVoz& fuente = {});

// ---- the injected transcriber

// One call: a path and either a window (`ini`, `dur` as JSON numbers or null: 30 and 30.0 are
// different calls) or a whole file with segments in a language.
struct Llamada {
  std::string ruta;
  herramientas::Json ini;  // null or a number
  herramientas::Json dur;  // null or a number; null or 0: the whole file
  bool con_segmentos = false;
  std::optional<std::string> idioma;
  bool operator==(const Llamada&) const = default;
};

// Progress: fraction from 0 to 1 and the base name of the file concerned.
using Avance = std::function<void(double, const std::string&)>;

class Transcriptor {
 public:
  virtual ~Transcriptor() = default;
  // {texto, idioma, confianza, segmentos, claridad}; may throw.
  virtual herramientas::Json transcribir(const Llamada& llamada) = 0;
  // Whether `precalcular` is offered at all.
  virtual bool tiene_precalcular() const { return false; }
  // Runs the calls ahead (in worker processes) so that the later `transcribir` of each answers at
  // once; true when it ran them. Never throws for a failed batch.
  virtual bool precalcular(const std::vector<Llamada>& llamadas, const Avance& avance) {
    (void)llamadas;
    (void)avance;
    return false;
  }
};

// ---- the folder

// path text -> record, in listing order (see the class record; undecodable files, cheap-rule
// decisions, undecided candidates, transcribed candidates and backup copies each have their
// shape), over the folder's audio files narrowed to `elegidos`. `dur_muestra_s` none or 0:
// candidates are transcribed whole.
herramientas::Json clasificar_carpeta(const std::filesystem::path& carpeta, Transcriptor* transcribir = nullptr,
                                      std::optional<double> dur_muestra_s = DUR_MUESTRA_S,
                                      const Avance& avance = {}, const solo::Elegidos& elegidos = {});

}  // namespace velandra
