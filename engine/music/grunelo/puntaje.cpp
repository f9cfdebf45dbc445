// Slot profiles of the cut and the audio fit of a song to a slot.
#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "config/tablas.h"
#include "filas/cancion.h"
#include "filas/plan.h"
#include "grunelo/grunelo.h"
#include "herramientas/numerico.h"

namespace grunelo {

namespace {

// `v`, the member `clave` of a timeline clip: 0 when null or missing, a failure when no number.
double num_o_cero(const Json& v, const char* clave) {
  if (v.is_null()) return 0.0;
  if (!v.is_number()) throw std::invalid_argument(std::string("'") + clave + "' no es un número");
  return v.get<double>();
}

// `v`, the member `clave` of an analysis, where it must be a number.
double requerido(const Json& v, const char* clave) {
  if (!v.is_number()) throw std::invalid_argument(std::string("análisis sin '") + clave + "'");
  return v.get<double>();
}

std::vector<double> curva(const Json& v) {
  std::vector<double> r;
  r.reserve(v.size());
  for (const auto& x : v) r.push_back(x.get<double>());
  return r;
}

}  // namespace

// Two passes over the clips: the first finds the highest score, the second adds each clip's length
// and its score relative to that maximum to one slot. Each configured slot gets a profile, so one
// without clips stays at length 0 with an empty curve.
Json _slot_profiles(const Json& edit_plan) {
  const Json& music = config::MUSIC();
  std::set<std::string> fiesta;
  for (const auto& s : music.at("party_sections")) fiesta.insert(s.get<std::string>());
  Json r = Json::object();
  for (const auto& [nombre, _] : music.at("slots").items()) {
    Json& perfil = r[nombre];
    perfil = Json::object();
    filas::cancion::fijar_duracion(perfil, 0.0);
    perfil["energy"] = Json::array();
  }
  const Json& tl = filas::linea_guardada(edit_plan);
  const Json clips = tl.is_null() ? Json::array() : tl;
  double tope = 0.0;
  for (const auto& c : clips) {
    if (!c.is_object()) throw std::invalid_argument("entrada de timeline que no es un objeto");
    tope = std::max(tope, num_o_cero(herramientas::miembro(c, "score"), "score"));
  }
  // With no score above 0 the divisor becomes 1, which avoids a 0/0 in the curve.
  if (tope == 0.0) tope = 1.0;
  for (const auto& c : clips) {
    const Json& sec = filas::Tramo(c).seccion_guardada();
    const bool es_fiesta = sec.is_string() && fiesta.count(sec.get<std::string>());
    // A missing, non-text or unlisted section counts as emotional. Both slot names must exist in
    // the configuration, or at() throws.
    Json& p = r.at(es_fiesta ? "party" : "emotional");
    const double largo = num_o_cero(filas::Tramo(c).duracion_guardada(), filas::kDuracion);
    filas::cancion::fijar_duracion(p, filas::cancion::duracion_guardada(p).get<double>() + largo);
    const double rel = num_o_cero(herramientas::miembro(c, "score"), "score") / tope;
    // One sample per rounded second keeps the curve proportional to time: a 4 s clip scoring 3
    // under a maximum of 6 adds four samples of 0.5. A clip that rounds to 0 still adds one.
    const long long veces = std::max(1LL, herramientas::redondear_entero(largo));
    for (long long i = 0; i < veces; ++i) p["energy"].push_back(rel);
  }
  return r;
}

std::vector<std::string> slots_activos(const Json& profiles) {
  std::vector<std::string> todos, activos;
  for (const auto& [nombre, p] : profiles.items()) {
    todos.push_back(nombre);
    // Slots under 10 s are left out, unless that would leave none, in which case all are returned.
    if (filas::cancion::duracion_exigida(p) >= 10.0) activos.push_back(nombre);
  }
  return activos.empty() ? todos : activos;
}

double duracion_necesaria(const Json& profiles) {
  double s = 0.0;
  // Sums every slot, including the short ones slots_activos drops.
  for (const auto& [_, p] : profiles.items()) s += filas::cancion::duracion_exigida(p);
  return herramientas::redondear(s, 1);
}

// Half and double tempo count as matches too, and the best of the three wins. For 70 BPM against
// 120-130, doubling gives 140, 10 over the range, so the fit is 1 - 10/40 = 0.75; at 40 BPM away
// it reaches 0.
double _bpm_fit(double bpm, double lo, double hi) {
  double best = 0.0;
  for (const double m : {0.5, 1.0, 2.0}) {
    const double b = bpm * m;
    const double d = (lo <= b && b <= hi) ? 0.0 : std::min(std::abs(b - lo), std::abs(b - hi));
    best = std::max(best, std::max(0.0, 1.0 - d / 40.0));
  }
  return best;
}

std::vector<double> _song_curve(const Json& analysis) {
  const Json& e = herramientas::miembro(analysis, "energy_curve");
  if (!e.is_array()) throw std::invalid_argument("análisis sin 'energy_curve'");
  const std::vector<double> energia = curva(e);
  const Json& nv = herramientas::miembro(analysis, "novelty_curve");
  // Without a novelty curve the energy is averaged with itself, so the result is the energy curve
  // unchanged.
  const std::vector<double> novedad = nv.is_array() && !nv.empty() ? curva(nv) : energia;
  std::vector<double> r(std::min(energia.size(), novedad.size()));
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = (energia[i] + novedad[i]) / 2.0;
  return r;
}

double _energy_corr(const std::vector<double>& song_curve, const std::vector<double>& slot_curve) {
  if (song_curve.size() < 4 || slot_curve.size() < 4) return 0.5;
  const std::size_t n = song_curve.size(), m = slot_curve.size();
  std::vector<double> s(m);
  for (std::size_t j = 0; j < m; ++j) {
    // Stretches the song over the slot's length by linear interpolation: with n = 5 and m = 9, j =
    // 3 falls at 1.5, halfway between samples 1 and 2. The size check above keeps m - 1 from being
    // 0.
    const double pos = static_cast<double>(j) * static_cast<double>(n - 1) / static_cast<double>(m - 1);
    const std::size_t i = std::min(static_cast<std::size_t>(std::floor(pos)), n - 1);
    // The last position is n - 1, where i + 1 would read past the end.
    const std::size_t k = std::min(i + 1, n - 1);
    s[j] = song_curve[i] + (pos - static_cast<double>(i)) * (song_curve[k] - song_curve[i]);
  }
  const double ds = herramientas::desviacion(s), dp = herramientas::desviacion(slot_curve);
  // A flat curve has no defined correlation, so it gets the neutral 0.5, the value Pearson 0 maps
  // to.
  if (ds < 1e-6 || dp < 1e-6) return 0.5;
  return (herramientas::pearson(s, slot_curve) + 1.0) / 2.0;
}

double _ref_similarity(const Json& analysis, const Json& ref) {
  const double bpm = requerido(herramientas::miembro(analysis, "bpm"), "bpm");
  const double rb = requerido(herramientas::miembro(ref, "bpm"), "bpm");
  double d = INFINITY;
  for (const double m : {0.5, 1.0, 2.0}) d = std::min(d, std::abs(bpm * m - rb));
  // The tempo gap is relative to the reference: 66 BPM against 120 doubles to 132, a gap of 0.1,
  // so the closeness is 1 - 0.1/0.25 = 0.6.
  d /= std::max(rb, 1.0);
  const double cercania = std::max(0.0, 1.0 - d / 0.25);
  return 0.5 * cercania + 0.5 * _energy_corr(_song_curve(analysis), _song_curve(ref));
}

std::pair<double, Json> _score(const Json& analysis, const std::string& slot, const Json& profile,
                               bool is_reference, const std::vector<Json>& refs) {
  const Json& rango = config::MUSIC().at("slots").at(slot).at("bpm");
  if (!rango.is_array() || rango.size() != 2) throw std::invalid_argument("rango de tempo que no es un par");
  const double p_bpm = _bpm_fit(requerido(herramientas::miembro(analysis, "bpm"), "bpm"), rango[0].get<double>(), rango[1].get<double>());
  const double need = filas::cancion::duracion_exigida(profile);
  const double dur = requerido(filas::cancion::duracion_guardada(analysis), filas::cancion::kDuracion);
  // A song shorter than the slot scores its share: 90 s for 120 s gives 0.75.
  const double p_dur = dur >= need ? 1.0 : dur / std::max(need, 1.0);
  const double p_en = _energy_corr(_song_curve(analysis), curva(profile.at("energy")));
  const Json& ts = herramientas::miembro(analysis, "tempo_stability");
  const double p_st = ts.is_number() ? ts.get<double>() : 0.5;
  double p_ref = 0.5;
  if (!refs.empty()) {
    // The neutral 0.5 holds only without references; with them the closest one decides, even below
    // 0.5.
    p_ref = 0.0;
    for (const auto& r : refs) p_ref = std::max(p_ref, _ref_similarity(analysis, r));
  }
  const double p_r = is_reference ? 0.5 : 0.0;
  // The five weights add up to 1, and a reference song gains a flat 0.5 on top, so the total can
  // exceed 1.
  const double total = 0.35 * p_bpm + 0.2 * p_dur + 0.25 * p_en + 0.1 * p_st + 0.1 * p_ref + p_r;
  auto r3 = [](double x) { return herramientas::redondear(x, 3); };
  Json parts = Json::object();
  parts["bpm"] = r3(p_bpm);
  // Here the duration member holds the fit p_dur, not seconds.
  filas::cancion::fijar_duracion(parts, r3(p_dur));
  parts["energy"] = r3(p_en);
  parts["stability"] = r3(p_st);
  parts["ref_sim"] = r3(p_ref);
  parts["reference"] = r3(p_r);
  return {r3(total), parts};
}

}  // namespace grunelo
