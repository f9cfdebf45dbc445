/*
 * Finds the speech in audio and converts times between the full audio and its speech-only version.
 * `get_speech_timestamps` asks a detector for one probability per window, and `tramos_de_voz`
 * turns those into padded sample spans. `collect_chunks` and `SpeechTimestampsMap` must then be
 * given the same spans, or the mapped times will not match the joined audio. The remaining
 * functions read the options and clip marks.
 */
#include "transcriptor/vad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace transcriptor {

using herramientas::Json;

std::vector<float> VozPorEnergia::probabilidades(const std::vector<float>& x) {
  // Rounds up so that a partial last window counts: 1000 samples give 1511 / 512 = 2 windows, and
  // empty audio gives none.
  const std::size_t n = (x.size() + VENTANA_VAD - 1) / VENTANA_VAD;
  std::vector<float> p(n, 0.0f);
  for (std::size_t w = 0; w < n; ++w) {
    double s = 0;
    const std::size_t a = w * VENTANA_VAD, b = std::min(x.size(), a + VENTANA_VAD);
    for (std::size_t i = a; i < b; ++i) s += static_cast<double>(x[i]) * x[i];
    // Divides by the full window even when the last one is short, which equals padding it with
    // zeros.
    const double rms = std::sqrt(s / VENTANA_VAD);
    // The floor of 1e-10 (-200 dB) keeps digital silence away from the logarithm of zero.
    const double db = 20.0 * std::log10(std::max(rms, 1e-10));
    p[w] = static_cast<float>(std::clamp((db + 45.0) / 10.0, 0.0, 1.0));
  }
  return p;
}

std::vector<Tramo> tramos_de_voz(const std::vector<float>& probs, std::int64_t muestras, const OpcionesVad& o) {
  const double sr = SR;
  const std::int64_t win = VENTANA_VAD;
  const double umbral = o.threshold;
  // Two thresholds give hysteresis: with the default 0.5, speech opens at 0.5 but silence starts
  // only below 0.35, and values in between change nothing.
  const double umbral_bajo = o.neg_threshold ? *o.neg_threshold : std::max(umbral - 0.15, 0.01);
  const double min_voz = sr * o.min_speech_duration_ms / 1000.0;
  const double relleno = sr * o.speech_pad_ms / 1000.0;
  // Leaves room for one window and both pads. A 30 s limit with 400 ms pads gives 480000 - 512 -
  // 12800 = 466688 samples; the default infinity never splits.
  const double max_voz = sr * o.max_speech_duration_s - win - 2 * relleno;
  const double min_silencio = sr * o.min_silence_duration_ms / 1000.0;
  const double min_silencio_max = sr * 98 / 1000.0;

  bool activo = false;
  std::vector<Tramo> voces;
  std::optional<Tramo> actual;
  // Start of the running silence, last silence fit for a cut, and where speech resumed after it.
  // Zero means unset, which is unambiguous because a silence inside a span starts at sample 512 or
  // later.
  std::int64_t fin_temp = 0, fin_previo = 0, inicio_siguiente = 0;
  for (std::size_t i = 0; i < probs.size(); ++i) {
    const double p = probs[i];
    const std::int64_t pos = win * static_cast<std::int64_t>(i);
    if (p >= umbral && fin_temp) {
      fin_temp = 0;
      // Only the first return of speech after the candidate cut is kept; later short pauses do not
      // move it.
      if (inicio_siguiente < fin_previo) inicio_siguiente = pos;
    }
    if (p >= umbral && !activo) {
      activo = true;
      actual = Tramo{pos, 0};
      continue;
    }
    if (activo && pos - actual->start > max_voz) {
      // An overlong span is cut at the last pause of more than 98 ms. If speech has resumed since,
      // the next span starts there; otherwise the detector goes idle.
      if (fin_previo) {
        actual->end = fin_previo;
        voces.push_back(*actual);
        actual.reset();
        if (inicio_siguiente < fin_previo)
          activo = false;
        else
          actual = Tramo{inicio_siguiente, 0};
        fin_previo = inicio_siguiente = fin_temp = 0;
      } else {
        // With no pause to use, the cut falls at this window, and a new span can open at the next
        // one at the earliest.
        actual->end = pos;
        voces.push_back(*actual);
        actual.reset();
        fin_previo = inicio_siguiente = fin_temp = 0;
        activo = false;
        continue;
      }
    }
    if (p < umbral_bajo && activo) {
      if (!fin_temp) fin_temp = pos;
      // Recorded before the wait below, so a pause too short to end the span can still serve as a
      // cut.
      if (pos - fin_temp > min_silencio_max) fin_previo = fin_temp;
      if (pos - fin_temp < min_silencio) continue;
      // The span ends where the silence began, not at the window that confirmed it.
      actual->end = fin_temp;
      if (actual->end - actual->start > min_voz) voces.push_back(*actual);
      actual.reset();
      fin_previo = inicio_siguiente = fin_temp = 0;
      activo = false;
      continue;
    }
  }
  // Speech still open at the end runs to the real sample count, including any trailing silence too
  // short to close it.
  if (actual && muestras - actual->start > min_voz) {
    actual->end = muestras;
    voces.push_back(*actual);
  }
  auto menos_relleno = [&](std::int64_t v) { return static_cast<std::int64_t>(std::max(0.0, v - relleno)); };
  auto mas_relleno = [&](std::int64_t v) {
    return static_cast<std::int64_t>(std::min(static_cast<double>(muestras), v + relleno));
  };
  for (std::size_t i = 0; i < voces.size(); ++i) {
    if (i == 0) voces[i].start = menos_relleno(voces[i].start);
    if (i + 1 < voces.size()) {
      const std::int64_t silencio = voces[i + 1].start - voces[i].end;
      // A gap too small for two full pads is shared so that neighbours do not overlap: with
      // 6400-sample pads, a gap of 5000 gives 2500 to each side.
      if (silencio < 2 * relleno) {
        voces[i].end += silencio / 2;
        voces[i + 1].start = std::max<std::int64_t>(0, voces[i + 1].start - silencio / 2);
      } else {
        voces[i].end = mas_relleno(voces[i].end);
        voces[i + 1].start = menos_relleno(voces[i + 1].start);
      }
    } else {
      voces[i].end = mas_relleno(voces[i].end);
    }
  }
  return voces;
}

std::vector<Tramo> get_speech_timestamps(const std::vector<float>& x, const OpcionesVad& o, FuenteVoz* fuente) {
  VozPorEnergia energia;
  FuenteVoz& f = fuente ? *fuente : energia;
  return tramos_de_voz(f.probabilidades(x), static_cast<std::int64_t>(x.size()), o);
}

std::vector<float> collect_chunks(const std::vector<float>& x, const std::vector<Tramo>& tramos) {
  std::vector<float> y;
  for (const auto& t : tramos) {
    const auto a = std::clamp<std::int64_t>(t.start, 0, static_cast<std::int64_t>(x.size()));
    // Clamping from `a` makes a reversed span empty instead of an invalid range.
    const auto b = std::clamp<std::int64_t>(t.end, a, static_cast<std::int64_t>(x.size()));
    y.insert(y.end(), x.begin() + a, x.begin() + b);
  }
  return y;
}

// Spans must be in time order. For 16000-32000 and 48000-64000 at 16 kHz, the chunk ends become
// 16000 and 32000, and the silence before them 1 s and 2 s.
SpeechTimestampsMap::SpeechTimestampsMap(const std::vector<Tramo>& tramos, int sr) : sr_(sr) {
  std::int64_t fin_previo = 0, silencio = 0;
  for (const auto& t : tramos) {
    silencio += t.start - fin_previo;
    fin_previo = t.end;
    fin_.push_back(t.end - silencio);
    silencio_antes_.push_back(static_cast<double>(silencio) / sr_);
  }
}

double SpeechTimestampsMap::get_original_time(double t, bool is_end) const {
  if (fin_.empty()) return t;
  const auto muestra = static_cast<std::int64_t>(t * sr_);
  std::size_t i;
  auto exacto = std::find(fin_.begin(), fin_.end(), muestra);
  // A time on a chunk boundary belongs to both sides. In the constructor's example, 1.0 s maps to
  // 2.0 as an end but to 3.0 as a start.
  if (is_end && exacto != fin_.end()) {
    i = static_cast<std::size_t>(exacto - fin_.begin());
  } else {
    i = static_cast<std::size_t>(std::upper_bound(fin_.begin(), fin_.end(), muestra) - fin_.begin());
    // Times past the last chunk use its offset.
    i = std::min(i, fin_.size() - 1);
  }
  return std::nearbyint((silencio_antes_[i] + t) * 100.0) / 100.0;
}

OpcionesVad OpcionesVad::desde_json(const Json& campos) {
  OpcionesVad o;
  if (campos.is_null()) return o;
  if (!campos.is_object()) throw std::invalid_argument("vad_parameters no es un objeto");
  for (const auto& [k, v] : campos.items()) {
    auto numero = [&]() {
      if (!v.is_number()) throw std::invalid_argument("vad_parameters: " + k + " no es un número");
      return v.get<double>();
    };
    if (k == "threshold") o.threshold = numero();
    else if (k == "neg_threshold") o.neg_threshold = v.is_null() ? std::nullopt : std::optional<double>(numero());
    else if (k == "min_speech_duration_ms") o.min_speech_duration_ms = numero();
    else if (k == "max_speech_duration_s") o.max_speech_duration_s = numero();
    else if (k == "min_silence_duration_ms") o.min_silence_duration_ms = numero();
    else if (k == "speech_pad_ms") o.speech_pad_ms = numero();
    else throw std::invalid_argument("vad_parameters: opción desconocida " + k);
  }
  return o;
}

OpcionesVad opciones_vad(const std::variant<std::monostate, Json, OpcionesVad>& p) {
  if (const auto* o = std::get_if<OpcionesVad>(&p)) return *o;
  // An empty mapping is passed on as null, which gives the defaults.
  if (const auto* j = std::get_if<Json>(&p)) return OpcionesVad::desde_json(j->empty() ? Json() : *j);
  return {};
}

std::vector<double> leer_marcas(const MarcasClip& m) {
  if (const auto* v = std::get_if<std::vector<double>>(&m)) return *v;
  const std::string& t = std::get<std::string>(m);
  std::vector<double> r;
  std::stringstream s(t);
  std::string pieza;
  while (std::getline(s, pieza, ',')) {
    char* fin = nullptr;
    const double v = std::strtod(pieza.c_str(), &fin);
    while (fin && *fin == ' ') ++fin;
    // Rejects empty pieces and trailing text, while spaces after a number are allowed, as in "12.5
    // ,40".
    if (pieza.empty() || fin == pieza.c_str() || *fin != '\0')
      throw std::invalid_argument("clip_timestamps inválido: " + t);
    r.push_back(v);
  }
  // getline yields no empty piece after a final comma, so "1," needs its own check.
  if (!t.empty() && t.back() == ',') throw std::invalid_argument("clip_timestamps inválido: " + t);
  return r;
}

bool marcas_cero(const MarcasClip& m) {
  const auto* t = std::get_if<std::string>(&m);
  return t && *t == "0";
}

}  // namespace transcriptor
