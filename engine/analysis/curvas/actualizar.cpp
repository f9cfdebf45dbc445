/*
 * Finds the clips whose stored curve must be measured again or lacks current people, and runs
 * those measurements. _pendientes_v2 sorts the clips into two lists, from which both the count and
 * ensure_v2 start. ensure_v2 then measures curves, adds the views still needed and measures
 * people. These steps share one temporary folder and must keep their order, since the people step
 * works on the views left there.
 */
#include "curvas/actualizar.h"

#include <set>

#include "curvas/a_pedido.h"
#include "curvas/almacen.h"
#include "curvas/temporales.h"
#include "filas/plan.h"
#include "medios/rotaciones.h"

namespace curvas {
namespace {

using herramientas::Json;

// Deletes the folder when the scope ends, whichever way.
struct Temporal {
  // One object owns one folder: a copy would delete the same path a second time.
  fs::path ruta;
  ~Temporal() { borrar_temporal(ruta); }
};

}  // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> _pendientes_v2(const std::string& data_folder,
                                                                               const std::vector<std::string>& videos,
                                                                               double paso, bool personas) {
  std::pair<std::vector<std::string>, std::vector<std::string>> r;
  std::set<std::string> vistos;
  for (const std::string& v : videos) {
    // A repeated name is skipped before the store is consulted, so {a, b, a} looks up a and b once
    // each.
    if (!vistos.insert(v).second) continue;
    const auto c = cargar_curva(data_folder, v, Paso(paso));
    // The tests are exclusive: a clip to be measured again never enters the second list as well,
    // because its new measurement already leaves a view.
    if (_falta(c, true))
      r.first.push_back(v);
    else if (personas && _sin_personas(c))
      r.second.push_back(v);
  }
  return r;
}

std::vector<std::string> clips_faltan_v2(const std::string& data_folder, const Json& footage_analysis,
                                         bool personas) {
  medios::Rotaciones rot;
  std::vector<std::string> clips;
  if (footage_analysis.is_object())
    for (auto it = footage_analysis.begin(); it != footage_analysis.end(); ++it) {
      const Json& fila = it.value();
      const filas::Metraje m(fila);
      const Json& giro = filas::Metadatos(m.metadata_guardada()).rotacion_guardada();
      rot[it.key()] = giro.is_number() ? giro.get<int>() : 0;
      const Json& tipo = m.tipo_guardado();
      // Photos are left out of the clip list only here, after their rotation has been recorded
      // with the others.
      if (!(tipo.is_string() && tipo.get<std::string>() == filas::kFoto)) clips.push_back(it.key());
    }
  medios::set_rotations(rot);
  auto [remedir, solas] = _pendientes_v2(data_folder, clips, paso_carpeta(data_folder), personas);
  remedir.insert(remedir.end(), solas.begin(), solas.end());
  return remedir;
}

long long faltan_v2(const std::string& data_folder, const Json& footage_analysis, bool personas) {
  return static_cast<long long>(clips_faltan_v2(data_folder, footage_analysis, personas).size());
}

long long ensure_v2(const std::string& data_folder, const std::vector<std::string>& videos, double paso,
                    bool personas, const std::function<void(long long)>& al_faltar,
                    const std::function<void()>& al_personas,
                    const std::function<void(long long, long long)>& progreso, MedirPersonasVistas medir_personas) {
  if (!medir_personas)  // in this process, with no detector: a frame to measure fails
    medir_personas = [](const std::string& d, const std::vector<std::string>& clips, const fs::path& carpeta,
                        bool vacias, const std::function<void(long long, long long)>& progreso, int procesos) {
      return ensure_personas_a_pedido(d, clips, carpeta, vacias, progreso, procesos, ostrival::ObtenerDetector{});
    };
  const auto [remedir, solas] = _pendientes_v2(data_folder, videos, paso, personas);
  // Leaves before the temporary folder is made and before any callback runs.
  if (remedir.empty() && solas.empty()) return 0;
  if (al_faltar) al_faltar(static_cast<long long>(remedir.size() + solas.size()));
  const Temporal carpeta{carpeta_temporal()};
  long long n = 0;
  if (!remedir.empty()) {
    OpcionesCurvas o;
    o.paso = paso;
    o.v2 = true;
    if (personas) o.vista = carpeta.ruta;
    n = ensure_curvas_a_pedido(data_folder, remedir, o);
  }
  // With no new curve and no view-only clip there is nothing to look for people in, so al_personas
  // stays silent too.
  if (personas && (n != 0 || !solas.empty())) {
    vista_sola_a_pedido(data_folder, solas, carpeta.ruta, paso);
    if (al_personas) al_personas();
    std::vector<std::string> todos = remedir;
    todos.insert(todos.end(), solas.begin(), solas.end());
    medir_personas(data_folder, todos, carpeta.ruta, true, progreso, PROCESOS_PERSONAS_SOLA);
  }
  // With 3 clips to measure again and 2 view-only ones, al_faltar receives 5; if the measurement
  // returns 2, the result is 2 + 2 = 4.
  return n + static_cast<long long>(solas.size());
}

}  // namespace curvas
