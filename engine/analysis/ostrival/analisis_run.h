// The footage analysis run: `analizar` is the entry (stand-alone program or `ruvo analizar`),
// `correr` the run itself, whose phases run in order on the calling thread: set-up, file
// discovery and resume split, scene detection, audience reactions and per-scene quality, the
// analysis rows and footage_analysis.json, clock correction, transcription (worker processes)
// and transcripts.json, recording days, summary. Writes into the output folder:
// footage_analysis.json, transcripts.json, escenas_cache.json, calidad_parcial.json (on pause),
// sellos.json (recipes), respaldo/ (with --force-rescan).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "ostrival/analisis_estado.h"
#include "ostrival/analisis_opciones.h"
#include "ostrival/calidad_serie.h"
#include "ostrival/servicios.h"
#include "plataforma/adelantos.h"
#include "proyecto/solo.h"

namespace ostrival {

// The run state the phases share. The three tables live in the save record (_save_state), so a
// pause always writes their current content; `fa()`, `tr()` and `cache()` reach them.
struct Corrida {
  OpcionesAnalisis opciones;
  // The services of the modules above the analysis, as the run was given them.
  ServiciosAnalisis servicios;
  Json days_manifest = nullptr;
  std::vector<fs::path> folder_paths;
  fs::path output_dir;
  // The loose-file cameras of the project in the output folder: their folders list only the
  // chosen files.
  solo::CamarasSueltas sueltas;
  std::vector<std::string> idiomas;
  Json camera_id_map = Json::object();
  Json cam_offsets_dict = Json::object();
  fs::path analysis_path;
  fs::path transcripts_path;
  int cpu_info = 4;

  std::vector<fs::path> videos;
  std::vector<fs::path> images;
  int cpu_count = 4;
  Json recetas = Json::object();
  long long cached_hits = 0;
  std::vector<fs::path> new_videos;
  Json scene_map = Json::object();
  Json meta_map = Json::object();
  std::vector<fs::path> reusados;
  bool con_mesa = false;
  double ultima_mesa = 0.0;
  double previo = 0.0;
  int n_detect = 0;

  Json audio_map = Json::object();
  // The audio work of the clips being read (reactions, clock envelopes), done beside their reads;
  // its threads end with the run.
  std::shared_ptr<plataforma::Fondo> audio_de_fondo;

  Json& fa();
  Json& tr();
  Json& cache();
};

// Phases, in the order `correr` runs them.
// The start-of-run checks of the tools and of the data files the analysis opens (the face
// cascade `cascada`): a missing one ends the run (herramientas::SalidaPedida) before anything is
// written.
void verificar_herramientas(const fs::path& cascada = archivo_cascada());
void preparar(Corrida& c);           // set-up from the run's options
void descubrir(Corrida& c);          // banner, discovery, recipes, resume split, worker count
void fase_escenas(Corrida& c);       // scene detection
void fase_calidad(Corrida& c);       // audience reactions and per-scene quality
void fase_filas(Corrida& c);         // analysis rows, photos, footage_analysis.json
void fase_relojes(Corrida& c);       // calibration and automatic clock correction
// True when fase_relojes will run the automatic correction (no offsets given, no calibration file,
// not turned off).
bool relojes_automaticos(const Corrida& c);
void fase_transcripcion(Corrida& c); // speech workers and transcripts.json
void fase_dias(Corrida& c);          // recording days
void resumen(const Json& footage_analysis, bool verbose);

// Camera id -> offset for the --cam-offset values: value i belongs to the camera of folder i.
Json tabla_desfases(const std::vector<double>& valores, const std::vector<fs::path>& folder_paths,
                    const Json& camera_id_map);

// One row of the analysis table for a video of this run / the row of a kept photo.
Json fila_video(const Corrida& c, const std::string& ruta, const Json& escenas);
Json entrada_escena(const Json& escena, const Json& calidad);

// What reading a clip costs, in decoded pixels: its frames times its picture, plus the work of a
// frame that does not depend on its size (about a 720p picture's); HEVC decodes at about 1.35
// times H.264's cost. From the shared probe; without one, `dur` seconds of 1080p30 (`dur` 0 or
// less: the probe's length).
double _costo_lectura(const fs::path& video, double dur);
// The order the reads are handed out in: `orden` with its first `n` (the reads that start
// together) dearest first by `costo`, equal costs in `orden`'s order; the rest as they are.
std::vector<fs::path> _reparto(std::vector<fs::path> orden, int n,
                               const std::function<double(const fs::path&)>& costo);

// Sets the run's tables in the save record (empty) and forgets the other saved entries.
void reiniciar_guardado();

// The run with the services of the modules above the analysis: its phases, one after the other.
void correr(const OpcionesAnalisis& opciones, const ServiciosAnalisis& servicios);
// Runs `correr`; on any failure first abandons the background people stage, then passes the
// failure on. A pause or stop after the set-up saves the run and passes on (the caller ends).
void analizar(const OpcionesAnalisis& opciones, const ServiciosAnalisis& servicios, bool personas_de_fondo = false);

}  // namespace ostrival
