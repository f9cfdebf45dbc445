/*
 * Checks, completes and stores a project's table controls and turns them into the plan builder's
 * limits. `validar` is the gate: controls from the file, from a save or for a skill pass through
 * it, and it translates the old `nit` key first. Reading and saving share `leer_archivo`, which
 * tells a missing file from an unusable one. The preset name is never stored with the controls but
 * worked out again by comparing values.
 */
#include "ajustes/ajustes.h"

#include <cmath>
#include <system_error>

#include "herramientas/archivos.h"
#include "plataforma/archivos.h"
#include "plataforma/interrupcion.h"

namespace ajustes {

namespace {

const char* const CLAVES[7] = {"mov", "foc", "luz", "exi", "dur", "frag", "cont"};

// The key order written here becomes the order of every validated set, because `validar` fills in
// a copy of the recommended one.
Json juego(double g, double dur = 0.5) {
  return Json{{"mov", g}, {"foc", g}, {"luz", g}, {"exi", g}, {"dur", dur}, {"frag", 3}, {"cont", 1}};
}

// The type counts as well as the value: 2.0 is refused where 2 is accepted.
bool entero_en(const Json& v, double a, double b) {
  return v.is_number_integer() && v.get<double>() >= a && v.get<double>() <= b;
}

bool numero_en(const Json& v, double a, double b) { return _num(v) && v.get<double>() >= a && v.get<double>() <= b; }

// How the file reads: the result, or why it cannot be used. `falta` when there is no file.
struct Lectura {
  std::optional<Json> resultado;
  bool falta = false;
  std::string motivo;
};

Lectura leer_archivo(const fs::path& d) {
  const fs::path f = d / ARCHIVO;
  Lectura l;
  std::error_code ec;
  // If the check itself fails, the file is not taken as missing; the read below goes ahead and
  // supplies the reason.
  if (!fs::exists(f, ec) && !ec) {
    l.falta = true;
    return l;
  }
  try {
    const Json j = herramientas::cargar(plataforma::leer_texto(f, plataforma::kTopeDecisiones));
    if (!j.is_object()) throw std::invalid_argument("no es un objeto");
    // `controles` wins over a `preset` in the same file, and the reported name comes from the
    // values.
    if (j.contains("controles")) {
      l.resultado = _resultado(validar(j["controles"]));
    } else {
      const Json& p = j.contains("preset") ? j["preset"] : Json();
      if (!p.is_string() || !PRESETS().contains(p.get<std::string>()))
        throw std::invalid_argument(p.is_null() ? "sin controles ni preset" : "preset desconocido: " + p.dump());
      l.resultado = _resultado(PRESETS()[p.get<std::string>()]);
    }
  } catch (const std::exception& e) {
    // The handler catches every standard exception, so this call comes before the failure is
    // reduced to a text.
    plataforma::relanzar_interrupcion();
    l.motivo = e.what();
  }
  return l;
}

}  // namespace

herramientas::CanalRegistro& registro() {
  static herramientas::CanalRegistro canal("ajustes");
  return canal;
}

const Json& RECOMENDADO() {
  static const Json r = juego(0.5);
  return r;
}

const Json& PRESETS() {
  // With 0.35 the factor is about 0.81, which tightens the limits; with 0.6 it is about 1.15,
  // which loosens them.
  static const Json p = {{"recomendado", RECOMENDADO()}, {"estricto", juego(0.35)}, {"permisivo", juego(0.6)}};
  return p;
}

bool _num(const Json& v) { return v.is_number(); }

Json migrar(const Json& c) {
  if (!c.is_object() || !c.contains("nit")) return c;
  Json n = Json::object();
  n["foc"] = c.contains("foc") ? c["foc"] : c["nit"];
  n["luz"] = c.contains("luz") ? c["luz"] : c["nit"];
  for (const auto& [k, v] : c.items())
    if (k != "nit" && k != "foc" && k != "luz") n[k] = v;
  return n;
}

Json migrar_r(const Json& r) { return r.is_object() ? migrar(r) : r; }

Json validar(const Json& c) {
  const Json m = migrar(c);
  if (!m.is_object()) throw std::invalid_argument("controles invalidos: " + m.dump());
  std::string sobran;
  // Unknown names are gathered into one message before the merge, since merging would add them to
  // the set.
  for (const auto& [k, v] : m.items())
    if (!RECOMENDADO().contains(k)) sobran += (sobran.empty() ? "" : ", ") + k;
  if (!sobran.empty()) throw std::invalid_argument("controles invalidos: " + sobran);
  Json r = RECOMENDADO();
  for (const auto& [k, v] : m.items()) r[k] = v;
  for (const char* k : {"mov", "foc", "luz", "exi"})
    if (!numero_en(r[k], 0, 1)) throw std::invalid_argument("mov, foc, luz y exi van de 0 a 1");
  if (!numero_en(r["dur"], DUR_MIN, 1)) throw std::invalid_argument("dur va de -2 a 1");
  // Lowered only after the range check: 0.8 becomes 0.5, while 1.5 is refused.
  if (r["dur"].get<double>() > 0.5) r["dur"] = 0.5;
  if (!entero_en(r["frag"], 0, 3)) throw std::invalid_argument("frag es un entero de 0 a 3");
  const Json& cont = r["cont"];
  // The gaps are deliberate in effect: 2 and 3 are codes, so a cap of 2 s is written -2, and 4 and
  // -1 are refused.
  if (!(entero_en(cont, -3600, -2) || entero_en(cont, 0, 3) || entero_en(cont, 5, 3600)))
    throw std::invalid_argument("cont es 0, 1, 2, 3, de 5 a 3600 segundos o, en negativo, de 2 a 3600 segundos");
  return r;
}

// 0 gives 0.5, 0.5 gives 1 and 1 gives 2, so 0.5 leaves a limit as it is.
double fac(double v) { return 0.5 * std::pow(4.0, v); }

// A lower `v` means longer shots: base 2 with -2 gives 2 x 2^5 = 64.
double min_dur(double base, double v) { return base * std::pow(2.0, 2.0 * (0.5 - v)); }

std::optional<double> tope(double cont) {
  if (cont < 0) return -cont;
  if (cont == 2) return 10.0;
  if (cont == 3) return 60.0;
  if (cont >= 5) return cont;
  return std::nullopt;
}

std::optional<std::string> _preset_de(const Json& c) {
  if (!c.is_object()) return std::nullopt;
  for (const auto& [nombre, p] : PRESETS().items()) {
    // Equal sizes plus a match for each preset key rule out extra keys in `c`.
    bool igual = c.size() == p.size();
    for (const auto& [k, v] : p.items()) {
      if (!igual) break;
      igual = c.contains(k) && _num(c[k]) && c[k].get<double>() == v.get<double>();
    }
    if (igual) return nombre;
  }
  return std::nullopt;
}

Json _resultado(const Json& c) {
  const auto p = _preset_de(c);
  return Json{{"controles", c}, {"preset", p ? Json(*p) : Json(nullptr)}};
}

Json leer(const fs::path& d) {
  Lectura l = leer_archivo(d);
  if (l.resultado) return *l.resultado;
  if (!l.falta) registro().aviso((d / ARCHIVO).string() + " se lee como los controles recomendados: " + l.motivo);
  return _resultado(RECOMENDADO());
}

Json guardar(const fs::path& d, const Json& controles) {
  // Validation comes before anything touches the disk, so a refusal leaves the old file alone.
  const Json c = validar(controles);
  const fs::path f = d / ARCHIVO;
  const Lectura antes = leer_archivo(d);
  if (!antes.resultado && !antes.falta) {
    // The user's unreadable file is kept beside the new one, beside any older copy.
    fs::path copia = fs::path(f.string() + ".ilegible");
    std::string fallo;
    try {
      copia = herramientas::guardar_ilegible(f);
    } catch (const std::system_error& e) {
      fallo = e.code().message();
    }
    registro().aviso(f.string() + " no se podía leer (" + antes.motivo + "): se guarda como " + copia.string() +
                     (fallo.empty() ? std::string() : " (falló: " + fallo + ")"));
  }
  herramientas::escribir_json(f, Json{{"version", 2}, {"controles", c}}, herramientas::kFormaIndent2Utf8);
  return _resultado(c);
}

Json a_skill(const Json& skill, const Json& controles) {
  const Json c = validar(controles);
  // Names the missing key in the exception, because indexing a constant object with an absent key
  // is undefined.
  const auto base = [&](const char* k) {
    if (!skill.is_object() || !skill.contains(k)) throw std::out_of_range(std::string("falta ") + k + " en el skill");
    return skill[k].get<double>();
  };
  const double mrt = base("motion_reject_threshold"), ms = base("min_score"), mcd = base("min_clip_duration");
  const double fm = fac(c["mov"].get<double>());
  Json s = skill;
  s["shake_factor"] = fm;
  s["fac_mov"] = fm;
  s["fac_foc"] = fac(c["foc"].get<double>());
  s["fac_luz"] = fac(c["luz"].get<double>());
  s["motion_reject_threshold"] = mrt * fm;
  // Divides where the motion limit multiplies, so a higher `exi` lowers the score needed: 30 with
  // `exi` 0 becomes 60, with `exi` 1 it becomes 15.
  s["min_score"] = ms / fac(c["exi"].get<double>());
  s["min_clip_duration"] = min_dur(mcd, c["dur"].get<double>());
  const long long frag = c["frag"].get<long long>();
  // 0, 1 and 2 become 1, 2 and 3 fragments; 3 becomes null.
  s["fragmentos_por_clip"] = frag < 3 ? Json(frag + 1) : Json(nullptr);
  const double cont = c["cont"].get<double>();
  s["continuidad"] = cont != 0;
  const auto t = tope(cont);
  // Null both for continuity off (0) and for continuity without a cap (1); `continuidad` tells
  // them apart.
  s["tope_continuidad"] = t ? Json(*t) : Json(nullptr);
  return s;
}

}  // namespace ajustes
