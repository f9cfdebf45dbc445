// The assembly stage of the builder: the steps of the cut after the quality passes.
#include <cmath>
#include <iostream>
#include <limits>

#include "config/habilidad.h"
#include "config/tablas.h"
#include "eventos/etapas.h"
#include "filas/plan.h"
#include "tramonte/armado_comun.h"
#include "tramonte/ensamblado.h"
#include "tramonte/servicios_corte.h"
#include "tramonte/vecinos.h"

namespace tramonte {

using namespace armado;

// Cleans up the scene pool before selection and, later, turns the chronological clips into plan
// rows. etapa_ensamblado completes the measurements once and passes them to
// armado_cortes_y_rescate, which fuses cuts, refreshes or drops the clips that changed and adds
// rescued ones; armado_filas must come second because it builds the rows from that rewritten list.
// The Corrida carries everything between the steps, and a null state or analysis in it is replaced
// by an empty one.
Piscina fusionar_piscina(const Piscina& pool, const std::vector<std::string>& narrative_types,
                         const std::set<std::string>& demoted, double min_dur, const EstadoCorrida& st,
                         const Medidas& m) {
  Piscina p = _merge_narrative_scenes(pool, narrative_types, 0.5, demoted);
  const std::size_t antes = p.size();
  p = _merge_short_scenes(p, min_dur, m);
  if (p.size() < antes)
    std::cout << "  [Plan] Escenas cortas fusionadas: " << antes << " → " << p.size()
              << " (el detector corta de más cuando cambian las luces)" << std::endl;
  const double max_dur = config::CLIPINT()["level1_toma_entera_max"].get<double>();
  // Runs after both merges, so a take is judged by its merged length and not by the pieces the
  // detector cut.
  p = _tomas_cortas_enteras(p, min_dur, max_dur, ventana_toma_entera(m), st.file_dur, m);
  long long enteras = 0;
  for (const auto& e : p) enteras += si(e.escena, "_toma_entera") ? 1 : 0;
  if (enteras) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", max_dur);
    std::cout << "  [Plan] Tomas cortas enteras: " << enteras << " (hasta " << b << "s, un solo plano)" << std::endl;
  }
  return p;
}

// Gives the longest length a fusion may reach, with infinity for no limit. In continuity mode
// tope_cont wins over the table; a missing, non-numeric or zero value also means no limit.
double tope_fusion(const EstadoCorrida& st) {
  Json t;
  if (st.continuidad) t = st.tope_cont ? Json(*st.tope_cont) : herramientas::miembro(config::CLIPINT(), "level1_continuidad_max_dur");
  else t = herramientas::miembro(config::CLIPINT(), "level1_max_fusion");
  return t.is_number() && t.get<double>() != 0 ? t.get<double>() : std::numeric_limits<double>::infinity();
}

void armado_cortes_y_rescate(Corrida& c, const Medidas& m) {
  EstadoCorrida vacio;
  const EstadoCorrida& st = c.estado ? *c.estado : vacio;
  const Json& fa = c.footage_analysis ? *c.footage_analysis : Json::object();
  Json& clips = c.clips_cronologicos;
  if (!clips.is_array()) clips = Json::array();
  const double min_dur = c.min_dur.is_number() ? c.min_dur.get<double>() : config::MIN_CLIP_DURATION;
  const double max_fusion = tope_fusion(st);
  if (std::isinf(max_fusion)) _sumar_lo_bueno(clips, c.all_discards, fa, min_dur, st.habla, m);

  eventos::etapa("armar", "cortes");
  // Segment counts by clip position, taken before the fusion. The loop below compares them by
  // index, so clips must keep its order and size until then.
  std::vector<std::size_t> antes;
  for (const Json& cl : clips) antes.push_back(en(cl, "segments").is_array() ? cl["segments"].size() : 0);
  auto pares = pares_por_archivo(clips);
  // A joined window is accepted when bad_window gives no reason; a profile that is not an object
  // is judged as an empty one.
  const VentanaOk ok = [&m](const std::string& v, double a, double b) {
    const Json prof = m.perfil(v, a, b);
    return m.bad_window(prof.is_object() ? prof : Json::object(), v).is_null();
  };
  _cortes_invisibles(pares, min_dur, max_fusion, ok, m);

  // Clips that lost segments to a fusion get their points again; a clip left empty leaves.
  Json quedan = Json::array();
  for (std::size_t i = 0; i < clips.size(); ++i) {
    Json& cl = clips[i];
    if (si(cl, "is_photo") || si(cl, "is_speech") || !en(cl, "segments").is_array()) {
      quedan.push_back(std::move(cl));
      continue;
    }
    const Json& segs = cl["segments"];
    if (segs.size() == antes[i]) {
      quedan.push_back(std::move(cl));
      continue;
    }
    if (segs.empty()) continue;
    // Copies first: a new key of the clip may move its members.
    const Json ini = filas::Tramo(segs.front()).desde_guardado(), fin = filas::Tramo(segs.back()).hasta_guardado();
    // The length runs from the first start to the last end, gaps included: segments 2-5 and 7-9
    // give 7.0.
    const double dur = r3(filas::Tramo(segs.back()).hasta().value_or(0.0) - filas::Tramo(segs.front()).desde().value_or(0.0));
    filas::TramoEditable(cl).fijar_recorrido(ini, fin, dur);
    quedan.push_back(std::move(cl));
  }
  clips = std::move(quedan);

  const double max_b = num(c.skill, "max_clip_duration", config::MAX_CLIP_DURATION);
  // The rescue sees the list without the emptied clips, and its results are appended after the
  // search has finished.
  for (Json& r : _ultima_oportunidad(fa, clips, c.all_discards, max_b, m, c.piso_previo)) clips.push_back(std::move(r));
}

void armado_filas(Corrida& c, const Medidas& m) {
  EstadoCorrida vacio;
  const EstadoCorrida& st = c.estado ? *c.estado : vacio;
  const Json& fa = c.footage_analysis ? *c.footage_analysis : Json::object();
  c.filas = filas_del_plan(c.clips_cronologicos, fa, controles_de(c.skill, st), c.all_discards, m);
}

void etapa_ensamblado(Corrida& c) {
  const Medidas m = completar(c.servicios ? c.servicios->medidas : Medidas{}, c.estado);
  armado_cortes_y_rescate(c, m);
  armado_filas(c, m);
}

}  // namespace tramonte
