/*
 * Measures how sharp the people and the whole frame are at the instants where a stored curve has
 * people, and adds the results to that curve. `ensure_foco` first fills the rotation table and
 * lists the pending clips, then has `_foco_clip` decode and measure each one, saving in batches.
 * Only after that does it read the store again and derive each camera's references, since these
 * draw on all the values of the camera, new and old. A curve holding `pers_entera` counts as done,
 * so an interrupted run resumes with the rest.
 */
#include "curvas/foco.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <typeinfo>

#include <opencv2/imgproc.hpp>

#include "curvas/almacen.h"
#include "curvas/conduccion.h"
#include "curvas/lumas.h"
#include "curvas/medir.h"
#include "curvas/perfiles.h"
#include "filas/curvas.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "medios/rotaciones.h"
#include "plataforma/espacio.h"
#include "plataforma/interrupcion.h"
#include "quibrano/tablas_perfil.h"

namespace curvas {
namespace {

namespace npz = herramientas::npz;
using herramientas::Json;

// Marks an instant without a measure, so it can be told from a real sharpness of 0; the references
// leave these out.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

double _foco_cuadro(const cv::Mat& gris, const std::vector<std::array<float, 4>>& cajas) {
  const int H = gris.rows, W = gris.cols;
  double mejor = std::numeric_limits<double>::quiet_NaN();
  for (const auto& b : cajas) {
    const double x1 = b[0], y1 = b[1], x2 = b[2], y2 = b[3];
    const long long f0 = std::max(0LL, static_cast<long long>(std::trunc(y1 * H)));
    // Ends halfway down the box. With 1080 rows and a box from 0.2 to 0.6, the crop runs from row
    // 216 up to but not including 433, which is 217 rows.
    const long long f1 = std::min<long long>(H, static_cast<long long>(std::trunc((y1 + (y2 - y1) / 2) * H)) + 1);
    const long long c0 = std::max(0LL, static_cast<long long>(std::trunc(x1 * W)));
    const long long c1 = std::min<long long>(W, static_cast<long long>(std::trunc(x2 * W)) + 1);
    // Also drops boxes that lie outside the frame, whose clamped range would be empty or reversed.
    if (f1 - f0 < FOCO_MIN_ALTO || c1 - c0 < 1) continue;
    const cv::Mat recorte = gris(cv::Range(static_cast<int>(f0), static_cast<int>(f1)),
                                 cv::Range(static_cast<int>(c0), static_cast<int>(c1)));
    // Keeps the crop's proportions at the common height: 481 columns by 217 rows become 283 by
    // 128. Sharpness depends on scale, so crops are compared at one height.
    const int ancho = std::max(1, static_cast<int>(std::trunc(128.0 * recorte.cols / recorte.rows)));
    cv::Mat r;
    cv::resize(recorte, r, cv::Size(ancho, FOCO_ALTO), 0, 0, cv::INTER_AREA);
    const double v = _nitidez(r);
    // The NaN test lets the first measured box in, since a comparison with NaN is false.
    if (std::isnan(mejor) || v > mejor) mejor = v;
  }
  return mejor;
}

double _foco_entera(const cv::Mat& gris) {
  // A 1920 by 1080 frame becomes 480 by 270; a frame smaller than the target side is enlarged.
  const double s = static_cast<double>(FOCO_ENTERA_LADO) / std::max(gris.rows, gris.cols);
  const int w = std::max(1LL, herramientas::redondear_entero(gris.cols * s));
  const int h = std::max(1LL, herramientas::redondear_entero(gris.rows * s));
  cv::Mat r;
  cv::resize(gris, r, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  return _nitidez(r);
}

std::pair<std::vector<float>, std::vector<float>> _foco_clip(const std::string& video_file, double fps,
                                                            const std::vector<float>& ts,
                                                            const std::vector<long long>& ns,
                                                            const std::vector<float>& cajas) {
  std::vector<float> foco(ts.size(), kNaN), entera(ts.size(), kNaN);
  // Running totals of boxes per instant: counts 2, 0, 1 give 0, 2, 2, 3, so the third instant
  // reads box 2, the floats 8 to 11 of `cajas`.
  std::vector<std::size_t> desde(ts.size() + 1, 0);
  for (std::size_t k = 0; k < ts.size(); ++k) desde[k + 1] = desde[k] + static_cast<std::size_t>(k < ns.size() ? std::max(0LL, ns[k]) : 0);
  std::vector<std::size_t> con;
  std::vector<long long> idx;
  for (std::size_t k = 0; k < ts.size(); ++k)
    if (k < ns.size() && ns[k] != 0) {
      con.push_back(k);
      idx.push_back(herramientas::redondear_entero(static_cast<double>(ts[k]) * fps));
    }
  if (con.empty()) return {foco, entera};
  std::size_t i = 0;
  // Frames arrive in the order of `idx`, so the n-th one belongs to `con[n]`. If the file ends
  // early, the instants left keep their NaN.
  _grises(video_file, idx, fps, [&](const cv::Mat& g) {
    if (i >= con.size()) return false;
    const std::size_t k = con[i++];
    std::vector<std::array<float, 4>> bs;
    for (std::size_t r = desde[k]; r < desde[k + 1] && 4 * r + 3 < cajas.size(); ++r)
      bs.push_back({cajas[4 * r], cajas[4 * r + 1], cajas[4 * r + 2], cajas[4 * r + 3]});
    foco[k] = static_cast<float>(_foco_cuadro(g, bs));
    entera[k] = static_cast<float>(_foco_entera(g));
    return i < con.size();
  });
  return {foco, entera};
}

long long ensure_foco(const std::string& data_folder, const Json& footage_analysis,
                      const std::function<void(long long, long long)>& progreso) {
  medios::Rotaciones rot;
  std::map<std::string, std::string> camara;                // key -> camera
  if (footage_analysis.is_object())
    for (auto it = footage_analysis.begin(); it != footage_analysis.end(); ++it) {
      const Json& giro = filas::Metadatos(filas::Metraje(it.value()).metadata_guardada()).rotacion_guardada();
      rot[it.key()] = giro.is_number() ? giro.get<int>() : 0;
    }
  // Set before the first clip is decoded, with 0 for a row that has no numeric rotation.
  medios::set_rotations(rot);
  std::vector<std::pair<std::string, std::string>> pendientes;
  {
    const auto guardadas = _leer(data_folder);
    std::map<std::string, const Curva*> por_clave;
    for (const auto& [k, c] : *guardadas) por_clave[k] = &c;
    for (auto it = footage_analysis.begin(); footage_analysis.is_object() && it != footage_analysis.end(); ++it) {
      const std::string clave = _h(quibrano::wp_file_key(it.key()));
      const Json& cam = filas::Metraje(it.value()).camara_guardada();
      camara[clave] = cam.is_string() ? cam.get<std::string>() : "cam_1";
      if (filas::Metraje(it.value()).es_foto()) continue;
      auto c = por_clave.find(clave);
      if (c == por_clave.end() || !npz::buscar(*c->second, "pers_t") || npz::buscar(*c->second, "pers_entera")) continue;
      // Two rows can lead to the same key; the clip is then measured once.
      if (std::none_of(pendientes.begin(), pendientes.end(), [&](const auto& p) { return p.first == clave; }))
        pendientes.emplace_back(clave, it.key());
    }
  }
  long long escritos = 0;
  Almacen nuevas;
  auto volcar = [&] {
    if (nuevas.empty()) return;
    guardar(data_folder, nuevas);
    // Counted after the save, so a write that throws adds nothing to the total.
    escritos += static_cast<long long>(nuevas.size());
    nuevas.clear();
  };
  if (!pendientes.empty()) {
    // Held for the whole loop: `por_clave` points into this reading, which must outlive the
    // pointers.
    const auto guardadas = _leer(data_folder);
    std::map<std::string, const Curva*> por_clave;
    for (const auto& [k, c] : *guardadas) por_clave[k] = &c;
    long long terminados = 0;
    try {
      for (const auto& [clave, video] : pendientes) {
        const Curva& c = *por_clave.at(clave);
        try {
          const auto [foco, entera] =
              _foco_clip(video, campo(c, filas::curvas::kFps).real(), campo(c, "pers_t").como<float>(),
                         campo(c, "pers_n").como<long long>(), campo(c, "pers_cajas").como<float>());
          Curva r = c;
          poner(r, "pers_foco", npz::Arreglo::de(foco));
          poner(r, "pers_entera", npz::Arreglo::de(entera));
          nuevas.emplace_back(clave, std::move(r));
        } catch (const std::exception& e) {
          // These two let their own kinds of error leave the loop; any other costs just this clip.
          plataforma::relanzar_interrupcion();
          plataforma::relanzar_agotado();
          std::cout << "  [Foco] " << fs::path(video).filename().string() << ": no se pudo medir (" << nombre_tipo(e)
                    << ": " << e.what() << ")" << std::endl;
        }
        ++terminados;
        if (progreso) progreso(terminados, static_cast<long long>(pendientes.size()));
        if (static_cast<int>(nuevas.size()) >= CADA) volcar();
      }
    } catch (...) {
      // What was measured before the error is saved first, then the error goes on.
      volcar();
      throw;
    }
    volcar();
  }
  // Taken now because the save of the references below also adds to `escritos`.
  const long long resultado = escritos;
  // The cameras' references, in every curve of the camera whose value changed.
  const auto guardadas = _leer(data_folder);
  // Positions and not pointers, as `nuevas` may move its elements when it grows. A curve whose two
  // references change gets both in one copy.
  std::map<std::string, std::size_t> pos_nueva;
  for (const auto& [medida, ref] : {std::pair<std::string, std::string>{"pers_foco", "pers_foco_ref"},
                                    std::pair<std::string, std::string>{"pers_entera", "pers_entera_ref"}}) {
    std::map<std::string, std::vector<double>> por_camara;
    for (const auto& [k, c] : *guardadas) {
      auto cam = camara.find(k);
      const npz::Arreglo* a = npz::buscar(c, medida);
      if (cam == camara.end() || !a) continue;
      auto& lista = por_camara[cam->second];
      for (double v : a->como<double>())
        if (!std::isnan(v)) lista.push_back(v);
    }
    const auto refs = _foco_de_referencia(por_camara);
    for (const auto& [k, c] : *guardadas) {
      auto cam = camara.find(k);
      if (cam == camara.end() || !npz::buscar(c, medida)) continue;
      auto r = refs.find(cam->second);
      if (r == refs.end()) continue;
      const npz::Arreglo* actual = npz::buscar(c, ref);
      // The stored value is a float, so the new one is narrowed before comparing: 0.1 reads back
      // as about 0.1000000015, and without the cast the curve would be rewritten on every run.
      if (actual && actual->real() == static_cast<double>(static_cast<float>(r->second))) continue;
      auto p = pos_nueva.find(k);
      if (p == pos_nueva.end()) {
        nuevas.emplace_back(k, c);
        p = pos_nueva.emplace(k, nuevas.size() - 1).first;
      }
      poner(nuevas[p->second].second, ref, escalar_f4(r->second));
    }
  }
  volcar();
  return resultado;
}

}  // namespace curvas
