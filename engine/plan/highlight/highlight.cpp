/*
 * Finds the stretches of a scene worth showing. Each sample gets a 0-1 score from faces, motion,
 * focus, brightness and audio reaction, and consecutive samples at or above the threshold form
 * candidate runs. Runs that nearly touch are merged, their shaky ends are trimmed, and what is
 * still long enough becomes a region averaged over its own samples. Samples must come in time
 * order, because both the runs and the trimming walk them in sequence. The last function hands the
 * whole computation to its user as a callable.
 */
#include "highlight/highlight.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "chapurel/chapurel.h"
#include "config/tablas.h"
#include "filas/segmentos.h"
#include "herramientas/numerico.h"

namespace highlight {

namespace {

using herramientas::redondear;

// The weights add up to 1, so before penalty and audio bonus the composite stays within 0-1.
constexpr double W_FACES = 0.35, W_SMOOTH = 0.25, W_FOCUS = 0.15, W_ACTION = 0.0, W_NO_SHAKE = 0.25;

// Needs a non-empty list, since it divides by the size.
double media(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

struct Puntuada {
  double t, score, caras, movimiento, audio;
};

}  // namespace

const Json& HIGHLIGHT_WEIGHTS() {
  // Allocated once and never freed, so the reference stays valid even while other statics are
  // being destroyed at exit.
  static const Json* w = new Json{{"faces", W_FACES},
                                  {"smooth_motion", W_SMOOTH},
                                  {"focus", W_FOCUS},
                                  {"action", W_ACTION},
                                  {"no_shake", W_NO_SHAKE}};
  return *w;
}

double _score_frame(double blur_val, double face_count, double motion_val, double prev_motion_val, double brightness,
                    double audio_score) {
  const double m = motion_val;
  // Two faces already give the full score; one gives 0.5.
  const double face_score = std::min(1.0, face_count / 2.0);

  double smooth_score;
  // Moderate motion is best, and near stillness still earns 0.3. Above 30 the score falls in a
  // line to 0 at 50, so a motion of 40 gives 1 - 10 / 20 = 0.5.
  if (m >= 3.0 && m <= 30.0) smooth_score = 1.0;
  else if (m > 30.0 && m <= 50.0) smooth_score = std::max(0.0, 1.0 - (m - 30.0) / 20.0);
  else if (m >= 1.0 && m < 3.0) smooth_score = 0.6;
  else if (m < 1.0) smooth_score = 0.3;
  else smooth_score = 0.0;

  double focus_score;
  if (blur_val >= 2 * BLUR_THRESHOLD_WARN) focus_score = 1.0;
  else if (blur_val >= BLUR_THRESHOLD_WARN) focus_score = 0.7;
  else if (blur_val >= BLUR_THRESHOLD_REJECT) focus_score = 0.3;
  else focus_score = 0.0;

  double action_score = 0.5;
  // A negative previous motion means there is no earlier sample, and the neutral 0.5 stays.
  if (prev_motion_val >= 0) {
    const double delta = std::fabs(m - prev_motion_val);
    action_score = (m >= 5.0 && m <= 45.0 && delta >= 2.0) ? std::min(1.0, delta / 15.0) : 0.3;
  }

  const double no_shake_score = m <= STABLE_FRAME_THRESHOLD ? 1.0 : m <= 1.5 * STABLE_FRAME_THRESHOLD ? 0.5 : 0.0;

  double penalty = 0.0;
  if (brightness < 20 || brightness > 240) penalty = 0.3;
  else if (brightness < 40 || brightness > 220) penalty = 0.1;

  double composite = W_FACES * face_score + W_SMOOTH * smooth_score + W_FOCUS * focus_score +
                     W_ACTION * action_score + W_NO_SHAKE * no_shake_score - penalty;
  // The bonus can lift the sum above 1 and the penalty can push it below 0, hence the clamp on the
  // next line.
  composite += config::AUDIO()["highlight_bonus"].get<double>() * audio_score;
  return redondear(std::max(0.0, std::min(1.0, composite)), 3);
}

Json _make_region(double start, double end, const std::vector<double>& scores, const std::vector<double>& face_counts,
                  const std::vector<double>& motions, const std::vector<double>& audios,
                  std::optional<double> audio_peak_t) {
  const double score = redondear(media(scores), 3);
  const double avg_faces = redondear(media(face_counts), 2);
  const double avg_motion = motions.empty() ? 0.0 : redondear(media(motions), 1);
  double max_audio = 0.0;
  if (!audios.empty()) {
    const auto mayor = std::max_element(audios.begin(), audios.end());  // the first of equal ones
    max_audio = redondear(*mayor, 3);
    // Without a given peak, the time is estimated from the position of the loudest sample as if
    // samples were evenly spread over the region: from 10 to 20 s with six samples and the maximum
    // at index 2, it is 10 + 10 * 2 / 5 = 14 s. A single sample would make the divisor 0.
    if (max_audio > 0 && !audio_peak_t && audios.size() >= 2) {
      const double i = static_cast<double>(mayor - audios.begin());
      audio_peak_t = start + (end - start) * i / static_cast<double>(audios.size() - 1);
    }
  }

  std::vector<std::string> razones;
  if (max_audio >= 0.2) razones.push_back("reacción del público");
  if (avg_faces >= 0.5) razones.push_back("caras visibles");
  // The tests read rounded averages, so a mean motion of 2.96 has become 3.0 and counts as smooth.
  // Above 30 no reason about motion is given.
  if (avg_motion >= 3.0 && avg_motion <= 30.0) razones.push_back("movimiento suave");
  else if (avg_motion < 3.0) razones.push_back("plano estático");
  if (score >= 0.7) razones.push_back("alta calidad");
  else if (score >= 0.55) razones.push_back("buena composición");
  std::string reason;
  for (const auto& r : razones) reason += (reason.empty() ? "" : ", ") + r;
  if (reason.empty()) reason = "segmento usable";

  Json r = {{filas::segmentos::kInicio, redondear(std::max(0.0, start), 3)},
            {filas::segmentos::kFin, redondear(end, 3)},
            {"score", score},
            {"avg_faces", avg_faces},
            {"avg_motion", avg_motion},
            {filas::segmentos::kMotivo, reason}};
  if (max_audio > 0) {
    r["audio_reaction"] = max_audio;
    if (audio_peak_t) r["audio_peak_t"] = redondear(*audio_peak_t, 3);
  }
  return r;
}

Json _compute_highlight_regions(const std::vector<MuestraCuadro>& frame_samples, double start_sec, double end_sec,
                                const Zonas& dead_zones, const Json& audio_events, Json* serie_out) {
  if (frame_samples.empty()) return Json::array();
  const auto en_zona = [&](double t) {
    // Both ends of a zone belong to it.
    for (const auto& [a, b] : dead_zones)
      if (a <= t && t <= b) return true;
    return false;
  };
  const bool con_audio = audio_events.is_array() && !audio_events.empty();

  // Scoring pass.
  std::vector<Puntuada> puntuadas;
  puntuadas.reserve(frame_samples.size());
  // Negative marks the first sample as having no predecessor, as _score_frame expects.
  double prev_motion = -1.0;
  for (const MuestraCuadro& m : frame_samples) {
    const double audio = con_audio ? chapurel::reaction_score_at(audio_events, m.t) : 0.0;
    const double score =
        en_zona(m.t) ? 0.0 : _score_frame(m.blur, m.caras, m.movimiento, prev_motion, m.brillo, audio);
    puntuadas.push_back({m.t, score, static_cast<double>(m.caras), m.movimiento, audio});
    if (serie_out)
      serie_out->push_back({redondear(m.t, 2), score, m.caras, redondear(m.blur, 1), redondear(m.movimiento, 1)});
    prev_motion = m.movimiento;
  }

  // Runs of samples at or above the threshold.
  std::vector<std::pair<double, double>> candidatos;
  bool en_racha = false;
  double inicio = 0;
  const auto anotar = [&](double fin) {
    // Runs that are too short are dropped here, before merging, so several short ones close
    // together cannot add up to a region.
    if (fin - inicio >= HIGHLIGHT_MIN_SECONDS)
      candidatos.emplace_back(redondear(std::max(0.0, inicio), 3), redondear(fin, 3));
  };
  for (const Puntuada& p : puntuadas) {
    if (p.score >= HIGHLIGHT_MIN_SCORE) {
      if (!en_racha) {
        en_racha = true;
        inicio = p.t;
      }
    } else if (en_racha) {
      // The run ends at the time of the first sample below the threshold, not at its last good
      // one.
      anotar(p.t);
      en_racha = false;
    }
  }
  // A run still open after the last sample extends to the end of the scene.
  if (en_racha) anotar(end_sec);
  if (candidatos.empty()) return Json::array();

  // Merge candidates that nearly touch.
  std::vector<std::pair<double, double>> juntos{candidatos.front()};
  for (size_t i = 1; i < candidatos.size(); ++i) {
    // The gap is measured from the end of the merged stretch so far, so a chain of near neighbours
    // becomes one. The weak samples in the gaps then count in the region's averages.
    if (candidatos[i].first - juntos.back().second <= HIGHLIGHT_MERGE_GAP) juntos.back().second = candidatos[i].second;
    else juntos.push_back(candidatos[i]);
  }

  // Trim shaky edges; every field of a region comes from the samples inside it.
  const auto movimiento_medio = [&](double a, double b, bool& hay) {
    double suma = 0;
    long long n = 0;
    for (const Puntuada& p : puntuadas)
      if (p.t >= a && p.t <= b) {
        suma += p.movimiento;
        ++n;
      }
    // Tells the caller whether the window held any sample, as a mean of 0 alone could also be real
    // stillness.
    hay = n > 0;
    return n ? suma / static_cast<double>(n) : 0.0;
  };
  Json r = Json::array();
  for (auto [s, e] : juntos) {
    // Both edges are judged from the untrimmed limits, so moving the start does not affect the
    // test of the end.
    const double s0 = s, e0 = e;
    bool hay = false;
    if (const double mm = movimiento_medio(s0, s0 + MOTION_TRIM_WINDOW, hay); hay && mm > MOTION_TRIM_THRESHOLD) {
      // The start moves to the first calm sample from s0 on. If there is none it stays; if that
      // sample lies late, the length check below drops the region.
      for (const Puntuada& p : puntuadas)
        if (p.t >= s0 && p.movimiento <= MOTION_TRIM_THRESHOLD) {
          s = p.t;
          break;
        }
    }
    if (const double mm = movimiento_medio(e0 - MOTION_TRIM_WINDOW, e0, hay); hay && mm > MOTION_TRIM_THRESHOLD) {
      // Walks backwards to find the last calm sample at or before the end.
      for (auto it = puntuadas.rbegin(); it != puntuadas.rend(); ++it)
        if (it->t <= e0 && it->movimiento <= MOTION_TRIM_THRESHOLD) {
          e = it->t;
          break;
        }
    }
    // Trimming can shorten a region below the minimum or even cross its ends, so the length is
    // tested again.
    if (e - s < HIGHLIGHT_MIN_SECONDS) continue;
    std::vector<double> scores, caras, movs, audios;
    for (const Puntuada& p : puntuadas)
      if (p.t >= s && p.t <= e) {
        scores.push_back(p.score);
        caras.push_back(p.caras);
        movs.push_back(p.movimiento);
        audios.push_back(p.audio);
      }
    // Averaging an empty list would divide by zero.
    if (scores.empty()) continue;
    // No peak time is passed, so _make_region estimates it from the audio scores.
    r.push_back(_make_region(s, e, scores, caras, movs, audios));
  }
  return r;
}

ostrival::Destacados destacados() {
  ostrival::Destacados d;
  d.regiones = [](const std::vector<MuestraCuadro>& muestras, double start_sec, double end_sec, const Zonas& muertas,
                  const Json& audio_events, Json* serie) {
    return _compute_highlight_regions(muestras, start_sec, end_sec, muertas, audio_events, serie);
  };
  return d;
}

}  // namespace highlight
