// The quality stages of the cut and the per-clip trimming.
#include "tramonte/calidad.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "ajustes_base/ajustes.h"
#include "config/habilidad.h"
#include "config/tablas.h"
#include "config/aperturas.h"
#include "contexto/contexto.h"
#include "eventos/emisores.h"
#include "eventos/etapas.h"
#include "eventos/progreso.h"
#include "filas/plan.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "tramonte/refine_tramos.h"
#include "tramonte/servicios_corte.h"
#include "trimming/trimming.h"

namespace tramonte {

using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

// Measures the selected clips, trims or drops their segments by quality, and joins pieces of the
// same take. etapa_calidad runs the three stages in order: the first fills motion and thresholds
// in the run state, the second works on clips in parallel through _calidad_clip, and the third
// fuses segments and removes the fallen clips. Dropped clips travel between the last two as
// indices in q_discards, so the selection must keep its order and size until the third stage
// compacts it. Rejected windows collect in all_discards, which also feeds the printed summary.
double num(const Json& v, double d = 0.0) { return v.is_number() ? v.get<double>() : d; }

bool es_foto_o_habla(const Json& c) { return verdadero(miembro(c, "is_photo")) || verdadero(miembro(c, "is_speech")); }

const Perfil& perfil_o_vacio(const PerfilPtr& p) {
  static const Perfil vacio = Json::object();
  return p && p->is_object() ? *p : vacio;
}

// An empty object counts as not measured, unlike in perfil_o_vacio, where it is passed on.
bool con_perfil(const PerfilPtr& p) { return p && p->is_object() && !p->empty(); }

Json campo_perfil(const PerfilPtr& p, const char* k) {
  if (!p || !p->is_object() || !p->contains(k)) return nullptr;
  return (*p)[k];
}

// Runs `tarea(i)` for i < n on `hilos` threads and hands each result to `usar(i, r)` on the
// calling thread in index order. A failure surfaces at its turn: no new task starts, the running
// ones finish, and it is thrown again.
template <class R>
void en_orden(std::size_t n, int hilos, const std::function<R(std::size_t)>& tarea,
              const std::function<void(std::size_t, R&)>& usar) {
  // One slot per task, guarded by mx. It holds either a result or an exception, and listo tells
  // the caller that the task has ended.
  struct Hueco {
    std::optional<R> r;
    std::exception_ptr e;
    bool listo = false;
  };
  std::vector<Hueco> h(n);
  std::mutex mx;
  std::condition_variable cv;
  std::atomic<std::size_t> siguiente{0};
  std::atomic<bool> parar{false};
  auto obrero = [&] {
    for (;;) {
      // Checked before an index is taken, so a task already started is always finished.
      if (parar) return;
      const std::size_t i = siguiente++;
      if (i >= n) return;
      std::optional<R> r;
      std::exception_ptr e;
      try {
        r = tarea(i);
      } catch (...) {
        e = std::current_exception();
      }
      {
        // Result, error and flag are published under one lock, so the caller never sees listo with
        // a half-written slot.
        std::lock_guard<std::mutex> l(mx);
        h[i].r = std::move(r);
        h[i].e = e;
        h[i].listo = true;
      }
      cv.notify_all();
    }
  };
  std::vector<std::thread> ts;
  // Never more threads than tasks, and at least one when there is work: n = 3 with hilos = 0
  // starts one thread.
  const std::size_t cuantos = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(1, hilos)));
  for (std::size_t k = 0; k < cuantos; ++k) ts.emplace_back(obrero);
  // The workers use this function's locals by reference, so they must be joined before it returns
  // or throws.
  auto cerrar = [&] {
    parar = true;
    for (auto& t : ts) t.join();
  };
  try {
    for (std::size_t i = 0; i < n; ++i) {
      {
        std::unique_lock<std::mutex> l(mx);
        cv.wait(l, [&] { return h[i].listo; });
      }
      // A failed task waits for its turn, so with errors in tasks 2 and 5 results 0 and 1 are
      // still used and the error of task 2 is the one thrown.
      if (h[i].e) std::rethrow_exception(h[i].e);
      // Other tasks may still be running here, so usar must not touch anything they read or write.
      usar(i, *h[i].r);
    }
  } catch (...) {
    cerrar();
    throw;
  }
  cerrar();
}

// Builds the discard record of a rejected window from the segment's current ends, which a failed
// reframing may already have moved, and from the profile that led to the verdict. Measurements
// that are missing are stored as null.
Json ventana_mala(const Json& clip, const Json& seg, const Veredicto& v, const PerfilPtr& prof, bool drone) {
  const double a = filas::Tramo(seg).desde_exigido(), b = filas::Tramo(seg).hasta_exigido();
  Json d = Json::object();
  filas::TramoEditable(d).fijar_video_guardado(filas::Tramo(clip).video_exigido_guardado());
  const filas::TramoEditable t(d);
  const filas::Tramo c(clip);
  t.fijar_indice_escena(c.indice_escena_guardado_o_cero());
  t.fijar_seccion(c.tipo_escena_guardado_o_vacio());
  t.fijar_motivo("ventana_mala");
  d["detail"] = v.razon ? Json(*v.razon) : Json();
  d["exceso"] = v.exceso;
  t.fijar_extremos(filas::Tramo(seg).desde_guardado(), filas::Tramo(seg).hasta_guardado());
  if (drone) t.fijar_dron();
  d["score"] = clip.contains("score") ? clip["score"] : Json(0);
  t.fijar_duracion(redondear(b - a, 3));
  for (const char* k : {"shake", "exposure_bad", "zoom_max", "bright_std", "motion_med"}) d[k] = campo_perfil(prof, k);
  return d;
}

Json ventana_de(const Json& r, bool sin_mov) {
  // r must contain mov, foc and luz, because they are read without a check. Movement is written as
  // 0 when sin_mov is set.
  return Json{{"mov", sin_mov ? Json(0.0) : r["mov"]}, {"foc", r["foc"]}, {"luz", r["luz"]}};
}

// Recomputes the clip's points from its first and last segments. There must be at least one; gaps
// count in the length, so 1-3 and 6-8 give 7.
void fijar_puntos(Json& clip) {
  // Copies: writing a new key may move the clip's members.
  const Json a = filas::Tramo(clip["segments"].front()).desde_guardado();
  const Json b = filas::Tramo(clip["segments"].back()).hasta_guardado();
  filas::TramoEditable(clip).fijar_recorrido(a, b, redondear(b.get<double>() - a.get<double>(), 3));
}

std::string nombre_de(const Json& clip) {
  const Json& vf = filas::Tramo(clip).video_guardado();
  return vf.is_string() ? fs::path(vf.get<std::string>()).filename().string() : std::string();
}

std::string texto_num(double x) { return herramientas::volcar(Json(x)); }

// The shortest general form of a number: 6.0 as "6", 6.5 as "6.5".
std::string texto_corto(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}

}  // namespace

// Judges and reshapes one clip, returning its discards and whether the clip falls. Each segment is
// kept, moved, reduced to its useful parts or rejected; survivors are then extended, trimmed and
// split at jerks. It edits the clip in place, so parallel calls need different clips.
std::pair<Json, bool> _calidad_clip(const ServiciosCalidad& S, Json& clip, double min_dur, const EstadoCorrida& st) {
  if (es_foto_o_habla(clip)) return {Json::array(), false};
  const double gap = trimming::VISIBLE_CUT_GAP;
  // A clip without a segment list is treated as having an empty one, and therefore ends up
  // falling.
  Json sin_segmentos = Json::array();
  Json& segs = clip.contains("segments") && clip["segments"].is_array() ? clip["segments"] : sin_segmentos;
  const std::string vf = filas::Tramo(clip).video_exigido();
  const double md = S.min_dur_de(vf, min_dur);
  const Json& scene_start = miembro(clip, "scene_start");
  const Json& scene_end = miembro(clip, "scene_end");

  Json desc = Json::array();
  // The kept segments: the clip's own records (changed in place) or copies owned here.
  std::vector<std::unique_ptr<Json>> propias;
  // Each copy has its own allocation, so these pointers stay good while propias grows. Pointers
  // into the clip hold because its segment array is not replaced before the end.
  std::vector<Json*> keep;
  bool por_partes = false, movido = false;

  // Gives the room a segment may use without touching its neighbours. With scene 0-20 and segments
  // 2-5, 9-12 and 15-18, the middle one may range from 5 + gap to 15 - gap; the outer ones reach
  // to the scene limits, or to their own ends when those are missing.
  auto bordes = [&](const std::vector<Json*>& lista, std::size_t k) {
    const Json& s = *lista[k];
    const double lo = k == 0 ? num(scene_start, filas::Tramo(s).desde_exigido()) : filas::Tramo(*lista[k - 1]).hasta_exigido() + gap;
    const double hi = k + 1 < lista.size() ? filas::Tramo(*lista[k + 1]).desde_exigido() - gap
                                           : num(scene_end, filas::Tramo(s).hasta_exigido());
    return Span{lo, hi};
  };

  std::vector<Json*> originales;
  for (Json& s : segs) originales.push_back(&s);
  for (std::size_t k = 0; k < originales.size(); ++k) {
    Json& seg = *originales[k];
    const bool drone = filas::Tramo(seg).es_dron();
    PerfilPtr prof = S.window_profile(vf, filas::Tramo(seg).desde_exigido(), filas::Tramo(seg).hasta_exigido());
    Veredicto v = S.gate_medida(perfil_o_vacio(prof), drone, vf, drone);
    // Of all the reasons, these two are the ones for which a nearby window is tried. The texts
    // must match those of gate_medida exactly, or the rescue is silently skipped.
    if (v.razon && (*v.razon == "movimiento brusco" || *v.razon == "plano de transición (la cámara viaja)")) {
      // Earlier segments may have moved already, so the room is computed from their present ends.
      const auto [lo, hi] = bordes(originales, k);
      if (const auto r = _rewindow(S, vf, seg, md, lo, hi, *v.razon == "movimiento brusco")) {
        const auto& [w, lax] = *r;
        filas::TramoEditable(seg).fijar_extremos(w.first, w.second);
        filas::TramoEditable(seg).fijar_motivo(lax ? "rescatado" : "reencuadrado");
        seg["rescatado"] = lax;
        movido = true;
        // The old profile and verdict belong to the old window; without measuring again the moved
        // segment would be rejected for a place it has left. A lax rescue is also judged with the
        // lax flag.
        prof = S.window_profile(vf, w.first, w.second);
        v = S.gate_medida(perfil_o_vacio(prof), lax, vf, false);
      }
    }
    if (!v.razon) {
      const Json r = razones(prof.get(), vf, std::nullopt, std::nullopt, std::nullopt, &st, &S);
      // Rescued and drone segments get movement 0 in the stored figures.
      filas::TramoEditable(seg).fijar_ventana_r(ventana_de(r, verdadero(miembro(seg, "rescatado")) || drone));
      keep.push_back(&seg);
      continue;
    }
    // When the window as a whole fails, its good stretches may still serve. Each becomes a copy of
    // the segment with its own ends and figures, and the rejected stretches go to the discards.
    // Drone segments skip this and are rejected whole.
    if (!drone) {
      auto [buenas, rechazadas] = S.partes_utiles(vf, seg, md);
      if (!buenas.empty()) {
        por_partes = true;
        for (const auto& [a, b] : buenas) {
          const PerfilPtr p = S.window_profile(vf, a, b);
          const Json r = razones(p.get(), vf, std::nullopt, std::nullopt, std::nullopt, &st, &S);
          auto copia = std::make_unique<Json>(seg);
          const filas::TramoEditable t(*copia);
          t.fijar_extremos(a, b);
          t.fijar_motivo("parte útil");
          (*copia)["rescatado"] = false;
          t.fijar_ventana_r(ventana_de(r, false));
          keep.push_back(copia.get());
          propias.push_back(std::move(copia));
        }
        const filas::Tramo c(clip);
        const Json d = S.descartes_de_partes(vf, rechazadas, c.indice_escena_guardado_o_cero(), c.tipo_escena_guardado_o_vacio(),
                                             clip.contains("score") ? clip["score"] : Json(0));
        for (const Json& x : d) desc.push_back(x);
        continue;
      }
    }
    // Reached when neither moving nor splitting left anything usable.
    desc.push_back(ventana_mala(clip, seg, v, prof, drone));
  }

  // A rescue move changes the clip's points too.
  bool grew = por_partes || movido;
  const double ctx_md = S.ctx_min_dur(vf, min_dur);
  for (std::size_t k = 0; k < keep.size(); ++k) {
    Json& seg = *keep[k];
    const bool drone = filas::Tramo(seg).es_dron();
    if (verdadero(miembro(seg, "rescatado")) || drone) continue;
    // Room is measured among the kept segments, so a rejected one frees its space: with 2-5, 6-8
    // and 10-12, losing the middle lets the first grow up to 10 - gap.
    const auto [lo, hi] = bordes(keep, k);
    if (const auto g = _extend_useful(S, vf, seg, lo, hi)) {
      filas::TramoEditable(seg).fijar_extremos(g->first, g->second);
      grew = true;
    }
    // Trimming follows the extension, so it also checks the edges just gained. A segment marked
    // entera is not trimmed.
    if (!verdadero(miembro(seg, "entera"))) {
      if (const auto t = _trim_edges(S, vf, seg, ctx_md)) {
        filas::TramoEditable(seg).fijar_extremos(t->first, t->second);
        grew = true;
      }
    }
  }

  Json partidos = Json::array();
  for (Json* ps : keep) {
    const Json& seg = *ps;
    // Rescued and drone segments pass unchanged, as they did in the extension above.
    if (verdadero(miembro(seg, "rescatado")) || filas::Tramo(seg).es_dron()) {
      partidos.push_back(seg);
      continue;
    }
    const auto piezas = _split_jerks(S, vf, seg, ctx_md);
    if (!piezas || piezas->empty()) {
      partidos.push_back(seg);
      continue;
    }
    for (std::size_t i = 0; i < piezas->size(); ++i) {
      Json copia = seg;
      const filas::TramoEditable t(copia);
      t.fijar_extremos((*piezas)[i].first, (*piezas)[i].second);
      // The first piece keeps the segment's reason, or an empty one; the later pieces say that
      // they come from a split.
      t.fijar_motivo(i == 0 ? (filas::Tramo(seg).tiene_motivo() ? filas::Tramo(seg).motivo_guardado() : Json("")) : Json("partido en el tirón"));
      partidos.push_back(std::move(copia));
    }
    grew = true;
  }

  // The clip falls with its old segments still in place; removing it is left to _etapa_cortes.
  if (partidos.empty()) return {desc, true};
  // The count alone reveals a plain rejection, since grew is set only by moves, parts, edge
  // changes and splits.
  if (grew || partidos.size() != segs.size()) {
    // Replacing the array destroys the segments that keep points to. partidos holds copies, so
    // this is done last.
    clip["segments"] = std::move(partidos);
    fijar_puntos(clip);
  }
  return {desc, false};
}

// Sends one preview of the decision: the middle of the first segment for a chosen clip, the middle
// of the first discard for a fallen one. A segment 4-7 is shown at 5.5.
void _vista_decision(const ServiciosCalidad& S, const Json& clip, const Json& descartes, bool cae) {
  if (verdadero(miembro(clip, "is_photo"))) return;
  const Json& vfj = filas::Tramo(clip).video_guardado();
  if (!vfj.is_string() || vfj.get<std::string>().empty()) return;
  const Json& sj = miembro(clip, "segments");
  static const Json ninguno = Json::array();
  const Json& segs = sj.is_array() ? sj : ninguno;
  const double ini = num(miembro(clip, "scene_start"), segs.empty() ? 0.0 : filas::Tramo(segs.front()).desde_exigido());
  const double fin = num(miembro(clip, "scene_end"), segs.empty() ? 0.0 : filas::Tramo(segs.back()).hasta_exigido());
  Json afuera = Json::array();
  const Json* primero = nullptr;
  if (descartes.is_array())
    for (const Json& d : descartes) {
      // Discards without a start have no place on the timeline and are left out.
      if (!filas::Tramo(d).tiene_desde()) continue;
      if (!primero) primero = &d;
      afuera.push_back(Json::array({redondear(filas::Tramo(d).desde_exigido(), 2), redondear(filas::Tramo(d).hasta_exigido(), 2)}));
    }
  Json et = Json::object();
  double t;
  if (cae || segs.empty()) {
    // A fallen clip with no located discard has no moment to show.
    if (!primero) return;
    t = (filas::Tramo(*primero).desde_exigido() + filas::Tramo(*primero).hasta_exigido()) / 2;
    const Json& det = miembro(*primero, "detail");
    et["decision"] = "afuera";
    // The measured detail is preferred; the general reason fills in when it is empty.
    et["motivo"] = verdadero(det) ? det : filas::Tramo(*primero).motivo_guardado();
  } else {
    const double a = filas::Tramo(segs.front()).desde_exigido(), b = filas::Tramo(segs.front()).hasta_exigido();
    t = (a + b) / 2;
    et["decision"] = "elegido";
    et["entra"] = redondear(a, 2);
    et["sale"] = redondear(b, 2);
  }
  et["desde"] = redondear(ini, 2);
  et["hasta"] = redondear(fin, 2);
  et["afuera"] = std::move(afuera);
  if (S.plano) S.plano(vfj.get<std::string>(), t, et);
}

// A whole take needs a real measurement: with no profile the answer is no. It must pass both the
// bad-window test and the stricter toma_limpia.
bool _ventana_toma_entera_ok(const ServiciosCalidad& S, const std::string& video_file, double start, double end) {
  const PerfilPtr p = S.window_profile(video_file, start, end);
  if (!con_perfil(p)) return false;
  if (S.bad_window(p.get(), video_file, false)) return false;
  return S.toma_limpia(*p, video_file);
}

long long _tomas_enteras(const std::vector<std::tuple<std::string, Json, Json>>& scenes_pool) {
  long long n = 0;
  for (const auto& t : scenes_pool)
    if (verdadero(miembro(std::get<1>(t), "_toma_entera"))) ++n;
  return n;
}

std::string _linea_tomas_enteras(long long n) {
  if (n == 0) return "";
  return "  [Plan] Tomas cortas enteras: " + std::to_string(n) + " (hasta " +
         texto_corto(config::CLIPINT().at("level1_toma_entera_max").get<double>()) + "s, un solo plano)";
}

// Unlike the whole-take test, a missing profile is not refused here; bad_window receives it and
// decides.
bool _ventana_union_ok(const ServiciosCalidad& S, const std::string& video_file, double start, double end) {
  const PerfilPtr p = S.window_profile(video_file, start, end);
  return !S.bad_window(p.get(), video_file, false);
}

long long _ventanas_malas(const Json& all_discards) {
  long long n = 0;
  for (const Json& d : all_discards)
    if (filas::Tramo(d).motivo_exigido_guardado() == Json("ventana_mala")) ++n;
  return n;
}

// Counts bad windows by detail, the most frequent first. The stable sort keeps ties in order of
// appearance: a, b, b, c gives b 2, a 1, c 1.
std::vector<std::pair<std::string, long long>> _detalles_malos(const Json& all_discards) {
  std::vector<std::pair<std::string, long long>> r;
  for (const Json& d : all_discards) {
    if (filas::Tramo(d).motivo_exigido_guardado() != Json("ventana_mala")) continue;
    const Json& det = d.at("detail");
    // A detail that is not text, such as null, is grouped under its JSON form.
    const std::string t = det.is_string() ? det.get<std::string>() : herramientas::volcar(det);
    auto it = std::find_if(r.begin(), r.end(), [&](const auto& p) { return p.first == t; });
    if (it == r.end()) r.emplace_back(t, 1);
    else ++it->second;
  }
  std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return r;
}

std::string _linea_calidad(const Json& all_discards, std::size_t vacios) {
  const long long n = _ventanas_malas(all_discards);
  if (n == 0) return "";
  std::string s = "  [Plan] Calidad de ventana: " + std::to_string(n) + " segmento(s) fuera, " + std::to_string(vacios) +
                  " clip(s) vacíos (";
  bool primero = true;
  for (const auto& [t, k] : _detalles_malos(all_discards)) {
    if (!primero) s += ", ";
    primero = false;
    s += t + ": " + std::to_string(k);
  }
  return s + ")";
}

// Lists the windows to measure in advance. Speech clips are included, because the group thresholds
// use their profiles too; photos are not.
std::vector<std::tuple<std::string, double, double>> _tramos_a_perfilar(const Json& all_selected) {
  std::vector<std::tuple<std::string, double, double>> r;
  for (const Json& c : all_selected) {
    if (verdadero(miembro(c, "is_photo"))) continue;
    const Json& segs = miembro(c, "segments");
    if (!segs.is_array()) continue;
    for (const Json& s : segs)
      r.emplace_back(filas::Tramo(c).video_exigido(), filas::Tramo(s).desde_exigido(), filas::Tramo(s).hasta_exigido());
  }
  return r;
}

// Measures the windows first, then derives the median motion of each file and the shake and light
// thresholds of each context group. The thresholds must be in the state before the trimming stage
// starts.
void _etapa_medicion(Corrida& c) {
  const ServiciosCalidad& S = c.servicios->calidad;
  EstadoCorrida& st = *c.estado;
  const Json& sel = c.all_selected;
  st.file_motion.limpiar();

  // Parallel measuring is an optional speed-up, so an ordinary failure is printed and the stage
  // goes on. Interruptions and exit requests are passed up. The text in antes opens the bracket
  // that is closed here.
  auto protegido = [](const std::string& antes, const std::function<void()>& paso) {
    try {
      paso();
    } catch (const plataforma::Interrupcion&) {
      throw;
    } catch (const herramientas::SalidaPedida&) {
      throw;
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      std::cout << antes << e.what() << ")" << std::endl;
    }
  };
  eventos::etapa("armar", "medicion");
  protegido("  [Calidad] perfilado en paralelo no disponible (", [&] {
    const long long n = S.profile_many ? S.profile_many(_tramos_a_perfilar(sel)) : 0;
    if (n != 0) {
      const char* w = config::ajuste("RUVO_WORKERS");
      std::cout << "  [Calidad] " << n << " tramo(s) perfilados en paralelo (" << (w && *w ? w : "auto") << " procesos)"
                << std::endl;
    }
  });
  eventos::etapa("armar", "personas");
  protegido("  [Personas] detección en paralelo no disponible (", [&] {
    if (S.medir_personas) S.medir_personas(sel);
  });

  // Visits the measured windows of a clip; those without a profile are skipped, so they do not
  // enter the statistics as zeros.
  auto perfiles = [&](const Json& clip, const std::function<void(const std::string&, const Perfil&)>& f) {
    const Json& segs = miembro(clip, "segments");
    if (!segs.is_array()) return;
    const std::string vf = filas::Tramo(clip).video_exigido();
    for (const Json& s : segs) {
      const PerfilPtr p = S.window_profile(vf, filas::Tramo(s).desde_exigido(), filas::Tramo(s).hasta_exigido());
      if (con_perfil(p)) f(vf, *p);
    }
  };
  MapaOrden<std::vector<double>> acc;
  for (const Json& clip : sel) {
    // Photos and speech stay out of the file's typical motion, while the group figures below do
    // include speech.
    if (es_foto_o_habla(clip)) continue;
    perfiles(clip, [&](const std::string& vf, const Perfil& p) {
      std::vector<double> v = acc.buscar(vf) ? *acc.buscar(vf) : std::vector<double>{};
      v.push_back(num(miembro(p, "motion_med")));
      acc.poner(vf, std::move(v));
    });
  }
  for (const auto& [vf, v] : acc.items()) st.file_motion.poner(vf, mediana_alta(v));

  // Keeps the groups in order of first appearance.
  std::vector<long long> orden;
  std::map<long long, std::vector<double>> sh, br;
  for (const Json& clip : sel) {
    perfiles(clip, [&](const std::string& vf, const Perfil& p) {
      const long long* g = st.ctx_grupo.buscar(vf);
      // Files without a context group add nothing to the thresholds.
      if (!g) return;
      if (!sh.count(*g)) orden.push_back(*g);
      sh[*g].push_back(num(miembro(p, "shake")));
      br[*g].push_back(num(miembro(p, "bright_std")));
    });
  }
  if (orden.empty()) return;
  contexto::Contextos grupos;
  for (const auto& [vf, g] : st.ctx_grupo.items()) grupos.poner(vf, static_cast<int>(g));
  const std::map<int, double> mov = contexto::group_motion(*c.footage_analysis, grupos);
  const Json& C = config::CLIPINT();
  const double base_luz = C.at("level1_max_bright_std").get<double>();
  const double base_sh = C.at("level1_max_shake").get<double>();
  for (const long long g : orden) {
    std::vector<double> ms, mb;
    // Samples of the neighbouring groups are pooled, so a group with few windows is not judged on
    // those alone.
    for (const int k : contexto::vecindario(grupos, static_cast<int>(g))) {
      if (auto it = sh.find(k); it != sh.end()) ms.insert(ms.end(), it->second.begin(), it->second.end());
      if (auto it = br.find(k); it != br.end()) mb.insert(mb.end(), it->second.begin(), it->second.end());
    }
    Json rec = contexto::thresholds(contexto::pct(ms, 0.75), C);
    auto m = mov.find(static_cast<int>(g));
    // The light limit combines the 75th percentile of brightness variation with the group's
    // motion, taken as 0 when unknown.
    rec["level1_max_bright_std"] = contexto::luz(contexto::pct(mb, 0.75), m == mov.end() ? 0.0 : m->second, base_luz);
    st.ctx_umbral[g] = rec;
  }
  auto informe = [&](const char* clave, double base, const char* titulo) {
    std::vector<double> v;
    for (const long long g : orden) {
      // Groups within 0.01 of the base are left out. With base 6 and groups at 6, 7.5 and 9, the
      // range printed is 7.5-9.0.
      const double x = st.ctx_umbral[g].at(clave).get<double>();
      if (x > base + 0.01) v.push_back(x);
    }
    if (v.empty()) return;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::cout << "  [Contexto] " << titulo << " " << texto_num(base) << " → " << herramientas::fijo(*lo, 1) << "-"
              << herramientas::fijo(*hi, 1) << " en " << v.size() << " de " << st.ctx_umbral.size() << " archivos\n";
  };
  informe("level1_max_bright_std", base_luz, "luz variable tolerada");
  informe("level1_max_shake", base_sh, "temblor tolerado");
}

void _etapa_recorte(Corrida& c) {
  const ServiciosCalidad& S = c.servicios->calidad;
  Json& sel = c.all_selected;
  const double min_dur = num(c.min_dur, trimming::MIN_CLIP_DURATION);
  const EstadoCorrida& st = *c.estado;
  eventos::etapa("armar", "recorte");
  const std::size_t n = sel.size();
  en_orden<std::pair<Json, bool>>(
      n, config::trabajadores_video(st.mp), [&](std::size_t i) { return _calidad_clip(S, sel[i], min_dur, st); },
      [&](std::size_t i, std::pair<Json, bool>& r) {
        // Runs on the calling thread in clip order, which keeps the log and the discard list the
        // same for any number of workers.
        Json& clip = sel[i];
        eventos::detalle(nombre_de(clip));
        eventos::progreso(static_cast<long long>(i + 1), static_cast<long long>(n), "planos");
        _vista_decision(S, clip, r.first, r.second);
        if ((i + 1) % 5 == 0 || i + 1 == n) std::cout << "    [Calidad] " << i + 1 << "/" << n << std::endl;
        for (Json& d : r.first) c.all_discards.push_back(std::move(d));
        if (r.second) {
          // The clip is marked and not erased, since erasing would shift the indices that running
          // tasks and q_discards rely on.
          clip["_cae"] = true;
          c.q_discards.push_back(i);
        }
      });
  // Readers are closed once all the workers have been joined.
  if (S.cerrar_lectores) S.cerrar_lectores();
  if (!S.tope_largo("level1_max_fusion")) S.sumar_lo_bueno(sel, c.all_discards, *c.footage_analysis, min_dur);
}

void _etapa_cortes(Corrida& c) {
  const ServiciosCalidad& S = c.servicios->calidad;
  Json& sel = c.all_selected;
  const double min_dur = num(c.min_dur, trimming::MIN_CLIP_DURATION);

  std::vector<Json> antes;
  // Snapshot by clip index, used below to notice which clips the joining changed.
  for (const Json& clip : sel) antes.push_back(clip.contains("segments") ? clip["segments"] : Json());
  PorArchivo por_archivo;
  // Maps a file to its place in por_archivo, which keeps files in order of appearance.
  std::map<std::string, std::size_t> lugar;
  for (Json& clip : sel) {
    if (es_foto_o_habla(clip) || !clip.contains("segments") || !clip["segments"].is_array()) continue;
    const std::string vf = filas::Tramo(clip).video_exigido();
    auto [it, nuevo] = lugar.try_emplace(vf, por_archivo.size());
    if (nuevo) por_archivo.emplace_back(vf, std::vector<FilaCorte>{});
    // These pointers lead into sel, so neither the clips nor their segment arrays may be moved
    // before the joining is done.
    for (Json& s : clip["segments"]) por_archivo[it->second].second.emplace_back(&clip, &s);
  }
  eventos::etapa("armar", "cortes");
  std::cout << "  [Plan] Uniendo los pedazos de una misma toma…" << std::endl;
  std::optional<double> tope = S.tope_largo("level1_max_fusion");
  // A limit of zero is turned into no limit.
  if (tope && *tope == 0) tope.reset();
  S.cortes_invisibles(por_archivo, min_dur, tope,
                      [&S](const std::string& vf, double a, double b) { return _ventana_union_ok(S, vf, a, b); });
  if (S.cerrar_lectores) S.cerrar_lectores();

  Json cortos = Json::array();
  std::vector<bool> cae(sel.size(), false);
  for (const std::size_t i : c.q_discards) cae[i] = true;
  for (std::size_t i = 0; i < sel.size(); ++i) {
    Json& clip = sel[i];
    const Json previo = clip.contains("segments") ? clip["segments"] : Json();
    const double md = S.ctx_min_dur(filas::Tramo(clip).video_exigido(), min_dur);
    // Segments too short after the joining are removed from the clip and held in cortos for now.
    for (Json& d : _cortos_tras_unir(clip, md)) cortos.push_back(std::move(d));
    // Changed by this rule or by the joining (a fused pair leaves the first clip with a new end and
    // may empty the second): points follow, and a clip left without segments leaves the cut.
    if (clip["segments"] == previo && clip["segments"] == antes[i]) continue;
    if (!clip["segments"].empty()) {
      fijar_puntos(clip);
    } else if (!cae[i]) {
      // The flag prevents a clip that already fell while trimming from being listed, and counted,
      // twice.
      cae[i] = true;
      c.q_discards.push_back(i);
    }
  }
  if (!c.q_discards.empty()) {
    Json quedan = Json::array();
    for (std::size_t i = 0; i < sel.size(); ++i)
      if (!cae[i]) quedan.push_back(std::move(sel[i]));
    // From here on the indices in q_discards no longer match sel; just their number is used, for
    // the summary.
    sel = std::move(quedan);
  }
  const Json& md = miembro(c.skill, "max_clip_duration");
  // The rescue looks at the surviving clips and at the discards so far; the short pieces join that
  // list afterwards, so they are not passed to it.
  const Json rescatados = S.ultima_oportunidad(*c.footage_analysis, sel, c.all_discards, num(md, config::MAX_CLIP_DURATION), c.piso_previo);
  for (const Json& r : rescatados) sel.push_back(r);
  for (Json& d : cortos) c.all_discards.push_back(std::move(d));
  // Built last, when the discards are complete. The line is empty, and not printed, if no window
  // was rejected.
  const std::string linea = _linea_calidad(c.all_discards, c.q_discards.size());
  if (!linea.empty()) std::cout << linea << "\n";
}

// The order is fixed: trimming uses the measured thresholds, and the cuts stage uses the indices
// that trimming leaves.
void etapa_calidad(Corrida& c) {
  _etapa_medicion(c);
  _etapa_recorte(c);
  _etapa_cortes(c);
}

void etapa_fuera_de_tramo(Corrida& c, Json& sin_cobertura) {
  std::vector<FilaPlano> filas;
  // The rows are passed as pointers into c.filas, so that list must not change during the call.
  for (const auto& [clip, seg] : c.filas) filas.push_back({&clip, &seg});
  _fuera_de_tramo(*c.footage_analysis, filas, c.all_discards, sin_cobertura);
}

void etapa_razones(Corrida& c, Json& plan) {
  const ServiciosCalidad& S = c.servicios->calidad;
  _agregar_razones(S, plan, *c.footage_analysis, c.confirmed, *c.estado, S.lim_escena, c.carpeta.string());
}

}  // namespace tramonte
