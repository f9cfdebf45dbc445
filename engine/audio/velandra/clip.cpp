/*
 * Finds where a camera clip sits inside a recorder file and says whether that position can be
 * believed. Control starts in medir_clip, which corrects the expected offset from the whole clip,
 * then measures delays window by window at a coarse and, for long enough clips, a fine scale.
 * Those delays are grouped into stretches of steady level: a clip with clear jumps is placed
 * stretch by stretch, otherwise in one piece. Both ways remove clock drift first and pass through
 * the same check, which compares window agreement and voice envelopes. The two scales share a memo
 * of envelopes that reaches a thread through a thread-local pointer, so it has to be set on the
 * thread that asks. A final rule picks one of the two records.
 */
#include "velandra/clip.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <tuple>
#include <numeric>

#include "config/potencia.h"
#include "filas/grabadora.h"
#include "herramientas/numerico.h"
#include "plataforma/repartir.h"
#include "velandra/blanqueo.h"

namespace velandra {

using herramientas::Json;
using herramientas::mediana;
using herramientas::Reales;
using herramientas::redondear;

namespace {

// Keeps the order of `idx`, with no bounds check: every index must be below x.size().
std::vector<double> escoger(const std::vector<double>& x, const std::vector<std::size_t>& idx) {
  std::vector<double> r;
  r.reserve(idx.size());
  for (std::size_t i : idx) r.push_back(x[i]);
  return r;
}

std::string unir(const std::vector<std::string>& partes) {
  std::string s;
  for (std::size_t i = 0; i < partes.size(); ++i) s += (i ? "; " : "") + partes[i];
  return s;
}

// A view into the memory of `x`, not a copy. The end is clamped to no less than the start, so a
// range that is reversed or lies outside gives an empty view: with 100 samples, -10 … 30 gives 0 …
// 30, and 120 … 150 gives nothing.
Vista tramo(Vista x, long long desde, long long hasta) {
  const long long n = static_cast<long long>(x.size());
  const long long a = std::clamp(desde, 0LL, n), b = std::clamp(hasta, a, n);
  return x.subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
}

// The voice envelopes of one clip placement, by the stretch they were taken of: its checks look
// at the same stretches of the clip and of the recorder again and again, from two threads (the
// coarse and the fine windows); each envelope is computed once, a second asker waits for it.
struct MemoEnvolventes {
  std::mutex m;
  // The key is the address, the length and the rate, not the content, so the samples must stay
  // alive and unchanged as long as the memo does.
  std::map<std::tuple<const float*, std::size_t, int>, std::shared_future<std::vector<double>>> hechas;
};
// Null on every new thread, which means no memo; a worker has to install it with UsarMemo.
thread_local MemoEnvolventes* memo_envolventes = nullptr;

// The thread that inserts the key computes the envelope; others with the same key get its shared
// future and wait. Without a memo on this thread the envelope is computed directly.
std::vector<double> envolvente_de(Vista x, int fs) {
  MemoEnvolventes* memo = memo_envolventes;
  if (!memo) return envolvente_voz(x, fs);
  std::promise<std::vector<double>> promesa;
  std::shared_future<std::vector<double>> f;
  bool mia = false;
  {
    // The lock covers just the lookup and the publishing of the future. The transform runs outside
    // it, so requests for other stretches are not held up.
    std::lock_guard g(memo->m);
    auto [it, nueva] = memo->hechas.try_emplace({x.data(), x.size(), fs});
    if (nueva) it->second = promesa.get_future().share(), mia = true;
    f = it->second;
  }
  if (mia) {
    try {
      promesa.set_value(envolvente_voz(x, fs));
    } catch (...) {
      // Hands the failure to the waiting threads too; it stays in the memo, so later requests for
      // this stretch throw the same exception.
      promesa.set_exception(std::current_exception());
    }
  }
  return f.get();
}

// This thread's envelopes go through `memo` while it lives.
class UsarMemo {
 public:
  // Remembers the previous pointer so that guards can nest, as happens when a part of the work
  // runs on the thread that already holds one.
  explicit UsarMemo(MemoEnvolventes* memo) : antes_(memo_envolventes) { memo_envolventes = memo; }
  ~UsarMemo() { memo_envolventes = antes_; }
  UsarMemo(const UsarMemo&) = delete;
  UsarMemo& operator=(const UsarMemo&) = delete;

 private:
  MemoEnvolventes* antes_;
};

double amplitud(const std::vector<double>& x) {
  if (x.empty()) return 0.0;
  const auto [a, b] = std::minmax_element(x.begin(), x.end());
  return *b - *a;
}

}  // namespace

// Splits the windows into runs of steady delay, keeps the runs long enough to count, rescues short
// ones at either end, and joins kept neighbours of equal level. With a `tol` of 0.02, delays 0.00,
// 0.01, 0.30, 0.31, 0.00 first form three runs: the last window does not rejoin the first run,
// because only the latest run is compared.
std::vector<Tramo> tramos_de_ventanas(const std::vector<double>& ts, const std::vector<double>& ds,
                                      const std::vector<double>& nits, double tol) {
  std::vector<std::size_t> orden(ts.size());
  std::iota(orden.begin(), orden.end(), 0);
  std::stable_sort(orden.begin(), orden.end(), [&](std::size_t a, std::size_t b) { return ts[a] < ts[b]; });
  std::vector<std::vector<std::size_t>> grupos;
  for (std::size_t i : orden) {
    if (nits[i] < MIN_NITIDEZ) continue;
    // Compared with the running median, not the previous delay, so a slow creep or one odd window
    // does not drag the run along.
    if (!grupos.empty() && std::abs(ds[i] - mediana(escoger(ds, grupos.back()))) <= tol) {
      grupos.back().push_back(i);
    } else {
      grupos.push_back({i});
    }
  }
  std::vector<std::size_t> largos;
  for (std::size_t g = 0; g < grupos.size(); ++g) {
    if (grupos[g].size() >= static_cast<std::size_t>(MIN_VENTANAS_TRAMO)) largos.push_back(g);
  }
  // With no long run there is nothing to compare the ends with; the caller takes the empty result
  // as a clip in one piece.
  if (largos.empty()) return {};
  const auto nivel = [&](std::size_t g) { return mediana(escoger(ds, grupos[g])); };
  // A jump close to an end of the clip leaves too few windows for a long run. Such an end run is
  // accepted if even its weakest window is very clear and its distance from the nearest long run
  // is a plausible jump.
  const std::pair<std::size_t, std::size_t> pares[] = {{0, largos.front()}, {grupos.size() - 1, largos.back()}};
  std::vector<std::size_t> rescatados;
  for (const auto& [borde, largo] : pares) {
    double minimo = INFINITY;
    for (std::size_t i : grupos[borde]) minimo = std::min(minimo, nits[i]);
    const double salto = std::abs(nivel(borde) - nivel(largo));
    if (minimo >= MIN_NITIDEZ_BORDE && MIN_SALTO_S <= salto && salto <= MAX_SALTO_S) rescatados.push_back(borde);
  }
  for (std::size_t g : rescatados) {
    if (std::find(largos.begin(), largos.end(), g) == largos.end()) largos.push_back(g);
  }
  // Rescued runs were appended at the end; the merging below and the callers need time order.
  std::sort(largos.begin(), largos.end());
  std::vector<Tramo> out;
  for (std::size_t g : largos) {
    // A short run dropped between two kept ones may have split a single stretch; the halves are
    // joined here and the dropped windows stay out.
    if (!out.empty() && std::abs(nivel(g) - mediana(escoger(ds, out.back().ventanas))) <= tol) {
      out.back().ventanas.insert(out.back().ventanas.end(), grupos[g].begin(), grupos[g].end());
    } else {
      out.push_back({grupos[g], 0.0});
    }
  }
  for (Tramo& t : out) t.nivel = mediana(escoger(ds, t.ventanas));
  return out;
}

// The smallest step is used so that missing windows do not lengthen the result: starts 0, 5 and 15
// give a step of 5 and a window of 10 s. Equal starts give a step of 0 and so the minimum length.
double _largo_ventana(std::vector<double> ts) {
  if (ts.size() < 2) return VENTANA_S;
  std::sort(ts.begin(), ts.end());
  double paso = INFINITY;
  for (std::size_t i = 1; i < ts.size(); ++i) paso = std::min(paso, ts[i] - ts[i - 1]);
  return std::min(VENTANA_S, std::max(VENTANA_MINIMA_S, paso * 2.0));
}

// A line is fitted only with enough windows over a long enough time, and its slope is accepted
// only if it is small and enough windows lie on it. A slope of 0.00005 s/s counts as 50 ppm.
double _pendiente(const std::vector<double>& tc, const std::vector<double>& ds) {
  if (tc.size() < static_cast<std::size_t>(MIN_VENTANAS) || amplitud(tc) < MIN_TRAMO_DERIVA_S) return 0.0;
  const auto r = recta_robusta(tc, ds, TOL_VENTANAS_CLIP);
  if (!r) return 0.0;
  const auto dentro = static_cast<double>(std::count(r->inliers.begin(), r->inliers.end(), true));
  if (std::abs(r->deriva) * 1e6 <= MAX_DERIVA_PPM && dentro >= MIN_FRACCION_IN * static_cast<double>(tc.size())) {
    return r->deriva;
  }
  return 0.0;
}

// Two separate checks: how many window delays lie near `d`, and whether the voice envelopes of
// clip and recorder line up at that position. Each one that fails adds its reason.
std::vector<std::string> _fallas_clip(Vista cam, Vista pro, double off0, double d, const std::vector<double>& ds, int fs,
                                      std::optional<std::pair<double, double>> rango, std::optional<double> tol_env) {
  std::size_t acuerdan = 0;
  for (double x : ds) acuerdan += std::abs(x - d) <= TOL_VENTANAS_CLIP;
  const double m = MARGEN_TOMA_S;
  // Cutting the clip moves its first sample, so off0 advances by the same amount and off0 + d
  // still points at the first sample kept.
  if (rango) {
    const auto r0 = static_cast<long long>(std::max(0.0, rango->first) * fs);
    const auto r1 = static_cast<long long>(std::min(static_cast<double>(cam.size()) / fs, rango->second) * fs);
    cam = tramo(cam, r0, r1);
    off0 += static_cast<double>(r0) / fs;
  }
  // The recorder stretch starts m seconds before the expected position and is 2m longer than the
  // clip stretch, leaving room for an error either way. If it would start before the file, `s`
  // skips that much of the clip: with m = 3 and an expected position of 1 s, j0 is at -2 s, so the
  // clip is read from second 2 and the recorder from 0.
  const auto j0 = static_cast<long long>((off0 + d - m) * fs);
  const long long s = std::max(0LL, -j0);
  const auto margen = static_cast<long long>(2 * m * fs);
  const long long n = std::min(static_cast<long long>(cam.size()) - s, static_cast<long long>(pro.size()) - j0 - s - margen);
  std::optional<double> env;
  // With too little overlap, or a negative one, `env` stays empty, and that counts below as a
  // failed confirmation.
  if (static_cast<double>(n) >= MIN_CLIP_PROPIO_S * fs) {
    // The two envelopes (each a whole-stretch transform) are made side by side while both fit in
    // the memory a clip measurement is given.
    const Vista tramos[2] = {tramo(cam, s, s + n), tramo(pro, j0 + s, j0 + s + n + margen)};
    const double bytes = static_cast<double>(BYTES_POR_MUESTRA_ENVOLVENTE) * static_cast<double>(tramos[0].size() + tramos[1].size());
    std::vector<double> envolventes[2];
    plataforma::repartir(2, bytes <= GB_POR_CLIP * 1e9 ? config::hilos(2) : 1,
                         [&](std::size_t i) { envolventes[i] = envolvente_de(tramos[i], fs); });
    // The recorder stretch begins m seconds early, so a perfect match has a lag of m; subtracting
    // it leaves the signed error.
    env = retardo_entre_envolventes(envolventes[0], envolventes[1], 1000, 2 * m) - m;
  }
  std::vector<std::string> r;
  if (static_cast<double>(acuerdan) < MIN_ACUERDO_CLIP * static_cast<double>(ds.size())) {
    r.push_back("sólo " + std::to_string(acuerdan) + " de " + std::to_string(ds.size()) +
                " ventanas caen a menos de medio cuadro");
  }
  const double tol = tol_env && *tol_env != 0.0 ? *tol_env : TOL_ENV_CLIP_S;
  if (!env || std::abs(*env) > tol) {
    std::string t = "la envolvente de la voz no confirma la posición";
    if (env) t += " (" + herramientas::fijo_con_signo(*env * 1000, 0) + " ms)";
    r.push_back(t);
  }
  return r;
}

// Takes the median delay of the clear windows as the level, after removing drift. If the check
// rejects it, the best-supported cluster of delays gets a second chance. A position is recorded
// even when `ok` is false, except with too few windows, where it is null.
Json _medir_un_tramo(Vista cam, Vista pro, double off0, const std::vector<double>& ts, const std::vector<double>& ds,
                     const std::vector<double>& nits, int fs, std::optional<double> tol_env) {
  const double vent = _largo_ventana(ts);
  std::vector<double> tc, d, nit;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    if (nits[i] >= MIN_NITIDEZ) tc.push_back(ts[i] + vent / 2), d.push_back(ds[i]), nit.push_back(nits[i]);
  }
  if (tc.size() < static_cast<std::size_t>(MIN_VENTANAS)) {
    Json r = Json::object();
    filas::MedidaEditable(r).fijar_posicion(nullptr);
    r["ok"] = false;
    r["motivo"] = "sólo " + std::to_string(tc.size()) + " ventanas con pico claro, hacen falta " + std::to_string(MIN_VENTANAS);
    return r;
  }
  const double pend = _pendiente(tc, d);
  // Flattens the delays around their median time, then moves off0 so that the result refers to
  // clip second 0. With a slope of 0.0001 and a median time of 100 s, a delay of 0.03 at second
  // 200 becomes 0.02 and off0 drops by 0.01.
  if (pend != 0.0) {
    const double medio = mediana(tc);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] -= pend * (tc[i] - medio);
    off0 -= pend * medio;
  }
  double nivel = mediana(d);
  std::vector<std::string> razones = _fallas_clip(cam, pro, off0, nivel, d, fs, std::nullopt, tol_env);
  // Many stray windows can pull the median off. Each delay is tried as the centre of a cluster,
  // and the one with the largest summed clarity wins, the earliest on a tie.
  if (!razones.empty()) {
    std::vector<std::size_t> mejor;
    double mejor_suma = -INFINITY;
    for (std::size_t x = 0; x < d.size(); ++x) {
      std::vector<std::size_t> grupo;
      double suma = 0.0;
      for (std::size_t y = 0; y < d.size(); ++y) {
        if (std::abs(d[y] - d[x]) <= TOL_VENTANAS_CLIP) grupo.push_back(y), suma += nit[y];
      }
      if (suma > mejor_suma) mejor_suma = suma, mejor = std::move(grupo);
    }
    if (mejor.size() >= static_cast<std::size_t>(MIN_VENTANAS)) {
      const std::vector<double> dg = escoger(d, mejor);
      const double nivel_g = mediana(dg);
      // The cluster is checked against its own delays alone, so the stray windows no longer count
      // against it; the envelopes must still agree. Otherwise the first level and its reasons
      // stand.
      if (_fallas_clip(cam, pro, off0, nivel_g, dg, fs, std::nullopt, tol_env).empty()) {
        nivel = nivel_g;
        razones.clear();
      }
    }
  }
  // Suspicion needs a window displaced by a jump-sized amount with windows on the level both
  // before and after it. Displacement that runs to one end of the clip does not raise it.
  bool sospecha = false;
  std::vector<double> dif(d.size());
  for (std::size_t i = 0; i < d.size(); ++i) dif[i] = std::abs(d[i] - nivel);
  for (std::size_t i = 0; i < d.size() && !sospecha; ++i) {
    if (dif[i] < MIN_SALTO_S || dif[i] > MAX_SALTO_S) continue;
    bool antes = false, despues = false;
    for (std::size_t j = 0; j < i; ++j) antes = antes || dif[j] <= TOL_VENTANAS_CLIP;
    for (std::size_t j = i + 1; j < d.size(); ++j) despues = despues || dif[j] <= TOL_VENTANAS_CLIP;
    sospecha = antes && despues;
  }
  Json r = Json::object();
  filas::MedidaEditable(r).fijar_posicion(redondear(off0 + nivel, 6));
  r["ok"] = razones.empty();
  r["motivo"] = unir(razones);
  r["sospecha"] = sospecha;
  if (pend != 0.0) filas::MedidaEditable(r).fijar_deriva(redondear(pend * 1e6, 3));
  return r;
}

// Clears the bins outside k0 … k1 (k1 excluded) and transforms back.
Reales _banda(std::span<const float> x, int fs) {
  const std::size_t n = x.size();
  if (n == 0) return {};
  herramientas::Espectro X = herramientas::rfft(x, n);
  const auto [k0, k1] = bins_de_banda(200.0, 3800.0, fs, n, X.size());
  std::fill(X.begin(), X.begin() + static_cast<std::ptrdiff_t>(k0), herramientas::Complejo(0.0, 0.0));
  std::fill(X.begin() + static_cast<std::ptrdiff_t>(k1), X.end(), herramientas::Complejo(0.0, 0.0));
  // The length has to be passed: 8 and 9 samples both have 5 bins, so the spectrum alone does not
  // tell it.
  return herramientas::irfft(std::move(X), n);
}

// Each shift is normalised by the energy of its own piece of `b`, so loudness does not matter. The
// result is never negative, and it is 0 for a silent `a` or when `b` has fewer than a.size() + 2m
// samples. For a = {1, 0}, b = {0, 1, 0, 0} and m = 1, shift 1 matches exactly and gives 1.
double _parecido(std::span<const double> a, std::span<const double> b, std::size_t m) {
  double qa = 0.0;
  for (double v : a) qa += v * v;
  const double na = std::sqrt(qa);
  if (na < 1e-9) return 0.0;
  if (b.size() < a.size() + 2 * m) return 0.0;
  double mejor = 0.0;
  for (std::size_t k = 0; k <= 2 * m; ++k) {
    double punto = 0.0, qb = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) {
      punto += a[j] * b[k + j];
      qb += b[k + j] * b[k + j];
    }
    const double nb = std::sqrt(qb);
    if (nb > 1e-9) mejor = std::max(mejor, punto / (na * nb));
  }
  return mejor;
}

// Scores short windows of the clip against the recorder at both positions, then chooses the split
// where the windows before it fit pos1 and those after it fit pos2 best.
double borde_del_salto(Vista cam, Vista pro, double pos1, double pos2, double t_a, double t_b, int fs) {
  // When pos1 is the larger, the recorder lost that many seconds: the clip has them and the
  // recorder does not, so they belong to neither side.
  const double hueco = std::max(0.0, pos1 - pos2);
  const std::size_t m = static_cast<std::size_t>(std::max(1, static_cast<int>(0.002 * fs)));
  const auto w = static_cast<long long>(VENTANA_BORDE_S * fs);
  const double inicio = std::max(0.0, t_a);
  const double fin = std::min(static_cast<double>(cam.size()) / fs, t_b) - VENTANA_BORDE_S;
  const double pasos = std::ceil((fin - inicio) / PASO_BORDE_S);
  const std::size_t n = pasos > 0 ? static_cast<std::size_t>(pasos) : 0;
  // Fewer than two windows allow no comparison, so the middle of the search range is returned.
  if (n < 2) return (t_a + t_b) / 2;
  std::vector<double> us(n), s1(n), s2(n);
  for (std::size_t i = 0; i < n; ++i) us[i] = inicio + static_cast<double>(i) * PASO_BORDE_S;
  for (std::size_t i = 0; i < n; ++i) {
    const auto i0 = static_cast<long long>(us[i] * fs);
    const Reales a = _banda(tramo(cam, i0, i0 + w), fs);
    const std::pair<double, double*> candidatos[] = {{pos1, &s1[i]}, {pos2, &s2[i]}};
    for (const auto& [pos, destino] : candidatos) {
      // Starts m samples early so that the 2m + 1 shifts are centred on the position.
      const long long j = static_cast<long long>(std::nearbyint((us[i] + pos) * fs)) - static_cast<long long>(m);
      if (j < 0) {
        *destino = 0.0;
        continue;
      }
      // Near the end of the recorder this piece comes out short, and _parecido then scores it 0.
      const Reales b = _banda(tramo(pro, j, j + w + 2 * static_cast<long long>(m)), fs);
      *destino = _parecido(std::span<const double>(a.data(), a.size()), std::span<const double>(b.data(), b.size()), m);
    }
  }
  // c1[k] sums the pos1 scores of the windows before k, c2[k] the pos2 scores from k on, so every
  // split costs two lookups.
  std::vector<double> c1(n + 1, 0.0), c2(n + 1, 0.0);
  for (std::size_t k = 0; k < n; ++k) c1[k + 1] = c1[k] + s1[k];
  for (std::size_t k = n; k-- > 0;) c2[k] = c2[k + 1] + s2[k];
  const auto salto = static_cast<std::size_t>(std::max(0.0, std::nearbyint(hueco / PASO_BORDE_S)));
  std::size_t mejor = 0;
  double mejor_clave = -INFINITY;
  // `salto` windows after the split are left out as lost audio. With s1 = 1 1 0 0 0, s2 = 0 0 0 1
  // 1 and salto = 1, k = 2 gives 2 + 2 = 4, the best. k = n means that pos1 holds throughout.
  for (std::size_t k = 0; k <= n; ++k) {
    const double clave = c1[k] + c2[std::min(n, k + salto)];
    if (clave > mejor_clave) mejor_clave = clave, mejor = k;
  }
  return mejor < n ? us[mejor] + VENTANA_BORDE_S / 2 : us[n - 1] + VENTANA_BORDE_S / 2;
}

// Needs at least one stretch, with its windows in time order. Every stretch gets its own position,
// but one drift serves them all.
Json _medir_tramos(Vista cam, Vista pro, double off0, const std::vector<double>& ts, const std::vector<double>& ds,
                   const std::vector<Tramo>& tramos, int fs, std::optional<double> tol_env) {
  const double dur = static_cast<double>(cam.size()) / fs;
  const double vent = _largo_ventana(ts);
  std::vector<double> tc(ts.size());
  for (std::size_t i = 0; i < ts.size(); ++i) tc[i] = ts[i] + vent / 2;
  std::size_t largo = 0;
  double mayor = -INFINITY;
  for (std::size_t k = 0; k < tramos.size(); ++k) {
    const double a = amplitud(escoger(tc, tramos[k].ventanas));
    if (a > mayor) mayor = a, largo = k;
  }
  // Drift comes from the stretch that covers the most time; a line through all the windows would
  // take the jumps for slope.
  const double pend = _pendiente(escoger(tc, tramos[largo].ventanas), escoger(ds, tramos[largo].ventanas));
  std::vector<std::string> fallas;
  struct Entrada {
    double desde, hasta, pos;
  };
  std::vector<Entrada> out;
  for (std::size_t k = 0; k < tramos.size(); ++k) {
    const auto& g = tramos[k].ventanas;
    const std::vector<double> tcg = escoger(tc, g);
    const double medio = mediana(tcg);
    std::vector<double> dk = escoger(ds, g);
    for (std::size_t i = 0; i < dk.size(); ++i) dk[i] -= pend * (tcg[i] - medio);
    const double nivel = mediana(dk);
    const double desde = ts[g.front()], hasta = ts[g.back()] + vent;
    // Rescued end stretches have too few windows for this check and are accepted on the conditions
    // that rescued them.
    if (g.size() >= static_cast<std::size_t>(MIN_VENTANAS_TRAMO)) {
      const auto f = _fallas_clip(cam, pro, off0, nivel, dk, fs, std::make_pair(desde, hasta), tol_env);
      if (!f.empty()) fallas.push_back("tramo " + std::to_string(k + 1) + ": " + unir(f));
    }
    // Carried back along the drift to clip second 0, so the positions of all stretches share one
    // reference.
    out.push_back({desde, hasta, redondear(off0 + nivel - pend * medio, 6)});
  }
  out.front().desde = 0.0;
  out.back().hasta = dur;
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    Entrada& x = out[i];
    Entrada& y = out[i + 1];
    // The search runs from the start of the last window of `x` to the end of the first window of
    // `y`, the span where the jump can lie.
    const double b = borde_del_salto(cam, pro, x.pos, y.pos, x.hasta - vent, y.desde + vent, fs);
    x.hasta = redondear(b, 3);
    // Lost audio leaves a gap between the stretches: positions 10.5 and 10.2 with the edge at 40
    // end the first at 40 and start the second at 40.3. When the position grows instead, they
    // touch.
    y.desde = redondear(b + std::max(0.0, x.pos - y.pos), 3);
  }
  Json lista = Json::array();
  for (const Entrada& e : out) lista.push_back({e.desde, e.hasta, e.pos});
  Json r = Json::object();
  filas::MedidaEditable(r).fijar_posicion(out.front().pos);
  r["ok"] = fallas.empty();
  r["motivo"] = unir(fallas);
  r["tramos"] = lista;
  if (pend != 0.0) filas::MedidaEditable(r).fijar_deriva(redondear(pend * 1000000, 3));
  return r;
}

Json _medir_con_ventanas(Vista cam, Vista pro, double off0, int fs, double ventana_s, double paso_s,
                         std::optional<double> tol_env) {
  const Ventanas v = medir_retardos(cam, pro, off0, fs, ventana_s, paso_s, config::hilos(HILOS_VENTANAS));
  const std::vector<Tramo> tramos = tramos_de_ventanas(v.tiempos, v.retardos, v.nitideces);
  // Every neighbouring pair has to differ by a real jump; one smaller step sends the whole clip to
  // the one-piece measurement.
  bool saltos = tramos.size() >= 2;
  for (std::size_t i = 0; saltos && i + 1 < tramos.size(); ++i) {
    saltos = std::abs(tramos[i + 1].nivel - tramos[i].nivel) >= MIN_SALTO_S;
  }
  if (saltos) return _medir_tramos(cam, pro, off0, v.tiempos, v.retardos, tramos, fs, tol_env);
  return _medir_un_tramo(cam, pro, off0, v.tiempos, v.retardos, v.nitideces, fs, tol_env);
}

namespace {

// The flag is internal: it is read and erased so that it does not reach the final record. Records
// made stretch by stretch have none and count as not suspicious.
bool quitar_sospecha(Json& r) {
  if (!r.contains("sospecha")) return false;
  const bool s = herramientas::verdadero(r["sospecha"]);
  r.erase("sospecha");
  return s;
}

bool con_tramos(const Json& r) { return herramientas::verdadero(herramientas::miembro(r, "tramos")); }

}  // namespace

Json _elegir_medicion(Json r, bool sospecha, const std::optional<std::pair<Json, bool>>& fina) {
  if (fina) {
    const auto& [r2, s2] = *fina;
    // The fine result wins only if it is good and unsuspicious and also adds something: it has
    // stretches, or the coarse one failed or is suspicious. With two good one-piece results the
    // coarse one stays.
    if (r2["ok"] == true && !s2 && (con_tramos(r2) || r["ok"] != true || sospecha)) return r2;
    // A suspicion found by the fine windows also counts against a coarse one-piece result, but not
    // against one that already has stretches.
    sospecha = sospecha || (s2 && !con_tramos(r));
  }
  if (sospecha && r["ok"] == true && !con_tramos(r)) {
    r["ok"] = false;
    r["motivo"] = "una parte del clip cae corrida: el micrófono perdió audio ahí";
  }
  return r;
}

Json medir_clip(Vista cam, Vista pro, double off0, int fs, std::optional<double> tol_env) {
  MemoEnvolventes memo;
  const UsarMemo usar(&memo);
  const auto [pos, nit] = ubicar_clip(cam, pro, off0, fs);
  // The whole-clip position replaces the expected one only when its peak is clear; otherwise the
  // windows are measured around the caller's off0.
  if (nit >= MIN_NITIDEZ_TOMA) off0 = pos;
  // The coarse and the fine windows are measured side by side.
  const bool con_fina = static_cast<double>(cam.size()) / fs >= 3 * VENTANA_FINA_S;
  Json r, r2;
  plataforma::repartir(con_fina ? 2 : 1, 2, [&](std::size_t i) {
    // The memo pointer is per thread, so each part installs it itself. The parts write to separate
    // records, so those need no lock.
    const UsarMemo en_este_hilo(&memo);
    if (i == 0) r = _medir_con_ventanas(cam, pro, off0, fs, VENTANA_S, PASO_S, tol_env);
    else r2 = _medir_con_ventanas(cam, pro, off0, fs, VENTANA_FINA_S, VENTANA_FINA_S / 2, tol_env);
  });
  const bool sospecha = quitar_sospecha(r);
  std::optional<std::pair<Json, bool>> fina;
  if (con_fina) {
    const bool s2 = quitar_sospecha(r2);
    fina.emplace(std::move(r2), s2);
  }
  return _elegir_medicion(std::move(r), sospecha, fina);
}

}  // namespace velandra
