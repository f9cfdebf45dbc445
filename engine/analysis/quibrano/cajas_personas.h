// The person box cache: every measured instant of a camera file, kept for the process and in
// the data folder's "person_boxes.json", and the lookups that answer "who is at instant t" from
// the file's stored curve first, then the cache, a near cached instant (fast mode), and only then
// a new measurement. Boxes and files name the detector and threshold that made them; another
// detector's or threshold's boxes are never used.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrival/detector_nombre.h"
#include "quibrano/encuadre.h"

namespace quibrano {

// The person detector a measurement uses, asked for once the frame was read.
using DetectorMedida = ostrival::ObtenerDetector;

inline constexpr double PERSONA_TOL = 1.0;         // near cached instant (fast mode), grid tail
inline constexpr double PERSONA_TOL_GRILLA = 0.5;  // nearest grid instant

// The persons a stored curve holds, as its record gives them.
struct PersonasCurva {
  std::string clave;            // file key of the measured file
  std::vector<double> t;        // instants; empty: no frame measured
  std::vector<long long> n;     // boxes per instant
  std::vector<double> cajas;    // x1 y1 x2 y2 per box, fractions of the upright frame
  std::optional<double> umbral;   // detector threshold (stored as a 32-bit float)
  std::optional<std::string> detector;
};

// Decoded grid of one curve: instants ascending, one box group per instant.
struct GrillaPersonas {
  std::vector<double> t;
  std::vector<std::vector<std::array<double, 4>>> cajas;
};

// Cache key instant: `t` rounded to 2 decimals from its exact double value.
double instante_clave(double t);

// Threshold and detector the boxes are measured with now.
double umbral_personas();
std::string detector_personas();

// Reads the frame at `t`, upright, through `detector` at the current threshold; pixels with the
// frame's (height, width); an unreadable frame gives (no boxes, (1, 1)). Detector errors
// propagate; an empty `detector` throws std::invalid_argument once a frame was read.
CajasPersonas person_boxes_medir(const std::string& video_file, double t, const DetectorMedida& detector);
// Sets the detector's reading of a frame behind the above; the frame reader sets it as it loads.
void _registrar_medidor_cuadro(std::function<CajasPersonas(const std::string&, double, const DetectorMedida&)> medir);
// A new measurement of the persons of a file at an instant (person_boxes_medir with a detector,
// or a caller's own).
using MedidorPersonas = std::function<CajasPersonas(const std::string& video_file, double t)>;

// Points the cache at `data_folder`/person_boxes.json and merges the file into it; the cache's
// size afterwards, or 0 when nothing was loaded (absent, unreadable, not JSON, other threshold
// or detector).
std::size_t _pb_load(const std::filesystem::path& data_folder);
// Writes the file once a path is set and something was measured; an operating-system error is a
// warning and changes nothing.
void pb_save();
// The nearest-box index back to empty, and the person grids emptied: the curve store calls them
// when it changes folder.
void pb_idx_reiniciar();
void pers_mem_vaciar();

// Who is at `t` of the file; measures through `medir` (and caches the result) when nothing known
// covers the instant.
CajasPersonas _person_boxes_cache(const std::string& video_file, double t, const MedidorPersonas& medir);
// The cached measurement of the file nearest to `instante` within PERSONA_TOL.
std::optional<CajasPersonas> _pb_cercano(const std::string& file_key, double instante);
// The decoded persons of the file's stored curve (deciding from curves, outside a fine pass, same
// threshold and detector), memoised by the curve's file key.
std::optional<GrillaPersonas> _grilla_personas(const std::string& video_file);
// Boxes (fractions) of the grid instant nearest to `t`.
std::optional<std::vector<std::array<double, 4>>> _pb_grilla(const std::string& video_file, double t);
// Decoding of a curve's persons, as the grid memo stores it.
GrillaPersonas decodificar_personas(const PersonasCurva& p);

// Measured results entering the cache from outside (the measurement pool); marks it changed.
void pb_guardar(const std::string& file_key, double instante, CajasPersonas cajas);
std::optional<CajasPersonas> _pb_buscar(const std::string& file_key, double instante);
std::size_t _pb_tamano();
// Every entry in arrival order.
std::vector<std::pair<std::pair<std::string, double>, CajasPersonas>> _pb_instantanea();

// Did the detector already see someone salient (speaker score >= min_score) in [a, b] of the
// file? From the curve grid or, without one, the cache; never measures. Nothing measured: none.
std::optional<bool> persona_medida(const std::string& video_file, double a, double b, double min_score);

// The cache emptied with its folder, indices and grids: the process-start state.
void pb_vaciar();

}  // namespace quibrano
