// The timeline document: one XMEML version 5 project for the editing host built from an edit
// plan's timeline. Videos bin by camera with one master clip per file, the selected shots with
// stacked speech angles, camera, recorder and music audio, the Rejected and Unused review
// sequences, Full and My changes, the soundbites. Built in memory and written once, atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "lurdeco/rechazados.h"

namespace lurdeco {

using herramientas::Json;

// The sequences a document may draw.
inline const std::set<std::string> SECUENCIAS_POR_DEFECTO = {"rechazados", "seleccionados"};

// Everything but the timeline and the output path, in the builder's order, with its defaults.
struct OpcionesXml {
  int seq_w = 1920;
  int seq_h = 1080;
  bool escalar = false;
  Json music;                                  // null: no music cut
  Json rejected_clips = Json::array();         // the plan's discard log
  long long run = 1;
  std::optional<Json> reemplazos;              // clip position (decimal text) -> replacement; none: each clip's `velandra`
  Json velandra = Json::object();              // recording path -> record
  Json sin_modelo = Json::array();             // [{ruta, duracion_s}]: recordings left unplaced without the speech model
  Json info_archivos = Json::object();         // video path -> [frames, fps]
  std::string idioma = "es";
  bool sumados = false;
  std::set<std::string> secuencias = SECUENCIAS_POR_DEFECTO;
  std::optional<double> fps;                   // replaces the sources' rate when given and not 0
  std::optional<Json> completa;                // Full entries (completa_de)
  std::optional<std::vector<std::string>> orden_camaras;
  std::optional<Json> cambios;                 // My changes entries (cambios_de)
  Json nombres_camaras = Json::object();       // camera id -> display name
  std::optional<std::set<std::string>> con_audio;
  std::set<std::string> sin_audio;
  Json camaras = Json::object();               // video path -> camera id
  std::filesystem::path destino;               // where the file goes once moved into place; empty: where it is written
  Rechazos rechazos = rechazos_basicos();      // the discards' sequence, group, order and name
};

// Writes the document for `timeline_clips` to `output_path` and returns the names of the
// sequences it holds (main, Full, My changes, Rejected, Unused, each when present). Nothing is
// written when a record lacks a required field (std::invalid_argument, std::out_of_range), when
// there is neither a source nor `fps` (std::invalid_argument) or when the write fails (its error;
// the previous file stays).
std::vector<std::string> build_xml(const Json& timeline_clips, const std::filesystem::path& output_path,
                                   const OpcionesXml& o = {});

}  // namespace lurdeco
