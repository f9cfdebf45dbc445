// The last-chance rescue: a take that gave no shot enters with its best span unless that span is
// blurred or shaken.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <unordered_map>

#include "ajustes_base/ajustes.h"
#include "config/tablas.h"
#include "filas/plan.h"
#include "proyecto/descartes.h"
#include "tramonte/armado_comun.h"
#include "tramonte/ensamblado.h"
#include "tramonte/tramonte.h"

namespace tramonte {

using namespace armado;

namespace {

// A missing or non-numeric entry gives d, so the rescue limits work without their table entries.
double clipint(const char* k, double d) {
  const Json& v = herramientas::miembro(config::CLIPINT(), k);
  return v.is_number() ? v.get<double>() : d;
}

bool vacio(const Json& p) { return !p.is_object() || p.empty(); }

std::string valor(const Json& p, const char* k) {
  if (vacio(p) || !p.contains(k) || p[k].is_null()) return "None";
  return herramientas::volcar(p[k]);
}

// The nearest scene's value; else the file's metadata (`meta` key); else `d`.
Json de_escena(const Json& sc, const Json& fila, const char* k, const char* meta, Json d) {
  if (sc.contains(k) && !sc[k].is_null()) return sc[k];
  const Json& md = filas::Metraje(fila).metadata();
  if (md.is_object() && md.contains(meta) && md[meta].is_number()) return md[meta];
  return d;
}

}  // namespace

// Maps a video of the timeline to the stored [start, end] of its best row, the shape that
// _ultima_oportunidad reads as piso. Timeline rows and listed discards compete together, so a
// discarded span can win for a take that is in the cut. A plan that is not an object gives an
// empty map.
Json piso_del_corte(const Json& plan) {
  Json piso = Json::object();
  if (!plan.is_object()) return piso;
  std::set<std::string> del_corte;
  // Shares its name with the namespace; filas:: still reaches the namespace because lookup before
  // :: ignores variables. The pointers refer into plan, so nothing here may modify it.
  std::vector<const Json*> filas;
  // A take the cut rescued keeps that span: the table holds its last chance while no other shot
  // of the take passes.
  std::map<std::string, const Json*> rescate;
  const Json& timeline = filas::linea_guardada(plan);
  if (timeline.is_array())
    for (const Json& q : timeline) {
      filas.push_back(&q);
      if (!filas::Tramo(q).video_guardado().is_string()) continue;
      const std::string v = filas::Tramo(q).video();
      del_corte.insert(v);
      // The prefix is the one _ultima_oportunidad writes into its reasons, and it matches both the
      // short form on the segment and the longer one on the clip. For several rescued rows of one
      // video, emplace keeps the first.
      if (filas::Tramo(q).motivo().value_or("").starts_with("última oportunidad") &&
          filas::Tramo(q).desde().has_value() && filas::Tramo(q).hasta().has_value())
        rescate.emplace(v, &q);
    }
  for (const Json* q : proyecto::descartes_listados(plan)) filas.push_back(q);
  auto puntaje = [](const Json& q) {
    const Json& p = q.contains("puntaje") ? q["puntaje"] : en(q, "score");
    return p.is_number() ? p.get<double>() : 0.0;
  };
  std::map<std::string, std::pair<const Json*, double>> mejor;
  for (const Json* q : filas) {
    const Json& v = filas::Tramo(*q).video_guardado();
    const Json& exi = en(en(*q, "r"), "exi");
    // A row competes only when its video is in the timeline and has no rescued span, and its exi
    // is a number below 9.
    if (!v.is_string() || rescate.count(v.get<std::string>()) || !del_corte.count(v.get<std::string>()) || !exi.is_number() ||
        exi.get<double>() >= 9)
      continue;
    if (!filas::Tramo(*q).desde() || !filas::Tramo(*q).hasta()) continue;
    const double sc = puntaje(*q);
    auto it = mejor.find(v.get<std::string>());
    if (it == mejor.end()) {
      mejor.emplace(v.get<std::string>(), std::make_pair(q, sc));
      continue;
    }
    const Json& m = *it->second.first;
    // The higher score wins, and on equal scores the longer span: 4 seconds at 7.0 replace 3
    // seconds at 7.0. A full tie keeps the earlier row, so timeline rows go before discards.
    if (sc > it->second.second ||
        (sc == it->second.second && filas::Tramo(*q).hasta().value_or(0.0) - filas::Tramo(*q).desde().value_or(0.0) >
                                           filas::Tramo(m).hasta().value_or(0.0) - filas::Tramo(m).desde().value_or(0.0)))
      it->second = {q, sc};
  }
  // These videos were skipped in the loop above, so emplace finds no entry for them; the 0.0 only
  // fills the pair and is not compared.
  for (const auto& [v, q] : rescate) mejor.emplace(v, std::make_pair(q, 0.0));
  for (const auto& [v, q] : mejor) piso[v] = Json::array({filas::Tramo(*q.first).desde_guardado(), filas::Tramo(*q.first).hasta_guardado()});
  return piso;
}

// Groups by video the bounds of discards whose reason is exactly sobra_en_seccion. Unlike
// piso_del_corte it keeps all spans of a video, in listed order and without comparing scores.
Json sobrantes_del_corte(const Json& plan) {
  Json s = Json::object();
  if (!plan.is_object()) return s;
  for (const Json* q : proyecto::descartes_listados(plan)) {
    const Json& v = filas::Tramo(*q).video_guardado();
    if (filas::Tramo(*q).motivo_guardado() != Json("sobra_en_seccion") || !v.is_string() || !filas::Tramo(*q).desde() ||
        !filas::Tramo(*q).hasta())
      continue;
    // A video seen for the first time gets a null entry from the index, which push_back turns into
    // an array.
    s[v.get<std::string>()].push_back(Json::array({filas::Tramo(*q).desde_guardado(), filas::Tramo(*q).hasta_guardado()}));
  }
  return s;
}

// Builds one clip with a single segment for a non-photo take that has scenes but no selected
// segments. The span comes from piso when given, else from the take's discards, else from the
// reach of its scenes; it is then capped at max_b, checked for length and, outside piso, for
// sharpness and shake. The nearest scene supplies the clip's remaining fields. The inputs stay
// unchanged and the new clips are returned.
Json _ultima_oportunidad(const Json& footage_analysis, const Json& all_selected, const Json& all_discards, double max_b,
                         const Medidas& m, const Json& piso) {
  Json rescatados = Json::array();
  if (!footage_analysis.is_object()) return rescatados;
  std::set<std::string> cubiertas;
  if (all_selected.is_array())
    for (const Json& c : all_selected)
      if (en(c, "segments").is_array() && !c["segments"].empty()) cubiertas.insert(filas::Tramo(c).video());
  std::unordered_map<std::string, std::vector<const Json*>> por_toma;
  if (all_discards.is_array())
    for (const Json& d : all_discards) por_toma[filas::Tramo(d).video()].push_back(&d);

  std::vector<std::pair<std::string, const Json*>> pendientes;
  for (const auto& [v, fila] : footage_analysis.items()) {
    if (cubiertas.count(v) || !fila.is_object() || filas::Metraje(fila).es_foto()) continue;
    const Json& esc = filas::Metraje(fila).escenas();
    // A take without scenes has to be left out here, since the nearest-scene search below starts
    // from escenas[0].
    if (!esc.is_array() || esc.empty()) continue;
    pendientes.emplace_back(v, &fila);
  }
  if (pendientes.empty()) return rescatados;
  const std::size_t total = pendientes.size();
  std::cout << "  [Cobertura] revisando " << total << " toma(s) que no aportaron ningún plano…" << std::endl;
  const bool debug = config::interruptor("RUVO_DEBUG_RESCATE");
  const double min_sharp = clipint("rescate_min_sharpness", 550.0), max_shake = clipint("rescate_max_shake", 20.0);
  Avisos avisos;
  std::vector<std::string> nombres;
  std::size_t cuenta = 0;
  for (const auto& [v, fila] : pendientes) {
    ++cuenta;
    // Progress shows at each fifth take and at the last: for 12 takes, at 5, 10 and 12.
    if (cuenta % 5 == 0 || cuenta == total) std::cout << "    [Cobertura] " << cuenta << "/" << total << std::endl;
    if (debug) std::cout << "    [rescate] candidata " << tallo(v) << "\n";
    auto perfil = [&](double a, double b) {
      // The empty object is the fallback value, and vacio reads it as no measurement.
      return guardado(avisos, v, Json::object(), [&] { return m.perfil(v, a, b); });
    };
    std::vector<const Json*> cands;
    for (const Json* d : por_toma[v])
      if (filas::Tramo(*d).hasta().value_or(0.0) - filas::Tramo(*d).desde().value_or(0.0) >= MIN_DUR_PISO) cands.push_back(d);
    const Json& escenas = filas::Metraje(*fila).escenas();
    double s0 = 0, e0 = 0;
    const Json& suyo = en(piso, v.c_str());
    const bool del_piso = suyo.is_array() && suyo.size() == 2 && suyo[0].is_number() && suyo[1].is_number();
    // Once piso is an object it decides who may enter: a take without a numeric pair in it is
    // skipped, even if it has good discards. An empty object therefore rescues nothing, while a
    // null piso leaves the choice to the branches below.
    if (piso.is_object() && !del_piso) continue;
    if (del_piso) {
      s0 = suyo[0].get<double>();
      e0 = suyo[1].get<double>();
    } else if (!cands.empty()) {
      std::stable_sort(cands.begin(), cands.end(),
                       [](const Json* x, const Json* y) { return filas::Tramo(*x).duracion().value_or(0.0) > filas::Tramo(*y).duracion().value_or(0.0); });
      // Only the six longest discards are measured, which bounds the profiles requested for one
      // take.
      if (cands.size() > 6) cands.resize(6);
      const Json* mejor = nullptr;
      double mejor_q = 0;
      for (const Json* d : cands) {
        const double a = filas::Tramo(*d).desde().value_or(0.0);
        const Json p = perfil(a, std::min(filas::Tramo(*d).hasta().value_or(0.0), a + max_b));
        // Sharpness is divided down by shake: 900 with shake 2 gives 300 and loses to 800 with
        // shake 1, which gives 400. An unmeasured span counts as 0, yet the first candidate is
        // taken whatever its value, so mejor is set when the loop ends.
        const double q = vacio(p) ? 0.0 : num(p, "sharpness") / (1.0 + num(p, "shake"));
        if (!mejor || q > mejor_q) {
          mejor = d;
          mejor_q = q;
        }
      }
      s0 = filas::Tramo(*mejor).desde().value_or(0.0);
      e0 = filas::Tramo(*mejor).hasta().value_or(0.0);
    } else {
      // Without usable discards the span runs from the earliest scene start to the latest scene
      // end; the cap below then keeps its first max_b seconds.
      bool primero = true;
      for (const Json& sc : escenas) {
        const double a = filas::Escena(sc).inicio().value_or(0.0), b = filas::Escena(sc).fin().value_or(0.0);
        s0 = primero ? a : std::min(s0, a);
        e0 = primero ? b : std::max(e0, b);
        primero = false;
      }
    }
    // Applies to the three sources alike, and must precede the profile so that the measured span
    // is the one that enters.
    e0 = std::min(e0, s0 + max_b);
    if (e0 - s0 < MIN_DUR_PISO) continue;
    const Json p = perfil(s0, e0);
    if (debug)
      std::cout << "    [rescate] " << tallo(v) << " " << herramientas::fijo(s0, 2) << "-" << herramientas::fijo(e0, 2)
                << " sharp=" << valor(p, "sharpness") << " shake=" << valor(p, "shake") << "\n";
    // A span from piso enters even when it is blurred, shaken or unmeasured. The others need a
    // profile, and values exactly at either limit pass.
    if (!del_piso && (vacio(p) || num(p, "sharpness") < min_sharp || num(p, "shake") > max_shake)) continue;
    // Nearest means by start time, and on equal distance the earlier scene in the list stays.
    const Json* cerca = &escenas[0];
    for (const Json& sc : escenas)
      if (std::abs(filas::Escena(sc).inicio().value_or(0.0) - s0) < std::abs(filas::Escena(*cerca).inicio().value_or(0.0) - s0)) cerca = &sc;
    const Json& sc = *cerca;
    auto o = [&](const char* k, Json d) { return sc.contains(k) && !sc[k].is_null() ? sc[k] : d; };
    const double a = r3(s0), b = r3(e0);
    Json seg = Json::object();
    filas::TramoEditable(seg).fijar_extremos(a, b);
    seg["score"] = nullptr;
    // piso_del_corte recognises a rescued take by these opening words, so this text and the clip's
    // longer reason must change together with its prefix test.
    filas::TramoEditable(seg).fijar_motivo("última oportunidad");
    seg["rescatado"] = true;
    if (del_piso) seg["piso"] = true;
    Json c = Json::object();
    // Writes through to c, so c can be moved into the result only after the last call on t.
    const filas::TramoEditable t(c);
    t.fijar_video(v);
    t.fijar_indice_escena(o(filas::kIndiceEscena, 0));
    c["scene_start"] = a;
    c["scene_end"] = b;
    t.fijar_tipo_escena(o(filas::kTipoEscena, "detail"));
    c["is_photo"] = false;
    t.fijar_recorrido(a, b, r3(e0 - s0));
    c["segments"] = Json::array({seg});
    filas::TramoEditable(c).fijar_motivo("última oportunidad: la toma no aportaba ningún plano");
    c["score"] = o("score", 0);
    c["score_breakdown"] = Json::object();
    c["blur_score"] = o("blur_score", 0);
    c["motion_score"] = herramientas::redondear(num(sc, "motion_score", 0.0), 1);
    c["face_count"] = o("face_count", 0);
    t.fijar_calidad(o(filas::kCalidad, "good"));
    c["stable_segments"] = Json::array();
    c["transcript_excerpt"] = "";
    c["is_speech"] = false;
    // Rotation and frame size look first in the scene, then in the file's metadata, and end in
    // fixed values: no rotation and 1920 by 1080.
    t.fijar_rotacion(de_escena(sc, *fila, filas::kRotacion, filas::kRotacion, 0));
    c["clip_width"] = de_escena(sc, *fila, "clip_width", "width", 1920);
    c["clip_height"] = de_escena(sc, *fila, "clip_height", "height", 1080);
    rescatados.push_back(std::move(c));
    nombres.push_back(tallo(v));
  }
  if (!rescatados.empty()) {
    // Sorts only the names for the message; the returned clips keep the order of the analysis.
    std::sort(nombres.begin(), nombres.end());
    std::cout << "  [Cobertura] " << rescatados.size() << " toma(s) entran con su mejor tramo — si no, se perdían enteras: ";
    for (std::size_t i = 0; i < nombres.size(); ++i) std::cout << (i ? ", " : "") << nombres[i];
    std::cout << "\n";
  }
  return rescatados;
}

}  // namespace tramonte
