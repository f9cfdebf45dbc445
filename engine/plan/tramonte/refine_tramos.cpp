// Edge trimming, jerk splitting, growing, rescue and person prominence of one shot.
#include "tramonte/refine_tramos.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "config/tablas.h"
#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "ostrival/personas_puntaje.h"
#include "plataforma/interrupcion.h"
#include "quibrano/ventanas.h"
#include "trimming/trimming.h"

namespace tramonte {

using herramientas::miembro;
using herramientas::redondear;
using herramientas::verdadero;

namespace {

// Has no fallback: k must name a number in the CLIPINT table.
double clip(const char* k) { return config::CLIPINT()[k].get<double>(); }

// A sample that is not a number becomes 0.0 instead of being dropped, so an index still stands for
// the same instant of the window. Without a profile or an array the curve is empty.
std::vector<double> curva(const Perfil* p, const char* k) {
  std::vector<double> r;
  const Json& v = p ? miembro(*p, k) : Json();
  if (v.is_array())
    for (const Json& x : v) r.push_back(x.is_number() ? x.get<double>() : 0.0);
  return r;
}

bool vacio(const PerfilPtr& p) { return !p || !p->is_object() || p->empty(); }

// Whole samples in `x` seconds of `paso`, toward zero.
long long muestras(double x, double paso) { return static_cast<long long>(std::trunc(x / paso)); }

}  // namespace

// Takes a copy because it sorts, and the callers still need their curve in time order. For 1, 2,
// 3, 4 it answers 3, the element at index 2.
double mediana_alta(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Counts dirty samples inward from the start (i) and then from the end (j), and turns both counts
// into seconds. Both trims share what the shot has above min_dur; when it has nothing to spare the
// caps are not positive and neither loop runs.
std::optional<Span> _trim_edges(const ServiciosCalidad& S, const std::string& video_path, const Json& seg, double min_dur) {
  const double s = filas::Tramo(seg).desde_exigido(), e = filas::Tramo(seg).hasta_exigido();
  const PerfilPtr prof = S.window_profile(video_path, s, e);
  const Json& st = prof ? miembro(*prof, "sample_step") : Json();
  const double step = st.is_number() ? st.get<double>() : 0.0;
  const std::vector<double> shp = curva(prof.get(), "sharp_curve"), shk = curva(prof.get(), "shake_curve");
  // The step divides in muestras, so a missing or zero step has to leave here.
  if (step == 0 || shp.size() < 4) return std::nullopt;
  const double med_sh = mediana_alta(shp);
  // A median of 0 also stands for a missing shake curve; it turns off the shake test at the head
  // and the whole tail trim.
  const double med_sk = shk.empty() ? 0.0 : mediana_alta(shk);
  const double libre = e - s - min_dur;
  const long long head_cap =
      muestras(std::min({clip("level1_settle_max_trim"), clip("level1_settle_max_frac") * (e - s), libre}), step);
  const double r_sh = clip("level1_settle_sharp_ratio"), r_sk = clip("level1_settle_shake_ratio");
  long long i = 0;
  // Stops at the first sample that is neither soft nor shaken against the shot's own medians, and
  // leaves at least one sample even when the cap would allow them all.
  while (i < std::min<long long>(head_cap, static_cast<long long>(shp.size()) - 1)) {
    const bool blando = shp[i] < r_sh * med_sh;
    const bool movido = med_sk != 0 && i < static_cast<long long>(shk.size()) && shk[i] > r_sk * med_sk;
    if (!blando && !movido) break;
    ++i;
  }
  // The tail gets only what the head left: with libre 3.0, a step of 0.5 and i = 2, at most 2.0
  // seconds remain, which is 4 samples.
  const long long tail_cap = muestras(std::min(clip("level1_tail_max_trim"), libre - static_cast<double>(i) * step), step);
  const double r_tail = clip("level1_tail_shake_ratio"), smax = S.shake_max(video_path);
  long long j = 0;
  while (j < std::max<long long>(0, tail_cap) && med_sk != 0) {
    const long long k = static_cast<long long>(shk.size()) - 1 - j;
    if (k < 0) break;
    // A closing sample must pass both the shot's relative bar and the file's shake limit; with the
    // relative bar alone, a very steady shot would lose its end to tiny movements.
    if (!(shk[k] > r_tail * med_sk) || !(shk[k] > smax)) break;
    ++j;
  }
  if (i == 0 && j == 0) return std::nullopt;
  return Span{redondear(s + static_cast<double>(i) * step, 3), redondear(e - static_cast<double>(j) * step, 3)};
}

// Asks for the clean runs under a shake threshold and then spaces them out. Fewer than two pieces
// means no split, so a single surviving run is not used to shorten the shot.
std::optional<std::vector<Span>> _split_jerks(const ServiciosCalidad& S, const std::string& video_path, const Json& seg, double min_dur) {
  const double s = filas::Tramo(seg).desde_exigido(), e = filas::Tramo(seg).hasta_exigido();
  const PerfilPtr prof = S.window_profile(video_path, s, e);
  const std::vector<double> shk = curva(prof.get(), "shake_curve");
  // Enough samples here also prove that prof is not null, which the dereference below relies on.
  if (shk.size() < 4) return std::nullopt;
  const double gap = trimming::VISIBLE_CUT_GAP;
  // Two pieces and the gap between them must fit: with min_dur 2.0 and a gap of 0.5, a shot under
  // 4.5 seconds is left whole.
  if (e - s < 2 * min_dur + gap) return std::nullopt;
  const double umbral = std::max(clip("level1_jerk_ratio") * mediana_alta(shk), S.shake_max(video_path));
  const std::vector<quibrano::Tramo> runs =
      quibrano::clean_runs(*prof, s, e, min_dur, std::numeric_limits<double>::infinity(), umbral);
  if (runs.size() < 2) return std::nullopt;
  std::vector<Span> piezas;
  for (auto [a, b] : runs) {
    // A run too close to the previous piece starts later: with a gap of 0.5, after a piece ending
    // at 4.0 a run from 4.2 starts at 4.5. The shift can leave it under min_dur, hence the length
    // test after it and the second count below.
    if (!piezas.empty() && a < piezas.back().second + gap) a = piezas.back().second + gap;
    if (b - a >= min_dur) piezas.push_back({redondear(a, 3), redondear(b, 3)});
  }
  if (piezas.size() < 2) return std::nullopt;
  return piezas;
}

// Each round tries one step after the end and then one before the start, measuring just the added
// piece. It ends when neither side moves or the cap is reached, so a dirty piece blocks its own
// side while the other may go on.
std::optional<Span> _extend_useful(const ServiciosCalidad& S, const std::string& video_path, const Json& seg, double lo, double hi) {
  const double step = clip("level1_extend_step");
  const bool momento = filas::Tramo(seg).momento_guardado() == Json(true);
  double cap = std::numeric_limits<double>::infinity();
  if (momento) {
    cap = trimming::MOMENTOS_MAX_DUR;
  } else if (const auto t = S.tope_largo("level1_extend_max_dur")) {
    cap = *t;
  }
  double s = filas::Tramo(seg).desde_exigido(), e = filas::Tramo(seg).hasta_exigido();
  bool grew = false;
  auto clean = [&](double a, double b) {
    // Pieces of 0.3 seconds or less are refused, so a small remainder before lo or hi stays
    // unused.
    if (!(b - a > 0.3)) return false;
    const PerfilPtr p = S.window_profile(video_path, a, b);
    if (vacio(p)) return false;
    return !S.bad_window(p.get(), video_path, false);
  };
  while (e - s < cap) {
    bool moved = false;
    if (e < hi && clean(e, std::min(e + step, hi))) {
      e = std::min(e + step, hi);
      moved = grew = true;
    }
    if (e - s < cap && s > lo && clean(std::max(s - step, lo), s)) {
      s = std::max(s - step, lo);
      moved = grew = true;
    }
    if (!moved) break;
  }
  if (!grew) return std::nullopt;
  // The cap is tested before a step, so the last one can pass it: with cap 10 and step 0.5, a
  // length of 9.8 becomes 10.3. A momento gets its end pulled back to the cap; other shots keep
  // the excess.
  const double E = momento ? std::min(e, s + cap) : e;
  return Span{redondear(s, 3), redondear(E, 3)};
}

// Looks first for a window of the same length, then for shorter ones, and returns the first that
// passes. The flag is true only when the full gate failed and the window came in through the
// physical gate with a prominent enough person.
std::optional<std::pair<Span, bool>> _rewindow(const ServiciosCalidad& S, const std::string& video_path, const Json& seg, double min_dur, double lo,
                                               double hi, bool lax_shorten) {
  const double dur = filas::Tramo(seg).hasta_exigido() - filas::Tramo(seg).desde_exigido();
  const Json rango = {{filas::kDesde, lo}, {filas::kHasta, hi}};
  auto pasa = [&](const PerfilPtr& p, bool fisico) { return !S.bad_window(p.get(), video_path, fisico); };
  if (hi - lo > dur + 0.2) {
    const PerfilPtr prof = S.window_profile(video_path, lo, hi);
    if (!vacio(prof)) {
      if (const auto w = quibrano::pick_window(rango, *prof, dur, true)) {
        if (pasa(S.window_profile(video_path, w->first, w->second), false)) return std::make_pair(*w, false);
      }
    }
  }
  const PerfilPtr prof = hi - lo > min_dur ? S.window_profile(video_path, lo, hi) : nullptr;
  for (const double d : {0.75 * dur, 0.6 * dur, min_dur}) {
    // Lengths under min_dur or hardly shorter than the original are skipped: with dur 6 and
    // min_dur 4 it tries 4.5, skips 3.6 and tries 4.
    if (d < min_dur - 0.01 || d > dur - 0.1) continue;
    if (vacio(prof)) continue;
    const auto w = quibrano::pick_window(rango, *prof, d, true);
    if (!w) continue;
    const PerfilPtr p = S.window_profile(video_path, w->first, w->second);
    if (pasa(p, false)) return std::make_pair(*w, false);
    // The person score comes last because it looks up boxes at several instants of the window.
    if (lax_shorten && pasa(p, true) &&
        _person_prominence(S, video_path, Json{{filas::kDesde, w->first}, {filas::kHasta, w->second}}) >= clip("level1_rescue_min_person"))
      return std::make_pair(*w, true);
  }
  return std::nullopt;
}

std::vector<double> _tiempos_persona(const Json& seg) {
  const double a = filas::Tramo(seg).desde_exigido(), b = filas::Tramo(seg).hasta_exigido();
  if (verdadero(miembro(config::CRITERIO(), "personas")))
    return {a + 0.2, a + (b - a) / 4, (a + b) / 2, a + 3 * (b - a) / 4, std::max(a, b - 0.3)};
  return {a + 0.2, (a + b) / 2, std::max(a, b - 0.3)};
}

double _person_prominence(const ServiciosCalidad& S, const std::string& video_path, const Json& seg) {
  double best = 0.0;
  for (const double t : _tiempos_persona(seg)) {
    quibrano::CajasPersonas p;
    try {
      p = S.person_boxes(video_path, t);
    } catch (const std::exception&) {
      // Must come before the continue, or an interruption would be swallowed as a failed lookup
      // and the loop would go on.
      plataforma::relanzar_interrupcion();
      continue;
    }
    if (p.cajas.empty()) continue;
    std::vector<ostrival::CajaPersona> cajas(p.cajas.begin(), p.cajas.end());
    best = std::max(best, ostrival::frame_speaker_score(cajas, p.ancho, p.alto));
  }
  return best;
}

}  // namespace tramonte
