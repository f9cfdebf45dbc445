/*
 * Decides whether a camera clip matches the recorder audio at a proposed second, by correlating
 * the clip or windows of it with a slightly wider stretch of the recorder. A stretch starts a
 * known margin before the expected place, so a delay equal to that margin means agreement and the
 * difference is the error. The rules chain these checks: regla_estricta measures and then asks
 * picos_unicos or confirmar_corto, confirmar_por_sonido adds respaldo, and regla_corta locates
 * first and rejects shifted edges last. Silent windows and those that would leave the recorder
 * audio do not vote.
 */
#include "velandra/colocacion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "filas/grabadora.h"
#include "velandra/clip.h"

namespace velandra {

using herramientas::Complejo;
using herramientas::Espectro;
using herramientas::Json;
using herramientas::Reales;

namespace {

constexpr double SILENCIO = 0.0003;  // RMS at or below it: a silent window

double rms(Vista x) {
  if (x.empty()) return 0.0;
  double q = 0.0;
  for (float f : x) q += static_cast<double>(f) * f;
  return std::sqrt(q / static_cast<double>(x.size()));
}

long long a_muestra(double s, int fs) { return herramientas::redondear_entero(s * fs); }

// pro[j, j + n) when it lies wholly inside `pro`.
std::optional<Vista> tramo(Vista pro, long long j, long long n) {
  // All or nothing: a stretch sticking out at either end is refused rather than shortened, because
  // a cut start would shift the delay read from it.
  if (j < 0 || n < 0 || j + n > static_cast<long long>(pro.size())) return std::nullopt;
  return pro.subspan(static_cast<std::size_t>(j), static_cast<std::size_t>(n));
}

// Sharp one-second windows, half-overlapping, of `cam` searched around `p` (seconds of `pro`).
std::vector<Correlacion> ventanas_de_un_segundo(Vista cam, Vista pro, double p, int fs) {
  const auto w = static_cast<std::size_t>(fs), m = static_cast<std::size_t>(fs / 2), paso = w / 2;
  std::vector<Correlacion> r;
  if (w == 0 || paso == 0) return r;
  const long long p0 = a_muestra(p, fs);
  for (std::size_t k = 0; k + w <= cam.size(); k += paso) {
    const Vista v = cam.subspan(k, w);
    // The stretch begins half a second early, so a window that is in place shows a delay of 0.5 s;
    // callers subtract that.
    const auto b = tramo(pro, p0 + static_cast<long long>(k) - static_cast<long long>(m),
                         static_cast<long long>(w + 2 * m));
    if (!b || rms(v) <= SILENCIO) continue;
    const Correlacion c = gcc_phat_unico(v, *b, fs, 1.0);
    if (c.nitidez >= MIN_NITIDEZ) r.push_back(c);
  }
  return r;
}

Json medir(const Medidores& m, Vista cam, Vista pro, double h, int fs, std::optional<double> tol_env) {
  return m.medir_clip ? m.medir_clip(cam, pro, h, fs, tol_env) : medir_clip(cam, pro, h, fs, tol_env);
}

}  // namespace

// Counts the sharp windows and, among them, those whose peak has no close rival and falls at
// busqueda_s, the margin by which each stretch starts early. A clip tail shorter than one window
// is not looked at.
bool picos_unicos(Vista cam, Vista pro, double off, int fs, double ventana_s, double busqueda_s) {
  const auto w = static_cast<std::size_t>(std::max(0.0, ventana_s * fs));
  const auto m = static_cast<long long>(std::max(0.0, busqueda_s * fs));
  if (w == 0) return false;
  const long long p = a_muestra(off, fs);
  int nitidas = 0, de_acuerdo = 0;
  for (std::size_t k = 0; k + w <= cam.size(); k += w) {
    const Vista v = cam.subspan(k, w);
    const auto b = tramo(pro, p + static_cast<long long>(k) - m, static_cast<long long>(w) + 2 * m);
    if (!b || rms(v) <= SILENCIO) continue;
    const Correlacion c = gcc_phat_unico(v, *b, fs, 2.0 * busqueda_s);
    if (c.nitidez < MIN_NITIDEZ) continue;
    ++nitidas;
    if (c.rival <= MAX_SEGUNDO_PICO && std::abs(c.retardo_s - busqueda_s) <= TOL_VENTANAS_CLIP) ++de_acuerdo;
  }
  return nitidas >= MIN_VENTANAS && de_acuerdo >= MIN_ACUERDO_CLIP * nitidas;
}

std::optional<double> confirmar_corto(Vista cam, Vista pro, double h, int fs) {
  const double R = HEREDADO_RADIO_S;
  const auto L = static_cast<long long>(cam.size());
  const long long j0 = a_muestra(h - R, fs), ja = a_muestra(h - ANCHO_CORTO_S, fs);
  const auto ancho = static_cast<long long>(2.0 * ANCHO_CORTO_S * fs);
  // The room for the wide search is demanded up front, so a clip near either end of the recorder
  // audio is refused even if the narrow search would fit.
  if (std::min(j0, ja) < 0 || ja + L + ancho > static_cast<long long>(pro.size()) || rms(cam) <= SILENCIO)
    return std::nullopt;
  const auto b = tramo(pro, j0, L + static_cast<long long>(2.0 * R * fs));
  if (!b) return std::nullopt;
  const Correlacion c = gcc_phat_unico(cam, *b, fs, 2.0 * R);
  // The stretch starts at h - R, so the delay counts from there: with h = 50 and R = 2, a delay of
  // 2.3 puts the clip at 50.3.
  const double pos = h + c.retardo_s - R;
  if (std::abs(pos - h) > R || c.nitidez < MIN_NITIDEZ || c.rival > MAX_SEGUNDO_PICO) return std::nullopt;

  const auto vs = ventanas_de_un_segundo(cam, pro, pos, fs);
  const auto acuerdan = std::count_if(vs.begin(), vs.end(), [](const Correlacion& v) {
    return std::abs(v.retardo_s - 0.5) <= TOL_VENTANAS_CLIP && v.rival <= MAX_SEGUNDO_PICO;
  });
  if (static_cast<int>(vs.size()) < MIN_VENTANAS_CORTO ||
      static_cast<double>(acuerdan) < MIN_ACUERDO_CLIP * static_cast<double>(vs.size()))
    return std::nullopt;

  // A match carried by one part of the spectrum can dominate the full-band peak, so each band
  // alone has to give the same delay.
  for (const Banda& banda : BANDAS_CORTO)
    if (std::abs(gcc_phat_unico(cam, *b, fs, 2.0 * R, 0.7, banda).retardo_s - c.retardo_s) > TOL_VENTANAS_CLIP)
      return std::nullopt;

  const auto ancha = tramo(pro, ja, L + ancho);
  if (!ancha) return std::nullopt;
  const Correlacion w = gcc_phat_unico(cam, *ancha, fs, 2.0 * ANCHO_CORTO_S);
  if (std::abs(h + w.retardo_s - ANCHO_CORTO_S - pos) <= CUADRO_S && w.rival <= MAX_SEGUNDO_PICO) return pos;
  return std::nullopt;
}

// Reads the windows from each end of the clip and collects them until the first one in place. With
// 0.3 out of tolerance, deviations 0.3, 0.3, 0.3, 0, 0 give a front run of three with no spread,
// which is true if three reaches MIN_VENTANAS_BORDE. Scattered errors fail the spread test and do
// not count as a shift.
bool borde_corrido(Vista cam, Vista pro, double pos, int fs) {
  std::vector<double> D;
  for (const Correlacion& v : ventanas_de_un_segundo(cam, pro, pos, fs)) D.push_back(v.retardo_s - 0.5);
  auto corrido = [](auto desde, auto hasta) {
    std::vector<double> run;
    for (auto it = desde; it != hasta && std::abs(*it) > TOL_VENTANAS_CLIP; ++it) run.push_back(*it);
    if (static_cast<int>(run.size()) < MIN_VENTANAS_BORDE) return false;
    const auto [lo, hi] = std::minmax_element(run.begin(), run.end());
    return *hi - *lo <= TOL_VENTANAS_CLIP;
  };
  return corrido(D.begin(), D.end()) || corrido(D.rbegin(), D.rend());
}

// Filters the whole signal per band in the frequency domain, averages its magnitude over blocks of
// k samples, smooths and takes logs, then adds only the increases over paso blocks. At fs = 16000
// and sr = 1000 a block is 16 samples, or 1 ms.
std::vector<double> _onsets(Vista a, int fs, int sr, int paso_ms) {
  const std::size_t N = a.size();
  const auto k = static_cast<std::size_t>(std::max(1, sr > 0 ? fs / sr : 1));
  const std::size_t bloques = N / k;
  const auto paso = static_cast<std::size_t>(std::max(0, paso_ms));
  if (bloques <= paso) return {};
  const Espectro A = herramientas::rfft(a, N);
  std::array<double, 11> nucleo{};
  double suma_n = 0.0;
  for (std::size_t j = 0; j < nucleo.size(); ++j) {
    nucleo[j] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) / 10.0);
    suma_n += nucleo[j];
  }
  for (double& v : nucleo) v /= suma_n;

  std::vector<double> curva(bloques - paso, 0.0), e(bloques), s(bloques), c(bloques);
  for (const Banda& banda : BANDAS_ONSET) {
    Espectro B = A;
    for (std::size_t j = 0; j < B.size(); ++j) {
      const double f = static_cast<double>(j) * fs / static_cast<double>(N);
      if (f < banda.desde || f > banda.hasta) B[j] = Complejo(0.0, 0.0);
    }
    const Reales x = herramientas::irfft(std::move(B), N);
    for (std::size_t b = 0; b < bloques; ++b) {
      double t = 0.0;
      for (std::size_t j = 0; j < k; ++j) t += std::abs(x[b * k + j]);
      e[b] = t / static_cast<double>(k);
    }
    for (std::size_t t = 0; t < bloques; ++t) {
      double v = 0.0;
      for (std::size_t j = 0; j < nucleo.size(); ++j) {
        // The + 5 centres the kernel on t, so smoothing adds no delay; blocks past the ends count
        // as zero.
        const long long i = static_cast<long long>(t) + 5 - static_cast<long long>(j);
        if (i >= 0 && i < static_cast<long long>(bloques)) v += e[static_cast<std::size_t>(i)] * nucleo[j];
      }
      s[t] = v;
    }
    // The floor follows the band's median so that small wiggles in near silence do not become
    // large log rises, and 1e-7 keeps the logarithm finite when the band is all zero.
    const double piso = 0.05 * herramientas::mediana(s) + 1e-7;
    for (std::size_t t = 0; t < bloques; ++t) c[t] = std::log(s[t] + piso);
    for (std::size_t t = 0; t + paso < bloques; ++t) curva[t] += std::max(0.0, c[t + paso] - c[t]);
  }
  const double m = herramientas::media(curva);
  for (double& v : curva) v -= m;
  return curva;
}

double _pico_fino(std::span<const double> v, std::size_t i) {
  double d = 0.0;
  if (i > 0 && i + 1 < v.size()) {
    const double den = v[i - 1] - 2.0 * v[i] + v[i + 1];
    if (den != 0.0) d = (v[i - 1] - v[i + 1]) / (2.0 * den);
  }
  return static_cast<double>(i) + d;
}

double retardo_onsets(Vista a, Vista b, int fs, double max_tau, int sr) {
  // A search under one step still searches one step either way.
  const auto lim_pedido = static_cast<std::size_t>(std::max(1.0, std::trunc(max_tau * sr)));
  const std::vector<double> oa = _onsets(a, fs, sr), ob = _onsets(b, fs, sr);
  if (oa.empty() || ob.empty()) return static_cast<double>(lim_pedido) / sr;
  const std::size_t n = herramientas::potencia_de_dos(oa.size() + ob.size());
  Espectro A = herramientas::rfft(std::span<const double>(oa), n);
  const Espectro B = herramientas::rfft(std::span<const double>(ob), n);
  for (std::size_t j = 0; j < A.size(); ++j) A[j] *= std::conj(B[j]);
  const Reales cc = herramientas::irfft(std::move(A), n);
  const std::size_t lim = std::min(lim_pedido, (n - 1) / 2);
  std::vector<double> v(2 * lim + 1);
  // Negative lags sit at the end of the circular result; they are moved in front so that index lim
  // is lag zero.
  std::copy(cc.end() - static_cast<std::ptrdiff_t>(lim), cc.end(), v.begin());
  std::copy(cc.begin(), cc.begin() + static_cast<std::ptrdiff_t>(lim) + 1, v.begin() + static_cast<std::ptrdiff_t>(lim));
  const auto i = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
  // The product with the conjugate of B peaks at minus the delay of b, hence the sign. At sr =
  // 1000, onsets 500 steps later in b peak at index lim - 500 and give 0.5 s.
  return -(_pico_fino(v, i) - static_cast<double>(lim)) / sr;
}

// A 12 s clip gives starts at 0 and 5 s, and its last 2 s fall in no window; a 6 s clip takes 2 s
// windows at 0, 1, 2, 3 and 4 s.
std::vector<std::size_t> _inicios_respaldo(std::size_t largo, int fs) {
  const double L = static_cast<double>(largo) / fs;
  const auto w = static_cast<std::size_t>((L >= 10.0 ? 5.0 : L >= 4.0 ? 2.0 : 1.0) * fs);
  const std::size_t salto = L >= 10.0 ? w : w / 2;
  std::vector<std::size_t> inicios;
  if (w == 0 || salto == 0) return inicios;
  for (std::size_t k = 0; k + w <= largo; k += salto) inicios.push_back(k);
  const std::size_t n = inicios.size();
  const auto maximo = static_cast<std::size_t>(MAX_VENTANAS_RESPALDO);
  if (n <= maximo) return inicios;
  std::vector<std::size_t> r;
  // Integer spacing that hits both ends: 9 starts with a maximum of 5 would keep 0, 2, 4, 6 and 8.
  // As n exceeds the maximum, no index repeats; the maximum must be above 1 for the division.
  for (std::size_t i = 0; i < maximo; ++i) r.push_back(inicios[i * (n - 1) / (maximo - 1)]);
  return r;
}

bool respaldo(Vista cam, Vista pro, double pos, int fs, const Medidores& medidores) {
  const double L = static_cast<double>(cam.size()) / fs;
  // Must stay equal to the window length in _inicios_respaldo, or a window could run past the end
  // of cam.
  const auto w = static_cast<std::size_t>((L >= 10.0 ? 5.0 : L >= 4.0 ? 2.0 : 1.0) * fs);
  const auto m = static_cast<long long>(0.25 * fs);
  const long long p0 = a_muestra(pos, fs);
  const auto inicios = _inicios_respaldo(cam.size(), fs);
  int confirman = 0;
  for (const Banda& banda : BANDAS_RESPALDO) {
    std::vector<double> desvios;
    for (std::size_t k : inicios) {
      const Vista v = cam.subspan(k, w);
      const auto b = tramo(pro, p0 + static_cast<long long>(k) - m, static_cast<long long>(w) + 2 * m);
      if (!b || rms(v) <= SILENCIO) continue;
      const Correlacion c = gcc_phat_unico(v, *b, fs, 0.5, 0.7, banda);
      if (c.nitidez >= MIN_NITIDEZ) desvios.push_back(c.retardo_s - 0.25);
    }
    if (!desvios.empty() && std::abs(herramientas::mediana(desvios)) <= TOL_VENTANAS_CLIP) ++confirman;
  }
  if (confirman < 2) return false;

  Vista a = cam;
  double o = pos;
  // Longer clips are judged on their middle 180 s: for a clip of 200 s, i0 is 10 s in and o moves
  // 10 s with it.
  const auto centro = static_cast<std::size_t>(180 * fs);
  if (cam.size() > centro) {
    const std::size_t i0 = (cam.size() - centro) / 2;
    a = cam.subspan(i0, centro);
    o = pos + static_cast<double>(i0) / fs;
  }
  if (a.size() < static_cast<std::size_t>(2 * fs)) return false;
  const auto b = tramo(pro, a_muestra(o - 0.5, fs), static_cast<long long>(a.size()) + fs);
  if (!b) return false;
  const double d_on = medidores.retardo_onsets ? medidores.retardo_onsets(a, *b, fs, 1.0) : retardo_onsets(a, *b, fs, 1.0);
  // The envelope is consulted only when the onsets disagree, and either one is enough to go on.
  if (std::abs(d_on - 0.5) > CUADRO_S) {
    const double d_env = medidores.retardo_por_envolvente ? medidores.retardo_por_envolvente(a, *b, fs, 1.0)
                                                          : retardo_por_envolvente(a, *b, fs, 1.0);
    if (std::abs(d_env - 0.5) > CUADRO_S) return false;
  }
  return std::abs(ubicar_clip(cam, pro, pos, fs).first - pos) <= CUADRO_S;
}

std::optional<double> regla_estricta(Vista cam, Vista pro, double h, int fs, std::optional<double> tol_env,
                                     const Medidores& medidores) {
  const auto L = static_cast<double>(cam.size());
  if (L < MIN_CLIP_PROPIO_S * fs) return confirmar_corto(cam, pro, h, fs);
  const Json r = medir(medidores, cam, pro, h, fs, tol_env);
  const auto campo = [&](const char* k) -> const Json& {
    static const Json nulo;
    return r.is_object() && r.contains(k) ? r[k] : nulo;
  };
  const Json& ok = campo("ok");
  const Json& tramos = campo("tramos");
  const Json& pos = filas::Medida(r).posicion_guardada();
  if (ok.is_boolean() && ok.get<bool>() && (tramos.is_null() || (tramos.is_array() && tramos.empty())) &&
      pos.is_number()) {
    const double p = pos.get<double>();
    // A measured place too far from h or not unique is not the last word: clips up to
    // ANCHO_CORTO_S still get the short confirmation below.
    if (std::abs(p - h) <= HEREDADO_RADIO_S && picos_unicos(cam, pro, p, fs)) return p;
  }
  if (L <= ANCHO_CORTO_S * fs) return confirmar_corto(cam, pro, h, fs);
  return std::nullopt;
}

std::optional<double> _confirmar_heredado(Vista cam, const std::filesystem::path& ruta, double h, int fs,
                                          std::optional<double> tol_env, const Medidores& medidores) {
  const double m = BUSQUEDA_CLIP_S + BUSQUEDA_S + HEREDADO_RADIO_S;
  // Clamped at the start of the file; h - base then gives the rule its place within the stretch.
  // If m were 40, h = 100 would read from 60 and search at 40.
  const double base = std::max(0.0, h - m);
  const auto x = pcm(ruta, base, static_cast<double>(cam.size()) / fs + 2.0 * m, fs);
  if (!x || x->empty()) return std::nullopt;
  const auto p = regla_estricta(cam, *x, h - base, fs, tol_env, medidores);
  if (!p) return std::nullopt;
  return base + *p;
}

std::optional<double> regla_corta(Vista cam, Vista pro, double off0, int fs) {
  const auto L = static_cast<double>(cam.size());
  if (L < MIN_PEDAZO_CORTO_S * fs || L > MAX_CORTO_GENERAL_S * fs) return std::nullopt;
  const double cerca = ubicar_clip(cam, pro, off0, fs).first;
  // Confirmed around the located place and not around off0, which may lie further away than
  // confirmar_corto searches.
  const auto p = confirmar_corto(cam, pro, cerca, fs);
  if (!p || borde_corrido(cam, pro, *p, fs)) return std::nullopt;
  return p;
}

std::optional<double> confirmar_por_sonido(Vista cam, Vista pro, double h, int fs, std::optional<double> tol_env,
                                           const Medidores& medidores) {
  const auto p = regla_estricta(cam, pro, h, fs, tol_env, medidores);
  if (!p || !respaldo(cam, pro, *p, fs, medidores)) return std::nullopt;
  return p;
}

}  // namespace velandra
