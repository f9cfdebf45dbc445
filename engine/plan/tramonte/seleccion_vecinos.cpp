/*
 * Builds the table of callbacks that the cut's selection and assembly stages call. Profiles,
 * movement samples and reader closing go to quibrano, scene scores go to scoring, and the merge
 * and row layers hand their input back unchanged. Entries can be replaced one by one after
 * construction, but se_borra keeps its own copy of has_full_speech.
 */
#include "tramonte/seleccion_vecinos.h"

#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "quibrano/cache_perfiles.h"
#include "quibrano/lectores.h"
#include "quibrano/movimiento.h"
#include "quibrano/perfil_ventana.h"
#include "scoring/scoring.h"
#include "tramonte/sonda.h"

namespace tramonte {

using herramientas::miembro;

Ensamblado ensamblado_por_defecto() {
  Ensamblado e;
  e.window_profile = [](const std::string& v, double a, double b) { return quibrano::window_profile(v, a, b); };
  e.muestras_drone = [](const std::string& v, double a, double b) {
    MuestrasDrone m;
    // The step passed here must match paso below. When no samples come back, muestras stays empty
    // while t0 and paso are still filled.
    const auto s = quibrano::muestras_movimiento(v, a, b, 0.5);
    if (s) m.muestras = *s;
    m.t0 = a;
    m.paso = 0.5;
    return m;
  };
  e.cerrar_lectores = [] { quibrano::cerrar_lectores(); };
  // No worker-process profiler in this engine: the spans are measured here, one after another,
  // into the profile cache.
  e.profile_many = [](const std::vector<std::tuple<std::string, double, double>>& tramos) {
    long long n = 0;
    for (const auto& [v, a, b] : tramos) {
      const auto p = quibrano::window_profile(v, a, b);
      // Three spans of which one yields a null or empty profile return 2.
      n += p && !p->empty() ? 1 : 0;
    }
    return n;
  };
  e.save_profile_cache = [] { quibrano::save_profile_cache(); };
  e.score_scene_quad = [](const Json& s, const std::string& t, const std::string& tipo) {
    return scoring::score_scene_quad(s, t, tipo);
  };
  e.merge_narrative_scenes = [](const Pool& p, const std::vector<std::string>&, const std::set<std::string>&) { return p; };
  e.merge_short_scenes = [](const Pool& p, double) { return p; };
  e.tomas_cortas_enteras = [](const Pool& p, double, double, const VentanaOk&) { return p; };
  e.toma_limpia = [](const Json&, const std::string&) { return true; };
  // Each clip gets the same empty key, so a sort by it must be stable to keep the incoming order.
  e.timeline_sort_key = [](const Json&, const Json&, std::optional<double>) { return Json::array(); };
  e.build_clip_reason = [](const Json&, const Json& b, const std::string&) {
    const Json& t = miembro(b, "total");
    return "score=" + (t.is_number() ? herramientas::fijo(t.get<double>(), 0) : std::string("0"));
  };
  e.duracion_elegida = [](const Filas& f, const Json&, const Json&, const Json&) { return std::make_pair(f, Json::array()); };
  e.limitar_fragmentos = [](const Filas& f, const Json&) { return std::make_pair(f, Json::array()); };
  e.tapar_cortes_invisibles = [](const Filas& f, const Json&) { return std::make_pair(f, 0LL); };
  e.reglas_del_corte = [](const Filas& f, const Json&, const Json&, const Json&, const Json&, double, const Json&,
                          const Json&) {
    return std::make_tuple(f, Json::array(), Json::object());
  };
  e.momentos_tras_pines = [](const Filas& f, const Json&, const Json&, double) {
    return std::make_tuple(f, Json::array(), Json::object());
  };
  e.txt = [](const std::string&, const std::string& t) { return t; };
  e.has_full_speech = [](const Json& clip) {
    const Json& segs = miembro(clip, "segments");
    if (segs.is_array())
      for (const Json& s : segs) {
        const auto r = filas::Tramo(s).motivo();
        if (r == "full_speech" || r == "full_speech_enforced") return true;
      }
    return false;
  };
  e.enriquecer_discursos = enriquecer_con({});
  // The capture copies has_full_speech as it stands here, so this assignment must come after it;
  // replacing e.has_full_speech later does not change this test, and se_borra has to be replaced
  // too.
  e.se_borra = [f = e.has_full_speech](const Json& clip, const std::set<std::string>& archivos) {
    const Json& v = filas::Tramo(clip).video_guardado();
    return v.is_string() && archivos.count(v.get<std::string>()) && !f(clip);
  };
  // Entries not assigned above, such as is_speech_scene and persona_medida, are empty functions;
  // calling one throws std::bad_function_call, so test it first.
  return e;
}

}  // namespace tramonte
