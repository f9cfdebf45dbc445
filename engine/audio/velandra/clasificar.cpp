/*
 * Decides for each recording of a folder whether it is empty, has no voice or has voice, going
 * from cheap signal measures to transcription. One decode per file yields both the coarse level
 * fingerprint and the features; doubtful files also get a voice activity check. Fingerprints are
 * then compared in pairs so that backup copies drop out before anything is transcribed. What is
 * still pending is transcribed, as a sample or whole, and classified again with the text. The JSON
 * entry of each file carries its state between the passes, above all through
 * necesita_transcripcion.
 */
#include "velandra/clasificar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "filas/grabadora.h"
#include "herramientas/numerico.h"
#include "idiomas/texto.h"
#include "plataforma/interrupcion.h"
#include "transcriptor/vad.h"
#include "velandra/carpeta.h"
#include "velandra/registro.h"
#include "velandra/transcribir.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Json;

namespace {

// One fingerprint value covers MUESTRAS_HUELLA samples at this rate, which gives SR_HUELLA values
// per second.
constexpr int FS_HUELLA = SR_HUELLA * MUESTRAS_HUELLA;  // 16000

double rms(Vista x) {
  if (x.empty()) return 0.0;
  double s = 0.0;
  for (float v : x) s += static_cast<double>(v) * v;
  return std::sqrt(s / static_cast<double>(x.size()));
}

Json rasgos_json(const Rasgos& r) {
  Json j = Json::object();
  filas::GrabadoraEditable(j).fijar_duracion(r.duracion_s);
  j["nivel_db"] = r.nivel_db;
  j["pico_db"] = r.pico_db;
  j["actividad"] = r.actividad;
  return j;
}

// A boolean counts as 1 or 0, and a missing or non-numeric confidence as 0.
double confianza_de(const Json& t) {
  const Json& c = herramientas::miembro(t, "confianza");
  if (c.is_number()) return c.get<double>();
  if (c.is_boolean()) return c.get<bool>() ? 1.0 : 0.0;
  return 0.0;
}

std::string texto_de(const Json& t) {
  const Json& x = herramientas::miembro(t, "texto");
  return x.is_string() ? x.get<std::string>() : std::string();
}

std::string nombre_base(const std::string& ruta) { return fs::path(ruta).filename().string(); }

}  // namespace

// The floor gives digital silence -180 dB instead of minus infinity; an amplitude of 1.0 is 0 dB.
double _db(double x) { return 20.0 * std::log10(std::max(x, 1e-9)); }

// Measures level and peak over all samples, and activity as the share of short frames whose RMS
// stands above a multiple of the median frame. An empty input returns the default features.
Rasgos rasgos_de_muestras(Vista a, int fs) {
  Rasgos r;
  if (a.empty()) return r;
  const size_t paso = std::max<size_t>(1, static_cast<size_t>(TRAMO_ACTIVIDAD_S * fs));
  const size_t n = a.size() / paso;
  std::vector<double> env;
  double total = 0.0, pico = 0.0;
  if (n > 0) env.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (size_t j = i * paso; j < (i + 1) * paso; ++j) {
      const double v = a[j];
      s += v * v;
      pico = std::max(pico, std::abs(v));
    }
    total += s;
    env.push_back(std::sqrt(s / static_cast<double>(paso)));
  }
  // The samples after the last whole frame count for level and peak but not for activity: with
  // 1050 samples and a step of 400, two frames enter the envelope and the last 250 samples do not.
  for (size_t j = n * paso; j < a.size(); ++j) {
    const double v = a[j];
    total += v * v;
    pico = std::max(pico, std::abs(v));
  }
  // Audio shorter than one frame becomes a single envelope value, so the median and the division
  // below have something to work on.
  if (n == 0) env.push_back(std::sqrt(total / static_cast<double>(a.size())));
  // The absolute floor of 1e-4 keeps near-silent recordings, whose median is almost 0, from
  // counting faint noise as activity.
  const double umbral = std::max(VECES_SOBRE_MEDIANA * herramientas::mediana(env), 1e-4);
  const auto sobre = std::count_if(env.begin(), env.end(), [&](double e) { return e > umbral; });
  r.duracion_s = static_cast<double>(a.size()) / fs;
  r.nivel_db = _db(std::sqrt(total / static_cast<double>(a.size())));
  r.pico_db = _db(pico);
  r.actividad = static_cast<double>(sobre) / static_cast<double>(env.size());
  return r;
}

// Returns the share of tokens in which more than half of the characters are letters: "a1b" counts
// with 2 of 3, "a1" does not with 1 of 2. Characters are code points, so an accented letter in
// composed form counts once and a surrogate pair is read as one. No tokens gives 0.
double calidad_texto(std::string_view texto) {
  const auto tokens = idiomas::palabras(texto);
  if (tokens.empty()) return 0.0;
  size_t palabras = 0;
  for (const auto& t : tokens) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(t);
    int letras = 0, largo = 0;
    for (int32_t i = 0; i < u.length();) {
      const UChar32 c = u.char32At(i);
      i += U16_LENGTH(c);
      ++largo;
      if (U_GET_GC_MASK(c) & U_GC_L_MASK) ++letras;
    }
    if (letras >= 1 && 2 * letras > largo) ++palabras;
  }
  return static_cast<double>(palabras) / static_cast<double>(tokens.size());
}

// The rules run in order and the first match decides: too short, too quiet, too even, and only
// then the transcript. Without a transcript a file that passes the signal rules gets a null class
// and asks for one. The order also means that a transcript cannot rescue a file that fails an
// earlier rule.
Json clasificar_muestras(Vista a, int fs, const Json* transcripcion, double voz_vad) {
  const Rasgos r = rasgos_de_muestras(a, fs);
  Json out = rasgos_json(r);
  const filas::GrabadoraEditable ficha(out);
  auto sin_transcripcion = [&](const Json& clase, const std::string& motivo, bool necesita) {
    ficha.fijar_clase(clase);
    out["motivo"] = motivo;
    out["necesita_transcripcion"] = necesita;
    return out;
  };
  if (r.duracion_s < MIN_DURACION_S)
    return sin_transcripcion(CLASE_VACIO, "dura " + herramientas::fijo(r.duracion_s, 0) + "s", false);
  if (r.nivel_db < MIN_NIVEL_DB)
    return sin_transcripcion(CLASE_VACIO, "nivel de " + herramientas::fijo(r.nivel_db, 0) + " dB", false);
  // Both measures must be low. Steady speech can have few peaks, and a sufficient voz_vad then
  // keeps it a candidate.
  if (r.actividad < ACTIVIDAD_PARA_TRANSCRIBIR && voz_vad < VAD_PARA_TRANSCRIBIR) {
    return sin_transcripcion(CLASE_SIN_VOZ,
                             "suena parejo todo el tiempo (" + herramientas::fijo(r.actividad * 100.0, 1) +
                                 "% de picos): ruido de sala, no voz",
                             false);
  }
  if (!transcripcion) return sin_transcripcion(nullptr, "", true);
  const double calidad = calidad_texto(texto_de(*transcripcion));
  const double confianza = confianza_de(*transcripcion);
  const Json& idioma = herramientas::miembro(*transcripcion, "idioma");
  out["idioma"] = idioma;
  out["confianza"] = confianza;
  out["calidad_texto"] = herramientas::redondear(calidad, 3);
  out["necesita_transcripcion"] = false;
  // Text quality is tested before confidence, so when both fail the motive speaks of the text.
  if (calidad < MIN_CALIDAD_TEXTO) {
    ficha.fijar_clase(CLASE_SIN_VOZ);
    out["motivo"] = "lo transcripto no son palabras (" + herramientas::fijo(calidad * 100.0, 0) + "%)";
  } else if (confianza < MIN_CONFIANZA_IDIOMA) {
    ficha.fijar_clase(CLASE_SIN_VOZ);
    out["motivo"] = "no reconoce el idioma (confianza " + herramientas::fijo(confianza, 2) + ")";
  } else {
    ficha.fijar_clase(CLASE_VOZ);
    out["motivo"] = "";
  }
  return out;
}

// ---- same recording, same take

std::pair<std::optional<Huella>, std::optional<Muestras>> _huella(const fs::path& path) {
  // There are three outcomes: no audio gives two nulls, audio shorter than one cell gives samples
  // without a fingerprint, and the rest gives both. Samples after the last whole cell are left out
  // of the fingerprint.
  auto a = pcm(path, 0.0, std::nullopt, FS_HUELLA);
  if (!a) return {std::nullopt, std::nullopt};
  const size_t n = a->size() / MUESTRAS_HUELLA;
  if (n == 0) return {std::nullopt, std::move(a)};
  Huella h(n);
  for (size_t i = 0; i < n; ++i) h[i] = rms(Vista(a->data() + i * MUESTRAS_HUELLA, MUESTRAS_HUELLA));
  return {std::move(h), std::move(a)};
}

// Computes the Pearson correlation over the common length. Gain cancels out, so a quieter copy
// still matches, while a constant series has no variance and returns false. With fs 100, lengths
// of 1000 and 1040 differ by 0.4 s and pass a tolerance of 0.5.
bool son_el_mismo_audio(std::span<const double> a, std::span<const double> b, int fs, double tol_dur) {
  if (a.empty() || b.empty()) return false;
  const double dif = std::abs(static_cast<double>(a.size()) - static_cast<double>(b.size()));
  if (dif / fs > tol_dur) return false;
  const size_t n = std::min(a.size(), b.size());
  const double ma = herramientas::media(a.first(n)), mb = herramientas::media(b.first(n));
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double x = a[i] - ma, y = b[i] - mb;
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  const double d = std::sqrt(xx) * std::sqrt(yy);
  if (d <= 1e-12) return false;
  return xy / d > CORRELACION_MISMO_AUDIO;
}

// Compares a stretch from the middle of both files, sample by sample: for 60 s of audio and a
// stretch of 20 s it starts at second 20. Only cells where the first file is at or below its
// median level enter the cosine, so loud passages cannot dominate the sums. No time shift is
// searched; both files must already be aligned.
bool misma_toma(const fs::path& pa, const fs::path& pb, double dur_s, double tramo_s, int fs) {
  const double ini = std::max(0.0, dur_s / 2.0 - tramo_s / 2.0);
  const auto a = pcm(pa, ini, tramo_s, fs);
  const auto b = pcm(pb, ini, tramo_s, fs);
  if (!a || !b) return false;
  // Integer division rounds down to whole cells, so the loops below never read past the shorter
  // file.
  const size_t n = std::min(a->size(), b->size()) / MUESTRAS_HUELLA * MUESTRAS_HUELLA;
  if (n == 0) return false;
  const size_t cuadros = n / MUESTRAS_HUELLA;
  std::vector<double> e(cuadros);
  for (size_t i = 0; i < cuadros; ++i) e[i] = rms(Vista(a->data() + i * MUESTRAS_HUELLA, MUESTRAS_HUELLA));
  const double med = herramientas::mediana(e);
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (size_t i = 0; i < cuadros; ++i) {
    if (e[i] > med) continue;
    for (size_t j = i * MUESTRAS_HUELLA; j < (i + 1) * MUESTRAS_HUELLA; ++j) {
      const double x = (*a)[j], y = (*b)[j];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
  }
  const double d = std::sqrt(xx) * std::sqrt(yy);
  if (d <= 1e-12) return false;
  return xy / d > COSENO_MISMA_TOMA;
}

// ---- voice activity per second

namespace {

// An empty factory selects the energy detector. A factory that throws gives null, which callers
// turn into "no answer" rather than "no voice".
std::unique_ptr<transcriptor::FuenteVoz> fuente_voz(const FabricaFuenteVoz& f) {
  if (!f) return std::unique_ptr<transcriptor::FuenteVoz>(new transcriptor::VozPorEnergia);
  try {
    return f();
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    log_debug(std::string("detector de voz: ") + e.what());
    return nullptr;
  }
}

// Marks every second that a speech stretch touches, end included: at 16000 Hz, samples 24000 to
// 40000 set seconds 1 and 2. The extra element holds the last partial second, so 48000 samples
// give 4 flags.
std::optional<Flags> banderas(const Muestras& x, int fs, transcriptor::FuenteVoz& fuente) {
  Flags flags(x.size() / static_cast<size_t>(fs) + 1, 0.0);
  const auto tramos = transcriptor::get_speech_timestamps(x, transcriptor::OpcionesVad{}, &fuente);
  for (const auto& t : tramos) {
    const long long desde = t.start / fs, hasta = t.end / fs;
    for (long long i = std::max(0LL, desde); i <= hasta && i < static_cast<long long>(flags.size()); ++i) flags[i] = 1.0;
  }
  return flags;
}

}  // namespace

std::optional<Flags> voz_por_segundo(std::optional<Vista> a, int fs, const FabricaFuenteVoz& fabrica) {
  const auto fuente = fuente_voz(fabrica);
  if (!fuente) return std::nullopt;
  if (!a || a->empty()) return std::nullopt;
  return banderas(Muestras(a->begin(), a->end()), fs, *fuente);
}

std::optional<Flags> voz_por_segundo(const Muestras& a, int fs, const FabricaFuenteVoz& fabrica) {
  const auto fuente = fuente_voz(fabrica);
  if (!fuente) return std::nullopt;
  if (a.empty()) return std::nullopt;
  return banderas(a, fs, *fuente);
}

std::optional<Flags> voz_por_segundo_archivo(const fs::path& path, double dur_s, double tramo_s, int fs,
                                             const FabricaFuenteVoz& fuente) {
  Flags todo;
  const double tope = std::max(dur_s, 1e-9);
  // Each chunk returns one flag more than its whole seconds, and keeping only this many stops the
  // extra ones from shifting later chunks. With chunks of 60 s and 150.5 s of audio, 60 + 60 + 31
  // flags make 151, which is also the final limit.
  const size_t guardar = static_cast<size_t>(std::max(0.0, std::floor(tramo_s)));
  for (long long i = 0; static_cast<double>(i) * tramo_s < tope; ++i) {
    const auto a = pcm(path, static_cast<double>(i) * tramo_s, tramo_s, fs);
    if (!a) return std::nullopt;
    const auto f = voz_por_segundo(*a, fs, fuente);
    if (!f) return std::nullopt;
    todo.insert(todo.end(), f->begin(), f->begin() + static_cast<long>(std::min(guardar, f->size())));
  }
  const double n = std::floor(dur_s) + 1.0;
  todo.resize(std::min(todo.size(), static_cast<size_t>(std::max(0.0, n))));
  return todo;
}

// ---- stretches

namespace {

// First start of the largest sum of `m` consecutive values.
size_t ventana_maxima(std::span<const double> x, size_t m) {
  // Prefix sums make each window one subtraction. For 1, 0, 1, 1, 0 and m = 2 the sums are 1, 1,
  // 2, 1, so the result is 2.
  std::vector<double> pre(x.size() + 1, 0.0);
  for (size_t i = 0; i < x.size(); ++i) pre[i + 1] = pre[i] + x[i];
  size_t mejor = 0;
  double max = -std::numeric_limits<double>::infinity();
  for (size_t j = 0; j + m <= x.size(); ++j) {
    const double s = pre[j + m] - pre[j];
    if (s > max) {
      max = s;
      mejor = j;
    }
  }
  return mejor;
}

}  // namespace

// A null length means the whole file, used when there is no fingerprint or the audio is no longer
// than dur_s. Otherwise the start is converted to seconds: index 4500 at 100 values per second is
// 45 s.
std::pair<double, std::optional<double>> tramo_mas_fuerte(const std::optional<Huella>& env, double dur_s, int sr) {
  if (!env || env->empty()) return {0.0, std::nullopt};
  const double m = std::floor(dur_s * sr);
  if (static_cast<double>(env->size()) <= m) return {0.0, std::nullopt};
  const size_t j = ventana_maxima(*env, static_cast<size_t>(std::max(0.0, m)));
  return {static_cast<double>(j) / sr, dur_s};
}

// Null means that no stretch can be singled out, either because detection failed or because the
// audio is not longer than the window. Passing voz avoids running the detector a second time.
std::optional<std::pair<double, double>> tramo_con_mas_voz(Vista a, double dur_s, int fs, const std::optional<Flags>& voz,
                                                           const FabricaFuenteVoz& fuente) {
  const double m = std::floor(dur_s);
  std::optional<Flags> f = voz;
  if (!f) f = voz_por_segundo(a, fs, fuente);
  if (!f) return std::nullopt;
  if (static_cast<double>(f->size()) <= m) return std::nullopt;
  const size_t j = ventana_maxima(*f, static_cast<size_t>(std::max(0.0, m)));
  return std::make_pair(static_cast<double>(j), dur_s);
}

// ---- the folder

Json clasificar_carpeta(const fs::path& carpeta, Transcriptor* transcribir, std::optional<double> dur_muestra_s,
                        const Avance& avance, const solo::Elegidos& elegidos) {
  const std::vector<fs::path> archivos = archivos_de_audio(carpeta, elegidos);
  // A missing or zero sample length means that pending files are transcribed whole.
  const bool muestrear = dur_muestra_s && *dur_muestra_s != 0.0;
  Json fichas = Json::object();
  std::vector<std::pair<std::string, std::optional<Huella>>> huellas;
  std::map<std::string, double> vad;
  std::map<std::string, std::optional<std::pair<double, double>>> con_voz;

  // Pass 1: features, class rule, voice activity of the doubtful ones.
  const size_t n = archivos.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string k = archivos[i].string();
    if (avance) avance(0.4 * static_cast<double>(i) / static_cast<double>(std::max<size_t>(1, n)), nombre_base(k));
    auto [huella, a] = _huella(archivos[i]);
    if (!a) {
      // An unreadable file gets its entry here but no fingerprint record, so it takes no part in
      // the twin comparison.
      Json ilegible = Json::object();
      filas::GrabadoraEditable(ilegible).fijar_clase(CLASE_VACIO);
      ilegible["motivo"] = "ffmpeg no pudo leerlo";
      ilegible["necesita_transcripcion"] = false;
      fichas[k] = std::move(ilegible);
      continue;
    }
    Json ficha = clasificar_muestras(*a, FS_HUELLA);
    // Files judged to have no voice are checked too, because the share of voiced seconds can turn
    // that verdict around when they are classified again. Without a transcriber the detector would
    // change nothing useful, so it is not run.
    if (transcribir && (ficha["necesita_transcripcion"].get<bool>() || filas::Grabadora(ficha).clase() == CLASE_SIN_VOZ)) {
      const auto flags = voz_por_segundo(*a, FS_HUELLA);
      if (flags && !flags->empty()) {
        vad[k] = herramientas::media(*flags);
        if (filas::Grabadora(ficha).clase() == CLASE_SIN_VOZ) ficha = clasificar_muestras(*a, FS_HUELLA, nullptr, vad[k]);
      }
      if (muestrear && ficha["necesita_transcripcion"].get<bool>())
        con_voz[k] = tramo_con_mas_voz(*a, *dur_muestra_s, FS_HUELLA, flags);
    }
    fichas[k] = std::move(ficha);
    huellas.emplace_back(k, std::move(huella));
  }

  // Twin pass: the quieter of two same recordings is the backup copy.
  auto marcar_copia = [&](const std::string& flojo, const std::string& fuerte) {
    Json& f = fichas[flojo];
    const filas::GrabadoraEditable copia(f);
    copia.fijar_clase(CLASE_VACIO);
    copia.fijar_duplicado_de(fuerte);
    f["necesita_transcripcion"] = false;
    f["motivo"] = "es la copia de seguridad de " + nombre_base(fuerte);
  };
  // Each pair is compared once, and a file already marked as a copy is skipped. When the outer
  // file turns out to be the quieter one, its loop ends, since it no longer stands for a recording
  // of its own. At equal level the earlier file stays.
  for (size_t i = 0; i < huellas.size(); ++i) {
    const auto& [k, hk] = huellas[i];
    if (filas::Grabadora(fichas[k]).es_duplicado()) continue;
    for (size_t j = i + 1; j < huellas.size(); ++j) {
      const auto& [k2, hk2] = huellas[j];
      if (filas::Grabadora(fichas[k2]).es_duplicado() || !hk || !hk2) continue;
      bool gemelos = son_el_mismo_audio(*hk, *hk2, SR_HUELLA);
      if (!gemelos) {
        const double dif = std::abs(static_cast<double>(hk->size()) - static_cast<double>(hk2->size()));
        // This costlier check decodes audio again, so it runs only when the fingerprints did not
        // match and the lengths differ by at most half a second.
        gemelos = dif <= 0.5 * SR_HUELLA &&
                  misma_toma(k, k2, static_cast<double>(hk->size()) / SR_HUELLA, TRAMO_MISMA_TOMA_S, FS);
      }
      if (!gemelos) continue;
      const bool k_fuerte = fichas[k]["nivel_db"].get<double>() >= fichas[k2]["nivel_db"].get<double>();
      if (k_fuerte) {
        marcar_copia(k2, k);
      } else {
        marcar_copia(k, k2);
        break;
      }
    }
  }
  if (!transcribir) return fichas;

  // Pass 3: a sample of each remaining candidate is transcribed.
  std::vector<std::string> pendientes;
  // This has to follow the twin pass, which clears the flag on copies and so spares their
  // transcription.
  for (auto it = fichas.begin(); it != fichas.end(); ++it) {
    if (herramientas::miembro(it.value(), "necesita_transcripcion") == true) pendientes.push_back(it.key());
  }
  std::map<std::string, std::vector<std::pair<double, std::optional<double>>>> muestras;
  std::vector<Llamada> llamadas;
  for (const auto& k : pendientes) {
    std::pair<double, std::optional<double>> fuerte{0.0, std::nullopt};
    if (muestrear) {
      // The search cannot fail: only files read in the first pass can be pending, and each of
      // those left a record here.
      const auto h = std::find_if(huellas.begin(), huellas.end(), [&](const auto& e) { return e.first == k; });
      fuerte = tramo_mas_fuerte(h->second, *dur_muestra_s);
    }
    auto& lista = muestras[k];
    lista.push_back(fuerte);
    const auto cv = con_voz.find(k);
    // The most voiced stretch is added only if it starts at least a third of a sample away from
    // the loudest one. With 30 s samples, starts at 0 and 8 give one sample, 0 and 12 give two.
    if (fuerte.second && cv != con_voz.end() && cv->second &&
        std::abs(cv->second->first - fuerte.first) >= *fuerte.second / 3.0) {
      lista.emplace_back(cv->second->first, cv->second->second);
    }
    // These values match the ones passed to transcribir further down; change both together.
    for (const auto& [ini, dur] : lista) llamadas.push_back({k, ini, dur ? Json(*dur) : Json(), false, std::nullopt});
  }
  if (transcribir->tiene_precalcular()) {
    Avance sub;
    if (avance) sub = [&](double x, const std::string& nombre) { avance(0.4 + 0.6 * x, nombre); };
    transcribir->precalcular(llamadas, sub);
  }
  for (size_t p = 0; p < pendientes.size(); ++p) {
    const std::string& k = pendientes[p];
    if (avance) {
      avance(0.4 + 0.6 * static_cast<double>(p) / static_cast<double>(std::max<size_t>(1, pendientes.size())),
             nombre_base(k));
    }
    std::optional<Json> mejor;
    std::pair<bool, double> clave_mejor{false, 0.0};
    std::pair<double, std::optional<double>> muestra_mejor;
    for (const auto& [ini, dur] : muestras[k]) {
      Json t;
      try {
        // A model that is not loaded ends the whole run, since the exception is passed on. Other
        // failures cost only this sample, and the next one is still tried.
        t = transcribir->transcribir({k, ini, dur ? Json(*dur) : Json(), false, std::nullopt});
      } catch (const ModeloNoCargado&) {
        throw;
      } catch (const std::exception& e) {
        plataforma::relanzar_interrupcion();
        log_aviso("no se pudo transcribir " + k + ": " + e.what());
        continue;
      }
      if (!t.is_object()) t = Json::object();
      const double conf = confianza_de(t);
      // Pairs compare the flag first, so a sample that passes both thresholds with confidence 0.6
      // beats a failing one with 0.95. On a tie the earlier sample, the loudest stretch, stays.
      const std::pair<bool, double> clave{
          calidad_texto(texto_de(t)) >= MIN_CALIDAD_TEXTO && conf >= MIN_CONFIANZA_IDIOMA, conf};
      if (!mejor || clave > clave_mejor) {
        mejor = std::move(t);
        clave_mejor = clave;
        muestra_mejor = {ini, dur};
      }
    }
    // If no sample could be transcribed, the first-pass entry remains, still asking for a
    // transcript.
    if (!mejor) continue;
    // The first pass kept only fingerprints, so the samples are decoded again. The stored voice
    // share goes along, or the evenness rule could reject a file that it had let through before.
    const auto a = pcm(k, 0.0, std::nullopt, FS_HUELLA);
    if (!a) continue;
    const auto v = vad.find(k);
    Json ficha = clasificar_muestras(*a, FS_HUELLA, &*mejor, v == vad.end() ? 0.0 : v->second);
    ficha["muestra_s"] = Json::array({herramientas::redondear(muestra_mejor.first, 1),
                                      muestra_mejor.second ? Json(*muestra_mejor.second) : Json()});
    fichas[k] = std::move(ficha);
  }
  return fichas;
}

}  // namespace velandra
