/*
 * Turns person boxes found on view frames into the person fields of a curve, and picks which
 * seconds of a clip are worth measuring. Boxes travel as fractions of the view from _cajas_vista
 * into a MedidaPersonas, whose indexes and results are matched by position, and con_personas
 * flattens them into arrays. ensure_personas queues the clips in a PersonasDeFondo, whose escribir
 * does the measuring and storing.
 */
#include "curvas/personas.h"

#include "curvas/almacen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <opencv2/imgproc.hpp>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "curvas/medir.h"
#include "curvas/personas_fondo.h"
#include "curvas/temporales.h"
#include "filas/curvas.h"
#include "herramientas/numerico.h"
#include "medios/rotaciones.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/imagen.h"
#include "quibrano/tablas_perfil.h"
#include "sellos/sellos.h"

namespace curvas {
namespace {

namespace npz = herramientas::npz;
using herramientas::Json;

}  // namespace

// The values are 1 or 0 per second, so their mean is the share of seconds with voice: 45 voiced
// seconds out of 60 give 0.75. Without a series the answer is false.
bool discurso_probable(const std::optional<std::vector<int>>& voz) {
  if (!voz) return false;
  const Json& t = config::PERSONAS_DISCURSO();
  if (static_cast<long long>(voz->size()) < t.at("min_duracion_s").get<long long>()) return false;
  double suma = 0;
  for (int v : *voz) suma += v;
  return suma / static_cast<double>(voz->size()) >= t.at("min_voz").get<double>();
}

// With `paso` 0.5 and `cada_s` 3, index 6 falls on second 3 and stays even inside voice, while
// index 8 falls on second 4 and stays only if that second is silent. An empty `voz` keeps all
// indexes; a `cada_s` of 0 or less keeps just the silent ones, without dividing by zero.
std::vector<long long> ralear(const std::vector<long long>& ks, const std::vector<int>& voz, double paso, int cada_s) {
  std::vector<long long> r;
  const long long n = static_cast<long long>(voz.size());
  for (long long k : ks) {
    const long long s = herramientas::redondear_entero(static_cast<double>(k) * paso);
    const int v = n > 0 ? voz[static_cast<std::size_t>(std::clamp(s, 0LL, n - 1))] : 0;
    if (v == 0 || (cada_s > 0 && s % cada_s == 0)) r.push_back(k);
  }
  return r;
}

std::string receta_personas(const fs::path& data_folder) {
  return sellos::recetas(data_folder, {{"personas", parametros_personas()}}).at("personas").get<std::string>();
}

// A frame read without people still adds an instant with count 0, whereas an unread frame or an
// index outside the curve adds nothing. That keeps "measured, nobody there" apart from "not
// measured".
Curva con_personas(const Curva& c, const MedidaPersonas& m, const std::string& receta, const std::string& detector) {
  const std::vector<long long> idx = campo(c, "idx").como<long long>();
  const double fps = campo(c, filas::curvas::kFps).real();
  std::vector<float> t, cajas;
  std::vector<std::int16_t> n;
  for (std::size_t i = 0; i < m.ks.size() && i < m.resultados.size(); ++i) {
    const long long k = m.ks[i];
    if (!m.resultados[i] || k < 0 || k >= static_cast<long long>(idx.size())) continue;
    t.push_back(static_cast<float>(static_cast<double>(idx[k]) / fps));
    n.push_back(static_cast<std::int16_t>(std::min<std::size_t>(m.resultados[i]->size(), INT16_MAX)));
    // The same cap as the count above, so the sum of pers_n equals the rows of pers_cajas. Counts
    // 2, 0, 1 mean rows 0-1 belong to the first instant and row 2 to the third.
    for (std::size_t b = 0; b < m.resultados[i]->size() && b < static_cast<std::size_t>(INT16_MAX); ++b)
      for (double x : (*m.resultados[i])[b]) cajas.push_back(static_cast<float>(x));
  }
  Curva r = c;
  const std::int64_t filas = static_cast<std::int64_t>(cajas.size() / 4);
  poner(r, "pers_t", npz::Arreglo::de(t));
  poner(r, "pers_n", npz::Arreglo::de(n));
  poner(r, "pers_cajas", npz::Arreglo::de(cajas, {filas, 4}));
  poner(r, "pers_fuente", npz::Arreglo::texto("vista640"));
  poner(r, "pers_umbral", escalar_f4(config::SPEAKER().at("detr_threshold").get<double>()));
  poner(r, "pers_receta", npz::Arreglo::texto(receta));
  // A clip that was not thinned is stored with step 1.
  poner(r, "pers_cada", escalar_f4(m.cada_s.value_or(1.0)));
  poner(r, "pers_detector", npz::Arreglo::texto(detector));
  if (m.voz) poner(r, "vad_voz", npz::Arreglo::de(std::vector<float>(m.voz->begin(), m.voz->end())));
  return r;
}

// Pixel corners are divided by the picture's own size: x1 = 160 in a view 640 wide becomes 0.25. A
// readable view without people returns an empty list, not none.
ResultadoVista _cajas_vista(const fs::path& jpg, const ostrival::ObtenerDetector& detector) {
  const auto leida = leer_vista(jpg);
  if (!leida || leida->empty()) return std::nullopt;
  const cv::Mat& rgb = *leida;
  const double w = rgb.cols, h = rgb.rows;
  CajasVista r;
  for (const auto& d : ostrival::pedir_detector(detector)->predecir_vista(rgb, config::SPEAKER().at("detr_threshold").get<double>()))
    if (d.clase == ostrival::PERSON_CLASS_ID) r.push_back({d.x1 / w, d.y1 / h, d.x2 / w, d.y2 / h});
  return r;
}

bool _cajas_vista_concurrentes(const ostrival::ObtenerDetector& detector) {
  return ostrival::pedir_detector(detector)->concurrente();
}

// No voice is passed to `clip`, so these clips are measured without thinning. A failure while
// queueing must close the stage here; from `escribir` on, the stage closes itself.
long long ensure_personas(const std::string& data_folder, const std::vector<std::string>& videos,
                          const fs::path& carpeta, const ostrival::ObtenerDetector& detector, bool vacias,
                          const std::function<void(long long, long long)>& progreso, std::optional<int> procesos,
                          const MedidaVista& medida) {
  PersonasDeFondo etapa(carpeta, detector, std::nullopt, procesos, medida);
  const auto rot = medios::ROTATIONS();
  try {
    std::set<std::string> vistos;
    for (const std::string& v : videos) {
      if (!vistos.insert(v).second) continue;
      const auto r = rot.find(v);
      // The folder name depends on the clip's rotation, 0 when the table has none, and `escribir`
      // builds the same name to find the clip in the queue.
      etapa.clip(carpeta / ostrival::carpeta_personas(v, r == rot.end() ? 0 : r->second));
    }
  } catch (...) {
    etapa.cerrar();
    throw;
  }
  return etapa.escribir(data_folder, videos, vacias, progreso);
}

}  // namespace curvas
