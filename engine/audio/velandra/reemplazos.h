// The audio replacement plan of a cut: for every clip that qualifies, which recorder audio plays
// under it (file, second in the file, length, second of the clip where it enters, lane), the chain
// of following files when one file does not cover the clip, the other recordings the user may
// switch to, and the gain that matches the camera sound filling the clip's edges to the
// microphone. Recomputed from the stored records each time; the only files read are the audio
// the level matching decodes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "velandra/cobertura.h"
#include "velandra/senal.h"
#include "velandra/usables.h"

namespace velandra {

using herramientas::Json;

// A recording that may sound under a shot: a single file (whole or partial, `piezas` nullopt) or a
// chain of one lane.
struct Candidata {
  double cubierto = 0.0;
  double nivel = 0.0;
  double p0 = 0.0;
  std::string archivo;
  std::string ruta;
  std::optional<std::vector<PiezaEncadenada>> piezas;
  bool operator==(const Candidata&) const = default;
};

// Whether the camera stretches before (`desde`) and after (`dur` − `hasta`) the microphone are
// each either short enough to stay silent or long enough to be filled with camera sound.
bool _bordes_validos(double dur, double desde, double hasta);

// Phrase (start, end, average log-probability) and stretch (start, end), seconds of one file.
struct Frase {
  double inicio = 0.0;
  double fin = 0.0;
  double avg_logprob = 0.0;
};
using TramoUsado = std::pair<double, double>;
// Overlap-weighted mean log-probability of the phrases over the stretches (every pair on its own);
// −99.0 when nothing overlaps.
double _claridad_en(const std::vector<Frase>& frases, const std::vector<TramoUsado>& tramos);
// The `claridad` list of a record as phrases (entries that are not three numbers are skipped).
std::vector<Frase> frases_de(const Json& claridad);

// The shot's duration and its candidates: whole singles, then chains, then for every lane without
// a whole candidate its best partial (at least MIN_PARCIAL_S, acceptable edges), by coverage.
std::pair<double, std::vector<Candidata>> _candidatas(const Json& c, const std::vector<AudioUsable>& usables);

// One piece per candidate of `orden`, in order: {archivo, inicio_en_archivo, duracion, desde,
// pista[, siguen]}; a single file clipped to where both the clip and the file run (its length from
// `largo_de`, by `archivo`), a chain as its first piece carrying the others in `siguen`.
std::vector<Json> _piezas(const std::vector<Candidata>& orden, const std::map<std::string, double>& largo_de,
                          double dur);

// The pieces of the clip's stored entry (`velandra`) that today's placing still puts in the clip,
// in walking order (the entry, its `siguen`, then each of `otras` with its own `siguen`): pointers
// into `c`, valid while it lives.
std::vector<const Json*> piezas_vigentes(const Json& c, const std::vector<AudioUsable>& usables);

// How a stretch of a media file is decoded: (path, start, seconds) → samples at FS, or nullopt.
using LectorPcm = std::function<std::optional<Muestras>(const std::filesystem::path&, double, std::optional<double>)>;
// The decoder itself (pcm at FS).
std::optional<Muestras> leer_pcm(const std::filesystem::path& ruta, double ini, std::optional<double> dur);

// Gain in dB (one decimal, −MAX_AJUSTE_CAMARA_DB to +MAX_SUBIDA_CAMARA_DB) that brings the camera
// sound to the microphone's level, both measured over the first 30 s of the piece; a raise is
// limited so that the fill stretches (second of `video`, seconds; at most 60 s of each read, and
// only for a raise) peak at most MAX_PICO_RELLENO_DB. nullopt when either source cannot be read.
std::optional<double> ajuste_camara_db(const std::filesystem::path& video, double ini_video,
                                       const std::filesystem::path& archivo, double ini_archivo, double dur,
                                       const std::vector<std::pair<double, double>>& relleno = {},
                                       const LectorPcm& leer = leer_pcm);

// Whether one clip of the cut has voice (see reemplazos_voz.h); empty: no such rule.
using ConVoz = std::function<bool(const Json&)>;

// Timeline index → microphone entry {archivo, inicio_en_archivo, duracion, desde, pista[, siguen],
// otras[, ajuste_camara_db]} of every clip of `timeline` that qualifies (with `solo_discursos`: a
// speech, a clip with voice by `con_voz`, or one the user linked to an audio file) and has a
// candidate recording. `fichas`: the stored records with the user's links merged in. With
// `nivelar` false no audio is decoded and no entry gets `ajuste_camara_db`.
std::map<std::size_t, Json> reemplazos_de_audio(const Json& timeline, const Json& fichas, bool solo_discursos = true,
                                                const ConVoz& con_voz = {}, const LectorPcm& leer = leer_pcm,
                                                bool nivelar = true);

// The plan as one JSON object keyed by the index written in decimal.
Json plan_como_json(const std::map<std::size_t, Json>& plan);

// The plan of a project's data folder: the timeline of its edit_plan.json, the records of its
// velandra.json (through `con_enlaces` when given, which merges the user's audio links) and the
// voice rule of its analysis and transcripts. {} without records or without a timeline.
Json plan_de_carpeta(const std::filesystem::path& carpeta_datos,
                     const std::function<Json(const Json&)>& con_enlaces = {});

}  // namespace velandra
