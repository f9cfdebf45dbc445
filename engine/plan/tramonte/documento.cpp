// The edit plan document: timeline entries, the scan status of the analysis, the run number, the
// takes that gave no shot, and the record assembled from a finished run.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "herramientas/archivos.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/json.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "tramonte/tramonte.h"

namespace tramonte {

using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

double num(const Json& v, double d = 0.0) { return v.is_number() ? v.get<double>() : d; }

// Hands back a reference, either into `o` or to `d` itself, so a default built in the call has to
// be copied within the same statement. A key that is present with null gives null, not the
// default.
const Json& o_defecto(const Json& o, const char* k, const Json& d) { return o.is_object() && o.contains(k) ? o[k] : d; }

std::string nombre(const std::string& p) { return fs::path(p).filename().string(); }

}  // namespace

std::string _iso_local(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Flooring, rather than truncating toward zero, keeps the microsecond remainder from going
  // negative for times before 1970.
  const auto s = floor<seconds>(t);
  const long long us = duration_cast<microseconds>(t - s).count();
  const std::time_t tt = system_clock::to_time_t(s);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char b[64];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string r = b;
  // The fraction appears only when it isn't zero: 12:00:05 exactly ends in "05", while 12:00:05.25
  // ends in "05.250000". Readers of the stamp have to accept both lengths.
  if (us != 0) {
    std::snprintf(b, sizeof b, ".%06lld", us);
    r += b;
  }
  return r;
}

// Builds one timeline row from three sources: the clip gives the section, video, reason and frame
// size, the segment gives the span and its marks, and the file's analysis row gives camera,
// session, clock and frame rate. `t` writes into `e`, so the typed setters and the plain `e[...]`
// assignments fill the same record.
Json entrada_timeline(long long orden, const Json& clip, const Json& seg, const Json& footage_analysis) {
  // Static so that the reference `fila` has something lasting to bind to when the file has no
  // analysis row. Such a row then takes the fallbacks below, such as "cam_1" and session 0.
  static const Json vacio = Json::object();
  const filas::Tramo c(clip), s(seg);
  const std::string vf = c.video();
  const Json& fila = footage_analysis.is_object() && footage_analysis.contains(vf) ? footage_analysis[vf] : vacio;
  const Json& md = filas::Metraje(fila).metadata();
  Json e = Json::object();
  const filas::TramoEditable t(e);
  t.fijar_orden(orden);
  t.fijar_seccion(c.tipo_escena_guardado());
  t.fijar_video_guardado(c.video_guardado());
  t.fijar_desde_guardado(s.desde_guardado());
  t.fijar_hasta_guardado(s.hasta_guardado());
  // A missing bound counts as 0 here, although the stored bounds above are copied as they are. A
  // span from 10.1 to 12.3456 gives 2.246.
  t.fijar_duracion(redondear(s.hasta().value_or(0.0) - s.desde().value_or(0.0), 3));
  std::string reason = c.motivo().value_or("");
  // Compared with JSON true itself, so a stored 1 or "true" does not set the mark.
  const bool momento = s.momento_guardado() == Json(true);
  const bool pieza = s.pieza_guardada() == Json(true);
  if (momento || pieza) {
    reason += momento ? ", momento" : ", pieza";
    // Drops the leading separator when the clip had no reason of its own: "" becomes "momento",
    // while "beso" becomes "beso, momento". With both marks set the text names momento alone, but
    // both flags are still written below.
    const auto p = reason.find_first_not_of(", ");
    reason = p == std::string::npos ? "" : reason.substr(p);
  }
  t.fijar_motivo(reason);
  if (momento) t.fijar_momento();
  if (pieza) t.fijar_pieza();
  e["rescatado"] = o_defecto(seg, "rescatado", Json(false));
  if (miembro(seg, "rescatado_usuario") == Json(true)) e["rescatado_usuario"] = true;
  if (verdadero(miembro(seg, "discurso_usuario"))) e["discurso_usuario"] = seg["discurso_usuario"];
  if (s.dron_guardado() == Json(true)) t.fijar_dron();
  if (verdadero(s.ventana_r_guardada())) t.fijar_ventana_r(s.ventana_r_guardada());
  // rfind at position 0 is a prefix test, so a segment reason with more text after "full_speech"
  // counts too.
  if (const auto sr = s.motivo(); sr && sr->rfind("full_speech", 0) == 0) e["full_speech"] = true;
  if (seg.is_object() && seg.contains("puntaje")) e["puntaje"] = seg["puntaje"];
  e["score"] = o_defecto(clip, "score", Json(0));
  e["is_speech"] = o_defecto(clip, "is_speech", Json(false));
  const filas::Metraje m(fila);
  t.fijar_camara(m.tiene_camara() ? m.camara_guardada() : Json("cam_1"));
  t.fijar_sesion(m.tiene_sesion() ? m.sesion_guardada() : Json(0));
  // The file's own start plus the in point places the shot on a clock shared between files: a file
  // starting at 36000 with an in point of 12.5 gives 36012.5. A missing start or in point counts
  // as 0.
  t.fijar_inicio_absoluto(filas::Metraje(fila).inicio().value_or(0.0) + s.desde().value_or(0.0));
  t.fijar_rotacion(c.rotacion_guardada_o_cero());
  e["clip_width"] = o_defecto(clip, "clip_width", Json(1920));
  e["clip_height"] = o_defecto(clip, "clip_height", Json(1080));
  t.fijar_fps(filas::Metraje(fila).fps_guardado());
  e["frame_count"] = md.contains("frame_count") ? md["frame_count"] : Json();
  return e;
}

// Compares the modification time saved with each analysis row against the file on disk. Results
// carry bare file names, not paths.
EstadoEscaneo _estado_escaneo(const Json& footage_analysis) {
  EstadoEscaneo r;
  std::vector<std::string> sin_datos;
  for (const auto& [ruta, fila] : footage_analysis.items()) {
    const Json& mt = filas::Metraje(fila).mtime_guardado();
    // Without an analysis mark or a saved time there is nothing to compare, so the file is set
    // aside before the disk is touched. The list matters below only for being empty or not.
    if (!verdadero(filas::Metraje(fila).analizada_en_guardada()) || mt.is_null()) {
      sin_datos.push_back(nombre(ruta));
      continue;
    }
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) {
      // A file that is gone is neither stale nor unknown and leaves the status alone. Another
      // failure, such as denied permission, throws, since the file's state can't be told.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      throw fs::filesystem_error("no se puede leer la hora del archivo", ruta, std::error_code(errno, std::generic_category()));
    }
    const double ahora = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    // One second of slack absorbs rounding between the saved and the current time: with 1000.0
    // saved, 1001.0 is still current and 1001.5 is stale. A file whose time moved backwards is not
    // reported. A saved time that isn't a number reads as 0.
    if (ahora > num(mt) + 1.0) r.stale_files.push_back(nombre(ruta));
  }
  // One changed file outranks any number of files without data, so "unknown" is reported only when
  // nothing is stale.
  if (!r.stale_files.empty()) {
    r.status = "needs_rescan";
    r.advice = "Run ostrival — " + std::to_string(r.stale_files.size()) + " file(s) changed since last scan.";
  } else if (!sin_datos.empty()) {
    r.status = "unknown";
    r.advice = "Run ostrival — no scan timestamps found (old analysis file).";
  } else {
    r.status = "up_to_date";
    r.advice = "No rescan needed — run tramonte only.";
  }
  return r;
}

// Takes the number after the saved one, or 1 when there is none. With `al_final` the write is
// queued for the caller to run later, so the saved number does not advance until those tasks run;
// without it the write happens here.
long long _numero_corrida(const fs::path& carpeta, std::vector<std::function<void()>>* al_final) {
  long long run = 1;
  const fs::path ruta = carpeta / "run_number.json";
  // Tells the catch below which half failed. Before it is set, reading failed and the run becomes
  // 1; after it, only the save failed and the computed number stands, with a warning.
  bool calculado = false;
  try {
    long long previo = 0;
    std::error_code ec;
    if (fs::exists(ruta, ec)) {
      const Json d = herramientas::leer_json(ruta);
      const Json& n = miembro(d, "n");
      if (!d.is_object()) throw std::runtime_error("run_number.json no es un objeto");
      if (d.contains("n")) {
        if (!n.is_number_integer()) throw std::runtime_error("n no es un número entero");
        previo = n.get<long long>();
      }
    }
    run = previo + 1;
    calculado = true;
    if (al_final) {
      // Path and number are captured by value because the task runs after this function's locals
      // are gone. It needs its own try for the same reason: the outer catch no longer covers it.
      al_final->push_back([ruta, run] {
        try {
          herramientas::escribir_json(ruta, Json{{"n", run}});
        } catch (const std::exception& e) {
          plataforma::relanzar_interrupcion();
          std::cout << "  [WARN] run_number.json no se pudo escribir (" << e.what() << ")" << std::endl;
        }
      });
    } else {
      herramientas::escribir_json(ruta, Json{{"n", run}});
    }
  } catch (const std::exception& e) {
    // Comes before any handling so that an interruption passes on instead of being taken for a
    // file error.
    plataforma::relanzar_interrupcion();
    if (calculado) std::cout << "  [WARN] run_number.json no se pudo escribir (" << e.what() << ")" << std::endl;
    if (!calculado) run = 1;
  }
  char b[96];
  std::snprintf(b, sizeof b, "\n  [Corrida] Seleccionados %02lld / Rechazados %02lld", run, run);
  std::cout << b << std::endl;
  return run;
}

// Lists each filmed take that has scenes but no clip in `clips`, with the reason that best
// explains its absence. Photos and takes without scenes are left out.
Json _tomas_sin_cobertura(const Json& footage_analysis, const Json& clips, const Json& discards,
                          const std::set<std::string>& faltan) {
  Json r = Json::array();
  for (const auto& [ruta, fila] : footage_analysis.items()) {
    if (filas::Metraje(fila).es_foto()) continue;
    const Json& escenas = filas::Metraje(fila).escenas();
    if (!escenas.is_array() || escenas.empty()) continue;
    bool aporta = false;
    for (const Json& c : clips) aporta = aporta || filas::Tramo(c).video_guardado() == Json(ruta);
    if (aporta) continue;
    double filmado = 0.0;
    // The filmed length is the latest scene end, not the sum of the scenes: ends at 12.0 and 30.27
    // give 30.3 once rounded.
    for (const Json& s : escenas) filmado = std::max(filmado, filas::Escena(s).fin().value_or(0.0));
    // A vector rather than a map, so reasons stay in the order first met, which settles ties
    // below.
    std::vector<std::pair<std::string, long long>> motivos;
    const Json* mejor = nullptr;
    long long n = 0;
    for (const Json& d : discards) {
      const filas::Tramo td(d);
      if (td.video_guardado() != Json(ruta)) continue;
      ++n;
      const Json& det = miembro(d, "detail");
      // The detail, when it holds something, takes the place of the general reason, so discards
      // with different details are counted apart.
      const Json& m = verdadero(det) ? det : td.motivo_guardado();
      const std::string t = m.is_string() ? m.get<std::string>() : herramientas::volcar(m);
      auto it = std::find_if(motivos.begin(), motivos.end(), [&](const auto& p) { return p.first == t; });
      if (it == motivos.end()) motivos.emplace_back(t, 1); else ++it->second;
      // Keeps the longest discard, and the earlier one on equal lengths. The pointer refers into
      // `discards`, which must not change while it is in use.
      if (!mejor || td.duracion().value_or(0.0) > filas::Tramo(*mejor).duracion().value_or(0.0)) mejor = &d;
    }
    std::string motivo = "sin candidatos";
    long long tope = 0;
    // The most frequent reason wins, and the strict comparison gives a tie to the first met:
    // reasons A, B, B, A leave A with 2.
    for (const auto& [t, k] : motivos)
      if (k > tope) {
        tope = k;
        motivo = t;
      }
    // A missing file overrides the counted reason, while the discard count and best span still
    // come from the discards.
    if (faltan.count(ruta)) motivo = filas::kMotivoSinArchivo;
    Json reg = Json::object();
    filas::TramoEditable(reg).fijar_video(ruta);
    reg["duracion_filmada"] = redondear(filmado, 1);
    reg["descartes"] = n;
    reg["motivo"] = motivo;
    reg["mejor_tramo"] = mejor ? Json::array({filas::Tramo(*mejor).desde_guardado(), filas::Tramo(*mejor).hasta_guardado()}) : Json();
    r.push_back(std::move(reg));
  }
  return r;
}

// Recomputes section and overall figures from the timeline as it now stands, replacing the earlier
// ones. It has to run after the last step that adds, drops or trims a row, or the totals will not
// match the cut.
void _cuentas_del_corte(Json& plan) {
  if (!plan.is_object()) return;
  Json& secciones = plan["sections"];
  if (!secciones.is_array()) secciones = Json::array();
  // Runs parallel to `secciones`: entry i holds the clip count and seconds of section i, so both
  // must grow together.
  std::vector<std::pair<long long, double>> cuentas(secciones.size(), {0, 0.0});
  long long clips = 0;
  double total = 0.0;
  const Json& linea = filas::linea(plan);
  for (const Json& e : linea.is_array() ? linea : Json::array()) {
    const filas::Tramo t(e);
    // The stored duration wins; end minus start serves only when it is absent.
    const double largo = t.duracion().value_or(t.hasta().value_or(0.0) - t.desde().value_or(0.0));
    ++clips;
    total += largo;
    // The first record with the row's section name takes the count. A second record of the same
    // name would end with 0.
    std::size_t i = 0;
    while (i < secciones.size() && filas::Seccion(secciones[i]).seccion_guardada() != t.seccion_guardada()) ++i;
    if (i == secciones.size()) {
      // A section no record names (the cut's own step always made one): a record of its own.
      Json s = Json::object();
      const filas::SeccionEditable sec(s);
      sec.fijar_seccion(t.seccion_guardada());
      sec.fijar_cuenta_clips(0);
      sec.fijar_duracion_estimada(0);
      sec.fijar_duracion_objetivo(30);
      s["clips"] = Json::array();
      secciones.push_back(std::move(s));
      // Keeps the two lists the same length, so `i`, which equalled the old size, now points at
      // the new record in both.
      cuentas.emplace_back(0, 0.0);
    }
    ++cuentas[i].first;
    cuentas[i].second += largo;
  }
  // Visits sections without rows as well, so one that lost its last shot goes back to 0 clips and
  // 0 seconds.
  for (std::size_t i = 0; i < secciones.size(); ++i) {
    const filas::SeccionEditable sec(secciones[i]);
    sec.fijar_cuenta_clips(cuentas[i].first);
    sec.fijar_duracion_estimada(redondear(cuentas[i].second, 2));
  }
  Json& md = plan[filas::kMetadata];
  if (!md.is_object()) return;
  md["total_selected_clips"] = clips;
  md["estimated_total_duration_seconds"] = redondear(total, 2);
  // Formatted from the unrounded total, not from the rounded figure stored above.
  md["estimated_total_duration_formatted"] = format_duration(total);
}

// Lays out the whole plan record from a finished run without changing the run.
// `c.footage_analysis` must point to a loaded analysis, since it is dereferenced at once. The cut
// totals leave here as zeros, for `_cuentas_del_corte` to fill.
Json _documento(const Corrida& c, const EstadoEscaneo& escaneo, long long run, const Json& sin_cobertura) {
  const Json& fa = *c.footage_analysis;
  const Json& sk = c.skill;
  const Json& sp = c.style_prefs;
  // The default applies when the key is absent; a preference stored as null stays null.
  auto pref = [&](const char* k, const char* d) { return sp.is_object() && sp.contains(k) ? sp[k] : Json(d); };

  Json md = Json::object();
  md["created_at"] = _iso_local(c.ahora);
  md["scoring_model"] = "caldovia_4factor_v2";
  md["total_source_files"] = fa.size();
  md["total_source_videos"] = c.video_count;
  md["total_source_photos"] = c.photo_count;
  md["total_source_scenes"] = c.scenes_pool;
  md["total_clip_candidates"] = c.expanded_pool;
  md["total_usable_candidates"] = c.usable;
  md["total_pre_filtered"] = c.pre_filtered;
  // The cut's account, in its place: filled from the timeline once the last steps are done.
  md["total_selected_clips"] = 0;
  md["estimated_total_duration_seconds"] = 0.0;
  md["estimated_total_duration_formatted"] = format_duration(0);
  md["style_preferences_applied"] = sp.is_object() && !sp.empty();
  md["scan_status"] = escaneo.status;
  md["scan_advice"] = escaneo.advice;
  md["stale_files"] = escaneo.stale_files;

  Json plan = Json::object();
  filas::fijar_metadata_plan(plan, std::move(md));
  Json skill = Json::object();
  for (const char* k : {"min_clip_duration", "max_clip_duration", "narrative_max_duration", "motion_reject_threshold", "min_score"})
    skill[k] = miembro(sk, k);
  skill["narrative_types_exempt_from_max_duration"] = miembro(sk, "narrative_types");
  skill["expand_stable_segments"] = miembro(sk, "expand_stable_segments");
  plan["skill"] = std::move(skill);
  plan["controles"] = c.controles;
  if (c.sugerencias) plan["sugerencias"] = *c.sugerencias;
  // The four main parts add up to the 100 of the total: 25 + 25 + 35 + 15.
  plan["scoring_legend"] = Json{{"hook", "Does the clip start with something compelling? (faces, action, key moment) 0-25"},
                                {"flow", "Optimal duration and clean narrative arc 0-25"},
                                {"value", "Emotional resonance, scene type priority, event key moments 0-35"},
                                {"engagement", "Visual dynamism from motion score 0-15"},
                                {"highlight_bonus", "Up to +5 for clips with high-score highlight regions"},
                                {"total", "0-100 composite score"}};
  // Pacing is read from the skill, the other entries from the style preferences.
  plan["style"] = Json{{"color_grade", pref("color_grade", "warm, cinematic")},
                       {"music_genre", pref("music_genre", "instrumental, emotional")},
                       {"cut_style", pref("cut_style", "rhythmic, music-driven")},
                       {"transitions", pref("transitions", "cross-dissolve, dip to white")},
                       {"pacing", o_defecto(sk, "pacing", Json("event-cinematic"))},
                       {"trivasco", pref("trivasco", "yes")}};
  plan["music"] = c.music_info;
  plan["narrative_order"] = c.narrative_order;
  plan["sections"] = c.sections;
  Json timeline = Json::array();
  long long orden = 0;
  // Order numbers start at 1 and follow `c.filas` as it comes, so the rows must already be in
  // playing order.
  for (const auto& [clip, seg] : c.filas) timeline.push_back(entrada_timeline(++orden, clip, seg, fa));
  filas::fijar_linea(plan, std::move(timeline));
  Json log = Json::array();
  for (const Json& d : c.all_discards) {
    // Works on a copy, so the labels reach the plan but not the run's own discards. A label with
    // the same key as a discard field replaces it.
    Json r = d;
    if (c.rotulo) {
      const Json etiqueta = c.rotulo(d);
      if (etiqueta.is_object())
        for (const auto& [k, v] : etiqueta.items()) r[k] = v;
    }
    log.push_back(std::move(r));
  }
  filas::fijar_descartes(plan, std::move(log));
  plan["sin_cobertura"] = sin_cobertura;
  plan["run"] = run;
  // The minimum is the one the run worked with, which may differ from the skill's own value copied
  // above. The buffers and the merge gap are fixed text and numbers, so a change to the cutting
  // code has to be repeated here by hand.
  plan["cut_rules"] = Json{{"min_clip_duration_seconds", c.min_dur},
                           {"max_clip_duration_seconds", miembro(sk, "max_clip_duration")},
                           {"phrase_boundary_respected", true},
                           {"gesture_boundary_respected", true},
                           {"highlight_region_priority", "highest scored region used for in/out"},
                           {"transcript_lead_in_buffer", "0.5s before first spoken word"},
                           {"phrase_end_buffer", "0.3s after last spoken word"},
                           {"merge_gap_seconds", 0.4}};
  // The highlight weights add up to 1. The length entry joins two skill values into text: 12 and
  // 60 read "12s (speech/ceremony up to 60s)".
  plan["prioritization_rules"] =
      Json{{"scoring_model", "Hook + Flow + Value + Engagement + Highlight Bonus"},
           {"top_priority_scene_types", Json::array({"ceremony", "couple", "speech"})},
           {"highlight_weights", Json{{"faces", 0.35}, {"smooth_motion", 0.3}, {"focus", 0.15}, {"action", 0.1}, {"no_shake", 0.1}}},
           {"face_presence_boosts_hook", true},
           {"motion_ideal_range", "5-30 (controlled cinematic movement)"},
           {"stable_segment_expansion", "scenes with multiple stable windows split into sub-clips"},
           {"max_clip_duration", herramientas::volcar(miembro(sk, "max_clip_duration")) + "s (speech/ceremony up to " +
                                     herramientas::volcar(miembro(sk, "narrative_max_duration")) + "s)"},
           {"motion_score_reject", c.motion_reject}};
  // The key is left out altogether when the run has no such record, so readers must test for it.
  if (!c.firolento.is_null()) plan["firolento"] = Json{{"sin_angulo", miembro(c.firolento, "sin_angulo")}};
  // Section -> [grid step, shot length]: what a quick rebuild keeps so that its shots are these.
  if (c.rejilla.is_object() && !c.rejilla.empty()) plan["rejilla"] = c.rejilla;
  return plan;
}

}  // namespace tramonte
