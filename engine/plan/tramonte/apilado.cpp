/*
 * Turns overlapping speech clips of a cut into blocks with one leading angle and the others on
 * upper tracks. _apilar_discursos collects pointers to the speech entries of the timeline, groups
 * and ranks them, synchronises each group against its first member, and writes track, offset and
 * sound fields back into the entries. Positions travel in a map of seconds relative to the leader,
 * and the angles that fail are gathered in Decididos. Since everything points into the timeline
 * array, entries are removed only after the last group is done, and the plan's own keys are
 * extended last.
 */
#include "tramonte/apilado.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>

#include "config/tablas.h"
#include "filas/plan.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"
#include "quibrano/perfil_ventana.h"
#include "sync/sync.h"
#include "sync/ventanas.h"
#include "tramonte/refine_tramos.h"

namespace tramonte {

namespace fs = std::filesystem;

namespace {

using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

double num(const Json& v, double d = 0.0) { return v.is_number() ? v.get<double>() : d; }
std::string tallo(const std::string& vf) { return fs::path(vf).stem().string(); }
std::string vf_de(const Json& c) { return filas::Tramo(c).video_exigido(); }

// Result used when a sync function is empty: confidence 0 and no offset.
Json sin_audio() { return Json{{"offset", 0.0}, {"confianza", 0.0}, {"metodo", "sin_audio"}}; }

}  // namespace

// Leaves `rotulo` empty, so discard records get no labels unless the caller sets it.
ServiciosApilado apilado_por_defecto(const ostrival::ObtenerDetector& detector) {
  ServiciosApilado s;
  s.sincronia_fina = [](const std::string& a, double ai, const std::string& b, double bi, double dur) {
    return sincro::sincronia_fina(a, ai, b, bi, dur);
  };
  // The angles of a hand-marked speech are confirmed over the whole overlap, as they were chosen.
  s.sincronia_por_ventanas = [](const std::string& a, double ai, const std::string& b, double bi, double dur) {
    return sincro::sincronia_por_ventanas(a, ai, b, bi, dur);
  };
  // Closeness: the best speaker score of the person boxes on the span.
  s.person_prominence = [q = servicios_neutros(detector)](const std::string& vf, const Json& seg) {
    return _person_prominence(q, vf, seg);
  };
  s.window_profile = [](const std::string& vf, double a, double b) {
    const auto p = quibrano::window_profile(vf, a, b);
    // An empty object stands for a missing profile; _calidad_angulo then fails to find "sharpness"
    // in it and counts 0.
    return p ? *p : Json::object();
  };
  return s;
}

// Greedy grouping in order of start: each clip joins the first group that accepts it, or opens a
// new one. Afterwards each group is sorted so that its best leader comes first. The pointers are
// the caller's and the records are not changed here. A clip shorter than `solape_min_s` can never
// overlap enough, so it stays alone.
std::vector<std::vector<Json*>> agrupar_discursos(const std::vector<Json*>& clips, double solape_min_s) {
  std::vector<Json*> orden = clips;
  std::stable_sort(orden.begin(), orden.end(), [](const Json* a, const Json* b) {
    return filas::Tramo(*a).inicio_absoluto().value_or(0.0) < filas::Tramo(*b).inicio_absoluto().value_or(0.0);
  });
  std::vector<std::vector<Json*>> grupos;
  for (Json* c : orden) {
    const double s = filas::Tramo(*c).inicio_absoluto().value_or(0.0), e = s + filas::Tramo(*c).duracion().value_or(0.0);
    bool puesto = false;
    for (auto& g : grupos) {
      bool choca = false;
      // The group's extent runs from its earliest start to its latest end, and grows as clips
      // join.
      double gs = std::numeric_limits<double>::infinity(), ge = -std::numeric_limits<double>::infinity();
      for (const Json* x : g) {
        const double xs = filas::Tramo(*x).inicio_absoluto_exigido(), xe = xs + filas::Tramo(*x).duracion_exigida();
        gs = std::min(gs, xs);
        ge = std::max(ge, xe);
        // Two clips of one file are never angles of the same moment, nor are two clips of one
        // camera that overlap on the clock; either case bars the clip from this group.
        if (filas::Tramo(*x).video_exigido_guardado() == filas::Tramo(*c).video_exigido_guardado() ||
            (filas::Tramo(*x).camara_guardada() == filas::Tramo(*c).camara_guardada() && std::min(e, xe) > std::max(s, xs)))
          choca = true;
      }
      // The overlap is measured against the whole group, not one member. With 0-60 and 50-100
      // grouped, the extent is 0-100; a clip at 97-130 shares only 3 s and opens another group at
      // the default minimum of 5 s.
      if (choca || std::min(e, ge) - std::max(s, gs) < solape_min_s) continue;
      g.push_back(c);
      puesto = true;
      break;
    }
    if (!puesto) grupos.push_back({c});
  }
  for (auto& g : grupos) {
    double gs = std::numeric_limits<double>::infinity(), ge = -std::numeric_limits<double>::infinity();
    for (const Json* x : g) {
      gs = std::min(gs, filas::Tramo(*x).inicio_absoluto_exigido());
      ge = std::max(ge, filas::Tramo(*x).inicio_absoluto_exigido() + filas::Tramo(*x).duracion_exigida());
    }
    // The span is taken once the group is complete, because the ranking below depends on it.
    const double span = ge - gs;
    std::stable_sort(g.begin(), g.end(), [span](const Json* a, const Json* b) {
      const double da = filas::Tramo(*a).duracion().value_or(0.0), db = filas::Tramo(*b).duracion().value_or(0.0);
      // Clips that cover at least 90% of the span come first and compete on presence plus quality;
      // the rest follow by length. With a span of 100 s, a 92 s clip scoring 1.4 leads a 95 s clip
      // scoring 1.1, and a 60 s clip comes after both whatever its score. Full ties keep the order
      // of start, thanks to the stable sort.
      const bool ca = da >= 0.9 * span, cb = db >= 0.9 * span;
      if (ca != cb) return ca;
      if (ca) {
        const double pa = num(filas::Tramo(*a).presencia_orador_guardada()) + num(miembro(*a, "_calidad"));
        const double pb = num(filas::Tramo(*b).presencia_orador_guardada()) + num(miembro(*b, "_calidad"));
        if (pa != pb) return pa > pb;
      }
      return da > db;
    });
  }
  return grupos;
}

// Adds two independent measures of the same stretch. Each has its own try block, so when one fails
// it counts 0 and the other still ranks the angle.
double _calidad_angulo(const ServiciosApilado& sv, const Json& c) {
  const double a = filas::Tramo(c).desde_exigido(), b = filas::Tramo(c).hasta_exigido();
  const double mid = (a + b) / 2.0;
  // Up to 15 s on each side of the middle, kept inside the clip: 0-100 gives 35-65, while 10-30 is
  // used whole.
  const Json seg = {{filas::kDesde, std::max(a, mid - 15.0)}, {filas::kHasta, std::min(b, mid + 15.0)}};
  double cerca = 0.0, nitidez = 0.0;
  try {
    if (!sv.person_prominence) throw std::runtime_error("sin medida de personas");
    cerca = sv.person_prominence(vf_de(c), seg);
  } catch (const std::exception&) {
    // Must run before the fallback, so that an interruption it rethrows leaves the function
    // instead of becoming a score of 0.
    plataforma::relanzar_interrupcion();
    cerca = 0.0;
  }
  try {
    if (!sv.window_profile) throw std::runtime_error("sin perfiles");
    const Json p = sv.window_profile(vf_de(c), filas::Tramo(seg).desde_exigido(), filas::Tramo(seg).hasta_exigido());
    const double s = p.at("sharpness").get<double>();
    // Sharpness at the configured minimum gives 0.5, and twice the minimum or more gives the full
    // 1.
    nitidez = std::min(1.0, s / (2.0 * config::CLIPINT().at("level1_min_sharpness").get<double>()));
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    nitidez = 0.0;
  }
  return cerca + nitidez;
}

// Runs ffmpeg's astats filter on a stretch around the middle of the clip and parses the figures
// from its log. A timeout, an exception or a missing RMS or peak figure gives no value, which the
// caller treats as an angle that cannot win.
std::optional<double> _calidad_audio(const Json& c) {
  const double a = filas::Tramo(c).desde_exigido(), b = filas::Tramo(c).hasta_exigido();
  const double ini = std::max(a, (a + b) / 2.0 - 15.0);
  try {
    std::error_code ec;
    const fs::path abs = fs::absolute(vf_de(c), ec);
    plataforma::OpcionesProceso o;
    o.capturar_salida = true;
    o.capturar_error = true;
    o.limite_s = 120.0;
    // "-ss" before "-i" seeks in the input instead of decoding up to the point, "file:" keeps a
    // colon in the path from being read as a protocol, and the null output decodes without writing
    // a file.
    const auto r = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-nostats", "-hide_banner", "-ss",
                                         herramientas::fijo(ini, 3), "-t", "30", "-i", "file:" + abs.string(), "-vn",
                                         "-af", "astats=measure_perchannel=none", "-f", "null", "-"},
                                        o);
    if (r.vencido) return std::nullopt;
    // Only finite numbers match. Digital silence is reported as "-inf", so its RMS is absent and
    // the angle has no level; an infinite noise floor falls back to -90 below.
    static const std::regex patron(R"((RMS level dB|Peak level dB|Noise floor dB): (-?[\d.]+))");
    std::map<std::string, double> v;
    // ffmpeg writes the filter's report to standard error. Per-channel figures are switched off in
    // the command, so the overall ones are what is stored.
    for (std::sregex_iterator it(r.error.begin(), r.error.end(), patron), fin; it != fin; ++it)
      v[(*it)[1].str()] = std::stod((*it)[2].str());
    if (!v.count("RMS level dB") || !v.count("Peak level dB")) return std::nullopt;
    const double piso = v.count("Noise floor dB") ? v["Noise floor dB"] : -90.0;
    // RMS -20 over a floor of -60 gives 40 dB; with a peak of -0.05 the same angle drops to -60,
    // behind any unclipped angle of ordinary level.
    return v["RMS level dB"] - piso - (v["Peak level dB"] >= -0.1 ? 100.0 : 0.0);
  } catch (const std::exception&) {
    plataforma::relanzar_interrupcion();
    return std::nullopt;
  }
}

namespace {

// Each speech clip's speaker presence: the best of the analysed scenes that overlap it, 0 when
// none was measured.
void presencia_del_orador(const std::vector<Json*>& hablas, const Json& footage_analysis) {
  for (Json* e : hablas) {
    const Json& escenas = filas::de_tabla(footage_analysis, vf_de(*e)).escenas();
    double mejor = 0.0;
    bool alguna = false;
    if (escenas.is_array())
      for (const Json& s : escenas) {
        const Json& p = filas::Escena(s).presencia_orador_guardada();
        // A null presence means not measured and must not count as 0. The first measured value is
        // taken as it is, and later ones only raise it.
        if (p.is_null()) continue;
        const filas::Escena escena(s);
        // Strict comparisons: a scene that merely touches the clip's edge does not count. For a
        // clip at 4-8, a scene at 0-4 is ignored and one at 4-9 is used.
        if (escena.inicio().value_or(0.0) < filas::Tramo(*e).hasta_exigido() && escena.fin().value_or(0.0) > filas::Tramo(*e).desde_exigido()) {
          mejor = alguna ? std::max(mejor, num(p)) : num(p);
          alguna = true;
        }
      }
    filas::TramoEditable(*e).fijar_presencia_orador(alguna ? mejor : 0.0);
  }
}

// The speech groups; where a group has several angles, grouped again with each angle's quality.
std::vector<std::vector<Json*>> grupos_de_angulos(const ServiciosApilado& sv, const std::vector<Json*>& hablas) {
  // The first pass only finds which clips share a moment, so the costly quality measures run just
  // for groups with several angles.
  auto grupos = agrupar_discursos(hablas);
  if (std::any_of(grupos.begin(), grupos.end(), [](const auto& g) { return g.size() > 1; })) {
    for (auto& g : grupos)
      if (g.size() > 1)
        for (Json* m : g) (*m)["_calidad"] = _calidad_angulo(sv, *m);
    // Membership does not depend on `_calidad`, so the second pass yields the same groups and can
    // only change the order inside them, and with it the leader.
    grupos = agrupar_discursos(hablas);
    // `_calidad` is a scratch key for the sort and must not stay in the plan.
    for (Json* e : hablas) e->erase("_calidad");
  }
  return grupos;
}

// What the syncs of the groups decided besides the positions: the angles each group loses, the
// angles that leave the cut, and the angles of hand-marked speeches left alone.
struct Decididos {
  // Valid for one group; the caller clears it before the next. `fuera` and `solos` build up over
  // all groups.
  std::set<const Json*> quitados;
  std::vector<Json*> fuera;
  // Holds copies, not pointers, so it can still be read after the timeline has been rebuilt.
  Json solos = Json::array();  // {video_file, sync_confianza}
};

// One group's angles after the first, synchronised against it: a reliable sync moves the angle
// (`pos`), an unreliable one leaves it alone on a hand-marked speech, out of the cut (`fuera`)
// unless the user confirmed it, or on the clocks.
void sincronizar_angulos(const ServiciosApilado& sv, std::vector<Json*>& g, std::map<const Json*, double>& pos, Decididos& r,
                         const std::set<std::string>& confirmed) {
  Json& v1 = *g.front();
  for (std::size_t i = 1; i < g.size(); ++i) {
    Json& s = *g[i];
    // Seconds from V1's start to this angle's start on the day clock; negative when this angle
    // began first.
    const double d = pos[&s];
    const bool a_mano = verdadero(miembro(v1, "discurso_usuario")) || verdadero(miembro(s, "discurso_usuario"));
    // Both start points are moved to the same clock moment. If the angle starts 12 s after V1, V1
    // is read from 12 s in and the angle from its start; at -5 the angle is read from 5 s in.
    const double w1 = filas::Tramo(v1).desde_exigido() + std::max(0.0, d), w2 = filas::Tramo(s).desde_exigido() + std::max(0.0, -d);
    Json res;
    if (a_mano) {
      // What remains of each clip after its start point, whichever is shorter: V1 of 60 s, an
      // angle of 40 s and d = 12 give min(48, 40) = 40 s.
      const double solape =
          std::min(filas::Tramo(v1).duracion_exigida() - std::max(0.0, d), filas::Tramo(s).duracion_exigida() - std::max(0.0, -d));
      res = sv.sincronia_por_ventanas ? sv.sincronia_por_ventanas(vf_de(v1), w1, vf_de(s), w2, solape) : sin_audio();
    } else {
      res = sv.sincronia_fina ? sv.sincronia_fina(vf_de(v1), w1, vf_de(s), w2, std::min(30.0, filas::Tramo(v1).duracion_exigida()))
                              : sin_audio();
    }
    const double c = num(miembro(res, "confianza"));
    const bool fiable = c >= config::MIN_APILADO;
    // Tested before the user's confirmation, so a hand-marked speech without a reliable sync is
    // left alone even when its file is confirmed. The clip stays in the timeline and only leaves
    // the stack.
    if (!fiable && a_mano) {
      std::cout << "  [Apilado] " << tallo(vf_de(s))
                << ": sin sincronía confirmada con un discurso marcado → queda solo, sin apilar" << std::endl;
      filas::TramoEditable(s).fijar_confianza_sync(c);
      r.quitados.insert(&s);
      r.solos.push_back(Json{{filas::kVideo, filas::Tramo(s).video_exigido_guardado()}, {filas::kConfianzaSync, c}});
    } else if (!fiable && !confirmed.count(vf_de(s))) {
      std::cout << "  [Apilado] " << tallo(vf_de(s)) << ": sin sincronía confiable (confianza " << herramientas::fijo(c, 2)
                << ") → Sin usar" << std::endl;
      filas::TramoEditable(s).fijar_confianza_sync(c);
      r.quitados.insert(&s);
      // Only noted here; the entry itself is removed once all groups are done, because other
      // groups still hold pointers into the array.
      r.fuera.push_back(&s);
    } else if (fiable) {
      const double off = num(miembro(res, "offset"));
      // A clock separation of 12 s with a fine offset of 0.4 s places the angle at 11.6 s.
      pos[&s] = _desfase_corregido(d, off);
      s["sync_metodo"] = miembro(res, "metodo");
      filas::TramoEditable(s).fijar_confianza_sync(c);
      s["sync_ajuste_s"] = off;
    } else {
      std::cout << "  [Apilado] " << tallo(vf_de(s)) << ": sincronía por reloj (confianza " << herramientas::fijo(c, 2) << ")"
                << std::endl;
      // The position keeps the clock separation set by the caller, so the recorded adjustment is
      // 0.
      s["sync_metodo"] = "reloj";
      filas::TramoEditable(s).fijar_confianza_sync(c);
      s["sync_ajuste_s"] = 0.0;
    }
  }
}

// The block's sound: among the angles that cover the block, the one with the best level (V1 on
// equal levels), else V1's own.
void audio_del_bloque(Json& v1, const std::vector<Json*>& quedan, double span) {
  std::vector<Json*> cubren;
  for (Json* m : quedan)
    if (filas::Tramo(*m).duracion_exigida() >= 0.9 * span) cubren.push_back(m);
  std::optional<double> nivel_v1, mejor;
  const Json* mejor_de = nullptr;
  if (cubren.size() >= 2)
    for (Json* m : cubren) {
      const auto nivel = _calidad_audio(*m);
      if (m == &v1) nivel_v1 = nivel;
      // An angle without a level is passed over, and the strict comparison keeps the earlier angle
      // on a tie.
      if (nivel && (!mejor || *nivel > *mejor)) {
        mejor = nivel;
        mejor_de = m;
      }
    }
  // On equal levels V1 wins.
  if (mejor && nivel_v1 && *nivel_v1 == *mejor) mejor_de = &v1;
  if (mejor_de) {
    v1["audio_de"] = vf_de(*mejor_de);
    v1["audio_metodo"] = "astats";
  } else {
    v1["audio_de"] = vf_de(v1);
    v1["audio_metodo"] = "v1";
  }
  if (v1["audio_de"] != filas::Tramo(v1).video_guardado())
    std::cout << "  [Apilado] " << tallo(vf_de(v1)) << ": audio de " << tallo(v1["audio_de"].get<std::string>()) << " ("
              << herramientas::fijo(*mejor, 1) << " dB contra " << herramientas::fijo(nivel_v1.value_or(0.0), 1) << ")"
              << std::endl;
}

// The angles that stay with V1 stacked on the upper tracks from the block's start, V1's block
// lead and span, its sound; returns how many angles were stacked.
long long apilar_bloque(Json& v1, const std::vector<Json*>& quedan, const std::map<const Json*, double>& pos) {
  double z = 0.0;
  for (Json* m : quedan) z = std::min(z, pos.at(m));
  double largo = -std::numeric_limits<double>::infinity();
  for (Json* m : quedan) largo = std::max(largo, pos.at(m) - z + filas::Tramo(*m).duracion_exigida());
  // Subtracting from 0.0 instead of negating avoids a stored -0.0 when V1 starts the block.
  v1["block_lead_s"] = redondear(0.0 - z, 3);
  v1["block_span_s"] = redondear(largo, 3);
  long long apilados = 0;
  // Tracks are numbered by place among the angles that stay, so removed ones leave no empty track.
  for (std::size_t n = 1; n < quedan.size(); ++n) {
    Json& s = *quedan[n];
    s["track"] = static_cast<long long>(n);
    s["stack_ref"] = vf_de(v1);
    s["timeline_start_delta_s"] = redondear(pos.at(&s) - z, 3);
    ++apilados;
  }
  const double span = v1["block_span_s"].get<double>();
  // Needs the final span, because coverage is judged against the synchronised block and not the
  // clock one.
  audio_del_bloque(v1, quedan, span);
  const double hueco = span - filas::Tramo(v1).duracion_exigida();
  if (hueco > 0.5) {
    v1["sin_audio_camara_s"] = redondear(hueco, 3);
    std::cout << "  [Apilado] " << tallo(vf_de(v1)) << ": ningún ángulo cubre el bloque, " << herramientas::fijo(hueco, 0)
              << "s sin audio de cámara" << std::endl;
  }
  std::cout << "  [Apilado] " << tallo(vf_de(v1)) << ": " << quedan.size() << " ángulos, bloque de "
            << herramientas::fijo(span, 0) << "s";
  if (v1["block_lead_s"].get<double>() > 0.5)
    std::cout << ", la principal entra a los " << herramientas::fijo(v1["block_lead_s"].get<double>(), 0) << "s";
  std::cout << std::endl;
  return apilados;
}

// The angles left out of the cut: off their section's count and length, out of the timeline, and
// into the discards as "discurso_otro_angulo".
void sacar_angulos(const ServiciosApilado& sv, Json& edit_plan, const std::vector<Json*>& fuera) {
  Json& timeline = filas::linea_exigida_editable(edit_plan);
  // Checked with contains first, because operator[] on a missing key would add a null "sections"
  // to the plan.
  Json* secciones = edit_plan.contains("sections") && edit_plan["sections"].is_array() ? &edit_plan["sections"] : nullptr;
  Json descartes = Json::array();
  for (Json* u : fuera) {
    const Json seccion = filas::Tramo(*u).seccion_guardada();
    if (secciones)
      for (Json& s : *secciones) {
        const filas::SeccionEditable sec(s);
        // Only the first matching section that still counts clips is charged. A count of 3 and 40
        // s become 2 and 27.5 s when a 12.5 s angle leaves.
        if (sec.seccion_guardada() != seccion || num(sec.cuenta_clips_guardada()) <= 0) continue;
        sec.fijar_cuenta_clips(static_cast<long long>(num(sec.cuenta_clips_guardada())) - 1);
        sec.fijar_duracion_estimada(
            redondear(std::max(0.0, num(sec.duracion_estimada_guardada()) - filas::Tramo(*u).duracion_exigida()), 2));
        break;
      }
    const filas::Tramo angulo(*u);
    Json r = Json::object();
    const filas::TramoEditable t(r);
    t.fijar_video_guardado(angulo.video_exigido_guardado());
    t.fijar_seccion(seccion);
    t.fijar_motivo("discurso_otro_angulo");
    t.fijar_extremos(angulo.desde_exigido_guardado(), angulo.hasta_exigido_guardado());
    t.fijar_duracion_guardada(angulo.duracion_exigida_guardada());
    t.fijar_confianza_sync(angulo.confianza_sync_exigida_guardada());
    if (sv.rotulo) {
      // The record is complete before it is labelled, and a label with an existing key replaces
      // that value.
      const Json etiquetas = sv.rotulo(r);
      if (etiquetas.is_object())
        for (const auto& [k, v] : etiquetas.items()) r[k] = v;
    }
    descartes.push_back(std::move(r));
  }
  Json nuevo = Json::array();
  // Entries are recognised by address, not content, so an identical entry elsewhere is kept. The
  // comparison has to happen while the original array is still in place.
  for (Json& e : timeline)
    if (std::find(fuera.begin(), fuera.end(), &e) == fuera.end()) nuevo.push_back(std::move(e));
  timeline = std::move(nuevo);
  // Comes after the last use of `timeline`, since adding a key to the plan may move its members.
  if (!filas::tiene_descartes(edit_plan)) filas::fijar_descartes(edit_plan, Json::array());
  Json& log = filas::descartes_editables(edit_plan);
  for (Json& r : descartes) log.push_back(std::move(r));
}

// The angles of hand-marked speeches left alone join the other cameras' views the hand-marked
// layer could not sync, so the review list names them: both play in the cut, one after the other.
void anotar_solos(Json& edit_plan, const Json& solos) {
  // Returns early so that a plan with nothing to list does not gain an empty `firolento`.
  if (solos.empty()) return;
  Json& marcados = edit_plan["firolento"];
  if (!marcados.is_object()) marcados = Json::object();
  Json& sin_angulo = marcados["sin_angulo"];
  if (!sin_angulo.is_array()) sin_angulo = Json::array();
  for (const Json& s : solos) {
    const Json& vf = miembro(s, filas::kVideo);
    // One entry per file: a second clip of a video already listed is not added.
    if (std::none_of(sin_angulo.begin(), sin_angulo.end(), [&](const Json& x) { return miembro(x, filas::kVideo) == vf; }))
      sin_angulo.push_back(s);
  }
}

}  // namespace

// Expects a plan with a timeline and changes it in place; without speech entries nothing is
// touched.
void _apilar_discursos(const ServiciosApilado& sv, Json& edit_plan, const Json& footage_analysis, const std::set<std::string>& confirmed) {
  Json& timeline = filas::linea_exigida_editable(edit_plan);
  // Points into the timeline array. Adding keys to an entry is harmless, but adding or removing
  // entries would break these pointers.
  std::vector<Json*> hablas;
  for (Json& e : timeline)
    if (verdadero(miembro(e, "is_speech"))) hablas.push_back(&e);
  if (hablas.empty()) return;

  // Must come before the grouping, whose ranking reads the presence stored here.
  presencia_del_orador(hablas, footage_analysis);
  auto grupos = grupos_de_angulos(sv, hablas);

  long long apilados = 0;
  Decididos d;
  for (auto& g : grupos) {
    Json& v1 = *g.front();
    v1["track"] = 0;
    if (g.size() == 1) continue;
    std::map<const Json*, double> pos;
    // Clock positions relative to V1, which is therefore at 0; the sync replaces those it can
    // confirm.
    for (Json* m : g) pos[m] = filas::Tramo(*m).inicio_absoluto_exigido() - filas::Tramo(v1).inicio_absoluto_exigido();
    d.quitados.clear();
    sincronizar_angulos(sv, g, pos, d, confirmed);
    std::vector<Json*> quedan;
    for (Json* m : g)
      if (!d.quitados.count(m)) quedan.push_back(m);
    // When no other angle stays, V1 remains an ordinary clip on track 0 without block fields.
    if (quedan.size() == 1) continue;
    apilados += apilar_bloque(v1, quedan, pos);
  }
  if (apilados > 0) std::cout << "  [Apilado] " << apilados << " ángulo(s) en pistas superiores" << std::endl;
  // Runs after the loop because it replaces the array that all the groups point into.
  if (!d.fuera.empty()) sacar_angulos(sv, edit_plan, d.fuera);
  // Last: a new key of the plan moves its members, and the entries the steps above point to.
  anotar_solos(edit_plan, d.solos);
}

}  // namespace tramonte
