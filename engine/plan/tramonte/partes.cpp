// Every good part of a clip: a failed span looked at second by second, and the stretches of a
// take that no shot covers and no discard explains.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "filas/plan.h"
#include "tramonte/armado_comun.h"
#include "tramonte/ensamblado.h"

namespace tramonte {

using namespace armado;

namespace {

Partes partes_utiles(const std::string& v, double s, double e, double md, const Medidas& m, double paso, Avisos& avisos) {
  // At least one window, so a span much shorter than the step is still judged and the division
  // below never has a zero divisor.
  const long long n = std::max(1LL, herramientas::redondear_entero((e - s) / paso));
  const double dt = (e - s) / static_cast<double>(n);
  std::vector<std::pair<Json, Json>> veredictos;
  veredictos.reserve(static_cast<std::size_t>(n));
  for (long long k = 0; k < n; ++k) {
    const double a = s + static_cast<double>(k) * dt, b = s + static_cast<double>(k + 1) * dt;
    veredictos.push_back(guardado(avisos, v, std::pair<Json, Json>(Json(NO_MEDIDO), Json()), [&] {
      const Json prof = m.perfil(v, a, b);
      // Not measured is a non-null verdict, so a window without a profile ends up in `resto` and
      // never among the good parts.
      if (!prof.is_object() || prof.empty()) return std::pair<Json, Json>(Json(NO_MEDIDO), Json());
      return m.gate_medida(prof, v);
    }));
  }
  Partes r;
  for (long long k0 = 0; k0 < n;) {
    // A null verdict is a pass. Runs are joined on pass or fail alone, not on the reason.
    const bool pasa = veredictos[k0].first.is_null();
    long long k1 = k0;
    while (k1 + 1 < n && veredictos[k1 + 1].first.is_null() == pasa) ++k1;
    const double a = r3(s + static_cast<double>(k0) * dt), b = r3(s + static_cast<double>(k1 + 1) * dt);
    if (pasa && b - a >= md) r.buenas.emplace_back(a, b);
    else if (pasa) r.resto.push_back({a, b, "muy corto", Json()});
    else {
      // The first window speaks for the whole failed run, so different reasons later in the same
      // run are not kept.
      const Json& motivo = veredictos[k0].first;
      r.resto.push_back({a, b, motivo.is_string() ? motivo.get<std::string>() : herramientas::volcar(motivo),
                         veredictos[k0].second});
    }
    k0 = k1 + 1;
  }
  return r;
}

}  // namespace

// Entry point for a single segment. A missing end counts as 0, and the notices gathered on the way
// are dropped on return.
Partes _partes_utiles(const std::string& video_file, const Json& seg, double md, const Medidas& m, double paso) {
  Avisos avisos;
  return partes_utiles(video_file, filas::Tramo(seg).desde().value_or(0.0), filas::Tramo(seg).hasta().value_or(0.0), md, m, paso, avisos);
}

Json _descartes_de_partes(const std::string& video_file, const std::vector<Parte>& resto, const Json& scene_index,
                          const Json& section, const Json& score) {
  Json r = Json::array();
  for (const Parte& p : resto) {
    Json d = Json::object();
    const filas::TramoEditable t(d);
    t.fijar_video(video_file);
    t.fijar_indice_escena(scene_index);
    t.fijar_seccion(section);
    d["score"] = score;
    t.fijar_extremos(p.start, p.end);
    t.fijar_duracion(r3(p.end - p.start));
    // This text must stay identical to the one `partes_utiles` writes, or short good stretches
    // would be filed as bad windows.
    if (p.reason == "muy corto") {
      t.fijar_motivo("quality_or_motion");
      t.fijar_calidad("too_short");
    } else {
      t.fijar_motivo("ventana_mala");
      d["detail"] = p.reason;
      d["exceso"] = p.exceso;
    }
    r.push_back(std::move(d));
  }
  return r;
}

// Works in three passes: collect what is already covered per video, group the clips that can
// receive segments, then measure the uncovered stretches of each scene. Good parts join a clip as
// new segments and the rest go to `all_discards`; both arguments are changed in place.
void _sumar_lo_bueno(Json& clips, Json& all_discards, const Json& footage_analysis, double min_dur,
                     const std::set<std::string>& habla, const Medidas& m) {
  if (!clips.is_array()) return;
  // Discards with both ends count as covered just like segments, so a stretch already rejected is
  // not measured again.
  std::unordered_map<std::string, std::vector<Tramo>> cubierto;
  for (const Json& c : clips)
    if (en(c, "segments").is_array())
      for (const Json& sg : c["segments"]) cubierto[filas::Tramo(c).video()].emplace_back(filas::Tramo(sg).desde().value_or(0.0), filas::Tramo(sg).hasta().value_or(0.0));
  if (all_discards.is_array())
    for (const Json& d : all_discards)
      if (filas::Tramo(d).tiene_desde() && filas::Tramo(d).tiene_hasta())
        cubierto[filas::Tramo(d).video()].emplace_back(filas::Tramo(d).desde().value_or(0.0), filas::Tramo(d).hasta().value_or(0.0));

  // Holds pointers into `clips`, so no clip may be added or removed while it is in use. The vector
  // keeps videos in order of first appearance, which the map alone would not.
  std::vector<std::pair<std::string, std::vector<Json*>>> vivos;
  std::unordered_map<std::string, std::size_t> idx;
  std::set<std::string> excluidos = habla;
  for (Json& c : clips) {
    const std::string v = filas::Tramo(c).video();
    bool drone = false;
    if (en(c, "segments").is_array())
      for (const Json& sg : c["segments"]) drone = drone || filas::Tramo(sg).es_dron();
    // Exclusion is by video: one photo, speech or drone clip keeps all clips of that video out of
    // the search.
    if (si(c, "is_photo") || si(c, "is_speech") || drone) excluidos.insert(v);
    // Later steps read the first and last segment of each listed clip, so one without segments
    // must not get in. Segments of a clip skipped for `_cae` still count as covered.
    if (!en(c, "segments").is_array() || c["segments"].empty() || si(c, "_cae")) continue;
    auto [it, nuevo] = idx.emplace(v, vivos.size());
    if (nuevo) vivos.push_back({v, {}});
    vivos[it->second].second.push_back(&c);
  }
  Avisos avisos;
  for (auto& [v, lista] : vivos) {
    if (excluidos.count(v)) continue;
    const std::vector<Tramo>& cub = cubierto[v];
    const double md = m.min_dur_de(v, min_dur);
    const Json& escenas = filas::de_tabla(footage_analysis, v).escenas();
    if (escenas.is_array())
      for (const Json& sc : escenas) {
        const double ini = filas::Escena(sc).inicio().value_or(0.0);
        for (const auto& [pa, pb] : m.restar(ini, filas::Escena(sc).fin().value_or(0.0), cub)) {
          // Gaps under half a second are dropped without leaving a discard.
          if (pb - pa < 0.5) continue;
          const Partes p = partes_utiles(v, pa, pb, md, m, 1.0, avisos);
          Json* destino = lista.front();
          // Picks the clip whose `scene_start` is nearest to this scene: for a scene at 12, a clip
          // at 11 beats one at 4. On a tie the earlier clip in the list stays.
          for (Json* c : lista)
            if (std::abs(num(*c, "scene_start") - ini) < std::abs(num(*destino, "scene_start") - ini)) destino = c;
          for (const auto& [a, b] : p.buenas) {
            // The clip's first segment serves as a template, so the new one inherits its other
            // fields; what belongs to the original alone is removed before the new ends are set.
            Json nuevo = (*destino)["segments"][0];
            filas::TramoEditable(nuevo).quitar_momento_y_pieza();
            for (const char* k : {"entera", "rescatado"}) nuevo.erase(k);
            filas::TramoEditable(nuevo).fijar_extremos(a, b);
            filas::TramoEditable(nuevo).fijar_motivo("parte útil");
            // Measured again over the whole joined part, because the verdicts so far were for
            // single windows.
            const Json raz = guardado(avisos, v, Json(), [&] {
              const Json prof = m.perfil(v, a, b);
              return m.razones(prof.is_object() ? prof : Json::object(), v);
            });
            Json rv = Json::object();
            for (const char* k : {"mov", "foc", "luz"})
              if (raz.is_object() && raz.contains(k)) rv[k] = raz[k];
            filas::TramoEditable(nuevo).fijar_ventana_r(rv);
            (*destino)["segments"].push_back(std::move(nuevo));
          }
          const Json sc_idx = filas::Escena(sc).indice_guardado_o_cero();
          const Json sc_tipo = filas::Escena(sc).tipo_guardado_o_vacio();
          for (Json& d : _descartes_de_partes(v, p.resto, sc_idx, sc_tipo, destino->contains("score") ? (*destino)["score"] : Json(0)))
            all_discards.push_back(std::move(d));
        }
      }
    // New segments were appended at the end, so each clip is put back in time order before its
    // extent is recomputed. Duration runs from the first start to the last end, gaps included: 2-5
    // and 8-10 give 8.
    for (Json* c : lista) {
      Json& segs = (*c)["segments"];
      std::vector<Json> orden(segs.begin(), segs.end());
      std::stable_sort(orden.begin(), orden.end(), [](const Json& a, const Json& b) { return filas::Tramo(a).desde().value_or(0.0) < filas::Tramo(b).desde().value_or(0.0); });
      segs = Json::array();
      for (auto& s : orden) segs.push_back(std::move(s));
      // Copies first: a new key of the clip may move its members.
      const Json ini = filas::Tramo(segs.front()).desde_guardado(), fin = filas::Tramo(segs.back()).hasta_guardado();
      const double dur = r3(filas::Tramo(segs.back()).hasta().value_or(0.0) - filas::Tramo(segs.front()).desde().value_or(0.0));
      filas::TramoEditable(*c).fijar_recorrido(ini, fin, dur);
    }
  }
}

}  // namespace tramonte
