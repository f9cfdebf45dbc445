/*
 * Works out how far apart the clocks of several cameras are by comparing the loudness of their
 * sound. Clips are decoded to mono PCM, reduced to RMS envelopes and slid against each other until
 * the correlation peaks. This happens at three scales: whole days at one value a second, short
 * stretches at 1000 values a second, and the first seconds of each camera in wider windows.
 * check_timestamp_reliability uses no sound and judges the stored start times alone. Decoding
 * failures end as empty results, nulls or a reason in the returned Json.
 */
#include "sync/sync.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "filas/hora.h"
#include "filas/metraje.h"
#include "filas/plan.h"
#include "herramientas/herramientas.h"
#include "herramientas/numerico.h"
#include "herramientas/registro.h"
#include "medios/pcm.h"
#include "plataforma/interrupcion.h"
#include "plataforma/repartir.h"
#include "plataforma/subproceso.h"

namespace fs = std::filesystem;

namespace sincro {

namespace {

herramientas::CanalRegistro& canal() {
  // Never deleted, so it can still be used while other static objects are being destroyed at exit.
  static auto* c = new herramientas::CanalRegistro("sync");
  return *c;
}

void log_debug(const std::string& l) { canal().debug(l); }
void log_aviso(const std::string& l) { canal().aviso(l); }

std::string entrada(const std::string& path) {
  std::error_code ec;
  const fs::path a = fs::absolute(path, ec);
  // The prefix and the absolute path keep ffmpeg from reading a name that starts with "-" as an
  // option, or one with "http:" as a protocol. If no absolute path can be made, the path goes as
  // given.
  return "file:" + (ec ? path : a.string());
}

// Shortest text that reads back as `x` ("30.0" style is not needed by ffmpeg).
std::string decimal(double x) {
  // The shortest form of a double takes far fewer than 64 characters, so the conversion cannot run
  // out of room.
  char b[64];
  const auto r = std::to_chars(b, b + sizeof b, x);
  return std::string(b, r.ptr);
}

// `corrio` says nothing about success: a program that ran and failed has it true with a non-zero
// `codigo`, and callers that care must look at both.
struct Decodificado {
  bool corrio = false;  // the program ran to its end within the limit
  int codigo = -1;
  std::string salida;
  std::string fallo;    // why it did not run
};

Decodificado decodificar(const std::vector<std::string>& argv, double limite_s) {
  plataforma::OpcionesProceso op;
  op.capturar_salida = true;
  op.capturar_error = true;
  op.limite_s = limite_s;
  Decodificado d;
  try {
    auto r = plataforma::ejecutar(argv, op);
    if (r.vencido) {
      d.fallo = "más de " + herramientas::fijo(limite_s, 0) + " s";
      return d;
    }
    d.corrio = true;
    d.codigo = r.codigo;
    d.salida = std::move(r.salida);
  } catch (const std::exception& e) {
    // Comes first in the handler, so that an interruption it rethrows is not recorded as a failed
    // decoding.
    plataforma::relanzar_interrupcion();
    d.fallo = e.what();
  }
  return d;
}

// The mono PCM of `p` as decodificar gives a child's output.
Decodificado decodificar(const medios::PedidoPcm& p) {
  Decodificado d;
  try {
    const auto r = medios::pcm_mono(
        p, [&](std::span<const std::uint8_t> b) { d.salida.append(reinterpret_cast<const char*>(b.data()), b.size()); });
    if (!r.corrio || r.vencido) {
      // Blocks may already have been appended when the limit strikes; a failed result carries no
      // partial sound.
      d.salida.clear();
      d.fallo = r.vencido ? "más de " + herramientas::fijo(p.limite_s, 0) + " s" : r.fallo;
      return d;
    }
    d.corrio = true;
    d.codigo = r.codigo;
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    d.salida.clear();
    d.fallo = e.what();
  }
  return d;
}

medios::PedidoPcm pedido_pcm(const std::string& path, int sr, double limite_s) {
  medios::PedidoPcm p;
  p.archivo = path;
  p.tasa = sr;
  p.limite_s = limite_s;
  return p;
}

template <class T>
std::vector<T> muestras_s16(const std::string& bytes) {
  // An odd count means half a sample at the end, so the output cannot be trusted to be 16-bit
  // sound.
  if (bytes.size() % 2 != 0) throw std::runtime_error("salida de " + std::to_string(bytes.size()) + " bytes impar");
  std::vector<T> x(bytes.size() / 2);
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::int16_t v;
    // The copy avoids reading a 16-bit value through a char pointer that may not be aligned for
    // it. Bytes are taken in the machine's own order.
    std::memcpy(&v, bytes.data() + 2 * i, 2);
    x[i] = static_cast<T>(v);
  }
  return x;
}

// Has the same keys as veredicto, so callers read both alike; a null offset means that no shift
// was found.
Json rechazo(const std::string& motivo) {
  return {{"offset", nullptr}, {"sigmas", 0.0}, {"correlacion", 0.0}, {"solape_s", 0}, {"ok", false}, {"motivo", motivo}};
}

// The default range is empty, since hi is below lo.
struct Rango {
  long long lo = 0, hi = -1;
};

Rango rango(std::size_t la, std::size_t lb, double t_ref, double t_tgt, std::optional<double> margen_s,
            std::optional<double> desfase_max_s) {
  // The bound is on the offset, t_ref − t_tgt + d, and takes precedence over `margen_s`. Rounding
  // inwards keeps both ends within it. With t_ref = 1000, t_tgt = 1300 and a bound of 600, d runs
  // from −300 to 900, which are offsets of −600 and 600.
  if (desfase_max_s) {
    return {static_cast<long long>(std::ceil(t_tgt - t_ref - *desfase_max_s)),
            static_cast<long long>(std::floor(t_tgt - t_ref + *desfase_max_s))};
  }
  // Without a margin this spans the longer envelope; the caller then cuts it to shifts with enough
  // overlap.
  const double m = margen_s ? *margen_s : static_cast<double>(std::max(la, lb));
  const auto mi = static_cast<long long>(m);
  return {-mi, mi};
}

double suma_directa(const std::vector<double>& a, const std::vector<double>& b, long long d, long long n) {
  // Pairs a[t + d] with b[t]. A positive d skips the first d values of a, a negative one skips
  // those of b. `n` must not exceed the overlap at d, as nothing here checks it.
  const long long ia = std::max(0LL, d), ib = std::max(0LL, -d);
  double s = 0.0;
  for (long long k = 0; k < n; ++k) s += a[ia + k] * b[ib + k];
  return s;
}

Json veredicto(double t_ref, double t_tgt, std::size_t la, std::size_t lb, long long d, double z, long long n, double p) {
  // What has to be added to the target's clock to put it on the reference's. With t_ref = 1000,
  // t_tgt = 1300 and d = 20 it is −280: the target then starts at 1020, 20 s into the reference.
  const double offset = t_ref - t_tgt + static_cast<double>(d);
  const double fin_ref = t_ref + static_cast<double>(la);
  const double fin_tgt = t_tgt + offset + static_cast<double>(lb);
  const double dist = std::abs(fin_ref - fin_tgt);
  // A strong peak is not enough: once aligned, both recordings must also end within
  // MAX_FIN_DISTINTO_S of each other. When both tests fail, the reason given is the weak peak.
  const bool ok = z >= MIN_SIGMAS && dist <= MAX_FIN_DISTINTO_S;
  std::string motivo;
  if (!ok) {
    if (z < MIN_SIGMAS) {
      motivo = "pico débil (" + herramientas::fijo(z, 1) + " sigmas, hacen falta " + herramientas::fijo(MIN_SIGMAS, 1) + ")";
    } else {
      motivo = "los finales quedan a " + herramientas::fijo(dist / 60.0, 0) + " min: alineación dudosa";
    }
  }
  return {{"offset", offset}, {"sigmas", z}, {"correlacion", p}, {"solape_s", n}, {"ok", ok}, {"motivo", motivo}};
}

Json desfase(std::span<const float> env_ref, double t_ref, std::span<const float> env_tgt, double t_tgt,
             std::optional<double> margen_s, std::optional<double> desfase_max_s, bool rapido) {
  // Has to come before the limits on the shift, which subtract MIN_SOLAPE_S from both lengths.
  if (env_ref.size() < static_cast<std::size_t>(MIN_SOLAPE_S) || env_tgt.size() < static_cast<std::size_t>(MIN_SOLAPE_S)) {
    return rechazo("una de las cámaras tiene menos de 10 minutos de audio");
  }
  const std::vector<double> a = _norm(env_ref), b = _norm(env_tgt);
  const auto la = static_cast<long long>(a.size()), lb = static_cast<long long>(b.size());
  Rango r = rango(a.size(), b.size(), t_ref, t_tgt, margen_s, desfase_max_s);
  // Only shifts with an overlap of at least MIN_SOLAPE_S count: d in [-(lb - 600), la - 600].
  const long long lo = std::max(r.lo, -(lb - MIN_SOLAPE_S)), hi = std::min(r.hi, la - MIN_SOLAPE_S);
  if (lo > hi) {
    if (!desfase_max_s) return rechazo("las dos cámaras no llegan a solaparse 10 minutos");
    // Searched only within the bound around what the clocks say: a camera whose clock is farther
    // off than that is never reached, and its hour is set by hand.
    return rechazo("sus relojes difieren en más de " + herramientas::fijo(*desfase_max_s / 60.0, 0) +
                   " minutos, lo que alcanza la búsqueda, o no grabaron 10 minutos a la vez: la hora de esta cámara se "
                   "puede poner a mano");
  }

  std::vector<double> aprox;  // z of every shift lo … hi by FFT, to pick the few worth summing
  // With 65 shifts or fewer `aprox` stays empty, and the loop below sums each of them directly.
  if (rapido && hi - lo > 64) {
    // An FFT correlation is circular. Padding to both lengths together keeps positive shifts from
    // wrapping onto negative ones.
    const std::size_t m = herramientas::potencia_de_dos(a.size() + b.size());
    auto A = herramientas::rfft(std::span<const double>(a), m);
    const auto B = herramientas::rfft(std::span<const double>(b), m);
    for (std::size_t k = 0; k < A.size(); ++k) A[k] *= std::conj(B[k]);
    const auto c = herramientas::irfft(std::move(A), m);  // c[d] = Σ a[t + d]·b[t], negative d at m + d
    aprox.resize(static_cast<std::size_t>(hi - lo + 1));
    for (long long d = lo; d <= hi; ++d) {
      const long long n = std::min(la - std::max(0LL, d), lb - std::max(0LL, -d));
      const double s = c[static_cast<std::size_t>(d >= 0 ? d : static_cast<long long>(m) + d)];
      // z is the mean product times √n. The mean over a short overlap strays further from 0 by
      // chance, about 1/√n for unrelated noise, and this factor evens that out: a mean of 0.1 over
      // 3600 s gives z = 6, over 900 s only 3.
      aprox[d - lo] = s / static_cast<double>(n) * std::sqrt(static_cast<double>(n));
    }
  }
  // The FFT's rounding is far below this; every shift that could be the best by direct sums is
  // summed directly, so the shift, its z and the lower-shift tie rule are those of the sums.
  const double tolerancia = 1e-6;
  double tope = -INFINITY;
  for (double z : aprox) tope = std::max(tope, z);

  bool hay = false;
  long long bd = 0, bn = 0;
  double bz = 0.0, bp = 0.0;
  for (long long d = lo; d <= hi; ++d) {
    // Leaves out shifts whose approximate z is clearly below the top one. Near ties all pass and
    // are decided by the direct sums.
    if (!aprox.empty() && aprox[d - lo] < tope - tolerancia) continue;
    const long long n = std::min(la - std::max(0LL, d), lb - std::max(0LL, -d));
    const double p = suma_directa(a, b, d, n) / static_cast<double>(n);
    const double z = p * std::sqrt(static_cast<double>(n));
    // Strictly greater, with shifts rising, so among equal values the lowest shift stays.
    if (!hay || z > bz) {
      hay = true;
      bd = d;
      bz = z;
      bn = n;
      bp = p;
    }
  }
  return veredicto(t_ref, t_tgt, a.size(), b.size(), bd, bz, bn, bp);
}

std::vector<double> rms_env(std::span<const float> x, std::size_t w) {
  std::vector<double> e;
  auto rms = [](std::span<const float> v) {
    float s = 0.0f;
    for (float y : v) s += y * y;
    return std::sqrt(static_cast<double>(s / static_cast<float>(v.size())));
  };
  // Sound shorter than one window still gives one value, from what there is. Longer sound loses
  // its incomplete last window.
  if (x.size() < w) {
    if (!x.empty()) e.push_back(rms(x));
    return e;
  }
  for (std::size_t i = 0; i + w <= x.size(); i += w) e.push_back(rms(x.subspan(i, w)));
  return e;
}

void norm_rms(std::vector<double>& v) {
  const double m = herramientas::media(v);
  for (double& x : v) x -= m;
  const double s = herramientas::desviacion(v);
  // A practically constant envelope is centred but not scaled, as dividing by a deviation near 0
  // would blow rounding errors up into a signal.
  if (s > 1e-8) {
    for (double& x : v) x /= s;
  }
}

std::string con_signo_entero(double x) { return herramientas::fijo_con_signo(x, 0); }

}  // namespace


// Gives one RMS value for each whole second. A failed decoding is logged and gives an empty
// envelope. The exit code is not looked at, so sound decoded before an error still counts.
std::vector<float> envolvente_clip(const std::string& path, int sr) {
  const auto d = decodificar(pedido_pcm(path, sr, 120.0));
  std::vector<float> x;
  try {
    if (!d.corrio) throw std::runtime_error(d.fallo);
    x = muestras_s16<float>(d.salida);
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    log_debug("audio " + path + ": " + e.what());
    return {};
  }
  // The incomplete last second is dropped, so a clip under one second gives an empty envelope.
  const std::size_t n = x.size() / static_cast<std::size_t>(sr);
  std::vector<float> env(n);
  for (std::size_t k = 0; k < n; ++k) {
    double s = 0.0;
    for (std::size_t j = k * sr; j < (k + 1) * sr; ++j) s += static_cast<double>(x[j]) * x[j];
    env[k] = static_cast<float>(std::sqrt(s / sr));
  }
  return env;
}

// Lays the clips on one timeline of one value a second from the earliest start. Seconds that no
// clip covers stay 0. An empty `clip` falls back to envolvente_clip.
EnvolventeDia envolvente_evento(const std::vector<std::pair<std::string, double>>& clips, const FuenteEnvolvente& clip) {
  EnvolventeDia r;
  if (clips.empty()) return r;
  std::vector<std::size_t> orden(clips.size());
  for (std::size_t i = 0; i < orden.size(); ++i) orden[i] = i;
  // Sorts indices and not the clips, which belong to the caller; clips with equal starts keep
  // their order.
  std::stable_sort(orden.begin(), orden.end(), [&](std::size_t x, std::size_t y) { return clips[x].second < clips[y].second; });
  r.t_ini = clips[orden.front()].second;
  std::vector<std::vector<float>> envs;
  double fin = -INFINITY;
  for (std::size_t i : orden) {
    envs.push_back(clip ? clip(clips[i].first) : envolvente_clip(clips[i].first));
    // A clip without an envelope still takes up one second of the day.
    fin = std::max(fin, clips[i].second + std::max(1.0, static_cast<double>(envs.back().size())));
  }
  // The two extra slots make up for fractions cut off here and below. With starts 100.5 and 160.7
  // and ten values in the second clip, the span is 70.2 s: 72 slots, of which that clip fills 60 …
  // 69.
  const auto largo = static_cast<std::size_t>(static_cast<long long>(fin - r.t_ini) + 2);
  r.valores.assign(largo, 0.0f);
  for (std::size_t c = 0; c < orden.size(); ++c) {
    const auto& e = envs[c];
    if (e.empty()) continue;
    const auto i = static_cast<std::size_t>(static_cast<long long>(clips[orden[c]].second - r.t_ini));
    const std::size_t j = std::min(largo, i + e.size());
    // Where clips overlap the louder value stays, so the order of the clips does not change the
    // result.
    for (std::size_t k = i; k < j; ++k) r.valores[k] = std::max(r.valores[k], e[k - i]);
  }
  return r;
}

std::vector<double> _norm(std::span<const float> v) {
  std::vector<double> x(v.begin(), v.end());
  const double m = herramientas::media(x);
  for (double& y : x) y -= m;
  const double s = herramientas::desviacion(x);
  // Written as a negation so that a NaN deviation lands here too. An all-zero envelope correlates
  // as 0 at each shift and thus shows no peak.
  if (!(s > 1e-9)) {
    std::fill(x.begin(), x.end(), 0.0);
  } else {
    for (double& y : x) y /= s;
  }
  return x;
}

Json desfase_evento(std::span<const float> env_ref, double t_ref, std::span<const float> env_tgt, double t_tgt,
                    std::optional<double> margen_s, std::optional<double> desfase_max_s) {
  // Both public searches share one body. The last argument merely turns on the FFT shortlist, and
  // the winning shift is summed directly either way.
  return desfase(env_ref, t_ref, env_tgt, t_tgt, margen_s, desfase_max_s, true);
}

Json desfase_evento_directo(std::span<const float> env_ref, double t_ref, std::span<const float> env_tgt, double t_tgt,
                            std::optional<double> margen_s, std::optional<double> desfase_max_s) {
  return desfase(env_ref, t_ref, env_tgt, t_tgt, margen_s, desfase_max_s, false);
}

namespace {

// RMS per block of `bloque` samples of x, each sample taken as `escala` times its value.
template <class T>
std::optional<std::vector<double>> rms_por_bloques(std::span<const T> x, std::size_t bloque, double escala) {
  const std::size_t n = bloque > 0 ? x.size() / bloque : 0;
  // Without one whole block, or with a block size of 0, there is no envelope at all; callers get
  // no value instead of an empty list.
  if (n == 0) return std::nullopt;
  std::vector<double> env(n);
  for (std::size_t k = 0; k < n; ++k) {
    double s = 0.0;
    for (std::size_t j = k * bloque; j < (k + 1) * bloque; ++j) {
      const double v = static_cast<double>(x[j]) * escala;
      s += v * v;
    }
    env[k] = std::sqrt(s / static_cast<double>(bloque));
  }
  return env;
}

}  // namespace

std::optional<std::vector<double>> envolvente_tramo(const std::string& path, double ini, double dur, int sr) {
  medios::PedidoPcm p = pedido_pcm(path, 16000, 120.0);
  p.desde = decimal(std::max(0.0, ini));
  p.durante = decimal(dur);
  const auto d = decodificar(p);
  // Stricter than envolvente_clip: a non-zero exit code discards the sound. The odd length is
  // ruled out here because muestras_s16 would throw on it.
  if (!d.corrio || d.codigo != 0 || d.salida.empty() || d.salida.size() % 2 != 0) return std::nullopt;
  const auto x = muestras_s16<std::int16_t>(d.salida);
  // The rate of the envelope sets the block: 1000 values a second take 16 samples each. Above
  // 16000 the division gives 0 and no envelope results.
  return rms_por_bloques(std::span<const std::int16_t>(x), static_cast<std::size_t>(16000 / sr), 1.0);
}

std::optional<std::vector<double>> envolvente_de(std::span<const float> x, int sr) {
  // Samples of 16-bit sound over 32768 give back their 16-bit values exactly.
  return rms_por_bloques(x, static_cast<std::size_t>(16000 / sr), 32768.0);
}

std::pair<double, double> _desfase_envolventes(std::span<const double> env_ref, std::span<const double> env_tgt, int sr,
                                               double busqueda_s) {
  const std::size_t n = std::min(env_ref.size(), env_tgt.size());
  // Less than one second in common is too little to compare, and gives confidence 0.
  if (n < static_cast<std::size_t>(sr)) return {0.0, 0.0};
  std::vector<double> a(env_ref.begin(), env_ref.begin() + n), b(env_tgt.begin(), env_tgt.begin() + n);
  const double ma = herramientas::media(a), mb = herramientas::media(b);
  for (double& x : a) x -= ma;
  for (double& x : b) x -= mb;
  // Twice the length leaves room for both signs of lag without wrapping.
  const std::size_t m = herramientas::potencia_de_dos(2 * n);
  auto B = herramientas::rfft(std::span<const double>(b), m);
  const auto A = herramientas::rfft(std::span<const double>(a), m);
  // The conjugate is on the reference, so corr[lag] sums b[t + lag]·a[t]: a positive lag means the
  // sound comes later in the target. desfase conjugates the target instead, and its shift has the
  // opposite sense.
  for (std::size_t k = 0; k < B.size(); ++k) B[k] *= std::conj(A[k]);
  const auto corr = herramientas::irfft(std::move(B), m);
  // Limited while still a double, so a huge `busqueda_s` cannot overflow the conversion. Beyond n
  // − 1 the envelopes no longer overlap.
  const auto lim = static_cast<long long>(std::min<double>(std::trunc(busqueda_s * sr), static_cast<double>(n - 1)));
  long long pico = -lim;
  double mejor = -INFINITY;
  for (long long lag = -lim; lag <= lim; ++lag) {
    // Negative lags sit at the end of the circular result: −1 is at m − 1.
    const double v = corr[static_cast<std::size_t>(lag >= 0 ? lag : static_cast<long long>(m) + lag)];
    if (v > mejor) {
      mejor = v;
      pico = lag;
    }
  }
  double na = 0.0, nb = 0.0;
  for (double x : a) na += x * x;
  for (double x : b) nb += x * x;
  const double norma = std::sqrt(na) * std::sqrt(nb);
  // Dividing by both energies makes the confidence independent of loudness, with 1 for identical
  // shapes. Two flat envelopes give 0 instead of a division by nearly nothing.
  return {static_cast<double>(pico) / sr, norma > 1e-9 ? mejor / norma : 0.0};
}

Json sincronia_fina(const std::string& ref_path, double ref_ini, const std::string& tgt_path, double tgt_ini, double dur_s,
                    double busqueda_s) {
  std::optional<std::vector<double>> a, b;
  // The two stretches are decoded in parallel. Each task writes a variable of its own, so no lock
  // is needed.
  plataforma::repartir(2, 2, [&](size_t i) {
    if (i == 0) a = envolvente_tramo(ref_path, ref_ini, dur_s);
    else b = envolvente_tramo(tgt_path, tgt_ini, dur_s);
  });
  return sincronia_fina_de(a, b, busqueda_s);
}

Json sincronia_fina_de(const std::optional<std::vector<double>>& env_ref, const std::optional<std::vector<double>>& env_tgt,
                       double busqueda_s) {
  // The offset of 0 is a filler here; `metodo` and the zero confidence tell it from a measured 0.
  if (!env_ref || !env_tgt) return {{"offset", 0.0}, {"confianza", 0.0}, {"metodo", "sin_audio"}};
  // Both envelopes are taken as 1000 values a second, so a lag of 250 values reads as 0.25 s.
  // Other rates would scale the offset wrongly.
  const auto [off, conf] = _desfase_envolventes(*env_ref, *env_tgt, 1000, busqueda_s);
  return {{"offset", herramientas::redondear(off, 3)}, {"confianza", herramientas::redondear(conf, 3)}, {"metodo", "audio_fino"}};
}

Json check_timestamp_reliability(const Json& footage_analysis) {
  std::vector<std::pair<std::string, std::vector<double>>> camaras;
  if (footage_analysis.is_object()) {
    for (const auto& [_, fila] : footage_analysis.items()) {
      const filas::Metraje m(fila);
      if (m.tipo() != filas::kTipoVideo) continue;
      const Json& fuente = m.fuente_hora_guardada();
      // Starts with no stored source, or taken from the file's modification time, say nothing
      // about the camera's clock and are not compared.
      if (fuente.is_null() || fuente == "mtime") continue;
      const std::optional<double> t = m.inicio();
      if (!t) continue;
      const std::string cam = m.camara();
      // A linear search in a vector keeps the cameras in the order they first appear.
      auto it = std::find_if(camaras.begin(), camaras.end(), [&](const auto& c) { return c.first == cam; });
      if (it == camaras.end()) {
        camaras.push_back({cam, {}});
        it = camaras.end() - 1;
      }
      it->second.push_back(*t);
    }
  }
  // One camera has nothing to disagree with, so the answer is reliable.
  if (camaras.size() < 2) {
    return {{"reliable", true}, {filas::hora::kMotivo, "single camera or all mtime"}, {"spread_h", 0.0}, {"cam_ranges", Json::object()}};
  }
  Json rangos = Json::object();
  double max_dur = -INFINITY, min_min = INFINITY, max_min = -INFINITY;
  for (const auto& [cam, ts] : camaras) {
    const auto [lo, hi] = std::minmax_element(ts.begin(), ts.end());
    rangos[cam] = {{"min", *lo}, {"max", *hi}, {filas::hora::kDuracion, *hi - *lo}};
    max_dur = std::max(max_dur, *hi - *lo);
    min_min = std::min(min_min, *lo);
    // Takes the first start of each camera, not its last: the spread is the distance between the
    // earliest and the latest camera to begin.
    max_min = std::max(max_min, *lo);
  }
  // When each camera has a single start, all spans are 0, and one hour stands in for them.
  if (!(max_dur > 0)) max_dur = 3600.0;
  const double spread = max_min - min_min;
  // Three times the longest camera span, but at least 3 hours: a span of 2 h allows 6 h, one of 30
  // min still allows 3 h.
  const double umbral = std::max(3.0 * max_dur, 10800.0);
  return {{"reliable", spread <= umbral},
          {filas::hora::kMotivo, "clock spread " + herramientas::fijo(spread / 3600, 2) + "h vs threshold " +
                         herramientas::fijo(umbral / 3600, 2) + "h"},
          {"spread_h", spread / 3600.0},
          {"cam_ranges", rangos}};
}

// Joins sound from the clips in the given order until `duration_s` is filled. The pieces follow
// one another without gaps, whatever pauses lay between the recordings. A clip that fails is
// passed over and the next one fills its place; no value comes back if none gave sound.
std::optional<std::vector<float>> extract_audio(const std::vector<std::string>& clip_paths, double duration_s, int sr) {
  double restante = duration_s;
  std::vector<float> todo;
  bool alguno = false;
  for (const std::string& p : clip_paths) {
    if (restante <= 0) break;
    const auto d = decodificar({herramientas::ruta("ffmpeg"), "-y", "-i", entrada(p), "-t", decimal(restante), "-ac", "1",
                                "-ar", std::to_string(sr), "-f", "s16le", "-vn", "pipe:1"},
                               60.0);
    try {
      if (!d.corrio) throw std::runtime_error(d.fallo);
      if (d.codigo != 0 || d.salida.empty()) continue;
      const auto x = muestras_s16<float>(d.salida);
      if (x.empty()) continue;
      todo.insert(todo.end(), x.begin(), x.end());
      alguno = true;
      // Subtracts what was really decoded: of 600 s, a first clip of 250 s leaves 350 to ask of
      // the next.
      restante -= static_cast<double>(x.size()) / sr;
    } catch (const std::exception& e) {
      plataforma::relanzar_interrupcion();
      log_debug("Audio extract failed " + p + ": " + e.what());
    }
  }
  if (!alguno) return std::nullopt;
  return todo;
}

// Correlates two sounds by their RMS per window, returning the lag in seconds and a confidence
// from 0 to 1. A positive lag means that the target's start matches a later point of the
// reference.
std::pair<double, double> rms_correlate(std::span<const float> ref, std::span<const float> tgt, int sr, double window_s) {
  const auto w = static_cast<std::size_t>(std::max(1LL, static_cast<long long>(sr * window_s)));
  std::vector<double> a = rms_env(ref, w), b = rms_env(tgt, w);
  // Two windows or fewer cannot show a shape; the zero confidence makes the caller reject the lag.
  if (a.size() < 3 || b.size() < 3) return {0.0, 0.0};
  norm_rms(a);
  norm_rms(b);
  const auto la = static_cast<long long>(a.size()), lb = static_cast<long long>(b.size());
  long long mejor_k = -(lb - 1);
  double mejor = -INFINITY;
  // Visits each lag that leaves at least one window in common, from the target's last window on
  // the reference's first to the reverse.
  for (long long k = -(lb - 1); k <= la - 1; ++k) {
    double s = 0.0;
    for (long long n = std::max(0LL, -k); n < lb && n + k < la; ++n) s += a[n + k] * b[n];
    if (s > mejor) {
      mejor = s;
      mejor_k = k;
    }
  }
  double na = 0.0, nb = 0.0;
  for (double x : a) na += x * x;
  for (double x : b) nb += x * x;
  // Divides by the energy of the whole envelopes, not of the overlap, so a match on a few windows
  // scores low. The small term avoids 0/0 on flat sound, and an inverse match is clamped to 0.
  const double conf = std::clamp(mejor / (std::sqrt(na) * std::sqrt(nb) + 1e-8), 0.0, 1.0);
  return {static_cast<double>(mejor_k) * window_s, conf};
}

// Returns a clock correction in seconds for each camera, or null where the sound did not settle
// it. `max_lag_s` limits both how much sound is read per camera and the lag accepted.
Json audio_sync_offsets(const Json& footage_analysis, double max_lag_s) {
  std::map<std::string, std::vector<std::pair<double, std::string>>> camaras;
  if (footage_analysis.is_object()) {
    for (const auto& [ruta, fila] : footage_analysis.items()) {
      const filas::Metraje m(fila);
      if (m.tipo() != filas::kTipoVideo) continue;
      // A row without a start sets no raw start (it would read as epoch 0).
      const std::optional<double> t = m.inicio();
      if (!t) continue;
      camaras[m.camara()].push_back({*t, ruta});
    }
  }
  Json r = Json::object();
  if (camaras.size() < 2) return r;
  // Sorting by start, then path, puts each camera's earliest clip first; its start is the raw time
  // used below.
  for (auto& [_, l] : camaras) std::sort(l.begin(), l.end());
  auto rutas = [](const std::vector<std::pair<double, std::string>>& l) {
    std::vector<std::string> v;
    for (const auto& [_, p] : l) v.push_back(p);
    return v;
  };
  auto linea = [](const std::string& s) { std::cout << s << '\n' << std::flush; };
  const std::string tope = std::to_string(static_cast<long long>(max_lag_s));
  // The map is ordered by name, so the reference is the camera whose name sorts first, whatever
  // its hour.
  const auto& [ref_id, ref_clips] = *camaras.begin();
  const double ref_raw = ref_clips.front().first;
  linea("  [sync] Extracting reference audio (" + ref_id + ", ≤" + tope + "s)…");
  const auto ref_audio = extract_audio(rutas(ref_clips), max_lag_s);
  if (!ref_audio || ref_audio->empty()) {
    log_aviso("[sync] Reference audio extraction failed — skipping audio sync");
    // Without reference sound the result stays empty, with no null for the other cameras.
    return r;
  }
  r[ref_id] = 0.0;
  for (auto it = std::next(camaras.begin()); it != camaras.end(); ++it) {
    const auto& [cam, clips] = *it;
    const double tgt_raw = clips.front().first;
    linea("  [sync] Extracting target audio (" + cam + ", ≤" + tope + "s)…");
    const auto audio = extract_audio(rutas(clips), max_lag_s);
    if (!audio || audio->empty()) {
      linea("  [sync] " + cam + ": audio extraction failed → sequence fallback");
      r[cam] = nullptr;
      continue;
    }
    const auto [lag, conf] = rms_correlate(*ref_audio, *audio, 16000);
    if (std::abs(lag) > max_lag_s) {
      linea("  [sync] " + cam + ": lag " + con_signo_entero(lag) + "s out of window (±" + herramientas::fijo(max_lag_s, 0) +
            "s) → sequence fallback");
      r[cam] = nullptr;
      continue;
    }
    if (conf >= 0.15) {
      // The difference between the clocks less the one heard. With starts of 1000 and 1300 and a
      // lag of 20 s it is 280: the target's clock runs 280 s ahead. The sign is opposite to the
      // offset of desfase_evento, which would be −280 here.
      const double correccion = (tgt_raw - ref_raw) - lag;
      r[cam] = correccion;
      linea("  [sync] " + cam + ": " + herramientas::fijo(std::abs(lag), 0) + "s " + (lag >= 0 ? "after" : "before") +
            " ref (confidence " + herramientas::fijo(conf, 2) + ") → clock correction " + con_signo_entero(correccion) + "s");
    } else {
      linea("  [sync] " + cam + ": low confidence " + herramientas::fijo(conf, 2) + " → sequence fallback");
      r[cam] = nullptr;
    }
  }
  return r;
}

}  // namespace sincro
