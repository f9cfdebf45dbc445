/*
 * Joins the valid cut, the stored footage analysis and the thumbnail references into one JSON
 * array with an item per shot. planos loads the three sources up front, and its lambda item builds
 * the shared fields for both loops, first the timeline and then the discards. What a loop passes
 * as resto is laid over those fields, and that is where chosen shots and discards differ. Without
 * a valid plan it returns an empty array before reading the analysis or the references.
 */
#include "hoja/planos.h"

#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "hoja/hoja.h"
#include "hoja/paquete.h"
#include "proyecto/descartes.h"
#include "proyecto/estado.h"
#include "rechazos/rechazos.h"

namespace hoja {

namespace {

// Anything that is not an object, or lacks the key, yields a shared static null, so lookups can be
// chained without checks. A found value is a reference into o, which must outlive it.
const Json& campo(const Json& o, const char* k) {
  static const Json nulo;
  if (!o.is_object()) return nulo;
  auto it = o.find(k);
  return it == o.end() ? nulo : *it;
}

// Null, "", 0, false, {} and [] all count as empty, so a flag stored as 0 or "" reads the same as
// an absent one.
bool vacio(const Json& v) {
  return v.is_null() || (v.is_string() && v.get<std::string>().empty()) || (v.is_number() && v.get<double>() == 0.0) ||
         (v.is_boolean() && !v.get<bool>()) || ((v.is_object() || v.is_array()) && v.empty());
}

}  // namespace

Json planos(const fs::path& d, const Json& camaras, const std::set<std::string>& enteros) {
  const Json plan = proyecto::plan_valido(d);
  Json r = Json::array();
  if (plan.is_null()) return r;
  const Json fa = proyecto::leer_analisis(d);
  const Ref ref = refs(d);
  auto fila = [&](const std::string& ruta) -> const Json& { return campo(fa, ruta.c_str()); };

  auto item = [&](const Json& e, Json cam, Json resto) {
    const std::string ruta = filas::Tramo(e).video_exigido();
    const double ini = filas::Tramo(e).desde_exigido(), fin = filas::Tramo(e).hasta_exigido();
    const Json& f = fila(ruta);
    // Discards pass a null camera, so they take the one stored for their clip.
    if (cam.is_null() || (cam.is_string() && cam.get<std::string>().empty())) cam = filas::Metraje(f).camara_guardada();
    Json camara = nullptr;
    if (!cam.is_null()) {
      const Json& n = cam.is_string() ? campo(camaras, cam.get<std::string>().c_str()) : Json();
      // An id that camaras does not list stays in the item as the bare id.
      camara = n.is_null() ? cam : n;
    }
    const Json& rst = filas::Metraje(f).inicio_guardado();
    const Json& giro = filas::Metadatos(filas::Metraje(f).metadata()).rotacion_guardada();
    // The key takes the bounds as the plan holds them, not the two-decimal values shown in the
    // item.
    const std::string k = clave(ruta, ini, fin);
    Json it = {{"clave", k},
               {"ruta", ruta},
               {"archivo", fs::path(ruta).filename().string()},
               {"camara", camara},
               {"cuando", rst.is_number() ? Json(herramientas::redondear(rst.get<double>() + ini, 2)) : Json(nullptr)},
               {"inicio", herramientas::redondear(ini, 2)},
               {"fin", herramientas::redondear(fin, 2)},
               {"giro", vacio(giro) || !giro.is_number() ? 0 : giro.get<long long>()},
               {"miniatura", nullptr}};
    if (auto m = ref(k); m && !m->empty()) it["miniatura"] = (d / *m).string();
    for (auto& [kk, v] : resto.items()) it[kk] = v;
    return it;
  };

  const Json& tl = filas::linea_guardada(plan);
  if (tl.is_array()) {
    for (const auto& e : tl) {
      const Json& sp = campo(e, "is_speech");
      const bool discurso = (sp.is_boolean() && sp.get<bool>()) ||
                            enteros.count(filas::Tramo(e).video_exigido()) > 0;
      const Json& ru = campo(e, "rescatado_usuario");
      r.push_back(item(e, filas::Tramo(e).camara_guardada(),
                       Json{{"elegido", true},
                            {"orden", filas::Tramo(e).orden_guardado()},
                            {"discurso", discurso},
                            {"rescatado_usuario", !vacio(ru)}}));
    }
  }
  for (const Json* x : proyecto::descartes_listados(plan)) {
    // This d hides the folder parameter inside the loop; item still uses the folder it captured.
    const filas::Tramo d(*x);
    const Json& det = d.motivo_guardado() == Json("ventana_mala") ? campo(*x, "detail") : d.calidad_guardada();
    const Json motivo = det.is_null() || det == Json("good") ? Json(nullptr) : det;
    r.push_back(item(*x, nullptr,
                     Json{{"elegido", false},
                          {"grupo", rechazos::grupo(*x)},
                          {"motivo", motivo},
                          {"exceso", campo(*x, "exceso")}}));
  }
  return r;
}

}  // namespace hoja
