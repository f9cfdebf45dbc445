/*
 * Sorts discard records into control groups and picks out the ones worth listing. A reason code
 * found in one table decides the group at once; otherwise the key text is looked up in a second
 * table, with "movido" as the last resort. Listing walks the plan's log once, indexes the
 * timeline's shots by file when first needed, and drops a record that one shot covers by more than
 * half. Results point into the plan itself, so the caller's plan must outlive them.
 */
#include "proyecto/descartes.h"

#include <algorithm>
#include <map>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "filas/metraje.h"
#include "filas/plan.h"
#include "proyecto/mantenimiento.h"

namespace proyecto {

namespace {

// Control group -> the key texts that fall in it, in table order.
const std::vector<std::pair<std::string, std::set<std::string>>>& GRUPOS() {
  // The sets share no text, so the order of the groups changes no result today; a text put in two
  // groups would go to the first.
  static const std::vector<std::pair<std::string, std::set<std::string>>> g{
      {"movido", {"plano de transición (la cámara viaja)", "movimiento brusco", "cámara en movimiento"}},
      {"desenfocado", {"cámara apoyada y desenfocada, no muestra nada", "blurry", "desenfocado", "slightly_blurry"}},
      {"luz", {"overexposed", "quemado", "too_dark", "la luz cambia demasiado", "todo negro"}},
      {"sin_gente", {"nadie en cuadro y la cámara viajando"}},
  };
  return g;
}

// Reason codes that settle the group alone, whatever the key text says: "low_score" gives
// "menos_interesante" even when the quality reads "quemado".
const std::map<std::string, std::string>& POR_REASON() {
  static const std::map<std::string, std::string> m{
      {"low_score", "menos_interesante"},   {"speech_file_broll", "menos_interesante"},
      {"sin_cobertura", "sin_candidatos"},  {"limite_por_clip", "limite_por_clip"},
      {"quitado_usuario", "quitado"},
  };
  return m;
}

Json campo(const Json& r, const char* clave) {
  if (!r.is_object()) return nullptr;
  auto it = r.find(clave);
  return it == r.end() ? Json(nullptr) : *it;
}

// One body serves both the const and the editable plan; the pointers stay good only while no
// record is added to or removed from the log.
template <typename JsonRef, typename Ptr>
std::vector<Ptr> listados(JsonRef& plan) {
  // A missing or null timeline iterates as an empty one.
  const Json& timeline = filas::linea_guardada(plan);
  std::vector<Ptr> r;
  if (!filas::tiene_descartes(plan)) return r;
  JsonRef& log = [&]() -> JsonRef& {
    if constexpr (std::is_const_v<JsonRef>) return filas::descartes_guardados(plan);
    else return filas::descartes_editables(plan);
  }();
  // The placed shots by file, made at the first listable record, so that each record meets only
  // the shots of its own file (a shot whose file is no text is met by every record).
  bool indexado = false;
  std::unordered_map<std::string, std::vector<const Json*>> por_archivo;
  std::vector<const Json*> otros;
  const auto indexar = [&] {
    for (const auto& o : timeline) {
      const Json vf = filas::Tramo(o).video_guardado_en_objeto();
      if (vf.is_string()) por_archivo[vf.template get<std::string>()].push_back(&o);
      else otros.push_back(&o);
    }
    indexado = true;
  };
  for (auto& x : log) {
    if (!x.is_object() || !filas::Tramo(x).tiene_desde() || !filas::Tramo(x).tiene_hasta()) continue;
    if (!indexado) indexar();
    bool absorbido = false;
    const auto pisa = [&](const std::vector<const Json*>& lista) {
      for (const Json* o : lista) {
        if (filas::Tramo(*o).video_guardado_en_objeto() != filas::Tramo(x).video_exigido_guardado()) continue;
        const double xs = filas::Tramo(x).desde_exigido(), xe = filas::Tramo(x).hasta_exigido();
        const double os = filas::Tramo(*o).desde_exigido(), oe = filas::Tramo(*o).hasta_exigido();
        // Each shot is tried alone and overlaps are not added up. For a record 10–20, a shot 14–30
        // overlaps 6 > 5 and absorbs it, while a shot 15–30 overlaps exactly 5 and does not.
        if (std::min(xe, oe) - std::max(xs, os) > 0.5 * (xe - xs)) return true;
      }
      return false;
    };
    // With an empty timeline the record's file is never asked for, so a record without one is
    // listed instead of throwing.
    if (!timeline.empty()) {
      const Json& vf = filas::Tramo(x).video_exigido_guardado();
      if (vf.is_string()) {
        auto it = por_archivo.find(vf.template get<std::string>());
        absorbido = it != por_archivo.end() && pisa(it->second);
      } else {
        // A file that is not text can only equal another that is not text, so these shots are
        // enough.
        absorbido = pisa(otros);
      }
    }
    if (!absorbido) r.push_back(&x);
  }
  return r;
}

}  // namespace

std::string grupo_motivo(const Json& clave, const Json& reason) {
  if (reason.is_string()) {
    auto it = POR_REASON().find(reason.get<std::string>());
    if (it != POR_REASON().end()) return it->second;
  }
  if (clave.is_string()) {
    for (const auto& [grupo, textos] : GRUPOS())
      if (textos.count(clave.get<std::string>())) return grupo;
  }
  return "movido";
}

std::string grupo_control(const Json& registro) {
  const filas::Tramo d(registro);
  // "ventana_mala" is not in the reason table, so its `detail` text decides: "quemado" there leads
  // to "luz".
  const Json reason = d.motivo_guardado();
  const Json clave = reason == Json("ventana_mala") ? campo(registro, "detail") : d.calidad_guardada();
  return grupo_motivo(clave, reason);
}

std::string grupo_descarte(const Json& registro, const ServiciosMantenimiento& m) {
  return m.rechazos_grupo ? m.rechazos_grupo(registro) : grupo_control(registro);
}

std::vector<Json*> descartes_listados(Json& plan) { return listados<Json, Json*>(plan); }
std::vector<const Json*> descartes_listados(const Json& plan) { return listados<const Json, const Json*>(plan); }

}  // namespace proyecto
