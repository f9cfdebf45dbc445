/*
 * Turns samples into a normalised log-mel matrix and cuts fixed-length windows out of it. log_mel
 * frames the signal, runs each frame through one shared FFT plan, weighs the power spectrum with a
 * cached filterbank and scales the matrix by its own maximum; ventana then copies a span and pads
 * it with zeros. The plan and the filterbanks are built on first use under a lock and kept for the
 * rest of the process, so callers can go on using them after the lock is released.
 */
#include "transcriptor/mel.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace transcriptor {

namespace {

// Slaney mel scale: linear below 1 kHz, logarithmic above.
constexpr double kFsp = 200.0 / 3.0;
constexpr double kMinLogHz = 1000.0;
constexpr double kMinLogMel = kMinLogHz / kFsp;
// Above 1 kHz, 27 mels multiply the frequency by 6.4: 1000 Hz is mel 15 and 6400 Hz is mel 42.
const double kLogStep = std::log(6.4) / 27.0;

double hz_a_mel(double f) {
  return f >= kMinLogHz ? kMinLogMel + std::log(f / kMinLogHz) / kLogStep : f / kFsp;
}
double mel_a_hz(double m) {
  return m >= kMinLogMel ? kMinLogHz * std::exp(kLogStep * (m - kMinLogMel)) : kFsp * m;
}

// Index into a signal of length n as reflect padding extends it (period 2(n-1)).
long reflejar(long i, long n) {
  // The period would be 0 here, and the remainder below would divide by zero.
  if (n == 1) return 0;
  const long periodo = 2 * (n - 1);
  i %= periodo;
  // The C++ remainder keeps the sign of i. With n = 5 the period is 8: i = -2 becomes 6 and then
  // 2, and i = 5 becomes 3.
  if (i < 0) i += periodo;
  return i < n ? i : periodo - i;
}

struct Plan {
  fftw_plan plan = nullptr;
  Plan() {
    double* in = fftw_alloc_real(N_FFT);
    fftw_complex* out = fftw_alloc_complex(N_FFT / 2 + 1);
    // The buffers serve for planning alone and are freed at once. FFTW_UNALIGNED is needed because
    // log_mel executes the plan on its own vectors, whose alignment may differ from that of these
    // buffers.
    plan = fftw_plan_dft_r2c_1d(N_FFT, in, out, FFTW_ESTIMATE | FFTW_UNALIGNED);
    fftw_free(in);
    fftw_free(out);
  }
  ~Plan() {
    if (plan) fftw_destroy_plan(plan);
  }
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
};

// FFTW's planner is not thread-safe; the plan is made once under a lock and then only executed.
fftw_plan plan_400() {
  static std::mutex m;
  static std::unique_ptr<Plan> p;
  std::lock_guard<std::mutex> lock(m);
  if (!p) p = std::make_unique<Plan>();
  return p->plan;
}

struct Banco {
  int n_mels = 0;
  std::vector<float> pesos;
  std::vector<int> desde, hasta;  // non-zero columns of each filter
};

// Entries are held by pointer so that a returned reference stays valid when the cache grows for
// another n_mels.
const Banco& banco(int n_mels) {
  static std::mutex m;
  static std::vector<std::unique_ptr<Banco>> cache;
  std::lock_guard<std::mutex> lock(m);
  for (const auto& b : cache)
    if (b->n_mels == n_mels) return *b;
  auto b = std::make_unique<Banco>();
  b->n_mels = n_mels;
  b->pesos = filtros_mel(16000, N_FFT, n_mels);
  const int nb = N_FFT / 2 + 1;
  for (int i = 0; i < n_mels; ++i) {
    int a = nb, z = 0;
    for (int k = 0; k < nb; ++k)
      if (b->pesos[static_cast<std::size_t>(i) * nb + k] != 0.0f) {
        a = std::min(a, k);
        z = k + 1;
      }
    // A filter with no non-zero column has a = nb and z = 0; the minimum makes its range 0 to 0,
    // so log_mel sums nothing for it.
    b->desde.push_back(std::min(a, z));
    b->hasta.push_back(z);
  }
  cache.push_back(std::move(b));
  return *cache.back();
}

}  // namespace

std::vector<float> filtros_mel(int sr, int n_fft, int n_mels, double f_min, double f_max) {
  const int nb = n_fft / 2 + 1;
  std::vector<double> fft_hz(nb);
  for (int k = 0; k < nb; ++k) fft_hz[k] = static_cast<double>(k) * sr / n_fft;
  const double mel_min = hz_a_mel(f_min), mel_max = hz_a_mel(f_max < 0.0 ? sr / 2.0 : f_max);
  std::vector<double> mel_hz(n_mels + 2);
  for (int i = 0; i < n_mels + 2; ++i) mel_hz[i] = mel_a_hz(mel_min + (mel_max - mel_min) * i / (n_mels + 1));

  std::vector<float> pesos(static_cast<std::size_t>(n_mels) * nb, 0.0f);
  for (int i = 0; i < n_mels; ++i) {
    const double abajo = mel_hz[i + 1] - mel_hz[i];
    const double arriba = mel_hz[i + 2] - mel_hz[i + 1];
    // Each triangle peaks at 1 before scaling, so a height of 2 / width gives it unit area in Hz.
    const double norma = 2.0 / (mel_hz[i + 2] - mel_hz[i]);
    for (int k = 0; k < nb; ++k) {
      const double sube = (fft_hz[k] - mel_hz[i]) / abajo;
      const double baja = (mel_hz[i + 2] - fft_hz[k]) / arriba;
      // Outside the triangle one of the two slopes is negative, which the outer maximum turns into
      // 0.
      const double w = std::max(0.0, std::min(sube, baja));
      pesos[static_cast<std::size_t>(i) * nb + k] = static_cast<float>(w * norma);
    }
  }
  return pesos;
}

Espectro log_mel(const std::vector<float>& x, int n_mels, std::size_t relleno) {
  const long largo = static_cast<long>(x.size() + relleno);
  Espectro e;
  e.n_mels = n_mels;
  e.frames = static_cast<int>(largo / HOP);
  e.datos.assign(static_cast<std::size_t>(n_mels) * e.frames, 0.0f);
  // Beyond this point largo is at least HOP, so reflejar gets a usable length.
  if (e.frames == 0) return e;

  auto muestra = [&](long i) -> double {
    const long j = reflejar(i, largo);
    return j < static_cast<long>(x.size()) ? x[j] : 0.0;
  };
  std::vector<double> hann(N_FFT);
  // Dividing by N_FFT, not N_FFT - 1, gives the periodic form of the window.
  for (int i = 0; i < N_FFT; ++i) hann[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / N_FFT);

  const Banco& b = banco(n_mels);
  const int nb = N_FFT / 2 + 1;
  fftw_plan plan = plan_400();
  std::vector<double> marco(N_FFT), potencia(nb);
  std::vector<fftw_complex> espectro(nb);
  double maximo = -std::numeric_limits<double>::infinity();
  for (int t = 0; t < e.frames; ++t) {
    // Frames are centred on t * HOP: frame 0 covers samples -200 to 199, and its left half comes
    // from reflection.
    const long base = static_cast<long>(t) * HOP - N_FFT / 2;
    const bool dentro = base >= 0 && base + N_FFT <= static_cast<long>(x.size());
    for (int i = 0; i < N_FFT; ++i) marco[i] = hann[i] * (dentro ? x[base + i] : muestra(base + i));
    fftw_execute_dft_r2c(plan, marco.data(), espectro.data());
    for (int k = 0; k < nb; ++k) potencia[k] = espectro[k][0] * espectro[k][0] + espectro[k][1] * espectro[k][1];
    for (int m = 0; m < n_mels; ++m) {
      const float* w = &b.pesos[static_cast<std::size_t>(m) * nb];
      double s = 0;
      for (int k = b.desde[m]; k < b.hasta[m]; ++k) s += w[k] * potencia[k];
      const double l = std::log10(std::max(s, 1e-10));
      maximo = std::max(maximo, l);
      e.datos[static_cast<std::size_t>(m) * e.frames + t] = static_cast<float>(l);
    }
  }
  // The floor depends on the loudest value of the whole matrix, so windows cut later share one
  // scale. For silence each value is log10(1e-10) = -10, the floor is -18, and the result is (-10
  // + 4) / 4 = -1.5.
  const float piso = static_cast<float>(maximo - 8.0);
  for (float& v : e.datos) v = (std::max(v, piso) + 4.0f) / 4.0f;
  return e;
}

Espectro ventana(const Espectro& e, int desde, int copiar, int largo) {
  Espectro v;
  v.n_mels = e.n_mels;
  v.frames = largo;
  v.datos.assign(static_cast<std::size_t>(e.n_mels) * largo, 0.0f);
  // With 3500 frames, desde = 3000 and largo = copiar = 3000, 500 frames are copied and 2500 stay
  // zero. A start past the end gives n = 0 and an all-zero window; desde must not be negative.
  const int n = std::max(0, std::min({largo, copiar, e.frames - desde}));
  for (int m = 0; m < e.n_mels && n > 0; ++m)
    std::copy_n(&e.datos[static_cast<std::size_t>(m) * e.frames + desde], n, &v.datos[static_cast<std::size_t>(m) * largo]);
  return v;
}

}  // namespace transcriptor
