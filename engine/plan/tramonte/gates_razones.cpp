// Control ratios, the profile of a span without its video, the ratio pass over the plan, and the
// nothing-lost bookkeeping.
#include "tramonte/gates_razones.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "config/tablas.h"
#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"
#include "proyecto/descartes.h"
#include "quibrano/curvas_modo.h"
#include "quibrano/tablas_perfil.h"
#include "trimming/trimming.h"

namespace tramonte {

using herramientas::numero;

using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

// These must be the keys that razones writes and that the caps below carry, since the capping loop
// reads both objects by each of them.
const char* const GRUPOS[] = {"mov", "foc", "luz", "exi"};

double clip(const char* k) { return config::CLIPINT()[k].get<double>(); }

// A measured value: absent, null or not a number reads 0.
double valor(const Json& p, const char* k) {
  const Json& v = miembro(p, k);
  return v.is_number() ? v.get<double>() : 0.0;
}

// The list must not be empty, because the iterator is dereferenced at once; the callers start from
// fixed entries or push at least one.
double maximo(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

Json exceso_de(const std::string& medida, double v, double limite, const std::string& sentido) {
  return Json{{"medida", medida}, {"valor", redondear(v, 3)}, {"limite", redondear(limite, 3)}, {"sentido", sentido}};
}

std::string texto(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// Scene labels that, under the reason quality_or_motion, send a discard to the branch where no
// control brings it back.
const std::set<std::string>& QUALITY_DISCARD() {
  static const std::set<std::string> q = {"no_frames", "overexposed", "too_short", "too_dark", "blurry", "error"};
  return q;
}

// Maps a control group's long name to its key in the ratios. Another name gives nullopt, which the
// discard loop treats as a row that no control can bring back.
std::optional<std::string> grupo_r(const std::string& grupo) {
  static const std::map<std::string, std::string> m = {
      {"movido", "mov"}, {"desenfocado", "foc"}, {"luz", "luz"}, {"menos_interesante", "exi"}};
  auto it = m.find(grupo);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

bool vacio(const Json& v) { return !verdadero(v); }

}  // namespace

// Each ratio is the worst of its group's checks, so one bad measure is enough to raise it. 1
// stands at the limit and more is beyond it: a measure of 6 against a limit of 4 gives 1.5. A
// missing measure reads 0 and adds nothing, while a limit of 0 or less makes _div answer 9.
Json razones(const Perfil* prof, const std::string& video_file, std::optional<double> motion_escena,
              std::optional<double> score, std::optional<double> lim_escena, const EstadoCorrida* st,
              const ServiciosCalidad* servicios) {
  static const Perfil vacio_p = Json::object();
  static const ServiciosCalidad neutros = servicios_neutros();
  const Perfil& p = prof && prof->is_object() ? *prof : vacio_p;
  const ServiciosCalidad& S = servicios ? *servicios : neutros;
  const double shake = valor(p, "shake");
  const std::optional<double> sharp = numero(miembro(p, "sharpness"));

  const double me = motion_escena.value_or(0.0);
  // A scene limit of 0 counts as not given; dividing by it would turn even a still scene into 9.
  const double le = lim_escena && *lim_escena != 0 ? *lim_escena : static_cast<double>(trimming::MOTION_SCORE_REJECT);
  const std::vector<double> mov = {_div(valor(p, "zoom_max"), clip("level1_max_zoom_burst")),
                                   _div(valor(p, "motion_med"), S.mov_rec(video_file)),
                                   _div(shake, S.lim_temblor(video_file, p.empty() ? nullptr : &p)), _div(me, le)};
  // The fallback to exposure_bad depends on the key being absent, so a profile that holds quemado
  // as null reads 0 and does not fall back.
  const double quemado = p.contains("quemado") ? valor(p, "quemado") : valor(p, "exposure_bad");
  const std::vector<double> luz = {_div(quemado, clip("max_quemado")), _div(valor(p, "aplastado"), clip("max_aplastado")),
                                   _div(valor(p, "bright_std"), S.ctx_umbral(video_file, "level1_max_bright_std"))};
  std::vector<double> foc;
  if (sharp) {
    // Sharpness is better when higher, so the limit goes on top: a minimum of 50 against a
    // measured 40 gives 1.25, and a measured 0 gives 9.
    foc.push_back(_div(clip("level1_min_sharpness"), *sharp));
    // The limit for a still camera is added only under low shake. A profile without shake reads 0
    // here, so it is held to this limit too when that threshold is above 0.
    if (shake < clip("level1_still_max_shake")) foc.push_back(_div(clip("level1_still_min_sharpness"), *sharp));
  } else {
    // An unmeasured sharpness counts as no problem rather than as the worst one, and the entry
    // keeps the list from being empty for maximo.
    foc.push_back(0.0);
  }
  if (const auto fp = numero(miembro(p, "foco_persona"))) foc.push_back(_div(clip("level1_min_foco_persona"), *fp));

  Json r = Json::object();
  r["mov"] = redondear(maximo(mov), 3);
  r["foc"] = redondear(maximo(foc), 3);
  r["luz"] = redondear(maximo(luz), 3);
  const double base = st ? st->min_score_base : static_cast<double>(trimming::MIN_SCORE);
  // A score is also better when higher: a base of 50 over a score of 40 gives 1.25. No score, or
  // one not above 0, takes 9, the same ceiling _div uses.
  if (score && *score > 0) r["exi"] = redondear(base / *score, 3);
  else r["exi"] = 9;
  return r;
}

PerfilPtr _perfil_sin_video(const ServiciosCalidad& S, const std::string& video_file, double start, double end,
                            const std::optional<std::string>& carpeta, const std::set<quibrano::ClaveVentana>* fina) {
  const quibrano::ClaveVentana k = quibrano::clave_ventana(video_file, start, end);
  bool exacta;
  if (fina) {
    exacta = fina->count(k) != 0;
  } else {
    exacta = quibrano::wp_instantanea().fina.count(k) != 0;
  }
  // The curve goes first only for a window that was not measured exactly. For one that was, the
  // window cache below must answer, or a profile computed from the curve would replace the
  // measured one.
  if (!exacta) {
    if (quibrano::CurvaPtr c = quibrano::curva_v2(video_file)) {
      if (PerfilPtr p = quibrano::wp_curva_cache_buscar(k)) return p;
      return std::make_shared<const Perfil>(quibrano::perfil_de_curva(*c, start, end));
    }
  }
  if (PerfilPtr p = quibrano::wp_cache_buscar(k)) return p;
  // An empty profile from the curve cache does not end the search here; the stored curves still
  // get their turn.
  if (PerfilPtr p = quibrano::wp_curva_cache_buscar(k); p && !p->empty()) return p;
  std::optional<std::string> dir = quibrano::curvas_dir();
  if (!dir) dir = carpeta;
  // The folder of the build-from-curves mode wins over the caller's; with neither, or with no
  // reader among the services, there is nothing left to try.
  if (!dir || dir->empty() || !S.perfil_guardado) return nullptr;
  try {
    Perfil p = S.perfil_guardado(*dir, video_file, start, end);
    if (!p.is_object() || p.empty()) return nullptr;
    return std::make_shared<const Perfil>(std::move(p));
  } catch (const std::exception&) {
    // A failed read of the stored curves counts as no profile, so one unreadable store does not
    // stop the ratio pass.
    plataforma::relanzar_interrupcion();
    return nullptr;
  }
}

// Picks the limit by the measure named in the recorded excess, which must be there: a missing
// excess, measure or needed limit throws. An unknown measure falls back to the limit recorded with
// it.
double _limite_rec(const ServiciosCalidad& S, const Json& x, const std::string& video_file, const Perfil* prof,
                   const LimEscena& lim_escena) {
  const Json& ex = x.at("exceso");
  const std::string medida = ex.at("medida").get<std::string>();
  auto propio = [&] { return ex.at("limite").get<double>(); };
  if (medida == "movimiento") {
    // This reason compares the motion of the whole scene, whose limit depends on file and section.
    // Under other reasons the motion was that of the window, which has the file's own limit.
    if (filas::Tramo(x).motivo() == "quality_or_motion") {
      if (lim_escena) {
        const auto l = lim_escena(video_file, filas::Tramo(x).seccion().value_or(""));
        return l ? *l : propio();
      }
      return propio();
    }
    return S.mov_rec(video_file);
  }
  if (medida == "quemado") return clip("max_quemado");
  if (medida == "aplastado") return clip("max_aplastado");
  if (medida == "zoom") return clip("level1_max_zoom_burst");
  if (medida == "luz_variable") return S.ctx_umbral(video_file, "level1_max_bright_std");
  if (medida == "temblor") return S.lim_temblor(video_file, prof);
  if (medida == "nitidez") {
    // The start of the detail text tells which sharpness check failed, so changing that wording
    // where it is written would silently switch the limit used here.
    return texto(miembro(x, "detail")).rfind("cámara apoyada", 0) == 0 ? clip("level1_still_min_sharpness")
                                                                        : clip("level1_min_sharpness");
  }
  if (medida == "foco_persona") return clip("level1_min_foco_persona");
  return propio();
}

void _agregar_razones(const ServiciosCalidad& S, Json& plan, const Json& footage_analysis,
                      const std::set<std::string>& enteros, const EstadoCorrida& st, const LimEscena& lim_escena,
                      const std::optional<std::string>& carpeta) {
  if (!plan.is_object()) return;
  // One copy of the exactly measured windows serves the whole pass; without it every lookup,
  // including each slice of each shot, would take its own.
  const std::set<quibrano::ClaveVentana> fina = quibrano::wp_instantanea().fina;

  auto fac = [&](const std::string& vf) {
    return Json{{"mov", S.fac_mov(vf)}, {"foc", S.fac_foc(vf)}, {"luz", S.fac_luz(vf)}, {"exi", st.fac_exi}};
  };
  // Shots of speech files are capped at 0.5 in the three image groups whatever the user's factors
  // are; other files are capped at their current factors.
  auto tope = [&](const std::string& vf) {
    if (st.habla.count(vf)) return Json{{"mov", 0.5}, {"foc", 0.5}, {"luz", 0.5}, {"exi", st.fac_exi}};
    return fac(vf);
  };
  struct Medida {
    PerfilPtr perfil;
    Json r;
  };
  // Measures a shot or discard against the Recommended limits. It takes the record as editable
  // because it also strips the saved window ratios from it, so a second call on the same record
  // would no longer find them.
  auto medir = [&](Json& rec, std::optional<double> score, std::optional<double> motion) -> Medida {
    const std::string vf = filas::Tramo(rec).video_exigido();
    const double a = filas::Tramo(rec).desde_exigido(), b = filas::Tramo(rec).hasta_exigido();
    // A file without scenes gets one empty scene, so the search below ends with a scene to read
    // and never with a null pointer.
    static const Json una_vacia = Json::array({Json::object()});
    const Json& escenas_f = filas::de_tabla(footage_analysis, vf).escenas();
    const Json& escenas = escenas_f.is_array() && !escenas_f.empty() ? escenas_f : una_vacia;
    const Json* mejor = nullptr;
    double solape = 0.0;
    for (const Json& e : escenas) {
      // The scene that overlaps the span longest wins, and a tie keeps the earlier one. For a span
      // 4 to 10 with scenes 0 to 6 and 6 to 12 the overlaps are 2 and 4, so the second is taken.
      // The first scene is accepted even with no overlap.
      const double o = std::min(b, filas::Escena(e).fin().value_or(0.0)) - std::max(a, filas::Escena(e).inicio().value_or(0.0));
      if (!mejor || o > solape) {
        mejor = &e;
        solape = o;
      }
    }
    // A motion handed in by the caller, as discards do with their own, is kept; the scene's is
    // only the substitute.
    if (!motion) motion = numero(miembro(*mejor, "motion_score"));
    std::optional<double> lim;
    if (lim_escena && motion) {
      std::string sec = filas::Tramo(rec).seccion().value_or("");
      if (sec.empty()) sec = filas::Escena(*mejor).tipo().value_or("");
      lim = lim_escena(vf, sec);
    }
    Json rv;
    if (filas::Tramo(rec).tiene_ventana_r()) {
      rv = filas::Tramo(rec).ventana_r_guardada();
      filas::TramoEditable(rec).quitar_ventana_r();
    }
    // Saved window ratios replace the profile search. Without a profile the motion ratio holds
    // only the scene's part, so the larger of it and the saved one is kept; focus and light come
    // straight from the saved ones.
    if (verdadero(rv)) {
      Json r = razones(nullptr, vf, motion, score, lim, &st, &S);
      r["mov"] = std::max(r["mov"].get<double>(), valor(rv, "mov"));
      r["foc"] = valor(rv, "foc");
      r["luz"] = valor(rv, "luz");
      return {nullptr, r};
    }
    PerfilPtr p = _perfil_sin_video(S, vf, a, b, carpeta, &fina);
    return {p, razones(p.get(), vf, motion, score, lim, &st, &S)};
  };
  auto topar = [&](Json& rec) {
    const Json t = tope(filas::Tramo(rec).video_exigido());
    Json r = medir(rec, numero(miembro(rec, "score")), std::nullopt).r;
    for (const char* k : GRUPOS) {
      // Cutting off after three decimals keeps the cap from passing the factor: 1.2346 becomes
      // 1.234, where rounding would give 1.235 and leave a chosen shot just beyond its own
      // control.
      const double cap = std::trunc(t[k].get<double>() * 1000.0) / 1000.0;
      if (r[k].get<double>() > cap) r[k] = cap;
    }
    return r;
  };
  auto por_segundo = [&](const Json& shot) {
    const std::string vf = filas::Tramo(shot).video_exigido();
    const double a = filas::Tramo(shot).desde_exigido(), b = filas::Tramo(shot).hasta_exigido();
    const double dur = b - a;
    // The shot is cut into equal slices of about a second, at least one: 3.4 s gives 3 slices of
    // 1.133 s. Each slice start is computed from the shot's start, so errors do not add up.
    const long long n = std::max<long long>(1, herramientas::redondear_entero(dur));
    const double dt = dur / static_cast<double>(n);
    Json rs = Json::array();
    for (long long i = 0; i < n; ++i) {
      PerfilPtr p = _perfil_sin_video(S, vf, a + static_cast<double>(i) * dt, a + static_cast<double>(i + 1) * dt, carpeta, &fina);
      const Json r = razones(p.get(), vf, std::nullopt, std::nullopt, std::nullopt, &st, &S);
      // The order is motion, focus, light. The score ratio is left out because a slice has no
      // score of its own.
      rs.push_back(Json::array({r["mov"], r["foc"], r["luz"]}));
    }
    return rs;
  };

  if (filas::linea(plan).is_array()) {
    for (Json& shot : filas::linea_editable(plan)) {
      const std::string vf = filas::Tramo(shot).video_exigido();
      Json r = topar(shot);
      // A shot the user rescued is never protected, even with speech or from a drone; that test
      // comes before the others. Only unprotected shots get the ratios per slice.
      const bool prot = !verdadero(miembro(shot, "rescatado_usuario")) &&
                        (verdadero(miembro(shot, "is_speech")) || verdadero(miembro(shot, "full_speech")) ||
                         enteros.count(vf) != 0 || filas::Tramo(shot).es_dron());
      shot["r"] = r;
      shot["prot"] = prot;
      if (!prot) shot["rs"] = por_segundo(shot);
    }
  }
  // This has to run before the listed discards are measured: a row of another reason that still
  // held its saved window ratios would be measured from them and not from its profile.
  if (filas::descartes(plan).is_array()) {
    for (Json& x : filas::descartes_editables(plan))
      if (x.is_object() && filas::Tramo(x).motivo() != "limite_por_clip" && filas::Tramo(x).motivo() != "mismo_momento")
        filas::TramoEditable(x).quitar_ventana_r();
  }
  // The pointers lead into the plan itself, so rows are changed in place and none may be added or
  // removed during the loop.
  for (Json* px : proyecto::descartes_listados(plan)) {
    Json& x = *px;
    const std::string vf = filas::Tramo(x).video_exigido();
    const std::string reason = filas::Tramo(x).motivo().value_or("");
    const std::optional<std::string> k = grupo_r(proyecto::grupo_control(x));
    // Rows that passed every control and left by a later rule of the cut: their own ratios, capped
    // as a chosen shot's, so the controls that let them through still do.
    if (reason == "limite_por_clip" || reason == "mismo_momento") {
      x["r"] = topar(x);
      x["prot"] = false;
      continue;
    }
    Medida m = medir(x, numero(miembro(x, "score")), numero(miembro(x, "motion")));
    Json& r = m.r;
    const Json& ex = miembro(x, "exceso");
    // A shot that would cut a phrase, or one its full section leaves over, comes back by no control.
    if (!k || filas::Tramo(x).es_dron() || reason == "speech_file_broll" || reason == "corta_una_frase" ||
        reason == "sobra_en_seccion" ||
        (reason == "quality_or_motion" && QUALITY_DISCARD().count(texto(filas::Tramo(x).calidad_guardada())))) {
      r["exi"] = 9;
    } else if ((reason == "quality_or_motion" || reason == "corto_tras_unir") && vacio(ex)) {
      // With no recorded excess there is no limit to compare with, so the row is flagged as short
      // and its ratios stay as measured.
      x["corto"] = true;
    } else {
      double rk = r[*k].get<double>();
      if (!vacio(ex)) {
        // The limit recorded with the excess may already carry the user's factor, so the
        // Recommended one is looked up again and only the recorded value is reused.
        const double lim = _limite_rec(S, x, vf, m.perfil.get(), lim_escena);
        const double v = ex.at("valor").get<double>();
        const Json& sentido = miembro(ex, "sentido");
        // A missing direction means that too much was the fault, giving value over limit; the
        // other direction turns the division round so that a failure still comes out above 1.
        const double e = sentido.is_null() || sentido == Json("mayor") ? _div(v, lim) : _div(lim, v);
        rk = std::max(rk, redondear(e, 3));
      }
      const double f = fac(vf)[*k].get<double>();
      // The row's ratio is lifted just above the current factor, so a discard stays out at the
      // settings that discarded it. Both floors are needed: for 2 the product gives 2.002, but for
      // 0.4 it rounds back to 0.4 and only the sum, 0.401, stays above.
      rk = std::max({rk, redondear(f * 1.001, 3), redondear(f + 0.001, 3)});
      r[*k] = rk;
    }
    x["r"] = r;
    x["prot"] = false;
  }
}

// Every cut splits each remaining piece into what lies before and after it, so cuts may overlap
// and come in any order: 0 to 10 without 2 to 4 and 3 to 6 leaves 0 to 2 and 6 to 10. A cut must
// not end before it starts, or the two sides would overlap. With no cuts the span returns as it
// came, even if empty.
std::vector<Span> _restar(double a, double b, const std::vector<Span>& cortes) {
  std::vector<Span> piezas = {{a, b}};
  for (const auto& [s, e] : cortes) {
    std::vector<Span> nuevas;
    for (const auto& [x, y] : piezas) {
      const Span c1 = {x, std::min(y, s)}, c2 = {std::max(x, e), y};
      if (c1.second - c1.first > 1e-06) nuevas.push_back(c1);
      if (c2.second - c2.first > 1e-06) nuevas.push_back(c2);
    }
    piezas = std::move(nuevas);
  }
  return piezas;
}

Json _cortos_tras_unir(Json& c, double md) {
  const Json segs = c.contains("segments") && c["segments"].is_array() ? c["segments"] : Json::array();
  Json quedan = Json::array(), r = Json::array();
  for (const Json& s : segs) {
    const double a = filas::Tramo(s).desde_exigido(), b = filas::Tramo(s).hasta_exigido();
    // A segment exactly as long as the minimum stays in the clip.
    if (b - a >= md) {
      quedan.push_back(s);
      continue;
    }
    Json d = Json::object();
    const filas::TramoEditable t(d);
    const filas::Tramo clip(c);
    t.fijar_video_guardado(clip.video_exigido_guardado());
    t.fijar_indice_escena(clip.indice_escena_guardado_o_cero());
    t.fijar_seccion(clip.tipo_escena_guardado_o_vacio());
    t.fijar_motivo("corto_tras_unir");
    t.fijar_extremos(filas::Tramo(s).desde_guardado(), filas::Tramo(s).hasta_guardado());
    t.fijar_duracion(redondear(b - a, 3));
    // The measure goes under falla and not under exceso; the ratio pass finds no excess on such a
    // row and flags it as short.
    d["falla"] = exceso_de("duracion", b - a, md, "menor");
    r.push_back(std::move(d));
  }
  c["segments"] = std::move(quedan);
  return r;
}

void _fuera_de_tramo(const Json& footage_analysis, const std::vector<FilaPlano>& filas, Json& all_discards,
                     const Json& sin_cobertura, double min_hueco) {
  std::map<std::string, std::vector<Span>> usado, resc;  // resc: what plays, taken out of the discards
  std::set<std::pair<std::string, double>> sep;
  for (const FilaPlano& f : filas) {
    const std::string vf = filas::Tramo(*f.clip).video_exigido();
    const Span s = {filas::Tramo(*f.seg).desde_exigido(), filas::Tramo(*f.seg).hasta_exigido()};
    usado[vf].push_back(s);
    resc[vf].push_back(s);
    const Json& sp = miembro(*f.seg, "separado");
    // The segment lists the names of its own fields that hold separation times; a listed name
    // without a numeric field throws.
    if (sp.is_array())
      for (const Json& nombre : sp) sep.insert({vf, f.seg->at(nombre.get<std::string>()).get<double>()});
  }
  auto con_tramo = [](const Json& d) {
    return filas::Tramo(d).desde().has_value() && filas::Tramo(d).hasta().has_value();
  };
  // A row the controls took out stays as it was: it is the record of that row, not of its take.
  auto de_fila = [](const Json& d) {
    const auto r = filas::Tramo(d).motivo();
    return r == "limite_por_clip" || r == "corto_tras_unir";
  };
  Json nuevos = Json::array();
  for (const Json& d : all_discards) {
    const Json& vfj = filas::Tramo(d).video_guardado();
    auto it = vfj.is_string() ? resc.find(vfj.get<std::string>()) : resc.end();
    // Rows without both ends, rows of files the cut does not use and records of the controls pass
    // through untouched.
    if (!con_tramo(d) || it == resc.end() || de_fila(d)) {
      nuevos.push_back(d);
      continue;
    }
    // One discard may become none, one or several: 0 to 10 with 4 to 6 playing becomes 0 to 4 and
    // 6 to 10, and one that plays whole disappears. Each piece keeps the other fields of its
    // discard.
    for (const auto& [x, y] : _restar(*filas::Tramo(d).desde(), *filas::Tramo(d).hasta(), it->second)) {
      Json t = d;
      filas::TramoEditable(t).fijar_extremos(redondear(x, 3), redondear(y, 3));
      filas::TramoEditable(t).fijar_duracion(redondear(y - x, 3));
      nuevos.push_back(std::move(t));
    }
  }
  all_discards = std::move(nuevos);

  // Coverage is built only after the discards were trimmed, from the cut plus the discards that
  // remain, so a stretch found below is in neither.
  std::map<std::string, std::vector<Span>> cubierto = usado;
  for (const Json& d : all_discards)
    if (con_tramo(d) && filas::Tramo(d).video_guardado().is_string())
      cubierto[filas::Tramo(d).video()].push_back({*filas::Tramo(d).desde(), *filas::Tramo(d).hasta()});
  std::set<std::string> sin;
  if (sin_cobertura.is_array())
    for (const Json& s : sin_cobertura) sin.insert(filas::Tramo(s).video_exigido());

  static const std::vector<Span> ninguno;
  for (const auto& [vf, fila] : footage_analysis.items()) {
    if (!fila.is_object() || filas::Metraje(fila).es_foto() || sin.count(vf)) continue;
    const Json& escenas = filas::Metraje(fila).escenas();
    if (!escenas.is_array()) continue;
    auto it = cubierto.find(vf);
    const std::vector<Span>& cortes = it == cubierto.end() ? ninguno : it->second;
    for (const Json& e : escenas) {
      for (const auto& [x, y] : _restar(filas::Escena(e).inicio().value_or(0.0), filas::Escena(e).fin().value_or(0.0), cortes)) {
        // With the default minimum, a scene 0 to 8 covered at 0 to 3 and 3.3 to 6 drops the gap of
        // 0.3 s and records 6 to 8.
        if (y - x < min_hueco) continue;
        Json d = Json::object();
        const filas::TramoEditable t(d);
        const filas::Escena escena(e);
        t.fijar_video(vf);
        t.fijar_indice_escena(escena.indice_guardado_o_cero());
        t.fijar_seccion(escena.tipo_guardado_o_vacio());
        // The match is exact equality of numbers. It works because _restar copies the ends of the
        // cuts unchanged, so the lookup must use x and y before they are rounded.
        t.fijar_motivo(sep.count({vf, x}) || sep.count({vf, y}) ? "separado_del_plano" : "fuera_de_tramo");
        t.fijar_extremos(redondear(x, 3), redondear(y, 3));
        t.fijar_duracion(redondear(y - x, 3));
        t.fijar_calidad(escena.tiene_calidad() ? escena.calidad_guardada() : Json("good"));
        all_discards.push_back(std::move(d));
      }
    }
  }
}

}  // namespace tramonte
