/*
 * Chooses which part of a scene to use, in two separate steps. compute_in_out_points gives a
 * single in/out pair, taken from the best highlight region, else from the stable segments, the
 * speech or a lead into the span, and finished by cerrar with the length cap. get_clip_segments
 * takes an in/out range and turns the scene's regions into a list of segments: every region is
 * clipped to the range, then cut, widened or kept, and the list is merged, sorted and spaced.
 * Nothing is remembered between calls, but the RUVO_MOMENTOS setting is read on each call and
 * selects how long regions are cut. Times are in seconds and are rounded to three decimals on
 * output.
 */
#include "trimming/trimming.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ajustes_base/ajustes.h"
#include "filas/plan.h"
#include "herramientas/numerico.h"
#include "idiomas/texto.h"

namespace trimming {

namespace {

using herramientas::miembro;
using herramientas::verdadero;

double r3(double x) { return herramientas::redondear(x, 3); }

// Anything that is not a JSON number, such as null or the string "5", gives si_no; no text is
// converted.
double numero(const Json& o, std::string_view clave, double si_no) {
  const Json& v = miembro(o, clave);
  return v.is_number() ? v.get<double>() : si_no;
}

bool es_uno_de(const std::string& t, std::initializer_list<const char*> tipos) {
  for (const char* x : tipos)
    if (t == x) return true;
  return false;
}

// Text made of blanks counts as silence, so such a segment moves neither the start nor the end of
// a clip.
bool con_habla(const Json& seg) {
  const Json& t = miembro(seg, "text");
  return t.is_string() && !idiomas::recortar(t.get_ref<const std::string&>()).empty();
}

const Json& segmentos_de(const Json& transcript) {
  // Static because the function returns a reference, which must stay valid after the call when the
  // transcript has no segment list.
  static const Json vacio = Json::array();
  const Json& s = miembro(transcript, "segments");
  return s.is_array() ? s : vacio;
}

// Spoken transcript segments that overlap (lo, hi), strictly.
std::vector<const Json*> hablados_en(const Json& transcript, double lo, double hi) {
  // The pointers refer to elements of the transcript, so the result must not outlive it. A segment
  // without an end is read as ending at 0 and falls out for any lo of 0 or more.
  std::vector<const Json*> r;
  for (const Json& s : segmentos_de(transcript))
    if (filas::Tramo(s).hasta().value_or(0) > lo && filas::Tramo(s).desde().value_or(0) < hi && con_habla(s)) r.push_back(&s);
  return r;
}

double min_len_de(const Json& skill) { return numero(skill, "min_clip_duration", MIN_CLIP_DURATION); }

// Seconds to skip at the start of a span of length L. Up to 3 s, and for inverted spans, nothing
// is skipped; beyond that it is a share of the length with a ceiling per band: 10 s gives 0.7, 12
// s gives 0.8 instead of 0.84, and 100 s gives 6.
double lead_de(double L) {
  if (L <= 3) return 0;
  if (L <= 6) return std::min(0.4, 0.05 * L);
  if (L <= 12) return std::min(0.8, 0.07 * L);
  if (L <= 30) return std::min(1.5, 0.07 * L);
  if (L <= 60) return std::min(3.0, 0.07 * L);
  return std::min(6.0, 0.06 * L);
}

// Cap, then for speeches and ceremonies the phrase-end clamp.
Span cerrar(double in, double out, const std::string& tipo, const Json& skill, const Json& transcript,
            double min_len, std::optional<double> pico) {
  // The cap goes first so that the phrase clamp sees the final window. Phrases that start after
  // the capped end must not influence where the clip stops.
  Span r = _apply_max_duration(in, out, tipo, skill, pico);
  if (es_uno_de(tipo, {"speech", "ceremony"})) r.second = _clamp_to_phrase_end(r.first, r.second, transcript, min_len);
  return {r3(r.first), r3(r.second)};
}

// A null or missing peak becomes "no peak", which callers treat as a cut from the start.
std::optional<double> opcional(const Json& v) {
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}

// (t, score) of the series rows inside [lo, hi].
std::vector<std::pair<double, double>> filas_en(const Json& serie, double lo, double hi) {
  std::vector<std::pair<double, double>> r;
  if (!serie.is_array()) return r;
  for (const Json& fila : serie) {
    // Rows keep the order of the series, and the callers compare neighbours, so the series must
    // already be in time order. A row with no first entry, or a row in range with no second one,
    // throws.
    const double t = fila.at(0).get<double>();
    if (t >= lo && t <= hi) r.emplace_back(t, fila.at(1).get<double>());
  }
  return r;
}

}  // namespace

Span _window_around(double peak_t, double lo, double hi, double dur) {
  // Places the peak a fixed share, PEAK_AT, into the window and then slides the window to stay
  // within lo and hi. For a peak at 129.5 in 100 to 130 and a length of 2.5, the start is held at
  // 127.5. The inner max covers a range shorter than dur, where the whole range is returned.
  const double start = std::min(std::max(lo, peak_t - dur * PEAK_AT), std::max(lo, hi - dur));
  const double end = std::min(hi, start + dur);
  return {r3(start), r3(end)};
}

Span _apply_max_duration(double in_point, double out_point, const std::string& scene_type, const Json& skill,
                         std::optional<double> peak_t) {
  // The defaults fill in what the skill leaves out. If the skill has the key "narrative_types" it
  // is used even when it is not an array, and then no scene type is narrative.
  const Json& def = DEFAULT_SKILL();
  const Json& tipos_skill = miembro(skill, "narrative_types");
  const Json& tipos = skill.is_object() && skill.contains("narrative_types") ? tipos_skill : def["narrative_types"];
  bool narrativo = false;
  if (tipos.is_array())
    for (const Json& t : tipos) narrativo = narrativo || (t.is_string() && t.get_ref<const std::string&>() == scene_type);
  const double largo = narrativo ? numero(skill, "narrative_max_duration", def["narrative_max_duration"].get<double>())
                                 : numero(skill, "max_clip_duration", def["max_clip_duration"].get<double>());
  // A clip exactly as long as the limit is kept. A longer one is centred on its peak when the peak
  // lies inside; otherwise the end is cut and the start stays.
  if (out_point - in_point > largo) {
    if (peak_t && *peak_t >= in_point && *peak_t <= out_point) return _window_around(*peak_t, in_point, out_point, largo);
    out_point = in_point + largo;
  }
  return {r3(in_point), r3(out_point)};
}

// Moves the out point to 0.3 s after the last phrase that overlaps the clip. It can only shorten:
// a phrase still running at the cut gives a later candidate, and the old end is returned
// unchanged, as it is when the result would be under min_dur.
double _clamp_to_phrase_end(double in_point, double out_point, const Json& transcript, double min_dur) {
  if (!verdadero(transcript)) return out_point;
  std::optional<double> ultimo;
  for (const Json& s : segmentos_de(transcript)) {
    if (!(filas::Tramo(s).desde().value_or(0) < out_point && filas::Tramo(s).hasta().value_or(0) > in_point && con_habla(s))) continue;
    const double fin = filas::Tramo(s).hasta_exigido();
    // The maximum is taken rather than the last one seen, so the transcript need not be ordered by
    // end time.
    ultimo = ultimo ? std::max(*ultimo, fin) : fin;
  }
  if (!ultimo) return out_point;
  const double candidato = *ultimo + 0.3;
  if (candidato < out_point && candidato - in_point >= min_dur) return r3(candidato);
  return out_point;
}

// Tries the sources in order and returns from the first that leaves at least the minimum length. A
// region skips the lead, since it already marks the wanted part. The scene's stored end wins over
// its duration, and with neither the span is 5 s.
Span compute_in_out_points(const Json& scene, const Json& transcript, const std::string& scene_type,
                           const Json& skill) {
  const filas::Escena escena(scene);
  const double inicio = escena.inicio().value_or(0);
  double span_start = inicio;
  double span_end = escena.tiene_fin() ? escena.fin_guardado().get<double>()
                                               : inicio + escena.duracion().value_or(5);
  const double min_len = min_len_de(skill);
  const bool habla_inicial = es_uno_de(scene_type, {"speech", "ceremony", "preparation"});

  // Highlight regions: the best-scored one that is long enough.
  const Json& regiones = miembro(scene, "highlight_regions");
  if (regiones.is_array() && !regiones.empty() && !verdadero(miembro(scene, "is_photo"))) {
    std::vector<const Json*> orden;
    for (const Json& r : regiones) orden.push_back(&r);
    // Stable, so regions with equal scores keep the order of the scene, and a region without a
    // numeric score counts as 0.
    std::stable_sort(orden.begin(), orden.end(),
                     [](const Json* a, const Json* b) { return numero(*a, "score", 0) > numero(*b, "score", 0); });
    for (const Json* reg : orden) {
      double rs = filas::Tramo(*reg).desde_exigido();
      const double re = filas::Tramo(*reg).hasta_exigido();
      // A short region is passed over for the next best one, even if its score is much higher.
      if (re - rs < min_len) continue;
      if (habla_inicial && verdadero(transcript)) {
        const auto hablados = hablados_en(transcript, rs, re);
        if (!hablados.empty()) {
          double primero = std::numeric_limits<double>::infinity();
          for (const Json* s : hablados) primero = std::min(primero, filas::Tramo(*s).desde_exigido());
          // Pulls the start back to half a second before the first words, but not before the
          // scene's start. With a region from 13 and words from 12 the start becomes 11.5; words
          // that begin well inside the region leave rs alone.
          const double p = std::max(std::min(primero - 0.5, rs), span_start);
          if (re - p >= min_len) rs = p;
        }
      }
      return cerrar(rs, re, scene_type, skill, transcript, min_len, opcional(miembro(*reg, "audio_peak_t")));
    }
  }

  // Stable segments: their hull replaces the span when long enough.
  const Json& estables = miembro(scene, "stable_segments");
  if (estables.is_array() && !estables.empty()) {
    // The hull runs from the first segment's start to the last one's end, gaps included, so the
    // list has to be in time order: 5 to 9 and 12 to 18 give 5 to 18. A hull under the minimum
    // leaves the scene's span as it was.
    const double hs = filas::Tramo(estables.front()).desde_exigido();
    const double he = filas::Tramo(estables.back()).hasta_exigido();
    if (he - hs >= min_len) {
      span_start = hs;
      span_end = he;
    }
  }

  // Speech: start half a second before the first words.
  if (habla_inicial) {
    // Looks for speech in the span as it now stands, which may be the stable hull. If starting
    // there would leave too little, control falls through to the lead below.
    const auto hablados = hablados_en(transcript, span_start, span_end);
    if (!hablados.empty()) {
      double primero = std::numeric_limits<double>::infinity();
      for (const Json* s : hablados) primero = std::min(primero, filas::Tramo(*s).desde_exigido());
      const double in = std::max(primero - 0.5, span_start);
      if (span_end - in >= min_len) return cerrar(in, span_end, scene_type, skill, transcript, min_len, std::nullopt);
    }
  }

  // A lead that grows with the span's length.
  double in = span_start + lead_de(span_end - span_start);
  // The lead is dropped entirely, not reduced, when it would leave less than the minimum.
  if (span_end - in < min_len) in = span_start;
  return cerrar(in, span_end, scene_type, skill, transcript, min_len, std::nullopt);
}

// Widens around the midpoint and slides to stay within lo and hi. If that range is itself shorter
// than min_dur the result is too, so callers that need the length must test it. The result is not
// rounded.
Span _expand_to(double s, double e, double min_dur, double lo, double hi) {
  if (e - s >= min_dur) return {s, e};
  const double start = std::max(lo, std::min((s + e) / 2 - min_dur / 2, hi - min_dur));
  return {start, std::min(hi, start + min_dur)};
}

std::vector<Span> elegir_momentos(const Json& serie, double region_start, double region_end, const Json& reacciones,
                                  double min_dur, double dur, double gap, std::optional<long long> max_n) {
  const auto filas = filas_en(serie, region_start, region_end);
  if (filas.empty()) return {};
  double alto = filas[0].second, bajo = filas[0].second;
  for (const auto& [t, s] : filas) {
    alto = std::max(alto, s);
    bajo = std::min(bajo, s);
  }
  // An almost flat series says nothing about where the good parts are, so strong reactions are
  // ignored as well.
  if (alto - bajo < 0.05) return {};

  std::vector<double> orden;
  for (const auto& f : filas) orden.push_back(f.second);
  std::sort(orden.begin(), orden.end());
  // Index of the score 60 % of the way up the sorted list; 61 rows give index 36. The threshold is
  // that score, but at least 0.65, so a weak region may have no peaks.
  const auto k = static_cast<size_t>(std::nearbyint(static_cast<double>(orden.size() - 1) * 0.6));
  const double umbral = std::max(orden[k], 0.65);

  std::vector<std::pair<double, double>> picos;  // (t, score)
  for (size_t i = 0; i < filas.size(); ++i) {
    const double s = filas[i].second;
    if (s < umbral) continue;
    // Ties pass on both sides, so every row of a high plateau is a peak; the spacing test further
    // down thins them out. The first and last rows can be peaks too.
    if (i > 0 && s < filas[i - 1].second) continue;
    if (i + 1 < filas.size() && s < filas[i + 1].second) continue;
    picos.push_back(filas[i]);
  }

  std::vector<std::pair<double, double>> fuertes;  // (strength, t)
  if (reacciones.is_array()) {
    for (const Json& ev : reacciones) {
      const double fuerza = numero(ev, "strength", 0);
      if (fuerza < 0.7) continue;
      // Without a peak time the middle of the reaction is used, 105 for 104 to 106, and then its
      // start and end are required.
      const Json& pt = miembro(ev, "peak_t");
      const double t = pt.is_number() ? pt.get<double>()
                                      : (filas::Tramo(ev).desde_exigido() + filas::Tramo(ev).hasta_exigido()) / 2;
      if (t >= region_start && t <= region_end) fuertes.emplace_back(fuerza, t);
    }
  }
  // Strongest first, and the earlier time on a tie. It serves both lists, which is why the peaks
  // are turned round to (score, t) before sorting.
  const auto mas_fuerte = [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  std::stable_sort(fuertes.begin(), fuertes.end(), mas_fuerte);
  std::vector<std::pair<double, double>> picos_orden;  // (score, t)
  for (const auto& [t, s] : picos) picos_orden.emplace_back(s, t);
  std::stable_sort(picos_orden.begin(), picos_orden.end(), mas_fuerte);

  // Reactions come before peaks whatever the scores, so a reaction of 0.7 takes its place ahead of
  // a peak of 0.95.
  std::vector<double> candidatos;
  for (const auto& f : fuertes) candidatos.push_back(f.second);
  for (const auto& p : picos_orden) candidatos.push_back(p.second);

  // No limit, or a limit of 0, means one moment per whole 6 s of region and at least one.
  const long long tope = max_n && *max_n != 0
                             ? *max_n
                             : std::max<long long>(1, static_cast<long long>(std::floor((region_end - region_start) / 6)));
  std::vector<Span> aceptados;
  for (double t : candidatos) {
    if (static_cast<long long>(aceptados.size()) >= tope) break;
    const Span w = _window_around(t, region_start, region_end, dur);
    // The window length may be under the minimum, so it is widened before the spacing test, which
    // must see the final bounds.
    const auto [a, b] = _expand_to(w.first, w.second, min_dur, region_start, region_end);
    bool libre = true;
    for (const auto& m : aceptados)
      if (!(b <= m.first - gap || a >= m.second + gap)) libre = false;
    if (libre) aceptados.emplace_back(r3(a), r3(b));
  }
  // Moments were accepted by strength, but callers expect them in time order.
  std::stable_sort(aceptados.begin(), aceptados.end(), [](const Span& x, const Span& y) { return x.first < y.first; });
  return aceptados;
}

std::vector<Span> partir_en_valles(const Json& serie, double region_start, double region_end, double min_dur,
                                   double profundidad, std::optional<double> hueco_op) {
  const double hueco = hueco_op.value_or(VISIBLE_CUT_GAP);
  const auto filas = filas_en(serie, region_start, region_end);
  // With under three rows there is no inner row to be a minimum. The region is returned exactly as
  // passed, without rounding, and a caller sees the single piece as "no cut".
  if (filas.size() < 3) return {{region_start, region_end}};

  std::vector<size_t> minimos;
  // The first and last rows cannot be valleys, since a valley needs a higher score after it and
  // one at least as high before it.
  for (size_t i = 1; i + 1 < filas.size(); ++i)
    if (filas[i].second <= filas[i - 1].second && filas[i].second < filas[i + 1].second) minimos.push_back(i);

  const auto maximo = [&](size_t a, size_t b) {
    double m = filas[a].second;
    for (size_t j = a; j <= b; ++j) m = std::max(m, filas[j].second);
    return m;
  };
  std::vector<double> cortes;
  size_t prev = 0;
  for (size_t k = 0; k < minimos.size(); ++k) {
    const size_t i = minimos[k];
    const size_t sig = k + 1 < minimos.size() ? minimos[k + 1] : filas.size() - 1;
    // Depth is measured from the lower of the two highest scores beside the minimum. In 0.9, 0.4,
    // 0.6, 0.5, 0.9 that is 0.6 for both minima: 0.4 is deep enough and 0.5 is not. The left side
    // reaches back to the last accepted cut, because prev moves only then; the right side stops at
    // the next minimum.
    const double lado = std::min(maximo(prev, i), maximo(i, sig));
    if (filas[i].second <= lado - profundidad) {
      cortes.push_back(filas[i].first);
      prev = i;
    }
  }

  std::vector<Span> piezas;
  double a = region_start;
  for (double t : cortes) {
    // Half of the gap is taken from each side of the valley, so two pieces never touch.
    const double b = t - hueco / 2;
    if (b - a >= min_dur) {
      piezas.emplace_back(r3(a), r3(b));
      a = t + hueco / 2;
    } else if (piezas.empty()) {
      a = t + hueco / 2;
    }
  }
  // A tail under the minimum is lost rather than added to the piece before it.
  if (region_end - a >= min_dur) piezas.emplace_back(r3(a), r3(region_end));
  if (piezas.empty()) return {{region_start, region_end}};
  return piezas;
}

std::vector<Span> _split_region(double s, double e, double max_dur, double min_dur,
                                const SelectorVentana& window_picker) {
  if (window_picker) {
    // The picker's runs win whenever it returns some, and they are sorted but not shortened to
    // max_dur. An empty answer leads to the split by duration.
    std::vector<Span> runs = window_picker(s, e, min_dur, ModoVentana::tramos);
    if (!runs.empty()) {
      std::sort(runs.begin(), runs.end());
      return runs;
    }
  }
  const double gap = std::max(VISIBLE_CUT_GAP, 0.3 * max_dur);
  // Counts how many pieces of max_dur fit with a gap between them. For 20 s, a limit of 5 and a
  // gap of 1.5 that is 21.5 / 6.5, so 3. Adding one gap to the length accounts for the last piece
  // needing none after it.
  long long n = std::max<long long>(1, static_cast<long long>(std::floor((e - s + gap) / (max_dur + gap))));
  double width = (e - s) / static_cast<double>(n);
  if (width < min_dur) {
    n = 1;
    width = e - s;
  }
  std::vector<Span> piezas;
  for (long long k = 0; k < n; ++k) {
    // Pieces start at even steps and last at most max_dur; the rest of each step is the gap. In 12
    // s there are two steps of 6, so the real gap is 1 s, and get_clip_segments widens it at the
    // end.
    const double a = s + static_cast<double>(k) * width;
    piezas.emplace_back(r3(a), r3(std::min(e, a + std::min(max_dur, width))));
  }
  return piezas;
}

namespace {

// A segment while the list is built; `reg` (the region's index) never leaves this file.
struct Seg {
  double start = 0, end = 0;
  Json score;
  std::string reason;
  Json audio_reaction;  // null when absent
  // Both flags reach the output, and both play a part in deciding whether neighbours may merge.
  bool momento = false, pieza = false;
  // Set by add and left empty on a merged segment, which can therefore go on merging with the next
  // region.
  std::optional<size_t> reg;
  bool fusion = false;  // made by the adjacent merge: exactly four keys
};

// A segment {start, end, score, reason}, built through the clip view in that order.
Json segmento(const Json& desde, const Json& hasta, const Json& puntaje, const Json& motivo) {
  Json r = Json::object();
  const filas::TramoEditable t(r);
  t.fijar_desde_guardado(desde);
  t.fijar_hasta_guardado(hasta);
  r["score"] = puntaje;
  t.fijar_motivo(motivo);
  return r;
}

Json registro(const Seg& s) {
  Json r = segmento(s.start, s.end, s.score, s.reason);
  // Returns before the extras, so a merged segment has neither an audio reaction nor a mode flag.
  if (s.fusion) return r;
  if (!s.audio_reaction.is_null()) r["audio_reaction"] = s.audio_reaction;
  if (s.momento) filas::TramoEditable(r).fijar_momento();
  if (s.pieza) filas::TramoEditable(r).fijar_pieza();
  return r;
}

std::string razon_momento(const std::string& razon) {
  std::string r = razon + ", momento";
  // Strips the separator that is left in front when the region has no reason, giving "momento"
  // instead of ", momento".
  const size_t i = r.find_first_not_of(", ");
  return i == std::string::npos ? std::string() : r.substr(i);
}

// A limit of 0 means no limit, the same as none given.
bool con_tope(const OpcionesSegmentos& o) { return o.max_seg_dur && *o.max_seg_dur != 0; }

}  // namespace

Json get_clip_segments(const Json& scene, double in_point, double out_point, const OpcionesSegmentos& o) {
  const std::string modo = config::texto("RUVO_MOMENTOS").value_or("");
  const bool momentos = modo == "1", valles = modo == "2";
  const bool tope = con_tope(o);
  const double max_seg = tope ? *o.max_seg_dur : 0.0;

  // Builds the single segment used when the regions give nothing. If the range exceeds the limit,
  // the picker's first window is used, or else the first max_seg seconds.
  const auto fallback = [&](const std::string& razon) {
    double s = in_point, e = out_point;
    if (tope && e - s > max_seg) {
      std::vector<Span> w;
      if (o.window_picker) w = o.window_picker(s, e, max_seg, ModoVentana::ventana);
      if (!w.empty()) std::tie(s, e) = w.front();
      else e = s + max_seg;
    }
    return Json::array({segmento(r3(s), r3(e), nullptr, razon)});
  };

  const Json& lista = miembro(scene, "highlight_regions");
  if (!lista.is_array() || lista.empty()) return fallback("full_clip");
  std::vector<const Json*> regiones;
  for (const Json& r : lista) regiones.push_back(&r);
  // Later steps take the first and last region as the bounds and compare each segment with the one
  // before it, so the order of the scene is not relied on. A start is required in every region.
  std::stable_sort(regiones.begin(), regiones.end(), [](const Json* a, const Json* b) {
    return filas::Tramo(*a).desde_exigido() < filas::Tramo(*b).desde_exigido();
  });

  // Handled before any cutting, so a dance stays in one piece whatever the limit or the mode says.
  if (o.scene_type == "dance") {
    const double s = std::max(filas::Tramo(*regiones.front()).desde_exigido(), in_point);
    const double e = std::min(filas::Tramo(*regiones.back()).hasta_exigido(), out_point);
    if (e - s >= o.min_dur) return Json::array({segmento(r3(s), r3(e), nullptr, "dance_merged")});
    return Json::array({segmento(r3(in_point), r3(out_point), nullptr, "dance_full_fallback")});
  }

  static const Json sin_serie = Json::array();
  const Json& serie_escena = miembro(scene, "highlight_series");
  const Json& serie = serie_escena.is_array() ? serie_escena : sin_serie;

  std::vector<Seg> segs;
  for (size_t idx = 0; idx < regiones.size(); ++idx) {
    const Json& reg = *regiones[idx];
    const filas::Tramo tramo(reg);
    // Clipping may leave a region outside the range with a negative length. It then takes the
    // short-region path: 40 to 45 with an out point of 30 becomes 28 to 30.
    const double seg_start = std::max(tramo.desde_exigido(), in_point);
    const double seg_end = std::min(tramo.hasta_exigido(), out_point);
    const double L = seg_end - seg_start;
    const Json& razon_j = tramo.motivo_guardado();
    const std::string razon = razon_j.is_string() ? razon_j.get<std::string>() : std::string();
    const Json& ar = miembro(reg, "audio_reaction");
    // The returned reference points into segs and is valid only until the next add, because
    // push_back may move the elements. Callers use it at once to set a flag.
    const auto add = [&](double s, double e, const std::string& motivo) -> Seg& {
      Seg g;
      g.start = r3(s);
      g.end = r3(e);
      g.score = reg.contains("score") ? reg["score"] : Json(nullptr);
      g.reason = motivo;
      g.reg = idx;
      if (verdadero(ar)) g.audio_reaction = ar;
      segs.push_back(std::move(g));
      return segs.back();
    };

    // A region without moments is not lost: it goes on to the length rules below.
    if (momentos && L > MOMENTOS_REGION_MIN) {
      const auto tomas = elegir_momentos(serie, seg_start, seg_end, o.reacciones, o.min_dur);
      if (!tomas.empty()) {
        for (const auto& [a, b] : tomas) add(a, b, razon_momento(razon)).momento = true;
        continue;
      }
    }
    if (valles && L > MOMENTOS_REGION_MIN) {
      const auto piezas = partir_en_valles(serie, seg_start, seg_end, o.min_dur);
      // A single piece means no usable valley, and the region falls through to the length rules.
      // Real pieces are added as they are, even when longer than max_seg.
      if (piezas.size() > 1) {
        for (const auto& [a, b] : piezas) add(a, b, razon).pieza = true;
        continue;
      }
    }
    if (L < o.min_dur) {
      // Widens within the whole in/out range, not within the region, so the segment can include
      // time next to it. If the range itself is too short, the region is dropped.
      const auto [s, e] = _expand_to(seg_start, seg_end, o.min_dur, in_point, out_point);
      if (e - s >= o.min_dur) add(s, e, "region_expandida");
      continue;
    }
    if (tope && L > max_seg) {
      const auto pico = opcional(miembro(reg, "audio_peak_t"));
      if (pico && *pico >= seg_start && *pico <= seg_end) {
        const auto [s, e] = _window_around(*pico, seg_start, seg_end, max_seg);
        add(s, e, razon);
        // Fills the rest of the region around the peak window. Each piece of the normal split
        // loses whatever lies closer than VISIBLE_CUT_GAP to that window, and what remains on
        // either side is kept if long enough. With the window at 8 to 13, the piece 13.333 to
        // 18.333 becomes 14.5 to 18.333.
        for (const auto& [rs, re] : _split_region(seg_start, seg_end, max_seg, o.min_dur, o.window_picker)) {
          const double antes = std::min(re, s - VISIBLE_CUT_GAP);
          if (antes - rs >= o.min_dur) add(rs, antes, razon);
          const double despues = std::max(rs, e + VISIBLE_CUT_GAP);
          if (re - despues >= o.min_dur) add(despues, re, razon);
        }
      } else {
        for (const auto& [rs, re] : _split_region(seg_start, seg_end, max_seg, o.min_dur, o.window_picker))
          add(rs, re, razon);
      }
      continue;
    }
    add(seg_start, seg_end, razon);
  }

  if (segs.empty()) return fallback("no_highlights_in_window");

  if (segs.size() > 1) {
    // Compares each segment with the last one kept, so a merged result can absorb the next
    // neighbour too.
    std::vector<Seg> juntos{segs.front()};
    for (size_t i = 1; i < segs.size(); ++i) {
      const Seg& seg = segs[i];
      Seg& prev = juntos.back();
      // Pieces of the same region were separated on purpose and would be joined again without
      // this. Moments stay apart from any neighbour.
      const bool bloqueo = (prev.reg && seg.reg && *prev.reg == *seg.reg) || prev.momento || seg.momento || prev.pieza;
      if (!bloqueo && seg.start - prev.end <= ADJACENT_MERGE_GAP && (!tope || seg.end - prev.start <= max_seg)) {
        Seg m;
        m.start = prev.start;
        m.end = seg.end;
        std::vector<double> notas;
        for (const Json* sc : std::initializer_list<const Json*>{&prev.score, &seg.score})
          if (!sc->is_null()) notas.push_back(sc->get<double>());
        // With one usable score the merged segment takes it as it is; with none the score stays
        // null.
        if (notas.empty()) m.score = nullptr;
        else if (notas.size() == 1) m.score = r3(notas[0]);
        else m.score = r3((notas[0] + notas[1]) / 2);
        m.reason = "merged_adjacent";
        m.fusion = true;
        // prev refers to the last element of juntos, so this replaces it in place. Its start and
        // score had to be read into m first.
        prev = std::move(m);
      } else {
        juntos.push_back(seg);
      }
    }
    segs = std::move(juntos);
  }

  // The peak window is added before the pieces on its left, and widening can shift starts, so the
  // order has to be restored before the spacing pass.
  std::stable_sort(segs.begin(), segs.end(), [](const Seg& a, const Seg& b) { return a.start < b.start; });
  Json r = Json::array();
  std::optional<double> top;
  for (Seg& s : segs) {
    s.reg.reset();
    // Keeps a visible gap after the latest segment written by moving the start, never the end:
    // after one that ends at 5, a start of 6 becomes 6.5.
    if (top && *top > s.start - VISIBLE_CUT_GAP) s.start = r3(*top + VISIBLE_CUT_GAP);
    // Checked after the move, so a segment that has become too short is dropped. It does not
    // update top, and so does not push the segments behind it.
    if (s.end - s.start >= o.min_dur) {
      top = top ? std::max(*top, s.end) : s.end;
      r.push_back(registro(s));
    }
  }
  return r;
}

}  // namespace trimming
