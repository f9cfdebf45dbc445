/*
 * Wires the builder's steps together by storing lambdas in the function slots of the measures, the
 * selection and the quality stage. The lambdas translate between the types each side uses, such as
 * pools, optionals and JSON, and forward to the real step. Steps that depend on the run fetch its
 * state through a process-wide pointer at the moment they are called, so wiring can come before a
 * build, but calling them needs a live EnCurso. The measures are wired first, because the other
 * two groups keep a copy of them.
 */
#include "tramonte/conexiones.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "quibrano/cache_perfiles.h"
#include "quibrano/cajas_muchas.h"
#include "quibrano/perfil_muchos.h"
#include "tramonte/ensamblado.h"
#include "tramonte/gates.h"
#include "tramonte/gates_razones.h"
#include "tramonte/refine_tramos.h"
#include "tramonte/habla.h"
#include "tramonte/seleccion_vecinos.h"
#include "tramonte/servicios_calidad.h"
#include "tramonte/servicios_corte.h"
#include "tramonte/sonda.h"

namespace tramonte {

namespace {

// Points at a state owned elsewhere. It is process-wide, not per thread, so worker threads of a
// build see the same state as the thread that started it.
std::atomic<EstadoCorrida*> g_en_curso{nullptr};

// The scene pool as the selection holds it and as the merges take it.
Piscina a_piscina(const Pool& p) {
  // Scenes are copied, so the merges work on their own data. An entry with no transcript pointer
  // becomes JSON null, since the merges take the record by value.
  Piscina r;
  r.reserve(p.size());
  for (const auto& t : p) r.push_back({t.video, t.escena, t.transcript ? *t.transcript : Json()});
  return r;
}
Pool a_pool(const Piscina& p) {
  Pool r;
  r.reserve(p.size());
  // Scenes of one file share one transcript record.
  std::map<std::string, std::shared_ptr<const Json>> por_archivo;
  for (const auto& e : p) {
    // The first entry of a file creates the shared record and its later entries reuse it, so the
    // transcript of the first one stands for all scenes of that file.
    auto& t = por_archivo[e.video];
    if (!t) t = std::make_shared<const Json>(e.transcripcion);
    r.push_back({e.video, e.escena, t});
  }
  return r;
}

// Turns a limit that is not a number, null included, into "no limit given" for the steps that take
// an optional.
std::optional<double> numero(const Json& j) {
  if (j.is_number()) return j.get<double>();
  return std::nullopt;
}

Json clave_json(const ClaveTimeline& k) {
  // The array has no field names, so position carries the meaning: day comes first and the in
  // point last. Changing the order changes how keys compare.
  return Json::array({k.dia, k.forma, k.hora, k.secuencia, k.camara, k.in_point});
}

}  // namespace

EstadoCorrida& estado_en_curso() {
  // One load into a local keeps the null test and the dereference on the same pointer.
  EstadoCorrida* st = g_en_curso.load();
  if (!st) throw std::logic_error("fuera de un armado");
  return *st;
}

// The exchange installs the new state and remembers the former one in a single step, and the
// destructor puts that one back. Nested guards must therefore end in reverse order, and the state
// must outlive its guard.
EnCurso::EnCurso(EstadoCorrida& st) : antes_(g_en_curso.exchange(&st)) {}
EnCurso::~EnCurso() { g_en_curso.store(antes_); }

namespace {

// The assembly's measures: the run's window gate and limits.
void conectar_medidas(Medidas& m) {
  if (!m.gate_medida)
    m.gate_medida = [](const Json& prof, const std::string& v) -> std::pair<Json, Json> {
      OpcionesVentana o;
      o.video_file = v;
      const auto r = _gate_medida(estado_en_curso(), &prof, o);
      // No verdict becomes a pair of nulls, so callers test the first element for null rather than
      // for an empty text.
      if (!r) return {Json(), Json()};
      return {Json(r->razon), r->exceso};
    };
  if (!m.bad_window)
    m.bad_window = [](const Json& prof, const std::string& v) -> Json {
      const auto r = _bad_window(estado_en_curso(), &prof, false, v);
      // Null means the window has no fault; _hueco_limpio in the invisible cuts relies on exactly
      // that test.
      return r ? Json(*r) : Json();
    };
  if (!m.min_dur_de) m.min_dur_de = [](const std::string& v, double d) { return _min_dur_de(estado_en_curso(), v, d); };
  if (!m.shake_max) m.shake_max = [](const std::string& v) { return _shake_max(estado_en_curso(), v); };
  if (!m.ctx_umbral)
    m.ctx_umbral = [](const std::string& v, const std::string& k) { return _ctx_umbral(estado_en_curso(), v, k); };
}

// The selection's neighbours, measuring with the set's measures `med`; the live view of the
// person check through `plano`.
void conectar_ensamblado(Ensamblado& e, const Medidas& med, const decltype(ServiciosCalidad::plano)& plano_vista) {
  e.profile_many = [](const std::vector<std::tuple<std::string, double, double>>& t) { return quibrano::profile_many(t); };
  e.save_profile_cache = [] { quibrano::save_profile_cache(); };
  // The instants the person check will ask about, measured up front in worker processes; each
  // frame with persons goes to the set's live view.
  e.person_boxes_many = [plano = plano_vista](const std::vector<std::pair<std::string, double>>& p) {
    quibrano::OpcionesCajasMuchas o;
    // Without a live view the callback stays unset, so no frame is offered to anyone.
    if (plano)
      o.ofrecer = [plano](const std::string& v, double t, const Json& personas) {
        plano(v, t, Json{{"personas", personas}});
      };
    return quibrano::person_boxes_many(p, o);
  };
  if (!e.tiempos_persona) e.tiempos_persona = [](const Json& seg) { return _tiempos_persona(seg); };
  e.merge_narrative_scenes = [](const Pool& p, const std::vector<std::string>& n, const std::set<std::string>& d) {
    // The merges work on the other pool type, so the pool is converted on the way in and again on
    // the way out.
    return a_pool(_merge_narrative_scenes(a_piscina(p), n, 0.5, d));
  };
  e.merge_short_scenes = [med](const Pool& p, double md) {
    // The measures are completed with the state on each call and not once here, because at wiring
    // time there may be no build in progress.
    return a_pool(_merge_short_scenes(a_piscina(p), md, completar(med, &estado_en_curso())));
  };
  e.tomas_cortas_enteras = [med](const Pool& p, double md, double mx, const VentanaOk& ok) {
    EstadoCorrida& st = estado_en_curso();
    return a_pool(_tomas_cortas_enteras(a_piscina(p), md, mx, ok, st.file_dur, completar(med, &st)));
  };
  e.toma_limpia = [med](const Json& prof, const std::string& v) {
    return _toma_limpia(prof, v, completar(med, &estado_en_curso()));
  };
  e.timeline_sort_key = [](const Json& clip, const Json& fa, std::optional<double> t) {
    return clave_json(_timeline_sort_key(clip, fa, t));
  };
  e.build_clip_reason = [](const Json& esc, const Json& b, const std::string& t) { return build_clip_reason(esc, b, t); };
  e.duracion_elegida = [med](const Filas& f, const Json& minimo, const Json& tope, const Json& fa) {
    // The JSON limits go through numero, so null reaches the step as an absent optional instead of
    // a zero.
    return _duracion_elegida(f, numero(minimo), numero(tope), fa, completar(med, &estado_en_curso()));
  };
  e.limitar_fragmentos = [](const Filas& f, const Json& limite) {
    // A limit with decimals loses them here: 3.7 becomes 3.
    return _limitar_fragmentos(f, limite.is_number() ? std::optional<long long>(limite.get<long long>()) : std::nullopt);
  };
  e.tapar_cortes_invisibles = [](const Filas& f, const Json& fa) { return _tapar_cortes_invisibles(f, fa); };
  e.reglas_del_corte = [](const Filas& f, const Json& fa, const Json& tr, const Json& skill, const Json& targets,
                          double min_dur, const Json& rejilla, const Json& sobrantes) {
    ReglasCorte r = _reglas_del_corte(f, fa, tr, skill, targets, min_dur, rejilla, sobrantes);
    // Rows and discards are moved out of the result, and the counts travel in a JSON object whose
    // key names the receiver reads.
    return std::make_tuple(std::move(r.filas), std::move(r.descartes),
                           Json{{"acortados", r.acortados}, {"repetidos", r.repetidos}, {"sobrantes", r.sobrantes},
                                {"rejilla", std::move(r.rejilla)}});
  };
  e.momentos_tras_pines = [](const Filas& f, const Json& fa, const Json& tr, double min_dur) {
    ReglasCorte r = _momentos_tras_pines(f, fa, tr, min_dur);
    return std::make_tuple(std::move(r.filas), std::move(r.descartes),
                           Json{{"recortados", r.acortados}, {"fuera", r.repetidos}});
  };
  e.is_speech_scene = [](const Json& esc, const std::string& texto, std::optional<double> voz, const Json& mic) {
    ConMic m;
    // Anything but a string leaves m as constructed, which keeps "no microphone value" apart from
    // an empty text.
    if (mic.is_string()) m = mic.get<std::string>();
    return _is_speech_scene(esc, texto, voz, m);
  };
  e.txt = [](const std::string& v, const std::string& t) { return _txt(v, t); };
  e.operativos = [](const Json& tr, const std::set<std::string>& fuera, const std::set<std::string>& aplausos) {
    return _operativos(tr, fuera, aplausos);
  };
  e.dominant_language = [](const Json& tr) { return _dominant_language(tr); };
  e.speech_strong = [](const Json& tr, const std::string& v, const std::optional<std::string>& idioma) {
    return _speech_strong(estado_en_curso(), tr, v, idioma);
  };
  // The enriching function is copied out of the slot now, so it has to be in place before the
  // wiring; one assigned later is not seen here or in write_speech_candidates.
  e.sonda_discursos = [enriquecer = e.enriquecer_discursos](const Json& fa, const Json& tr, const Json& voz,
                                                             const std::set<std::string>& archivos, const fs::path& d) {
    return _sonda_discursos(estado_en_curso(), fa, tr, voz, archivos, d, enriquecer);
  };
  e.propagate_speech_sessions = [](Json& clips, const Json& fa, const Json& tr, const std::set<std::string>& demoted) {
    _propagate_speech_sessions(clips, fa, tr, &demoted);
  };
  e.write_speech_candidates = [enriquecer = e.enriquecer_discursos](const Json& clips, const Json& tr,
                                                                     const fs::path& d, const Json& fa) {
    return _write_speech_candidates(estado_en_curso(), clips, tr, d, fa, enriquecer);
  };
  e.proteger_discursos = [](Json& clips, const Json& tr) { return _proteger_discursos(estado_en_curso(), clips, tr); };
  e.has_full_speech = [](const Json& c) { return _has_full_speech(c); };
  e.se_borra = [](const Json& c, const std::set<std::string>& a) { return _se_borra(c, a); };
}

// The quality stage's neighbours.
void conectar_calidad(ServiciosCalidad& q, const Medidas& med) {
  q.profile_many = [](const std::vector<std::tuple<std::string, double, double>>& t) { return quibrano::profile_many(t); };
  q.gate_medida = [](const Perfil& prof, bool fisico, const std::string& v, bool sin_factores) {
    // OpcionesVentana is filled by position, so the order physical flag, file, no-factors flag
    // must match its fields.
    const auto r = _gate_medida(estado_en_curso(), &prof, OpcionesVentana{fisico, v, sin_factores});
    // With no verdict the Veredicto goes back as constructed.
    Veredicto x;
    if (r) {
      x.razon = r->razon;
      x.exceso = r->exceso;
    }
    return x;
  };
  q.bad_window = [](const Perfil* prof, const std::string& v, bool fisico) {
    // The physical flag and the file name swap places between the slot's signature and the step's.
    return _bad_window(estado_en_curso(), prof, fisico, v);
  };
  q.min_dur_de = [](const std::string& v, double d) { return _min_dur_de(estado_en_curso(), v, d); };
  q.ctx_min_dur = [](const std::string& v, double b) { return _ctx_min_dur(estado_en_curso(), v, b); };
  q.tope_largo = [](const std::string& k) { return _tope_largo(estado_en_curso(), k); };
  q.shake_max = [](const std::string& v) { return _shake_max(estado_en_curso(), v); };
  q.mov_rec = [](const std::string& v) { return _mov_rec(estado_en_curso(), v); };
  q.lim_temblor = [](const std::string& v, const Perfil* p) { return _lim_temblor(estado_en_curso(), v, p); };
  q.ctx_umbral = [](const std::string& v, const std::string& k) { return _ctx_umbral(estado_en_curso(), v, k); };
  q.fac_mov = [](const std::string& v) { return _fac_mov(estado_en_curso(), v); };
  q.fac_foc = [](const std::string& v) { return _fac_foc(estado_en_curso(), v); };
  q.fac_luz = [](const std::string& v) { return _fac_luz(estado_en_curso(), v); };
  q.partes_utiles = [med](const std::string& v, const Json& seg, double md) {
    const Partes p = _partes_utiles(v, seg, md, completar(med, &estado_en_curso()));
    std::vector<PiezaRechazada> resto;
    // Rejected pieces are copied field by field because the two stages have separate types: reason
    // here is razon there. descartes_de_partes makes the opposite trip.
    for (const auto& x : p.resto) resto.push_back({x.start, x.end, x.reason, x.exceso});
    return std::make_pair(p.buenas, resto);
  };
  q.descartes_de_partes = [](const std::string& v, const std::vector<PiezaRechazada>& piezas, const Json& idx,
                             const Json& seccion, const Json& score) {
    std::vector<Parte> resto;
    for (const auto& x : piezas) resto.push_back({x.start, x.end, x.razon, x.exceso});
    return _descartes_de_partes(v, resto, idx, seccion, score);
  };
  q.cortes_invisibles = [med](PorArchivo& pa, double md, std::optional<double> tope, const VentanaOk& ok) {
    // An absent cap becomes infinity, which the cut reads as "no cap": it then also tries to fuse
    // across wider gaps whose footage measures clean.
    _cortes_invisibles(pa, md, tope ? *tope : std::numeric_limits<double>::infinity(), ok,
                       completar(med, &estado_en_curso()));
  };
  q.ultima_oportunidad = [med](const Json& fa, const Json& sel, const Json& desc, double mx, const Json& piso) {
    return _ultima_oportunidad(fa, sel, desc, mx, completar(med, &estado_en_curso()), piso);
  };
  q.sumar_lo_bueno = [med](Json& sel, Json& desc, const Json& fa, double md) {
    // The state is fetched once because it is needed twice, for its speech data and to complete
    // the measures.
    EstadoCorrida& st = estado_en_curso();
    _sumar_lo_bueno(sel, desc, fa, md, st.habla, completar(med, &st));
  };
  q.toma_limpia = [med](const Perfil& prof, const std::string& v) {
    return _toma_limpia(prof, v, completar(med, &estado_en_curso()));
  };
}

}  // namespace

void conectar_etapas(ServiciosCorte& s) {
  conectar_medidas(s.medidas);
  // The copy must follow conectar_medidas, or the lambdas would hold empty slots. Measures changed
  // in s after this line do not reach them.
  const Medidas med = s.medidas;
  conectar_ensamblado(s.ensamblado, med, s.calidad.plano);
  conectar_calidad(s.calidad, med);
}

}  // namespace tramonte
