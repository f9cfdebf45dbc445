// The plan builder `tramonte`: it reads what the analysis of a project left in its data folder and
// writes the edit plan `edit_plan.json` (the cut in playing order, the discards, the sections, the
// run number and the rules the cut followed), then has the timeline XML written beside it.
//
// `armar` is one whole build of typed options (the engine's `armar` runs it in-process with options
// taken from the manifest, the stand-alone program with its command line's); `tramonte` is the
// builder itself. The loaders, the console summary and the document pieces are exposed for the
// engine's other commands.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "tramonte/estado.h"
#include "tramonte/servicios_corte.h"
#include "tramonte/vecinos.h"

namespace tramonte {

namespace fs = std::filesystem;
using herramientas::Json;

// ---- fixed tables
const std::vector<std::string>& EVENT_NARRATIVE_ORDER();
const std::vector<std::pair<std::string, std::string>>& SECTION_NAME_MAP();
const std::vector<std::pair<std::string, int>>& TARGET_SECTION_DURATIONS();
int TOTAL_TARGET_DURATION();
inline constexpr double MIN_DUR_PISO = 0.8;
// The folder two levels above the module's library: the command line's defaults live there.
fs::path BASE_DIR();

// ---- loaders
// The parsed file; an empty object (with a warning line) when it is missing or not JSON.
Json load_json(const fs::path& path);
// "key: value" lines of the style file; {} when missing, else with the whole text under `raw`.
Json load_style_prefs(const fs::path& style_file);
// DEFAULT_SKILL with the style file's durations, thresholds and pacing; prints its line.
Json load_skill(const Json& style_prefs);
// The `files` map of speech_overrides.json in `data_folder`, or {} (with a warning line, and
// `ilegible` set when given, for a file that cannot be read as answers).
Json load_speech_overrides(const fs::path& data_folder, bool* ilegible = nullptr);
std::string get_transcript_for_time(const Json& transcript_data, double start_sec, double end_sec);

// ---- console summary
std::string format_duration(double seconds);
// path -> [frame_count, fps] from each row's metadata (nulls when absent).
Json _info_archivos(const Json& footage_analysis);
void print_summary(const Json& edit_plan);

// ---- what one build is asked to do (the stand-alone program reads it from its command line, the
// engine's `armar` and speech probe fill it from the project)
struct OpcionesArmado {
  std::string data_folder;  // the project's data folder
  std::string style;        // the style file
  std::optional<std::string> music, output, sequence;  // output: the plan's path (default beside the data)
  std::string interfaz = "es";
  bool audio_camara = false, escalar = false, speech_candidates = false, precalentar = false, rapido = false,
       no_speech = false;
};
// Why `interfaz` names no interface language ("es", "en"), as the command line words it; empty
// when it does. `armar` ends with it (status 2) as the program's command line does.
std::string interfaz_rechazada(const std::string& interfaz);

struct Secuencia {
  std::optional<int> ancho, alto;
  std::string etiqueta;
};
// The sequence size of `--sequence` (`terminal`: standard input is interactive). Throws
// SalidaPedida for a value that names no preset and no size, std::invalid_argument for a
// piece of a size that is not a whole number.
Secuencia _secuencia(const std::optional<std::string>& pedido, bool terminal, const Exportador& ex);

// Whether the person detector must be loaded at the start of this run (`pf`: its curve measurement).
bool _carga_detector(const fs::path& data_folder, const OpcionesArmado& o, const Perfiles& pf);
bool musica_habilitada(const fs::path& data_folder);

// Runs `paso`; an ordinary error prints `antes` + its text + `despues` and returns false. An
// interruption or an exit request passes through.
bool protegido(const std::string& antes, const std::string& despues, const std::function<void()>& paso);

// What a finished command wrote besides the plan: the timeline XML of this run, or why none.
struct Resultado {
  std::optional<fs::path> xml;  // written by this run
  std::string sin_xml;          // why no XML was written (empty when one was)
  bool corte_vacio = false;     // the plan's timeline has no shot
};

// The whole build of options `o` with services `servicios`. Both profiling modes are switched off on every way out. An exit
// is herramientas::SalidaPedida; a full disk while exporting leaves as the system error it is. The
// plan, its run number and the timeline XML of a build are written together once the XML is done,
// between `antes_de_escribir` (the engine's point of no return) and `despues_de_escribir`: a build
// that stops on the way leaves the previous ones whole, one that stops after them keeps its own.
Resultado armar(const OpcionesArmado& o, const ServiciosCorte& servicios,
               const std::function<void()>& antes_de_escribir = {},
               const std::function<void()>& despues_de_escribir = {});

// The floor of each take of the plan's cut: the span of the cut's last-chance shot of the take
// when it has one (the first listed); else among the take's shots and listed discards with
// measured reasons (interest below 9), the one of highest score, the longer on a tie, the first
// listed after that; take -> [start, end].
Json piso_del_corte(const Json& plan);
// The shots the plan's cut left over in their sections (its listed "sobra_en_seccion" discards):
// take -> [[start, end], …].
Json sobrantes_del_corte(const Json& plan);

// ---- the builder
struct Llamada {
  std::optional<std::set<std::string>> demoted, confirmed;
  std::optional<fs::path> speech_probe;
  bool no_speech = false;
  bool precalentar = false;
  // The grid of the cut a quick rebuild replaces (its plan's `rejilla`), kept for its sections.
  Json rejilla;
  // Take -> [start, end]: the row the replaced cut's table gives back to a take of that cut when
  // all its shots fail (`piso_del_corte`); a quick rebuild rescues such a take with it.
  Json piso;
  // Take -> [[start, end], …]: the shots the replaced cut left over in their sections
  // (`sobrantes_del_corte`); a quick rebuild keeps them out and drops no other for room.
  Json sobrantes;
  // When set, the plan and run number are not written by the builder: their writes are queued
  // here for the caller, who makes them once the rest of the run is done.
  std::vector<std::function<void()>>* al_final = nullptr;
};

// Sets `scene_type` "general" on the only video scene of files without a section keyword.
void _secciones_neutras(Json& footage_analysis);
// The plan's `music` block.
Json build_music_info(const std::optional<std::string>& music_file, const Json& style_prefs);

// Builds the plan with the build's services, writes it at `output_path` and returns it.
Json tramonte(const ServiciosCorte& servicios, Json& footage_analysis, const Json& transcripts, const Json& style_prefs, const fs::path& output_path,
              const std::optional<std::string>& music_file = std::nullopt, const Json& rotation_overrides = Json::object(),
              const Llamada& llamada = {}, EstadoCorrida* estado = nullptr);

// ---- document pieces
// "YYYY-MM-DDTHH:MM:SS[.ffffff]" in local time.
std::string _iso_local(std::chrono::system_clock::time_point t);
// One timeline entry of 26 keys from a row (clip, segment), numbered `orden`.
Json entrada_timeline(long long orden, const Json& clip, const Json& seg, const Json& footage_analysis);
struct EstadoEscaneo {
  std::string status, advice;
  std::vector<std::string> stale_files;
};
EstadoEscaneo _estado_escaneo(const Json& footage_analysis);
// Reads and rewrites run_number.json in `carpeta` (the write queued in `al_final` when given);
// prints the [Corrida] line.
long long _numero_corrida(const fs::path& carpeta, std::vector<std::function<void()>>* al_final = nullptr);
// The coverage records; a take of `faltan` (its file is not there) gives the reason
// filas::kMotivoSinArchivo.
Json _tomas_sin_cobertura(const Json& footage_analysis, const Json& clips, const Json& discards,
                          const std::set<std::string>& faltan = {});
// The plan record of a finished run; its account is left for `_cuentas_del_corte` to make from
// its timeline once the last steps have run.
Json _documento(const Corrida& c, const EstadoEscaneo& escaneo, long long run, const Json& sin_cobertura);
// The cut's account from what its timeline gives the editor: each section record's `clip_count`
// and `estimated_duration` are its timeline entries (stacked angles included) and their seconds,
// a section no record names gets one, and the metadata's `total_selected_clips` and estimated
// total are those of the whole timeline.
void _cuentas_del_corte(Json& plan);

}  // namespace tramonte
