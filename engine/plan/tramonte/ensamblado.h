// The assembly of the cut: the scene pool merges, whole short takes, every good part of a clip,
// invisible cuts inside one take, the last-chance rescue, and the plan rows (chronological key,
// shot-duration control, per-file cap, covering invisible cuts with another camera).
//
// The measuring neighbours come in as function values (`Medidas`) so the steps run on fakes in
// tests. A profile or gate that throws an ordinary error counts as an unmeasured window (one line
// per file on standard output); an interruption or an exit request passes through.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "tramonte/estado.h"
#include "tramonte/gates.h"

namespace tramonte {

using herramientas::Json;
using Tramo = std::pair<double, double>;
using Fila = std::pair<Json, Json>;  // (candidate clip record, segment record)

// Scene qualities that discard a scene.
const std::set<std::string>& QUALITY_DISCARD();
// NO_MEDIDO (gates.h): the reason of a window that could not be measured.

// What the assembly measures with. An empty member takes the default of `completar`.
struct Medidas {
  // window_profile(file, start, end): the profile record; an empty object when unmeasured.
  std::function<Json(const std::string&, double, double)> perfil;
  // pick_window(clip {start, end}, profile, target length, allow_dirty): the best window.
  std::function<std::optional<Tramo>(const Json&, const Json&, double, bool)> pick_window;
  // _bad_window(profile, file): the failing reason, or null.
  std::function<Json(const Json&, const std::string&)> bad_window;
  // _gate_medida(profile, file): (reason or null, excess record or null).
  std::function<std::pair<Json, Json>(const Json&, const std::string&)> gate_medida;
  std::function<double(const std::string&, double)> min_dur_de;
  std::function<double(const std::string&)> shake_max;
  // _ctx_umbral(file, CLIPINT key).
  std::function<double(const std::string&, const std::string&)> ctx_umbral;
  // razones(profile, file): {mov, foc, luz, exi}.
  std::function<Json(const Json&, const std::string&)> razones;
  // _restar(start, end, spans): the uncovered pieces.
  std::function<std::vector<Tramo>(double, double, const std::vector<Tramo>&)> restar;
  // Worker threads of the window checks; 0: config::trabajadores_video() of the run's frame size.
  int trabajadores = 0;
};

// `m` with every empty member filled: the frame reader's window profile and picker, a gate that
// fails only an empty profile, the minimum and shake limit from the run state `st` (factory values
// without it), the factory thresholds, no ratios, and plain span subtraction.
Medidas completar(Medidas m, const EstadoCorrida* st = nullptr);

// ---- scene pool
struct EntradaEscena {
  std::string video;
  Json escena;
  Json transcripcion;
};
using Piscina = std::vector<EntradaEscena>;

Json _escena_unida(const std::vector<Json>& escenas);
Piscina _merge_narrative_scenes(const Piscina& pool, const std::vector<std::string>& narrative_types,
                                double max_gap = 0.5, const std::set<std::string>& demoted = {});
Piscina _merge_short_scenes(const Piscina& pool, double min_dur, const Medidas& m, double max_gap = 0.5);
bool _toma_limpia(const Json& prof, const std::string& video_file, const Medidas& m);
using VentanaOk = std::function<bool(const std::string&, double, double)>;
// `ventana_ok` runs on the workers of `m`; one that throws an ordinary error answers false.
Piscina _tomas_cortas_enteras(const Piscina& pool, double min_dur, double max_dur, const VentanaOk& ventana_ok,
                              const MapaOrden<double>& file_dur, const Medidas& m, double max_gap = 0.5);
// The builder's window filter of whole takes: profile not empty, no bad-window reason, clean.
VentanaOk ventana_toma_entera(const Medidas& m);

// ---- candidates
std::string build_clip_reason(const Json& scene, const Json& breakdown, const std::string& transcript_text = "");

// ---- good parts
struct Parte {
  double start = 0, end = 0;
  std::string reason;  // empty: a good part
  Json exceso;
};
struct Partes {
  std::vector<Tramo> buenas;
  std::vector<Parte> resto;
};
Partes _partes_utiles(const std::string& video_file, const Json& seg, double md, const Medidas& m, double paso = 1.0);
Json _descartes_de_partes(const std::string& video_file, const std::vector<Parte>& resto, const Json& scene_index,
                          const Json& section, const Json& score);
void _sumar_lo_bueno(Json& clips, Json& all_discards, const Json& footage_analysis, double min_dur,
                     const std::set<std::string>& habla, const Medidas& m);

// ---- invisible cuts
struct Cuentas {
  long long fundidos = 0, separados = 0, recortados = 0, no_pudo = 0;
};
// file -> (clip, segment) pairs pointing into the selection; clips own their segments.
using ParesPorArchivo = std::vector<std::pair<std::string, std::vector<std::pair<Json*, Json*>>>>;
ParesPorArchivo pares_por_archivo(Json& clips);
Cuentas _cortes_invisibles(ParesPorArchivo& por_archivo, double min_dur, double max_fusion, const VentanaOk& ventana_ok,
                           const Medidas& m);
bool _medio_inaceptable(const std::string& video_file, double desde, double hasta, const Medidas& m);
bool _hueco_limpio(const std::string& video_file, double desde, double hasta, const Medidas& m, double paso = 2.0);

// ---- rescue
// `piso` (take -> [start, end], as `piso_del_corte` gives it): a pending take named there enters
// with that span, whatever its sharpness, as the table's floor gives it back.
Json _ultima_oportunidad(const Json& footage_analysis, const Json& all_selected, const Json& all_discards, double max_b,
                         const Medidas& m, const Json& piso = Json());

// ---- plan rows
struct ClaveTimeline {
  long long dia = 0;
  int forma = 0;  // 0 trusted clock, 1 file sequence
  double hora = 0;
  std::uint64_t secuencia = 0;
  std::uint64_t camara = 0;
  double in_point = 0;
  auto operator<=>(const ClaveTimeline&) const = default;
};
ClaveTimeline _timeline_sort_key(const Json& clip, const Json& footage_analysis,
                                 std::optional<double> seg_start = std::nullopt);
std::uint64_t _clip_seq_num(const std::string& path);
void ordenar_filas(std::vector<Fila>& filas, const Json& footage_analysis);
std::pair<double, double> _en_cuadros(double inicio, double fin, double largo, double fps);
bool _exento_de_controles(const Json& c, const Json& sg);
std::pair<std::vector<Fila>, Json> _duracion_elegida(std::vector<Fila> filas, std::optional<double> minimo,
                                                     std::optional<double> tope, const Json& footage_analysis,
                                                     const Medidas& m);
std::pair<std::vector<Fila>, Json> _limitar_fragmentos(std::vector<Fila> filas, std::optional<long long> n);
std::pair<std::vector<Fila>, long long> _tapar_cortes_invisibles(std::vector<Fila> filas,
                                                                 const Json& footage_analysis,
                                                                 double max_desvio_s = 15.0);

// The cut's own rules on its rows, after the automatic and the hand layers: every shot within its
// length (`max_clip_duration`, `narrative_max_duration` for the narrative types; a whole speech, a
// whole short take, a photo or a hand rescue aside), each moment of the day shown once (the speech
// angles, which are stacked later, aside; the better-scored shot keeps the moment, the other keeps
// what is left of it when that is at least `min_dur`), no phrase of the file's transcript cut by a
// shot (the shot moves within its take to hold it whole or to stay clear of it, else it leaves:
// "corta_una_frase"), each section within its target (the
// lowest-scored shots leave first, speeches last) and the rows in day order. `targets`: section name
// to seconds (30 when absent). Dropped rows come back as discards ("mismo_momento",
// "sobra_en_seccion"). `rejilla` (section -> [step, shot length], as `ReglasCorte::rejilla` gives
// it): the grid of an earlier cut, kept where it was laid for shots of the same length, so that a
// rebuild with other controls cuts the same shots out of the same takes. `sobrantes` (take ->
// [[start, end], …], as `sobrantes_del_corte` gives it; null: none): the shots an earlier cut left
// over in their sections, kept out, and no other shot leaves for its section, so that a rebuild with
// other controls brings back none of them nor drops a shot for room.
struct ReglasCorte {
  std::vector<Fila> filas;
  Json descartes = Json::array();
  long long acortados = 0, repetidos = 0, sobrantes = 0;
  Json rejilla = Json::object();  // the grid each section was cut on
};
ReglasCorte _reglas_del_corte(std::vector<Fila> filas, const Json& footage_analysis, const Json& transcripts,
                              const Json& skill, const Json& targets, double min_dur, const Json& rejilla = Json(),
                              const Json& sobrantes = Json());
// The moment-once rule again once the hand pins have acted: each shot the user pinned in keeps its
// span (two pins of one moment both stay), and every shot of another file that shows part of a
// pinned moment keeps its longest stretch clear of the pins, as the rule cuts it, or leaves; what it
// gives up is a "mismo_momento" discard. Speech, a take's floor, photos and the user's own rows are
// not cut. The rows that stay in their order, the discards, and the counts of shots cut
// (`acortados`) and of shots that left (`repetidos`).
ReglasCorte _momentos_tras_pines(std::vector<Fila> filas, const Json& footage_analysis, const Json& transcripts,
                                 double min_dur);
// A row over scenes of other types than its clip's (a take fused across its scenes, good parts of a
// neighbouring scene) cut at the bounds where the scene type changes, each part under its own
// scene's type, so that it plays in that scene's section; a part shorter than `min_dur` stays with its neighbour. Speech, hand-marked speech,
// pinned rows, whole takes and photos stay whole.
std::vector<Fila> _filas_por_escenas(std::vector<Fila> filas, const Json& footage_analysis, double min_dur);

// What the row pipeline reads of the run.
struct ControlesFilas {
  std::optional<double> minimo;  // the raised minimum, or none
  std::optional<double> tope;    // the Continuidad cap, or none
  std::optional<long long> fragmentos;
};
ControlesFilas controles_de(const Json& skill, const EstadoCorrida& st);
// One row per segment of every selected clip, sorted, through the duration control and the
// per-file cap (their discards appended to `discards`), sorted again, and the invisible cuts
// covered by another camera. Prints the builder's lines.
std::vector<Fila> filas_del_plan(const Json& clips, const Json& footage_analysis, const ControlesFilas& ctl,
                                 Json& discards, const Medidas& m);

}  // namespace tramonte

namespace tramonte {

struct Corrida;

// The pool merges of one build in their order (narrative runs, short scenes, whole short takes),
// with the builder's lines.
Piscina fusionar_piscina(const Piscina& pool, const std::vector<std::string>& narrative_types,
                         const std::set<std::string>& demoted, double min_dur, const EstadoCorrida& st,
                         const Medidas& m);

// The length cap of a merge under the run's controls (`_tope_largo` of level1_max_fusion);
// infinity when there is none.
double tope_fusion(const EstadoCorrida& st);

// The assembly after the quality passes, in two halves so other steps can run between them:
// good parts (without a merge cap), invisible cuts, clips' points settled, the rescue; then the
// plan rows into `c.filas`.
void armado_cortes_y_rescate(Corrida& c, const Medidas& m);
void armado_filas(Corrida& c, const Medidas& m);
// Both halves with the build's measures: the `armado` stage.
void etapa_ensamblado(Corrida& c);

}  // namespace tramonte
