/*
 * Measures how far one audio signal is shifted against another. Samples are correlated through
 * their spectra; the peak within the allowed lags gives the shift, and its height over the
 * surrounding noise tells how clear it is. One path works on the samples, with a whitened and
 * optionally band-limited spectrum, and another on coarse loudness envelopes of the speech band.
 * The placement functions look for one signal inside another, first cutting a long clip to its
 * middle. No state is kept between calls.
 */
#include "velandra/senal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>

#include "herramientas/herramientas.h"
#include "medios/pcm.h"
#include "plataforma/interrupcion.h"
#include "velandra/blanqueo.h"
#include "velandra/registro.h"

namespace velandra {

namespace fs = std::filesystem;
using herramientas::Complejo;
using herramientas::Espectro;
using herramientas::Reales;

namespace {

// The lag window of a correlation of length n: lags −lim … +lim (v[j] holds lag j − lim), lim
// kept below n / 2 so the two ends never overlap.
Reales ventana_de_retardos(const Reales& cc, std::size_t lim) {
  // `cc` must not be empty, or n - 1 wraps. Negative lags sit at the end of a circular correlation
  // and are moved to the front: with n = 8 and lim = 5, lim becomes 3 and the result is cc[5..7]
  // followed by cc[0..3].
  const std::size_t n = cc.size();
  lim = std::min(lim, (n - 1) / 2);
  Reales v(2 * lim + 1);
  std::copy(cc.end() - static_cast<std::ptrdiff_t>(lim), cc.end(), v.begin());
  std::copy(cc.begin(), cc.begin() + static_cast<std::ptrdiff_t>(lim) + 1, v.begin() + static_cast<std::ptrdiff_t>(lim));
  return v;
}

// On equal maxima the lowest index wins.
std::size_t primer_maximo(const Reales& v) {
  return static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

// Population standard deviation of v without the indices [desde, hasta).
double desviacion_fuera(const Reales& v, std::size_t desde, std::size_t hasta) {
  // Both ends are clamped, so a range reaching past `v` is allowed. If it covers everything there
  // is nothing to measure and the result is 0.
  hasta = std::min(hasta, v.size());
  desde = std::min(desde, hasta);
  const std::size_t cuenta = v.size() - (hasta - desde);
  if (cuenta == 0) return 0.0;
  double s = 0.0;
  for (std::size_t j = 0; j < desde; ++j) s += v[j];
  for (std::size_t j = hasta; j < v.size(); ++j) s += v[j];
  const double m = s / static_cast<double>(cuenta);
  double q = 0.0;
  for (std::size_t j = 0; j < desde; ++j) q += (v[j] - m) * (v[j] - m);
  for (std::size_t j = hasta; j < v.size(); ++j) q += (v[j] - m) * (v[j] - m);
  return std::sqrt(q / static_cast<double>(cuenta));
}

// Peak over the deviation of everything outside ±0.005 s of it.
double nitidez_en(const Reales& v, std::size_t i, int fs) {
  // At 16000 Hz this is 80 samples, so indices i - 80 to i + 79 are left out of the noise.
  const std::size_t ex = static_cast<std::size_t>(0.005 * fs);
  const double ruido = desviacion_fuera(v, i >= ex ? i - ex : 0, i + ex);
  // With almost no deviation outside the peak, or nothing outside it, the sharpness is 0 instead
  // of a division by nearly zero.
  return ruido > 1e-12 ? v[i] / ruido : 0.0;
}

// The mean comes from the real samples and is removed before padding, so the padding stays at zero
// and adds no step of its own.
Reales sin_media(Vista x, std::size_t n) {
  double s = 0.0;
  for (float f : x) s += f;
  const double m = x.empty() ? 0.0 : s / static_cast<double>(x.size());
  Reales r(n);
  std::size_t k = std::min(n, x.size());
  for (std::size_t j = 0; j < k; ++j) r[j] = static_cast<double>(x[j]) - m;
  std::fill(r.begin() + static_cast<std::ptrdiff_t>(k), r.end(), 0.0);
  return r;
}

Reales sin_media(const Reales& x) {
  double s = 0.0;
  for (double f : x) s += f;
  const double m = x.empty() ? 0.0 : s / static_cast<double>(x.size());
  Reales r(x.size());
  for (std::size_t j = 0; j < x.size(); ++j) r[j] = x[j] - m;
  return r;
}

// R = A × conj(B), whitened by |R|^beta, band-limited and scaled by 1/n (the inverse's scale,
// applied here to the in-band bins only), written over A.
void espectro_cruzado(Espectro& A, const Complejo* B, double beta, std::optional<Banda> banda, int fs, std::size_t n) {
  std::size_t k0 = 0, k1 = A.size();
  if (banda) std::tie(k0, k1) = bins_de_banda(banda->desde, banda->hasta, fs, n, A.size());
  // Bins outside [k0, k1) are cleared because the inverse transform reads the whole of `A`. `B` is
  // read at the same indexes, so it needs at least k1 bins.
  std::fill(A.begin(), A.begin() + static_cast<std::ptrdiff_t>(k0), Complejo(0.0, 0.0));
  std::fill(A.begin() + static_cast<std::ptrdiff_t>(k1), A.end(), Complejo(0.0, 0.0));
  if (k1 > k0) cruzar_blanqueado(A.data() + k0, B + k0, k1 - k0, beta, 1.0 / static_cast<double>(n));
}

}  // namespace

// Fixed notation with the shortest digits that read back to the same value, never an exponent:
// 1e-05 becomes 0.00001. The buffer has room for the largest and the smallest doubles written this
// way.
std::string segundos_texto(double s) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::optional<Muestras> pcm(const fs::path& path, double ini, std::optional<double> dur, int fs) {
  medios::PedidoPcm pedido;
  pedido.archivo = path;
  pedido.tasa = fs;
  // A negative start is moved to 0 but the duration is not shortened: from -2 for 10 seconds reads
  // seconds 0 to 10.
  pedido.desde = segundos_texto(std::max(0.0, ini));
  if (dur) pedido.durante = segundos_texto(*dur);
  pedido.limite_s = LIMITE_FFMPEG_S;
  Muestras out;
  try {
    const auto r = medios::pcm_s16(pedido, [&](std::span<const std::int16_t> m) {
      // Division by 32768 maps the 16-bit range to [-1, 1): -32768 gives -1 and 16384 gives 0.5.
      for (const std::int16_t v : m) out.push_back(static_cast<float>(v) / 32768.0f);
    });
    if (!r.corrio) throw std::runtime_error(r.fallo);
    // A timeout throws away what was decoded so far, unlike a failing exit code.
    if (r.vencido) throw std::runtime_error("ffmpeg no terminó en " + segundos_texto(LIMITE_FFMPEG_S) + " s");
    // A dangling odd byte is dropped. The exit status is only noted: partial audio is kept.
    if (r.codigo != 0) log_debug("audio " + path.string() + ": ffmpeg terminó con código " + std::to_string(r.codigo));
  } catch (const std::exception& e) {
    plataforma::relanzar_interrupcion();
    log_debug("audio " + path.string() + ": " + e.what());
    return std::nullopt;
  }
  // No samples and a failed decode look the same to the caller, so a returned vector is never
  // empty.
  if (out.empty()) return std::nullopt;
  return out;
}

Correlacion gcc_phat_unico(Vista a, Vista b, int fs, double max_tau, double beta, std::optional<Banda> banda) {
  if (a.size() + b.size() == 0) return {};
  // Sized from both lengths together, so the circular correlation has room for every lag without
  // one end wrapping onto the other.
  const std::size_t n = herramientas::potencia_de_dos(a.size() + b.size());
  Espectro A = herramientas::rfft(sin_media(a, n));
  const Espectro B = herramientas::rfft(sin_media(b, n));
  // Already includes the 1/n scale, which is why the inverse below is the unscaled one; using both
  // scales would shrink the result twice.
  espectro_cruzado(A, B.data(), beta, banda, fs, n);
  const Reales cc = herramientas::irfft_sin_escala(std::move(A), n);
  const double lim_d = std::max(0.0, max_tau * fs);
  // Capped at `n` while still a double, since converting a huge max_tau to an integer would be
  // undefined. A negative one leaves lag 0 only.
  const auto lim = static_cast<std::size_t>(std::min(lim_d, static_cast<double>(n)));
  const Reales v = ventana_de_retardos(cc, lim);
  // Taken from the window itself, because ventana_de_retardos may have reduced `lim`.
  const std::size_t lim_real = (v.size() - 1) / 2;
  const std::size_t i = primer_maximo(v);
  Correlacion r;
  // Positive when `b` is the later signal. At 16000 Hz, a sound 160 samples later in `b` peaks at
  // index lim_real - 160 and gives +0.01 s.
  r.retardo_s = (static_cast<double>(lim_real) - static_cast<double>(i)) / fs;
  r.nitidez = nitidez_en(v, i, fs);
  const std::size_t sep = static_cast<std::size_t>(SEPARACION_PICO_S * fs);
  const std::size_t d0 = i >= sep ? i - sep : 0, d1 = std::min(v.size(), i + sep);
  double lejos = -INFINITY;
  bool hay = false;
  for (std::size_t j = 0; j < d0; ++j) lejos = std::max(lejos, v[j]), hay = true;
  for (std::size_t j = d1; j < v.size(); ++j) lejos = std::max(lejos, v[j]), hay = true;
  // The highest value far from the peak, relative to it: close to 1 means a second lag fits almost
  // as well. When the window has no far lags it is 0.
  r.rival = hay && v[i] > 1e-12 ? lejos / v[i] : 0.0;
  return r;
}

std::pair<double, double> gcc_phat(Vista a, Vista b, int fs, double max_tau, double beta, std::optional<Banda> banda) {
  const Correlacion c = gcc_phat_unico(a, b, fs, max_tau, beta, banda);
  return {c.retardo_s, c.nitidez};
}

namespace {

// Whole-length transforms up to this many samples; longer signals go block by block.
constexpr std::size_t MAX_ENVOLVENTE_ENTERA = std::size_t{1} << 24;
// With the guard below, each block keeps 2^23 - 2 · 2^21 = 2^22 samples, rounded down to whole
// envelope steps.
constexpr std::size_t LARGO_BLOQUE_ENVOLVENTE = std::size_t{1} << 23;
// Samples discarded at each side of a block, where the filter output is disturbed by the block's
// own edges.
constexpr std::size_t GUARDA_ENVOLVENTE = std::size_t{1} << 21;

// The 300 Hz … min(3400, 0.45 fs) brick-wall band of the n samples whose spectrum is X.
Reales banda_voz(Espectro&& X, std::size_t n, int fs) {
  // The upper edge stays below half the sample rate: 16000 Hz gives 3400, 6000 Hz gives 2700.
  const double alto = std::min(3400.0, 0.45 * fs);
  for (std::size_t j = 0; j < X.size(); ++j) {
    const double f = static_cast<double>(j) * fs / static_cast<double>(n);
    if (f < 300.0 || f > alto) X[j] = Complejo(0.0, 0.0);
  }
  return herramientas::irfft(std::move(X), n);
}

// Whole division, at least 1: 16000 / 100 gives 160. An `sr` that is not positive or exceeds `fs`
// gives 1, so callers can divide by the result.
std::size_t muestras_por_bloque(int fs, int sr) { return static_cast<std::size_t>(std::max(1, sr > 0 ? fs / sr : 1)); }

// Log of the mean rectified value of each run of k samples of e, written to env.
void bloques_log(const double* e, std::size_t bloques, std::size_t k, double* env) {
  for (std::size_t b = 0; b < bloques; ++b) {
    double s = 0.0;
    for (std::size_t j = 0; j < k; ++j) s += std::abs(e[b * k + j]);
    // The small constant keeps digital silence finite, at about -11.5, where log(0) would be minus
    // infinity and spoil the mean.
    env[b] = std::log(s / static_cast<double>(k) + 1e-05);
  }
}

void quitar_media(std::vector<double>& env) {
  // `env` must hold at least one value; callers return earlier when there is no full block.
  double suma = 0.0;
  for (double v : env) suma += v;
  const double m = suma / static_cast<double>(env.size());
  for (double& v : env) v -= m;
}

}  // namespace

std::vector<double> envolvente_voz(Vista a, int fs, int sr) {
  const std::size_t N = a.size();
  const std::size_t k = muestras_por_bloque(fs, sr);
  // Only full runs of k samples count: 1000 samples with k = 160 give 6 values, and fewer than k
  // give none.
  if (N / k == 0) return {};
  if (N > MAX_ENVOLVENTE_ENTERA) return envolvente_voz_por_bloques(a, fs, sr, LARGO_BLOQUE_ENVOLVENTE, GUARDA_ENVOLVENTE);
  const Reales e = banda_voz(herramientas::rfft(a, N), N, fs);
  std::vector<double> env(N / k);
  bloques_log(e.data(), env.size(), k, env.data());
  quitar_media(env);
  return env;
}

std::vector<double> envolvente_voz_por_bloques(Vista a, int fs, int sr, std::size_t largo, std::size_t guarda) {
  const std::size_t N = a.size();
  const std::size_t k = muestras_por_bloque(fs, sr);
  const std::size_t bloques = N / k;
  if (bloques == 0) return {};
  // The kept middle of each transform: whole envelope blocks, at least one.
  const std::size_t util = largo > 2 * guarda ? (largo - 2 * guarda) / k * k : 0;
  // A signal that fits in one block, or a guard that leaves no usable middle, falls back to one
  // transform of the full length.
  if (N <= largo || util == 0) {
    const Reales e = banda_voz(herramientas::rfft(a, N), N, fs);
    std::vector<double> env(bloques);
    bloques_log(e.data(), bloques, k, env.data());
    quitar_media(env);
    return env;
  }
  // `util` is at most largo - 2 · guarda, so this left margin is never narrower than the guard.
  const std::size_t izq = (largo - util) / 2;
  std::vector<double> env(bloques);
  Reales x(largo);
  // Steps by the envelope values one block yields; `util` is a multiple of k, so the kept
  // stretches join without gap or overlap.
  for (std::size_t b0 = 0; b0 < bloques; b0 += util / k) {
    // Samples [s − izq, s − izq + largo) of the signal taken circularly, as the whole-length
    // transform sees them.
    const std::size_t s = b0 * k;
    // N is added before subtracting so the unsigned value cannot go below zero. With N = 100, izq
    // = 30 and s = 0 it starts at 70.
    std::size_t j = (s + N - izq % N) % N;
    for (std::size_t i = 0; i < largo; ++i) {
      x[i] = static_cast<double>(a[j]);
      if (++j == N) j = 0;
    }
    const Reales e = banda_voz(herramientas::rfft(x), largo, fs);
    // The last block may have fewer values left than a full one yields, and writing more would run
    // past `env`.
    const std::size_t cuantos = std::min(util / k, bloques - b0);
    bloques_log(e.data() + izq, cuantos, k, env.data() + b0);
  }
  // Removed once over the joined envelope; doing it per block would put level steps at the joins.
  quitar_media(env);
  return env;
}

double retardo_por_envolvente(Vista a, Vista b, int fs, double max_tau, int sr) {
  return retardo_entre_envolventes(envolvente_voz(a, fs, sr), envolvente_voz(b, fs, sr), sr, max_tau);
}

double retardo_entre_envolventes(const std::vector<double>& ea, const std::vector<double>& eb, int sr, double max_tau) {
  const std::size_t n = herramientas::potencia_de_dos(ea.size() + eb.size());
  Espectro A = herramientas::rfft(std::span<const double>(ea), n);
  const Espectro B = herramientas::rfft(std::span<const double>(eb), n);
  // Plain correlation without whitening, so the scaled inverse is used here. The sign of the
  // result follows gcc_phat_unico.
  for (std::size_t j = 0; j < A.size(); ++j) A[j] *= std::conj(B[j]);
  const Reales cc = herramientas::irfft(std::move(A), n);
  const double lim_d = std::max(0.0, max_tau * sr);
  const Reales v = ventana_de_retardos(cc, static_cast<std::size_t>(std::min(lim_d, static_cast<double>(n))));
  const std::size_t lim = (v.size() - 1) / 2;
  const std::size_t i = primer_maximo(v);
  double d = 0.0;
  if (i > 0 && i + 1 < v.size()) {
    // Fits a parabola through the peak and its neighbours to get finer than one envelope step.
    // Values 1, 3, 2 give den = -3 and d = 1/6, toward the higher neighbour. A peak at the
    // window's edge keeps its whole index.
    const double den = v[i - 1] - 2.0 * v[i] + v[i + 1];
    if (den != 0.0) d = (v[i - 1] - v[i + 1]) / (2.0 * den);
  }
  return (static_cast<double>(lim) - static_cast<double>(i) - d) / sr;
}

namespace {

template <class T>
Reales suavizar(std::span<const T> x, int fs, double s) {
  Reales r(x.begin(), x.end());
  // At most half the length, so the fade-in and fade-out never overlap.
  const std::size_t k = std::min(static_cast<std::size_t>(std::max(0.0, s * fs)), x.size() / 2);
  // One sample would make the divisor k - 1 below zero, so such short fades are skipped.
  if (k < 2) return r;
  for (std::size_t j = 0; j < k; ++j) {
    const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(j) / static_cast<double>(k - 1));
    r[j] *= w;
    r[x.size() - 1 - j] *= w;
  }
  return r;
}

}  // namespace

Reales suavizar_bordes(Vista x, int fs, double s) { return suavizar(x, fs, s); }
Reales suavizar_bordes(std::span<const double> x, int fs, double s) { return suavizar(x, fs, s); }

std::pair<double, double> ubicar(Vista a, Vista b, int fs, Banda banda, double beta, std::span<const Complejo> B) {
  const Reales a1 = sin_media(suavizar_bordes(a, fs));
  std::size_t n = herramientas::potencia_de_dos(a.size() + b.size());
  Espectro propio;
  const Complejo* Bp = nullptr;
  // A spectrum of `b` supplied by the caller is used only if its length, (bins - 1) · 2, is enough
  // for both signals; 4097 bins mean 8192. To match the other branch it must come from `b` with
  // the same edge fades.
  if (!B.empty() && (B.size() - 1) * 2 >= n) {
    n = (B.size() - 1) * 2;
    Bp = B.data();
  } else {
    const Reales bs = suavizar_bordes(b, fs);
    propio = herramientas::rfft(std::span<const double>(bs.data(), bs.size()), n);
    Bp = propio.data();
  }
  // R = B × conj(A'): the correlation of `a` starting at sample k of `b`.
  Espectro Aa = herramientas::rfft(std::span<const double>(a1.data(), a1.size()), n);
  Espectro R(Aa.size());
  // Copied because espectro_cruzado overwrites its first argument and `Bp` may point at the
  // caller's data.
  for (std::size_t j = 0; j < R.size(); ++j) R[j] = Bp[j];
  espectro_cruzado(R, Aa.data(), beta, banda, fs, n);
  const Reales cc = herramientas::irfft_sin_escala(std::move(R), n);
  const std::size_t antes = std::min(a.size() / 2, n - 1);
  // Allows `a` to start from half its length before `b` up to half its length before b's end. For
  // 100 samples in 300, the starts run from -50 to 249. The outer limit keeps the two copied parts
  // of `cc` from overlapping.
  const std::size_t m = std::min(std::max<std::size_t>(1, b.size() > antes ? b.size() - antes : 0), n - antes);
  Reales v(antes + m);
  std::copy(cc.end() - static_cast<std::ptrdiff_t>(antes), cc.end(), v.begin());
  std::copy(cc.begin(), cc.begin() + static_cast<std::ptrdiff_t>(m), v.begin() + static_cast<std::ptrdiff_t>(antes));
  const std::size_t i = primer_maximo(v);
  return {(static_cast<double>(i) - static_cast<double>(antes)) / fs, nitidez_en(v, i, fs)};
}

std::pair<double, double> ubicar_clip(Vista cam, Vista pro, double off0, int fs, double radio) {
  double ini = 0.0;
  Vista parte = cam;
  if (static_cast<double>(cam.size()) > MAX_BUSQUEDA_CLIP_S * fs) {
    // A long clip is searched by its middle MAX_BUSQUEDA_CLIP_S seconds, and `ini` remembers where
    // that cut starts.
    ini = (static_cast<double>(cam.size()) / fs - MAX_BUSQUEDA_CLIP_S) / 2.0;
    const auto i0 = static_cast<std::size_t>(ini * fs);
    const auto i1 = std::min(cam.size(), static_cast<std::size_t>((ini + MAX_BUSQUEDA_CLIP_S) * fs));
    parte = cam.subspan(i0, i1 - i0);
  }
  // The part is expected at off0 + ini, with `radio` seconds of margin at both ends. A start
  // before the recording is clamped to 0.
  const double j0d = std::max(0.0, std::trunc((off0 + ini - radio) * fs));
  const double j1d = std::max(j0d, std::trunc((off0 + ini + static_cast<double>(parte.size()) / fs + radio) * fs));
  const std::size_t j0 = static_cast<std::size_t>(std::min(j0d, static_cast<double>(pro.size())));
  const std::size_t j1 = static_cast<std::size_t>(std::min(j1d, static_cast<double>(pro.size())));
  const Vista b = pro.subspan(j0, j1 - j0);
  double q = 0.0;
  for (float f : parte) q += static_cast<double>(f) * f;
  const double rms = parte.empty() ? 0.0 : std::sqrt(q / static_cast<double>(parte.size()));
  // Less than one second to search in, or a nearly silent clip, returns the given offset with
  // sharpness 0, meaning nothing was measured.
  if (b.size() < static_cast<std::size_t>(fs) || rms <= 0.0003) return {off0, 0.0};
  const auto [lag, nit] = ubicar(parte, b, fs);
  // Goes from the cut back to the clip's own start. With off0 = 50, ini = 100 and radio = 5 the
  // search begins at 145, and a lag of 5.2 gives 50.2. `j0d` equals `j0` here, as a start past the
  // end leaves `b` empty and returns above.
  return {j0d / fs + lag - ini, nit};
}

}  // namespace velandra
