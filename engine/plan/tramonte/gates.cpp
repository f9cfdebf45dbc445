/*
 * Judges a window's measured profile against limits and gives the reasons it fails. Limits start
 * from the CLIPINT table, may be replaced by those of the file's group, and are scaled by factors
 * held in the run state, which is only read here. One routine holds all the checks in a fixed
 * order; the public functions around it choose between every reason, the first one or just its
 * text. A profile with no measures gives no reason, except through `_gate_medida`, which reports
 * it as unmeasured.
 */
#include "tramonte/gates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "config/tablas.h"
#include "herramientas/numerico.h"
#include "tramonte/campos.h"

namespace tramonte {

using herramientas::miembro;

namespace {


// Null, a non-object and an empty object all count as no profile.
bool hay(const Json* p) { return p && p->is_object() && !p->empty(); }

// A required measure of a non-empty profile.
double req(const Json& p, const char* k) {
  const Json& v = miembro(p, k);
  if (!v.is_number()) throw std::out_of_range(std::string("perfil sin '") + k + "'");
  return v.get<double>();
}

// For a file in `st.habla` the factor never drops below 1: 0.8 becomes 1.0, 1.3 stays. Factors
// multiply maximums and divide minimums, so for those files they can loosen a limit but not
// tighten it.
double factor(const EstadoCorrida& st, double valor, const std::string& vf) {
  return !vf.empty() && st.habla.count(vf) ? std::max(valor, 1.0) : valor;
}

// Accepts a finite number or a string that is entirely one once trimmed: " +2.5 " gives 2.5, while
// "2.5x", blank text and infinities throw.
double a_numero(const Json& v, const char* que) {
  if (v.is_number()) {
    const double x = v.get<double>();
    if (std::isfinite(x)) return x;
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    const auto i = s.find_first_not_of(" \t\n");
    const auto j = s.find_last_not_of(" \t\n");
    if (i != std::string::npos) {
      double x = 0;
      const char* a = s.data() + i;
      const char* b = s.data() + j + 1;
      // `from_chars` does not accept a leading plus, so it is skipped by hand.
      if (*a == '+') ++a;
      const auto r = std::from_chars(a, b, x);
      if (r.ec == std::errc() && r.ptr == b && std::isfinite(x)) return x;
    }
  }
  throw std::invalid_argument(std::string("exceso: ") + que + " no es un número: " + herramientas::volcar(v));
}

}  // namespace

double clipint(const std::string& clave) {
  const Json& t = config::CLIPINT();
  if (!t.contains(clave) || !t[clave].is_number()) throw std::out_of_range("CLIPINT sin '" + clave + "'");
  return t[clave].get<double>();
}

double _factor_temblor(const EstadoCorrida& st, const std::string& vf) { return factor(st, st.shake_factor, vf); }
double _fac_mov(const EstadoCorrida& st, const std::string& vf) { return factor(st, st.fac_mov, vf); }
double _fac_foc(const EstadoCorrida& st, const std::string& vf) { return factor(st, st.fac_foc, vf); }
double _fac_luz(const EstadoCorrida& st, const std::string& vf) { return factor(st, st.fac_luz, vf); }

// Starts from the table's limit, ignoring any threshold of the file's group; `_ctx_umbral` is the
// one that honours it.
double _shake_max(const EstadoCorrida& st, const std::string& vf) {
  return clipint("level1_max_shake") * _factor_temblor(st, vf);
}

namespace {
double umbral_grupo(const EstadoCorrida& st, const std::string& vf, const std::string& clave) {
  // Read before looking for a group value, so a key missing from the table throws even when the
  // group has its own.
  const double fabrica = clipint(clave);
  if (const long long* g = st.ctx_grupo.buscar(vf)) {
    auto it = st.ctx_umbral.find(*g);
    if (it != st.ctx_umbral.end()) {
      const Json& v = miembro(it->second, clave);
      if (v.is_number()) return v.get<double>();
    }
  }
  return fabrica;
}
}  // namespace

double _ctx_umbral(const EstadoCorrida& st, const std::string& vf, const std::string& clave) {
  const double u = umbral_grupo(st, vf, clave);
  // Only the shake limit takes the factor here; for other keys the caller applies its own, as
  // `revisar` does with light.
  return clave == "level1_max_shake" ? u * _factor_temblor(st, vf) : u;
}

double _shake_rec(const EstadoCorrida& st, const std::string& vf) { return umbral_grupo(st, vf, "level1_max_shake"); }

// The larger of the fixed limit and a multiple of the file's own motion. With a fixed 4, a
// multiple of 1.5 and motion 6 it gives 9; a file without recorded motion counts as 0.
double _mov_rec(const EstadoCorrida& st, const std::string& vf) {
  const double* m = st.file_motion.buscar(vf);
  return std::max(clipint("level1_max_motion"), clipint("level1_motion_rel") * (m ? *m : 0.0));
}

double _lim_temblor(const EstadoCorrida& st, const std::string& vf, const Json* prof) {
  const double rect = prof ? num(*prof, "rectitud", 0) : 0;
  return _shake_rec(st, vf) * (rect >= clipint("level1_min_rectitud") ? clipint("level1_shake_dirigido_x") : 1.0);
}

// Can only shorten the minimum, and a base of 0 turns it off: with base 1.5, 2.0 becomes 1.5 and
// 1.0 stays.
double _min_dur_de(const EstadoCorrida& st, const std::string& vf, double m) {
  return st.habla.count(vf) && st.min_dur_base != 0.0 ? std::min(m, st.min_dur_base) : m;
}

double _ctx_min_dur(const EstadoCorrida& st, const std::string& vf, double base) {
  double m0 = base;
  if (const long long* g = st.ctx_grupo.buscar(vf)) {
    auto it = st.ctx_mindur.find(*g);
    if (it != st.ctx_mindur.end()) m0 = it->second;
  }
  const double m = _min_dur_de(st, vf, m0);
  const double* total = st.file_dur.buscar(vf);
  const double t = total ? *total : 0.0;
  // A file shorter than its own minimum could never supply a window, so 0.8 is used instead: with
  // a minimum of 2.0, a 1.5 file gets 0.8 and a 3.0 file keeps 2.0. An unknown duration counts as
  // 0 and keeps the minimum.
  return t > 0 && t < m ? 0.8 : m;
}

// `clave` matters only without continuity. With it, a non-zero cap in the state wins over the
// table, and a missing table value gives nullopt where `clipint` would throw.
std::optional<double> _tope_largo(const EstadoCorrida& st, const std::string& clave) {
  if (!st.continuidad) return clipint(clave);
  if (st.tope_cont && *st.tope_cont != 0.0) return *st.tope_cont;
  const Json& v = miembro(config::CLIPINT(), "level1_continuidad_max_dur");
  return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
}

// A divisor of zero or less gives a fixed 9.0 instead of dividing.
double _div(double a, double b) { return b > 0 ? a / b : 9.0; }

Json _exceso(const std::string& medida, const Json& valor, const Json& limite, const std::string& sentido) {
  Json e = Json::object();
  e["medida"] = medida;
  // Rounding happens after the comparison, so a narrow failure can show equal figures: 0.50004
  // against 0.5 is stored as 0.5 and 0.5.
  e["valor"] = herramientas::redondear(a_numero(valor, "valor"), 3);
  e["limite"] = herramientas::redondear(a_numero(limite, "limite"), 3);
  e["sentido"] = sentido;
  return e;
}

namespace {

// The checks in order; `todas` false stops at the first failure.
std::vector<Motivo> revisar(const EstadoCorrida& st, const Json* prof, const OpcionesVentana& o, bool todas) {
  std::vector<Motivo> r;
  if (!hay(prof)) return r;
  const Json& p = *prof;
  const std::string& vf = o.video_file;
  const double fm = o.sin_factores ? 1.0 : _fac_mov(st, vf);
  const double ff = o.sin_factores ? 1.0 : _fac_foc(st, vf);
  const double fl = o.sin_factores ? 1.0 : _fac_luz(st, vf);
  // Records the failure and returns true when the caller must stop. Being last in each `&&` chain,
  // it runs only once the check has failed.
  auto falla = [&](const char* razon, const char* medida, double valor, double limite, const char* sentido) {
    r.push_back({razon, _exceso(medida, valor, limite, sentido)});
    return !todas;
  };

  const double q = p.contains("quemado") && p["quemado"].is_number() ? p["quemado"].get<double>() : num(p, "exposure_bad", 0);
  const double lq = clipint("max_quemado") * fl, la = clipint("max_aplastado") * fl;
  const double apl = num(p, "aplastado", 0);
  // The black check is an alternative to the burnt one, so a window gets at most one exposure
  // reason.
  if (q > lq) {
    if (falla("quemado", "quemado", q, lq, "mayor")) return r;
  } else if (apl > la) {
    if (falla("todo negro", "aplastado", apl, la, "mayor")) return r;
  }
  // Required only from here on: in first-failure mode a badly exposed window returns before a
  // missing sharpness can throw.
  const double sharp = req(p, "sharpness");
  // Minimums are divided by the factor: a minimum of 10 with factor 1.25 becomes 8.
  const double lmin = clipint("level1_min_sharpness") / ff;
  if (sharp < lmin && falla("desenfocado", "nitidez", sharp, lmin, "menor")) return r;
  const Json& fp = miembro(p, "foco_persona");
  if (fp.is_number()) {
    const double lf = clipint("level1_min_foco_persona") / ff;
    if (fp.get<double>() < lf && falla("desenfocado", "foco_persona", fp.get<double>(), lf, "menor")) return r;
  }
  if (!o.physical_only) {
    const double lz = clipint("level1_max_zoom_burst") * fm;
    const double z = num(p, "zoom_max", 0);
    if (z > lz && falla("movimiento brusco", "zoom", z, lz, "mayor")) return r;
  }
  const double shake = req(p, "shake");
  const double lquieta = clipint("level1_still_min_sharpness") / ff;
  // Separate from the blur check above, so when all reasons are wanted a still, soft window can
  // carry both.
  if (shake < clipint("level1_still_max_shake") && sharp < lquieta &&
      falla("cámara apoyada y desenfocada, no muestra nada", "nitidez", sharp, lquieta, "menor"))
    return r;
  if (!o.physical_only) {
    const double* fmot = st.file_motion.buscar(vf);
    const double rel = clipint("level1_motion_rel") * (fmot ? *fmot : 0.0) * fm;
    const double labs = clipint("level1_max_motion") * fm;
    const double mm = num(p, "motion_med", 0.0);
    // Motion must exceed both limits, hence the larger one is reported. With 4 and 9, a motion of
    // 7 passes.
    if (mm > labs && mm > rel &&
        falla("plano de transición (la cámara viaja)", "movimiento", mm, std::max(labs, rel), "mayor"))
      return r;
  }
  // `sin_factores` also bypasses the group's light threshold and takes the table's.
  const double lz = fl * (o.sin_factores ? clipint("level1_max_bright_std") : _ctx_umbral(st, vf, "level1_max_bright_std"));
  const double bs = num(p, "bright_std", 0);
  if (bs > lz && falla("la luz cambia demasiado", "luz_variable", bs, lz, "mayor")) return r;
  if (!o.physical_only) {
    const double L = _ctx_umbral(st, vf, "level1_max_shake");
    if (shake > L) {
      // Shake along a straight path gets extra room: with L at 2 and a multiplier of 1.5, 2.6
      // passes if straight enough and 3.2 fails regardless.
      const bool dirigido = num(p, "rectitud", 0) >= clipint("level1_min_rectitud") && shake <= L * clipint("level1_shake_dirigido_x");
      if (!dirigido && falla("cámara en movimiento", "temblor", shake, L, "mayor")) return r;
    }
  }
  return r;
}

}  // namespace

std::vector<Motivo> _motivos_ventana(const EstadoCorrida& st, const Json* prof, const OpcionesVentana& o) {
  return revisar(st, prof, o, true);
}

std::optional<Motivo> _bad_window_medida(const EstadoCorrida& st, const Json* prof, const OpcionesVentana& o) {
  auto r = revisar(st, prof, o, false);
  if (r.empty()) return std::nullopt;
  return std::move(r.front());
}

std::optional<std::string> _bad_window(const EstadoCorrida& st, const Json* prof, bool physical_only,
                                       const std::string& video_file) {
  auto m = _bad_window_medida(st, prof, {physical_only, video_file, false});
  if (!m) return std::nullopt;
  return m->razon;
}

std::optional<Motivo> _gate_medida(const EstadoCorrida& st, const Json* prof, const OpcionesVentana& o) {
  // Checked here because `_bad_window_medida` returns nullopt for an empty profile, the same
  // answer as for a window that passes.
  if (!hay(prof)) return Motivo{NO_MEDIDO, Json()};
  return _bad_window_medida(st, prof, o);
}

// A listed quality is discarded whatever `movido` says; for the others `movido` decides.
bool _descarta_calidad(const std::string& q, bool movido) { return config::QUALITY_DISCARD().count(q) ? true : movido; }

}  // namespace tramonte
