// What the plan builder needs of modules this engine builds elsewhere, as interfaces the program
// fills at start-up into the build's services (servicios_corte.h). An empty member is a neighbour
// the engine lacks: its step is announced as skipped and never claimed as run, or, for the stages
// of the cut, a neutral default applies.
#pragma once

#include <chrono>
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
#include "tramonte/estado.h"

namespace tramonte {

namespace fs = std::filesystem;
using herramientas::Json;

struct ServiciosCorte;

// The clip-profiling and curve-measurement side of clip measurement.
struct Perfiles {
  std::function<void(const std::optional<fs::path>&)> usar_curvas;          // fast mode on a folder, or off
  std::function<void(const std::optional<fs::path>&)> armado_desde_curvas;  // build-from-curves on a folder, or off
  std::function<long long(const fs::path&)> load_profile_cache;             // profiles reused
  std::function<void()> save_profile_cache;
  std::function<void()> pb_save;                                            // person-box cache
  // curvas.ensure_v2(folder, videos, step, personas, al_faltar, al_personas, progreso) -> measured
  std::function<long long(const fs::path&, const std::vector<std::string>&, double, bool,
                          const std::function<void(long long)>&, const std::function<void()>&,
                          const std::function<void(long long, long long)>&)>
      ensure_v2;
  // curvas.ensure_curvas(folder, videos, step, al_faltar or empty)
  std::function<void(const fs::path&, const std::vector<std::string>&, double, const std::function<void(long long)>&)>
      ensure_curvas;
  std::function<double(const fs::path&)> paso_carpeta;
  // curvas.faltan_v2(folder, analysis, personas): the clips still to measure
  std::function<std::vector<std::string>(const fs::path&, const Json&, bool)> faltan_v2;
  std::function<void()> borrar_temporales;
  std::function<void(const Json&, const fs::path&)> ensure_clip_profiles;
};

// Steps of the analysed project brought up to date before a build, and the user's records.
struct Proyecto {
  std::function<void(const fs::path&)> ensure_rotation;
  std::function<void(const fs::path&)> ensure_modelo_camara;
  std::function<void(const fs::path&)> ensure_speaker_presence;
  std::function<void(const fs::path&)> ensure_marnepo;
  std::function<void(const fs::path&)> importar_marcas;
  std::function<void(const fs::path&)> sugerencias_registrar;
  // sugerencias.calcular(base minimum shot duration) -> the plan's `sugerencias` block.
  std::function<Json(double)> sugerencias_calcular;
  // ajustes.leer(folder) -> the seven controls; empty: the Recommended controls.
  std::function<Json(const fs::path&)> ajustes_leer;
};

// The timeline XML exporter.
struct Preset {
  int ancho = 0, alto = 0;
  std::string etiqueta;
};
struct ArgumentosXml {
  int seq_w = 1920, seq_h = 1080;
  bool escalar = false;
  std::string idioma = "es";
  Json rejected_clips = Json::array();
  long long run = 1;
  Json reemplazos = Json::object();
  Json velandra = Json::array();
  Json sin_modelo = Json::array();  // recordings left unplaced without the speech model
  Json info_archivos = Json::object();
  std::optional<std::vector<std::string>> orden_camaras;
  std::optional<std::set<std::string>> con_audio;
  std::set<std::string> sin_audio;
  Json camaras = Json::object();
  Json music;  // null: the main cut
  fs::path destino;  // where the document goes once moved into place; empty: where it is written
};
struct Exportador {
  // SEQUENCE_PRESETS, "1" to "5".
  std::vector<std::pair<std::string, Preset>> presets = {{"1", {1920, 1080, "16:9 HD Landscape"}},
                                                         {"2", {1080, 1920, "9:16 HD Vertical"}},
                                                         {"3", {1080, 1080, "1:1 Square"}},
                                                         {"4", {3840, 2160, "16:9 4K Landscape"}},
                                                         {"5", {2160, 3840, "9:16 4K Vertical"}}};
  std::function<Preset()> select_sequence_preset;       // the console prompt
  std::function<std::pair<int, int>(const Json& timeline, const std::string& pedido)> secuencia_para;
  std::function<Json(const Json& clips, const Json& footage_analysis)> girar_para_premiere;
  std::function<std::optional<std::vector<std::string>>(const fs::path&)> orden_del_proyecto;
  std::function<void(const Json& clips, const fs::path& destino, const ArgumentosXml&)> build_xml;
  // medios.sin_audio(folder, pedir): the videos known or found to carry no audio; empty: none known.
  std::function<std::set<std::string>(const fs::path&, const std::vector<std::string>&)> sin_audio;
  // The recorder audio: the folder's recorder records with the user's linked files, and the
  // replacement map (timeline position -> record) of the timeline over them; empty: none.
  std::function<Json(const fs::path& carpeta)> registros_microfonos;
  std::function<Json(const Json& timeline, const Json& registros, const fs::path& carpeta)> reemplazos_microfonos;
  // The recordings the measurement left unplaced because the speech model did not load
  // ([{ruta, duracion_s}]); empty: none.
  std::function<Json(const fs::path& carpeta)> sin_modelo_microfonos;
  bool presente() const { return static_cast<bool>(build_xml); }
};

// One build in progress: what the set-up leaves, what the stages fill, what the document reads.
struct Corrida {
  Json* footage_analysis = nullptr;
  Json transcripts = Json::object();
  Json style_prefs = Json::object();
  Json rotation_overrides = Json::object();  // take name -> degrees, for the scene pool
  fs::path output_path;
  fs::path carpeta;  // the plan folder
  std::set<std::string> demoted, confirmed;
  bool no_speech = false;
  Json music_info = Json::object();
  Json skill_base = Json::object();
  Json skill = Json::object();
  Json controles = Json::object();
  Json narrative_order = Json::array();
  EstadoCorrida* estado = nullptr;
  const ServiciosCorte* servicios = nullptr;  // the build's services

  // Filled by the stages; with none of them, an empty cut.
  long long video_count = 0, photo_count = 0;
  std::set<std::string> archivos_faltan;  // the analysed files the scene pool found gone
  long long scenes_pool = 0, expanded_pool = 0;
  long long usable = 0, pre_filtered = 0;
  Json min_dur = trimming::MIN_CLIP_DURATION;  // the run's minimum shot duration
  Json motion_reject = trimming::MOTION_SCORE_REJECT;
  Json sections = Json::array();          // section records
  Json clips_cronologicos = Json::array();
  std::vector<std::pair<Json, Json>> filas;  // (clip, segment) in playing order
  Json all_discards = Json::array();
  Json firolento;                          // the hand-marked layer's report, null when it did not run
  Json a_mano = Json::array();             // the hand-marked records this build read
  std::optional<Json> sugerencias;         // the learned suggestions, when that criterion is on
  Json rejilla_previa;                     // the grid of the cut this one rebuilds, to keep (null: none)
  Json rejilla;                            // the grid the rules cut this one on (null: no rules ran)
  Json sobrantes_previos;                  // take -> the spans the replaced cut left over (null: none)
  Json piso_previo;                        // take -> the span the replaced cut's table keeps as its floor
  std::function<Json(const Json&)> rotulo;  // a discard's label
  std::chrono::system_clock::time_point ahora;  // the assembly's time

  // Selection stage (speech gate, scene pool, candidates) and what it leaves for the later stages.
  std::optional<fs::path> speech_probe;    // probe mode: the folder for the speech candidates
  std::optional<Json> sonda;               // the candidates file the gate wrote (none: probe every file)
  bool precalentar = false;                // pre-measure quality only
  std::optional<Json> resultado;           // the probe's or the pre-measurement's answer, in place of a plan
  bool transcription_ran = false;
  // The candidate clips in recording order, as the candidate pass leaves them and the joining stage
  // hands them on; the positions in it of the clips that fell whole, in the order they fell.
  Json all_selected = Json::array();
  std::vector<std::size_t> q_discards;
  long long total_clips = 0;
  double total_duration = 0.0;
  std::function<double(const std::string& video, const std::string& scene_type)> lim_escena;
  std::shared_ptr<void> seleccion;         // the selection's own values, for its later stage
};

// The stages of the cut after the set-up, in their order. Each may be empty.
struct Etapas {
  std::function<void(Corrida&)> seleccion;  // speech gate, scene pool, candidates, order
  std::function<void(Corrida&)> calidad;    // measurement and trimming
  std::function<void(Corrida&)> armado;     // joining, sections and the final passes that settle `filas`
  std::function<void(Corrida&, Json& sin_cobertura)> fuera_de_tramo;
  std::function<Json(const Json& descarte)> rotulo;  // a discard's label; empty: no label
  std::function<void(Corrida&, Json& plan)> finales;  // stacking, microphones, strongest parts, reasons
  std::function<void(Corrida&, Json& plan)> razones;  // control ratios: the last change before the write
};

}  // namespace tramonte
