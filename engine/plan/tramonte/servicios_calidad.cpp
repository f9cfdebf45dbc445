// The neutral stand-ins of the quality stage's services.
#include "tramonte/servicios_calidad.h"

#include <mutex>

#include "config/tablas.h"
#include "quibrano/lectores.h"
#include "quibrano/perfil_ventana.h"

namespace tramonte {

namespace {

// Reads the table at call time; a key that is missing or not numeric throws instead of falling
// back to a default.
double clip(const std::string& k) { return config::CLIPINT().at(k).get<double>(); }

}  // namespace

ServiciosCalidad servicios_neutros(const ostrival::ObtenerDetector& detector) {
  ServiciosCalidad s;
  s.window_profile = [](const std::string& vf, double a, double b) { return quibrano::window_profile(vf, a, b); };
  // One detector call at a time: the person detector behind the lookup is not re-entrant.
  s.person_boxes = [detector](const std::string& vf, double t) {
    // Being static, this mutex is shared by all copies of the callback and by each set of services
    // built here, even with different detectors. The detector itself is captured by value, so it
    // outlives the caller's reference.
    static std::mutex mx;
    std::lock_guard<std::mutex> l(mx);
    return quibrano::person_boxes_at(vf, t, detector);
  };
  s.cerrar_lectores = [] { quibrano::cerrar_lectores(); };
  s.gate_medida = [](const Perfil&, bool, const std::string&, bool) { return Veredicto{std::nullopt, Json()}; };
  s.bad_window = [](const Perfil*, const std::string&, bool) -> std::optional<std::string> { return std::nullopt; };
  s.min_dur_de = [](const std::string&, double m) { return m; };
  s.ctx_min_dur = [](const std::string&, double base) { return base; };
  s.tope_largo = [](const std::string& clave) -> std::optional<double> {
    // A key present with a non-numeric value, such as null, means no cap, while an absent key
    // throws.
    const Json& v = config::CLIPINT().at(clave);
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
  };
  s.shake_max = [](const std::string&) { return clip("level1_max_shake"); };
  s.mov_rec = [](const std::string&) { return clip("level1_max_motion"); };
  s.lim_temblor = [](const std::string&, const Perfil* p) {
    // A null profile or one without rectitud counts as 0. The comparison is inclusive: with a base
    // limit of 10, a minimum of 0.6 and a multiplier of 1.5, rectitud 0.6 gives 15 and 0.5 gives
    // 10.
    const Json r = p && p->is_object() && p->contains("rectitud") ? (*p)["rectitud"] : Json(0);
    const double x = r.is_number() && r.get<double>() >= clip("level1_min_rectitud") ? clip("level1_shake_dirigido_x") : 1.0;
    return clip("level1_max_shake") * x;
  };
  s.ctx_umbral = [](const std::string&, const std::string& clave) { return clip(clave); };
  s.fac_mov = s.fac_foc = s.fac_luz = [](const std::string&) { return 1.0; };
  // Both lists come back empty, so no span is offered and no rejected piece is reported.
  s.partes_utiles = [](const std::string&, const Json&, double) {
    return std::pair<std::vector<Span>, std::vector<PiezaRechazada>>{};
  };
  s.descartes_de_partes = [](const std::string&, const std::vector<PiezaRechazada>&, const Json&, const Json&, const Json&) {
    return Json::array();
  };
  // The per-file groups arrive by mutable reference and are left untouched, as are the two lists
  // given to sumar_lo_bueno.
  s.cortes_invisibles = [](PorArchivo&, double, std::optional<double>, const std::function<bool(const std::string&, double, double)>&) {};
  s.ultima_oportunidad = [](const Json&, const Json&, const Json&, double, const Json&) { return Json::array(); };
  s.sumar_lo_bueno = [](Json&, Json&, const Json&, double) {};
  s.toma_limpia = [](const Perfil&, const std::string&) { return true; };
  s.lim_escena = [](const std::string&, const std::string&) -> std::optional<double> { return std::nullopt; };
  return s;
}

}  // namespace tramonte
