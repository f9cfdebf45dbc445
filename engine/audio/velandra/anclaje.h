// Day anchoring of recorder files: where each voice file starts on the cameras' clock, without
// trusting the recorder's clock. Four independent methods propose a start (phrases shared with
// the camera transcripts, the file's envelope in the whole day's trace, camera clips found inside
// the file, whitened-correlation votes of the camera clips that sound in it); the two-pass
// consensus with the recorders' own file dates decides. Everything runs on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/ajustes.h"
#include "velandra/anclaje_consenso.h"
#include "velandra/clasificar.h"
#include "velandra/frases.h"
#include "velandra/por_clip.h"
#include "velandra/senal.h"
#include "velandra/trazo.h"

namespace velandra {

// ---- normalised correlation and the whole-day envelope search

// Pearson coefficient of the template `y` against every window of `x` (one FFT and prefix sums);
// empty when `y` has under 8 samples or `x` is shorter than it; zeros for a flat template.
std::vector<double> ncc_normalizada(std::span<const double> x, std::span<const double> y);

// The stretch of `dur_s` seconds of `env` with the highest deviation (about 400 starts tried; the
// earliest on ties), and its start in seconds. The whole of `env` when it is not longer.
std::pair<std::vector<double>, double> tramo_con_mas_forma(std::span<const double> env, double dur_s, int sr);

struct AnclaEnvolvente {
  std::optional<double> epoch;
  double ncc = 0.0;
  double margen = 0.0;  // peak over the best peak 120 s or more away; may be +inf
  bool ok = false;
};
// Where the recorder envelope `env_pro` starts in the day trace (linear envelopes at `sr`).
AnclaEnvolvente anclar_por_envolvente(std::span<const double> env_pro, std::span<const double> env_evento,
                                      double t_evento, int sr, double min_ncc = MIN_NCC_EVENTO,
                                      double min_margen = MIN_MARGEN_EVENTO, const Islas& islas = {{0, 0}});

// Every run of `n` consecutive items of `ws`, in order.
template <class T>
std::vector<std::span<const T>> _ventanas(const std::vector<T>& ws, std::size_t n) {
  std::vector<std::span<const T>> r;
  if (n == 0 || ws.size() < n) return r;
  for (std::size_t i = 0; i + n <= ws.size(); ++i) r.emplace_back(ws.data() + i, n);
  return r;
}

// ---- camera clips inside the file

// A camera clip of the day: start epoch and duration (either may be missing in the analysis).
struct ClipDia {
  std::optional<double> t;
  std::optional<double> d;
};
struct AnclaClips {
  std::optional<double> epoch;
  int votos = 0;
  int de = 0;
  bool ok = false;
};
// Each clip's stretch of the day trace searched in the recorder envelope; the largest group of
// votes within TOL_CLIPS_S gives the start. Clips without start or duration are left out.
AnclaClips anclar_por_clips(std::span<const double> env_pro, std::span<const double> env_dia, double t0_dia,
                            const std::vector<ClipDia>& clips, int sr = SR_HUELLA, const Islas& islas = {{0, 0}});

// ---- shared transcript phrases

using Ngrama = std::vector<std::string>;
// N-gram of all-different words → starts of the segments where it is said, one per occurrence.
std::map<Ngrama, std::vector<double>> _ngramas(const std::vector<Segmento>& segmentos, int n = NGRAMA);

struct AnclaTexto {
  double fino = 0.0;    // the recorder file's start epoch
  int coherentes = 0;   // different n-grams that agree on it
  std::string clip;
  bool operator==(const AnclaTexto&) const = default;
};
// One entry per clip with at least `min_coherentes` different n-grams within `tol_s` of the
// median offset, most coherent first (equal counts in the order of `transcripciones`).
std::vector<AnclaTexto> anclar_por_texto(const std::vector<Segmento>& segmentos_pro,
                                         const PorRuta<std::vector<Segmento>>& transcripciones,
                                         const std::map<std::string, double>& tiempos, int n = NGRAMA,
                                         int min_coherentes = MIN_COHERENTES, double tol_s = TOL_COHERENCIA_S);

// ---- correlation votes of camera clips

// A video clip: start epoch, duration, camera key (the camera id as text, "None" without one),
// trust in that camera's clock.
struct ClipGcc {
  std::optional<double> t0;
  std::optional<double> dur;
  std::string camara = "None";
  double confianza = 1.0;
};
struct AnclaGcc {
  std::optional<double> epoch;
  int votos = 0;
  int de = 0;
  bool ok = false;
  std::map<std::string, double> correccion_camaras;  // camera key → seconds to add to its clips
  herramientas::Json posiciones = herramientas::Json::array();  // [clip, seconds in the file, sharpness]
};
// The clip's audio at `fs`, or null.
using CargarClip = std::function<Pcm(const std::string& clip)>;

// The indices of the first largest set of values within `tol` of one of them.
std::vector<std::size_t> _grupo(std::span<const double> valores, double tol);

// Votes of the camera clips found in the recorder audio `pro` (null: none) by whitened
// correlation, weighted by their cameras' clock trust. One spectrum of the file per call. The
// cameras are measured side by side: `cargar` is called from several threads at once.
AnclaGcc anclar_por_gcc(const Muestras* pro, const std::map<std::string, ClipGcc>& clips, const CargarClip& cargar,
                        int fs = SR_GCC);

// ---- the driver

// The camera key of a camera id: a text as it is, a missing or null id "None", a number in its
// JSON form.
std::string clave_camara(const herramientas::Json& camera_id);

// Places every file of `fichas` (path → classification record, in listing order) on the day:
// transcribes the voice files (writing `segmentos` and `claridad` into their records), runs the
// four methods and the two-pass consensus, and returns path → anchoring record for every file
// whose modification time could be read. A failure of the transcriber passes on.
herramientas::Json anclar_todos(herramientas::Json& fichas, const herramientas::Json& footage,
                                const herramientas::Json& transcripts, Transcriptor* transcribir,
                                const std::vector<double>& env_dia, double t0_dia, int sr = SR_HUELLA,
                                const Avance& avance = {}, const Islas& islas = {{0, 0}});

// Whether a file matched by one single take is that take's own microphone.
bool es_entrevista(double solape, double duracion);

}  // namespace velandra
