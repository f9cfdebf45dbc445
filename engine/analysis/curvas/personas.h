// People in the curves: the person fields of a curve record built from the boxes found on a
// clip's 640 px view frames, the thinning of probable speeches, and `ensure_personas`, which
// measures a folder of views left by an earlier reading with the engine's person detector and
// stores the people into the curves.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "curvas/almacen.h"
#include "ostrival/detector_nombre.h"

namespace curvas {

namespace fs = std::filesystem;

using CajasVista = std::vector<std::array<double, 4>>;  // x1 y1 x2 y2, fractions of the view
using ResultadoVista = std::optional<CajasVista>;       // none: the frame could not be read

// At least `min_duracion_s` values with a mean of at least `min_voz` (PERSONAS_DISCURSO).
bool discurso_probable(const std::optional<std::vector<int>>& voz);
// The sample indexes of `ks` to measure: every second without voice, and inside voice the
// seconds that are multiples of `cada_s` (a second past the series takes its last value).
std::vector<long long> ralear(const std::vector<long long>& ks, const std::vector<int>& voz, double paso, int cada_s);

// The recipe hash of this people measurement (parametros_personas), explained in
// `data_folder`/sellos.json.
std::string receta_personas(const fs::path& data_folder);

struct MedidaPersonas {
  std::vector<long long> ks;                // queued sample indexes
  std::vector<ResultadoVista> resultados;   // one per queued index (missing ones count as none)
  std::optional<double> cada_s;             // thinning step, when thinned
  std::optional<std::vector<int>> voz;      // the clip's per-second voice (1/0), when it came with it
};
// `c` with the person fields: instants of the samples read that lie inside the curve.
Curva con_personas(const Curva& c, const MedidaPersonas& m, const std::string& receta, const std::string& detector);

// The person boxes of one view JPEG through `detector` at SPEAKER's threshold, as fractions of
// the view; none when the file cannot be read.
ResultadoVista _cajas_vista(const fs::path& jpg, const ostrival::ObtenerDetector& detector);
// A measurement of one view JPEG in place of the detector's (_cajas_vista); it is called in turn,
// from one thread. Empty: the detector's.
using MedidaVista = std::function<ResultadoVista(const fs::path& jpg)>;

// Fills the people of the version-2 curves of `videos` (once each) that lack them from the view
// sub-folders of `carpeta`, measured with `detector` (PersonasDeFondo) in queue order; stores every CADA clips and
// once more however the loop ends; with `vacias` a clip without frames is stored as measured
// without people. `procesos` sizes the stage's worker processes (PersonasDeFondo). `progreso(hechos, total)` counts frames. `carpeta` is deleted before it returns
// or fails. Returns the curves filled. `medida`, when given, measures the frames measured in this
// process in place of the detector.
long long ensure_personas(const std::string& data_folder, const std::vector<std::string>& videos,
                          const fs::path& carpeta, const ostrival::ObtenerDetector& detector, bool vacias = false,
                          const std::function<void(long long, long long)>& progreso = {},
                          std::optional<int> procesos = std::nullopt, const MedidaVista& medida = {});
// Whether _cajas_vista may run in several threads at once: a detector that allows it (asks for
// `detector`).
bool _cajas_vista_concurrentes(const ostrival::ObtenerDetector& detector);

}  // namespace curvas
