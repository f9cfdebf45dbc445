// What the selection and the sections of the cut need of the builder's other stages and of clip
// measurement, held as function values so each can be replaced (by the stage that owns it, or by
// a test). The defaults stand in for stages this engine does not have: merges and layers keep
// their input unchanged, the chronological key keeps the candidate order, speech tests find no
// speech, the speech records are completed without angle groups, and measurement goes to quibrano.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "quibrano/medidas.h"
#include "quibrano/ventanas.h"

namespace tramonte {

namespace fs = std::filesystem;
using herramientas::Json;

// One entry of the scene pool: the file, one scene and the file's transcript (shared by its scenes).
struct Triple {
  std::string video;
  Json escena;
  std::shared_ptr<const Json> transcript;
};
using Pool = std::vector<Triple>;
// Rows of the cut: (clip record, segment record) in playing order.
using Filas = std::vector<std::pair<Json, Json>>;
// Whether a span of a file may go whole into the cut.
using VentanaOk = std::function<bool(const std::string& video, double start, double end)>;

struct MuestrasDrone {
  std::vector<quibrano::MuestraMov> muestras;
  double t0 = 0.0, paso = 0.5;
};

struct Ensamblado {
  // ---- clip measurement
  std::function<quibrano::PerfilPtr(const std::string& video, double start, double end)> window_profile;
  // Movement samples of [a, b] of a file for the drone spans: the stored curve's when the plan
  // decides from curves, else read from the video.
  std::function<MuestrasDrone(const std::string& video, double a, double b)> muestras_drone;
  std::function<void()> cerrar_lectores;
  // Measure and cache span profiles / person boxes in worker processes; the count done.
  std::function<long long(const std::vector<std::tuple<std::string, double, double>>&)> profile_many;
  std::function<void()> save_profile_cache;
  std::function<long long(const std::vector<std::pair<std::string, double>>&)> person_boxes_many;
  std::function<std::vector<double>(const Json& segmento)> tiempos_persona;
  // Someone prominent in [a, b] at the given minimum score: true, false, or not measured.
  std::function<std::optional<bool>(const std::string& video, double a, double b, double min_score)> persona_medida;

  // ---- scoring: (scene, text of its range, scene type) -> (score, breakdown)
  std::function<std::pair<double, Json>(const Json& escena, const std::string& texto, const std::string& tipo)>
      score_scene_quad;

  // ---- assembly of clips
  std::function<Pool(const Pool&, const std::vector<std::string>& narrativos, const std::set<std::string>& demoted)>
      merge_narrative_scenes;
  std::function<Pool(const Pool&, double min_dur)> merge_short_scenes;
  std::function<Pool(const Pool&, double min_dur, double max_dur, const VentanaOk&)> tomas_cortas_enteras;
  std::function<bool(const Json& perfil, const std::string& video)> toma_limpia;
  // A key that orders clips chronologically (compared as JSON arrays); `t` a time within the clip.
  std::function<Json(const Json& clip, const Json& footage_analysis, std::optional<double> t)> timeline_sort_key;
  std::function<std::string(const Json& escena, const Json& breakdown, const std::string& texto)> build_clip_reason;
  std::function<std::pair<Filas, Json>(const Filas&, const Json& minimo, const Json& tope, const Json& footage_analysis)>
      duracion_elegida;
  std::function<std::pair<Filas, Json>(const Filas&, const Json& limite)> limitar_fragmentos;
  std::function<std::pair<Filas, long long>(const Filas&, const Json& footage_analysis)> tapar_cortes_invisibles;
  // The cut's rules on its rows (length, one moment once, section targets, day order):
  // (rows, transcripts, skill, targets, min_dur, grid to keep, surplus to keep) -> (rows, discards,
  // counts {acortados, repetidos, sobrantes, rejilla}).
  std::function<std::tuple<Filas, Json, Json>(const Filas&, const Json& footage_analysis, const Json& transcripts,
                                              const Json& skill, const Json& targets, double min_dur, const Json& rejilla,
                                              const Json& sobrantes)>
      reglas_del_corte;
  // The moment-once rule again after the hand pins: (rows, transcripts, min_dur) -> (rows,
  // discards, counts {recortados, fuera}).
  std::function<std::tuple<Filas, Json, Json>(const Filas&, const Json& footage_analysis, const Json& transcripts,
                                              double min_dur)>
      momentos_tras_pines;

  // ---- speech
  // Empty: this engine has no speech tests; the gate does not judge files.
  std::function<bool(const Json& escena, const std::string& texto, std::optional<double> voz, const Json& mic)>
      is_speech_scene;
  std::function<std::string(const std::string& video, const std::string& texto)> txt;
  std::function<std::set<std::string>(const Json& transcripts, const std::set<std::string>& fuera,
                                      const std::set<std::string>& aplausos)>
      operativos;
  std::function<std::optional<std::string>(const Json& transcripts)> dominant_language;
  std::function<bool(const Json& transcripts, const std::string& video, const std::optional<std::string>& idioma)>
      speech_strong;
  // The probe of the gate: (analysis, transcripts, voice per file, files, folder) -> the document.
  std::function<Json(const Json&, const Json&, const Json&, const std::set<std::string>&, const fs::path&)>
      sonda_discursos;
  std::function<void(Json& clips, const Json& footage_analysis, const Json& transcripts, const std::set<std::string>& demoted)>
      propagate_speech_sessions;
  std::function<Json(const Json& clips, const Json& transcripts, const fs::path&, const Json& footage_analysis)>
      write_speech_candidates;
  // The completion of the speech records that file writes (sonda.h's EnriquecerDiscursos); the
  // default has no angle groups. Empty: written as they are.
  std::function<Json(const Json& candidatos, const Json& fa, const Json& transcripts, const fs::path& data_folder,
                     const Json& usados)>
      enriquecer_discursos;
  std::function<long long(Json& clips, const Json& transcripts)> proteger_discursos;
  std::function<bool(const Json& clip)> has_full_speech;
  std::function<bool(const Json& clip, const std::set<std::string>& archivos)> se_borra;

  // ---- the user's hand layers (empty: none in this engine)
  std::function<Json(const fs::path& carpeta)> firolento_leer;
  std::function<std::pair<Filas, Json>(const Filas&, const Json& registros, const Json& footage_analysis, Json& discards)>
      firolento_aplicar;
  std::function<Json(const fs::path& carpeta)> rescates_leer;
  std::function<Filas(const Filas&, const Json& pins, const Json& footage_analysis, Json& discards)> rescates_aplicar;
};

// The defaults described above.
Ensamblado ensamblado_por_defecto();

}  // namespace tramonte
