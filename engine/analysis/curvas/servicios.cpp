/*
 * Adapts the curve module to the function tables the analysis calls. Records cross the border
 * wrapped: `envolver` turns a stored record into the analysis' curve type and `registro_de` takes
 * it out again. servicios_del_analisis sweeps old temporary folders, then fills the table with
 * factories and with the store from almacen_analisis.
 */
#include "curvas/servicios.h"

#include <stdexcept>
#include <utility>

#include "curvas/actualizar.h"
#include "curvas/conduccion.h"
#include "curvas/en_la_pasada.h"
#include "curvas/medir.h"
#include "curvas/perfiles.h"
#include "curvas/personas_fondo.h"
#include "curvas/temporales.h"
#include "curvas/vista_sola.h"

namespace curvas {

namespace {

// No record becomes a null pointer, which is how the analysis sees a missing curve.
ostrival::Curva envolver(const std::optional<Curva>& c) {
  return c ? std::make_shared<CurvaGuardada>(*c) : nullptr;
}

// Only a CurvaGuardada carries a stored record; a null pointer or another kind of curve gives
// none.
std::optional<Curva> registro_de(const ostrival::Curva& c) {
  if (const auto* g = dynamic_cast<const CurvaGuardada*>(c.get())) return g->registro();
  return std::nullopt;
}

}  // namespace

// A record without `paso` or `idx` leaves the base class's values in place. `sig` is set to the
// grid's length, 250 for 250 samples, so nothing remains to be received.
CurvaGuardada::CurvaGuardada(Curva registro) : registro_(std::move(registro)) {
  ok = true;
  if (const auto* p = herramientas::npz::buscar(registro_, "paso")) paso = p->real();
  if (const auto* i = herramientas::npz::buscar(registro_, "idx")) {
    idx = i->como<int>();
    sig = static_cast<long long>(idx.size());
  }
}

ostrival::AlmacenCurvas almacen_analisis() {
  ostrival::AlmacenCurvas a;
  a.cargar_curva = [](const std::string& carpeta, const std::string& video, std::optional<double> paso) {
    return envolver(curvas::cargar_curva(carpeta, video, Paso(paso)));
  };
  a.ensure_curvas = [](const std::string& carpeta, const std::vector<std::string>& videos,
                       const ostrival::OpcionesCurvas& o) -> long long {
    OpcionesCurvas c;
    c.workers = o.workers;
    c.paso = o.paso;
    // Each callback is wrapped only when given: a wrapper around an empty function would look set
    // and throw when called. The captures are copies, so they do not depend on `o` staying alive.
    if (o.al_medir)
      c.al_medir = [f = o.al_medir](const std::string& v, const Curva& curva) { f(v, envolver(curva)); };
    if (o.al_faltar) c.al_faltar = [f = o.al_faltar](int faltan) { f(faltan); };
    for (const auto& [v, m] : o.ya) c.ya.emplace(v, m);  // the first offer of a clip holds
    c.v2 = o.v2;
    c.vista = o.vista;
    return ensure_curvas(carpeta, videos, c);
  };
  a.pendientes_v2 = [](const std::string& carpeta, const std::vector<std::string>& videos, double paso,
                       bool personas) { return _pendientes_v2(carpeta, videos, paso, personas); };
  a.sin_personas = [](const ostrival::Curva& c) { return _sin_personas(registro_de(c)); };
  a.vista_sola = [](const std::string& carpeta, const std::vector<std::string>& videos, const fs::path& vistas,
                    std::optional<double> paso, const std::function<bool()>& seguir) {
    return vista_sola(carpeta, videos, vistas, paso, seguir);
  };
  a.carpeta_temporal = [] { return fs::path(carpeta_temporal()); };
  return a;
}

ostrival::ServiciosCurvas servicios_del_analisis(const ostrival::ObtenerDetector& detector) {
  barrer_temporales();
  ostrival::ServiciosCurvas s;
  s.fabrica = [](const std::string& ruta, double paso, int rotacion, bool confiar,
                 const std::optional<fs::path>& personas) {
    return std::make_shared<EnLaPasada>(ruta, paso, rotacion, confiar, personas);
  };
  s.de_volcado = [](const std::string& ruta,
                    const herramientas::npz::Entradas& z) -> std::shared_ptr<ostrival::CurvaPasada> {
    return EnLaPasada::de_volcado(ruta, z);
  };
  s.almacen = almacen_analisis();
  // Must be owned by a shared_ptr: only such a stage receives the view frames of the read after
  // warming up. The detector is captured by copy because the factory outlives this call.
  s.detector_personas = [detector](const fs::path& carpeta) { return std::make_shared<PersonasDeFondo>(carpeta, detector); };
  s.borrar_temporales = [] { borrar_temporales(); };
  return s;
}

}  // namespace curvas
