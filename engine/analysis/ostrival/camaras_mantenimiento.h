// Upkeep of an existing analysis without analysing the footage again: the camera model of rows
// analysed before it was stored, and the orientation of rows an older version of the orientation
// decision examined (or another person detector). Reads and rewrites footage_analysis.json, only
// when something changed; a file that cannot be read is an error and is left as it is.
#pragma once

#include <filesystem>
#include <string>

#include "herramientas/json.h"
#include "ostrival/detector_nombre.h"

namespace ostrival {

// Rows that received a camera model in this call.
int ensure_modelo_camara(const std::filesystem::path& data_folder);

// Rows whose video_rotation differs from before the call. `detector` is asked for only when a row
// needs the decision, so rows that need none load no detector; `nombre_detector` is its name
// (nombre_detector_actual for the shared one), against which rows are found pending.
int ensure_rotation(const std::filesystem::path& data_folder, const ObtenerDetector& detector,
                    const std::string& nombre_detector);

// The detector's decision on one clip (path, frame count) and whether the detector measures clips
// side by side, with the detector given, and the analysis' shared detector (get_detr_model):
// entries of the analysis module, asked for only when a row needs the decision.
using FirmaOrientarClip = Orientacion(const std::filesystem::path& video, long long cuadros,
                                      const ObtenerDetector& detector);
using FirmaDetectorConcurrente = bool(const ObtenerDetector& detector);
using FirmaDetectorCompartido = std::shared_ptr<DetectorPersonas>();
inline constexpr const char* kModuloAnalisis = "ostrival";
inline constexpr const char* kEntradaOrientarClip = "ostrival_orientar_clip";
inline constexpr const char* kEntradaDetectorConcurrente = "ostrival_detector_concurrente";
inline constexpr const char* kEntradaDetectorCompartido = "ostrival_detector_compartido";

// The analysis' shared detector through its module's entry, the module loaded on the first call.
ObtenerDetector detector_del_analisis();

// Whether a row's metadata needs the orientation decision again: another version of the decision,
// or a result made by another person detector than `detector`.
bool rotacion_pendiente(const herramientas::Json& metadata, const std::string& detector);

// The analysis map of `fa_path`; throws herramientas::ErrorJson (not JSON, or not an object) or the
// read error, naming the file.
herramientas::Json leer_analisis(const std::filesystem::path& fa_path);

}  // namespace ostrival
