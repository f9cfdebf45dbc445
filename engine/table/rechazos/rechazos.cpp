/*
 * Explains why the plan left a stretch out: a group and title, how far its measurement was from
 * the limit, a sentence in Spanish or English, and one of two folders. The class comes from the
 * stored reason, quality and detail, while medida() picks the measurement that counts and
 * distancia() turns it into a fraction of the limit. The folder, the sort key and the sentence all
 * build on that distance, and rotulo() gathers the results into one object. The tables are
 * constant, built on first use. Spanish titles double as keys of the English table, so rewording
 * one means changing both.
 */
#include "rechazos/rechazos.h"

#include <cmath>
#include <cstdio>

#include "filas/plan.h"
#include "herramientas/numerico.h"

namespace rechazos {

namespace {

using herramientas::miembro;

// Absent or non-text members read as empty text, so callers can compare the result without
// checking its type.
std::string texto(const Json& d, const char* k) {
  const Json& v = miembro(d, k);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// An empty object counts as no measurement, the same as an absent one.
bool lleno(const Json& v) { return v.is_object() && !v.empty(); }

// A finite number, else none (absent, null, text, NaN, infinity).
std::optional<double> finito(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  const double x = v.get<double>();
  return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// A number of a comparison, 0 when absent or not a number.
double o_cero(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// Classes that _clase() gives outside the tables. MOVIDO is also its last resort for a reason or
// detail it does not know.
const Clase MOVIDO{"movido", "movido"};
const Clase CALIDAD{"calidad", "calidad de la escena"};
const Clase MUY_CORTO{"muy_corto", "muy corto"};
const Clase ALGO_DESENFOCADO{"desenfocado", "algo desenfocado"};

// The pointer leads into one of the static tables, so it stays valid until the program ends. Null
// means the key is unknown or not text, and the caller picks the fallback.
const Clase* buscar(const std::map<std::string, Clase>& t, const Json& clave) {
  if (!clave.is_string()) return nullptr;
  auto it = t.find(clave.get<std::string>());
  return it == t.end() ? nullptr : &it->second;
}

// A title without a translation comes back in Spanish, so a forgotten entry shows as mixed
// language and not as an error.
std::string en(const std::string& titulo) {
  auto it = TITULOS_EN().find(titulo);
  return it == TITULOS_EN().end() ? titulo : it->second;
}

// Any unknown language gets the Spanish templates, so the "es" entry has to exist.
const std::map<ClaveT, std::string>& plantillas(const std::string& idioma) {
  auto it = TEXTOS_MOTIVOS().find(idioma);
  return it == TEXTOS_MOTIVOS().end() ? TEXTOS_MOTIVOS().at("es") : it->second;
}

// `t` with every "{k}" replaced by its value.
std::string llenar(std::string t, const std::map<char, std::string>& valores) {
  for (const auto& [k, v] : valores) {
    const std::string marca = std::string("{") + k + "}";
    // The search goes on after the inserted value, so a value that itself contained the mark could
    // not loop forever.
    for (auto p = t.find(marca); p != std::string::npos; p = t.find(marca, p + v.size())) t.replace(p, marca.size(), v);
  }
  return t;
}

std::string entero(double x) { return std::to_string(herramientas::redondear_entero(x)); }

}  // namespace

// Reasons that carepta() sends to "sin_usar" whatever was measured, because it looks here before
// it asks for a distance.
const std::set<std::string>& SIN_USAR() {
  static const std::set<std::string> s = {"quitado_usuario",   "sin_cobertura",        "limite_por_clip",
                                          "fuera_de_tramo",    "speech_file_broll",    "discurso_otro_angulo",
                                          "separado_del_plano", "mismo_momento",  "corta_una_frase",
                                          "sobra_en_seccion"};
  return s;
}

// Keyed by the whole "detail" text of a bad window, accents included. A detail worded differently
// finds nothing and ends as MOVIDO, so these keys must match the stored texts exactly.
const std::map<std::string, Clase>& DETALLE() {
  static const std::map<std::string, Clase> t = {
      {"quemado", {"luz", "quemado"}},
      {"todo negro", {"luz", "todo negro"}},
      {"la luz cambia demasiado", {"luz", "la luz cambia"}},
      {"desenfocado", {"desenfocado", "desenfocado"}},
      {"cámara apoyada y desenfocada, no muestra nada", {"desenfocado", "cámara apoyada sin foco"}},
      {"movimiento brusco", {"movido", "zoom brusco"}},
      {"cámara en movimiento", {"movido", "movido"}},
      {"plano de transición (la cámara viaja)", {"movido", "plano de transición"}},
      {"nadie en cuadro y la cámara viajando", {"sin_gente", "nadie en cuadro y la cámara viajando"}},
      {std::string(NO_MEDIDO), {"no_se_pudo_leer", std::string(NO_MEDIDO)}},
  };
  return t;
}

// Keyed by the stored quality, and consulted only for the reason "quality_or_motion". Two codes
// may share a class, as "error" and "no_frames" do.
const std::map<std::string, Clase>& CLASES_CALIDAD() {
  static const std::map<std::string, Clase> t = {
      {"blurry", {"desenfocado", "desenfocado"}},     {"too_dark", {"luz", "muy oscuro"}},
      {"overexposed", {"luz", "quemado"}},            {"error", {"no_se_pudo_leer", "no se pudo leer"}},
      {"no_frames", {"no_se_pudo_leer", "no se pudo leer"}}, {"too_short", {"muy_corto", "muy corto"}},
  };
  return t;
}

// Looked up last. The reasons "ventana_mala" and "quality_or_motion" are absent because _clase()
// settles them earlier from the detail or the quality. A group can gather several reasons under
// different titles, such as the three in "fuera_de_tramo".
const std::map<std::string, Clase>& REASON() {
  static const std::map<std::string, Clase> t = {
      {"low_score", {"menos_interesante", "menos interesante"}},
      {"speech_file_broll", {"ya_en_discurso", "ya va en el discurso"}},
      {"limite_por_clip", {"limite_por_clip", "sobraba: límite de fragmentos por video"}},
      {"quitado_usuario", {"quitado", "lo quitaste tú"}},
      {"corto_tras_unir", {"muy_corto", "muy corto al unir"}},
      {"sin_cobertura", {"sin_candidatos", "sin candidatos"}},
      {"discurso_otro_angulo", {"ya_en_discurso", "otro ángulo del mismo discurso, sin sincronía confiable"}},
      {"fuera_de_tramo", {"fuera_de_tramo", "no era el mejor tramo"}},
      {"separado_del_plano",
       {"separado", "pegado al plano anterior: se quitó para que el corte no parezca un salto"}},
      {"mismo_momento", {"fuera_de_tramo", "ese momento ya se ve desde otra cámara"}},
      {"corta_una_frase", {"fuera_de_tramo", "cortaba una frase a la mitad"}},
      {"sobra_en_seccion", {"menos_interesante", "sobraba: su sección ya llega a su duración"}},
  };
  return t;
}

// The key is the complete Spanish title, not the group, so it has to match the tables above byte
// for byte.
const std::map<std::string, std::string>& TITULOS_EN() {
  static const std::map<std::string, std::string> t = {
      {"ese momento ya se ve desde otra cámara", "that moment already plays from another camera"},
      {"cortaba una frase a la mitad", "it cut a phrase in half"},
      {"sobraba: su sección ya llega a su duración", "left over: its section already reaches its length"},
      {"quemado", "blown out"},
      {"todo negro", "all black"},
      {"la luz cambia", "flickering light"},
      {"desenfocado", "out of focus"},
      {"cámara apoyada sin foco", "resting camera out of focus"},
      {"zoom brusco", "zoom jump"},
      {"movido", "shaky"},
      {"plano de transición", "transition shot"},
      {"muy oscuro", "too dark"},
      {"nadie en cuadro y la cámara viajando", "nobody in frame and the camera traveling"},
      {"no se pudo medir el tramo", "the clip could not be measured"},
      {"no se pudo leer", "could not be read"},
      {"muy corto", "too short"},
      {"menos interesante", "less interesting"},
      {"algo desenfocado", "slightly out of focus"},
      {"ya va en el discurso", "already in the speech"},
      {"sobraba: límite de fragmentos por video", "over the per-video limit"},
      {"lo quitaste tú", "you removed it"},
      {"muy corto al unir", "too short after joining"},
      {"sin candidatos", "no candidates"},
      {"otro ángulo del mismo discurso, sin sincronía confiable",
       "another angle of the same speech, without reliable sync"},
      {"no era el mejor tramo", "not the best stretch"},
      {"pegado al plano anterior: se quitó para que el corte no parezca un salto",
       "right next to the previous shot: removed so the cut does not look like a jump"},
      {"calidad de la escena", "scene quality"},
  };
  return t;
}

// What the shot did, by name of the measurement. frase() puts it before the comparison: "tembló"
// and "el doble de lo permitido".
const std::map<std::string, std::map<std::string, std::string>>& VERBO() {
  static const std::map<std::string, std::map<std::string, std::string>> t = {
      {"es", {{"temblor", "tembló"}, {"movimiento", "se movió"}, {"zoom", "el zoom saltó"}, {"luz_variable", "la luz varió"}}},
      {"en", {{"temblor", "shook"}, {"movimiento", "moved"}, {"zoom", "the zoom jumped"}, {"luz_variable", "the light changed"}}},
  };
  return t;
}

const std::map<std::string, std::map<ClaveT, std::string>>& TEXTOS_MOTIVOS() {
  using S = std::string;
  // Both languages need the same keys, because frase() reads them with at(), which throws on a
  // missing one. The integer keys 2 and 3 are the whole multiples that have their own wording, and
  // the marks in braces are filled by llenar().
  static const std::map<std::string, std::map<ClaveT, std::string>> t = {
      {"es",
       {{S("nitidez"), "le faltó {p} % de foco"},
        {S("puntaje"), "le faltó {p} % de puntaje"},
        {S("duracion"), "dura {v} s, el mínimo es {l} s"},
        {S("quemado"), "{v} % de la imagen reventada, el límite es {l} %"},
        {S("aplastado"), "{v} % de la imagen en negro, el límite es {l} %"},
        {2, "el doble de lo permitido"},
        {3, "el triple de lo permitido"},
        {S("veces"), "{n} veces lo permitido"},
        {S("mas"), "{p} % más de lo permitido"},
        {S("justo_bajo"), "quedó justo bajo el mínimo"},
        {S("justo_sobre"), "apenas sobre el límite"}}},
      {"en",
       {{S("nitidez"), "{p}% short of focus"},
        {S("puntaje"), "{p}% short of the score"},
        {S("duracion"), "lasts {v} s, the minimum is {l} s"},
        {S("quemado"), "{v}% of the image blown out, the limit is {l}%"},
        {S("aplastado"), "{v}% of the image black, the limit is {l}%"},
        {2, "twice the allowed amount"},
        {3, "three times the allowed amount"},
        {S("veces"), "{n} times the allowed amount"},
        {S("mas"), "{p}% over the allowed amount"},
        {S("justo_bajo"), "just under the minimum"},
        {S("justo_sobre"), "just over the limit"}}},
  };
  return t;
}

// True when the record blames the duration although the value reaches the limit: 2.4 s against a
// minimum of 2.0 s is a false short, 1.5 s is a real one. A filled "exceso" rules it out, as then
// something else was measured over its limit. Numbers that are absent count as 0.
bool _corto_falso(const Json& d) {
  if (lleno(miembro(d, "exceso"))) return false;
  const Json& f = miembro(d, "falla");
  if (miembro(f, "medida") != Json("duracion")) return false;
  return o_cero(miembro(f, "valor")) >= o_cero(miembro(f, "limite"));
}

// A false short has no measurement worth showing, so it is ruled out first. Then "exceso" goes
// before "falla", and null means there is nothing to compare.
Json medida(const Json& d) {
  if (_corto_falso(d)) return nullptr;
  if (lleno(miembro(d, "exceso"))) return d["exceso"];
  const Json& f = miembro(d, "falla");
  return lleno(f) ? f : Json(nullptr);
}

// The order of the cases matters: a bad window is named by its detail, a quality or motion failure
// by its quality code, and only then does the plain reason decide.
Clase _clase(const Json& d) {
  const Json& r = filas::Tramo(d).motivo_guardado();
  const Json& q = filas::Tramo(d).calidad_guardada();
  if (r == Json("ventana_mala")) {
    const Clase* c = buscar(DETALLE(), miembro(d, "detail"));
    return c ? *c : MOVIDO;
  }
  if (r == Json("quality_or_motion")) {
    const Clase* c = buscar(CLASES_CALIDAD(), q);
    // The duration was not really short, so "too_short" cannot be the title and becomes the
    // neutral CALIDAD. Any other known quality is kept: "blurry" still reads as out of focus.
    if (_corto_falso(d)) return c && q != Json("too_short") ? *c : CALIDAD;
    if (c) return *c;
    // With no known quality code, the measurement tells the two remaining causes apart.
    return miembro(miembro(d, "exceso"), "medida") == Json("movimiento") ? MOVIDO : MUY_CORTO;
  }
  // Has to come before the table, which would title every low score "menos interesante" and hide
  // the focus problem.
  if (r == Json("low_score") && q == Json("slightly_blurry")) return ALGO_DESENFOCADO;
  const Clase* c = buscar(REASON(), r);
  return c ? *c : MOVIDO;
}

std::string grupo(const Json& d) { return _clase(d).grupo; }

// How far the value lies on the wrong side of its limit, as a fraction of that limit. For a
// minimum of 100, a value of 80 gives 0.2; for a maximum of 2, a value of 3 gives 0.5. A value on
// the right side gives 0, never a negative number.
std::optional<double> distancia(const Json& d) {
  const Json m = medida(d);
  if (!lleno(m)) return std::nullopt;
  const auto limite = finito(miembro(m, "limite"));
  const auto valor = finito(miembro(m, "valor"));
  // A zero limit would mean dividing by zero, so such a record has no distance, just like one
  // whose numbers are missing or not finite.
  if (!limite || *limite == 0.0 || !valor) return std::nullopt;
  const double q = *valor / *limite;
  const double x = std::max(0.0, miembro(m, "sentido") == Json("menor") ? 1.0 - q : q - 1.0);
  // A quotient past the largest double is no measure either.
  return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

std::string carpeta(const Json& d) {
  if (SIN_USAR().count(filas::Tramo(d).motivo().value_or(""))) return "sin_usar";
  const auto x = distancia(d);
  // Without a distance the discard goes to "rechazados", and so does one up to CERCA away. The
  // tiny allowance keeps a distance meant to equal CERCA from falling outside through the rounding
  // of the division.
  return !x || *x <= CERCA + 0.000000001 ? "rechazados" : "sin_usar";
}

Orden orden(const Json& d) {
  const auto x = distancia(d);
  // A start that is no finite number sorts as 0: a NaN would break the order of a sort.
  return Orden{!x, x.value_or(0.0), filas::Tramo(d).video(), finito(filas::Tramo(d).desde_guardado()).value_or(0.0)};
}

std::string _num(double v, const std::string& idioma) {
  char b[64];
  // Rounded to one decimal, and %g drops a trailing zero: 2.0 prints as "2" and 1.54 as "1.5",
  // which becomes "1,5" in Spanish.
  std::snprintf(b, sizeof b, "%g", herramientas::redondear(v, 1));
  std::string s = b;
  if (idioma == "es")
    for (char& c : s)
      if (c == '.') c = ',';
  return s;
}

std::string frase(const Json& d, const std::string& idioma) {
  std::string tit = _clase(d).titulo;
  const Json e = medida(d);
  const auto& t = plantillas(idioma);
  if (idioma == "en") tit = en(tit);
  const auto x = distancia(d);
  // Without a distance the title is the whole sentence. Past this point both "valor" and "limite"
  // are known to be finite numbers, which the direct reads below depend on.
  if (!x) return tit;
  const std::string m = texto(e, "medida");
  const std::string p = entero(*x * 100);
  std::string cuanto;
  if (m == "quemado" || m == "aplastado") {
    // The title follows the measurement here and replaces the one from the class. The values are
    // fractions of the image, so 0.12 against 0.05 reads as 12 % with a limit of 5 %.
    tit = m == "quemado" ? "quemado" : "todo negro";
    if (idioma == "en") tit = en(tit);
    cuanto = llenar(t.at(m), {{'v', entero(e["valor"].get<double>() * 100)}, {'l', entero(e["limite"].get<double>() * 100)}});
  } else if (m == "duracion") {
    cuanto = llenar(t.at(m), {{'v', _num(e["valor"].get<double>(), idioma)}, {'l', _num(e["limite"].get<double>(), idioma)}});
  } else if (miembro(e, "sentido") == Json("menor")) {
    // A shortfall that rounds to 0 % would read oddly, so it becomes "just under the minimum". Any
    // measurement with a minimum other than the score uses the focus wording.
    cuanto = p == "0" ? t.at(std::string("justo_bajo")) : llenar(t.at(std::string(m == "puntaje" ? "puntaje" : "nitidez")), {{'p', p}});
  } else {
    // For a maximum, one plus the distance is the value divided by the limit. A distance of 1.03
    // gives 2.03, close enough to 2 for "el doble"; 1.3 gives "2,3 veces"; 0.4 gives "40 % más";
    // and 0.003 rounds to 0 % and reads "apenas sobre el límite".
    const double n = 1.0 + *x;
    const long long entera = herramientas::redondear_entero(n);
    std::string comp;
    if (p == "0") comp = t.at(std::string("justo_sobre"));
    else if ((entera == 2 || entera == 3) && std::abs(n - static_cast<double>(entera)) <= 0.05)
      comp = t.at(static_cast<int>(entera));
    else if (*x >= 0.95) comp = llenar(t.at(std::string("veces")), {{'n', _num(n, idioma)}});
    else comp = llenar(t.at(std::string("mas")), {{'p', p}});
    auto vs = VERBO().find(idioma);
    const auto& verbos = vs == VERBO().end() ? VERBO().at("es") : vs->second;
    auto v = verbos.find(m);
    cuanto = (v == verbos.end() ? VERBO().at("es").at("movimiento") : v->second) + " " + comp;
  }
  // For a shaky shot at twice its limit the result is "movido: tembló el doble de lo permitido".
  return tit + ": " + cuanto;
}

// Bundles the results for one discard. Without a measurement "valor", "limite" and "distancia" are
// null, while the group, title, sentence and folder are still filled in.
Json rotulo(const Json& d) {
  const Json e = medida(d);
  const auto x = distancia(d);
  const auto dato = [&](const char* k) {
    const Json& v = miembro(e, k);
    // A NaN or infinite number cannot go into the plan.
    return v.is_number() && !std::isfinite(v.get<double>()) ? Json(nullptr) : v;
  };
  const Clase c = _clase(d);
  Json r = Json::object();
  r["grupo"] = c.grupo;
  r["motivo"] = c.titulo;
  r["valor"] = dato("valor");
  r["limite"] = dato("limite");
  // Only the stored number is rounded to three decimals. The folder and the sentence work from the
  // full distance, so a case near the border may not be reproducible from this field.
  r["distancia"] = x ? Json(herramientas::redondear(*x, 3)) : Json(nullptr);
  r["frase"] = frase(d);
  r["carpeta"] = carpeta(d);
  return r;
}

}  // namespace rechazos
