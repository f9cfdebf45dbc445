/*
 * Runs real Fourier transforms through FFTW and computes small statistics and decimal roundings.
 * The transform entry points check the length, fetch the shared plan for it, prepare buffers of n
 * reals or n/2 + 1 bins, notify the observer and execute. Planning happens under a process-wide
 * lock, execution outside it. The buffers draw on a per-thread store of large freed blocks.
 * Rounding to decimal places and fixed-point text share one formatter, so a printed value and a
 * rounded one agree.
 */
#include "herramientas/numerico.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace herramientas {

namespace detalle {

namespace {

constexpr std::size_t kBloqueGrande = std::size_t{1} << 20;    // blocks worth keeping
constexpr std::size_t kBloqueMaximo = std::size_t{64} << 20;   // larger ones are never kept
constexpr std::size_t kPresupuesto = std::size_t{160} << 20;  // bytes kept per thread

// A plain bool has no destructor, so it can still be read after the store is destroyed. Buffers
// released later in thread exit are then deleted directly instead of being put in a dead vector.
thread_local bool terminado = false;  // this thread's store is gone (thread exit)

struct Guardados {
  std::vector<std::pair<void*, std::size_t>> bloques;
  std::size_t bytes = 0;
  ~Guardados() {
    terminado = true;
    for (auto& [p, n] : bloques) ::operator delete(p, std::align_val_t{64});
  }
};

Guardados* guardados() {
  if (terminado) return nullptr;
  thread_local Guardados g;
  return &g;
}

}  // namespace

void* pedir_bloque(std::size_t bytes) {
  Guardados* gp = bytes >= kBloqueGrande && bytes <= kBloqueMaximo ? guardados() : nullptr;
  if (gp) {
    Guardados& g = *gp;
    // Newest first, and only an exact size matches, since the byte count given at release must be
    // the block's real size. A reused block still holds its old contents.
    for (std::size_t i = g.bloques.size(); i-- > 0;) {
      if (g.bloques[i].second == bytes) {
        void* p = g.bloques[i].first;
        g.bloques.erase(g.bloques.begin() + static_cast<std::ptrdiff_t>(i));
        g.bytes -= bytes;
        return p;
      }
    }
  }
  return ::operator new(bytes, std::align_val_t{64});
}

// Needs the size the block was requested with; the block joins the store of the thread that frees
// it. With two 64 MiB blocks kept, a third would make 192 MiB, so the oldest is deleted and 128
// MiB stay.
void devolver_bloque(void* p, std::size_t bytes) noexcept {
  Guardados* gp = bytes >= kBloqueGrande && bytes <= kBloqueMaximo ? guardados() : nullptr;
  if (gp) {
    Guardados& g = *gp;
    // The oldest kept blocks make room for the newest.
    while (!g.bloques.empty() && g.bytes + bytes > kPresupuesto) {
      ::operator delete(g.bloques.front().first, std::align_val_t{64});
      g.bytes -= g.bloques.front().second;
      g.bloques.erase(g.bloques.begin());
    }
    if (g.bytes + bytes <= kPresupuesto) {
      // Growing the vector can throw, and this function is noexcept: the block is then deleted
      // below, and the byte count, raised only after the insertion, stays right.
      try {
        g.bloques.emplace_back(p, bytes);
        g.bytes += bytes;
        return;
      } catch (...) {
      }
    }
  }
  ::operator delete(p, std::align_val_t{64});
}

}  // namespace detalle

namespace {

struct Planes {
  fftw_plan directo = nullptr;  // r2c, n reals → n/2 + 1 bins
  fftw_plan inverso = nullptr;  // c2r, n/2 + 1 bins → n reals (destroys its input)
};

std::mutex& cerrojo_planes() {
  static auto* m = new std::mutex;
  return *m;
}

// Plans live as long as the process. They are made on 64-byte aligned buffers, and every
// execution uses buffers from AlineadoFft, so the new-array execute calls are valid.
const Planes& planes(std::size_t n) {
  static auto* cache = new std::map<std::size_t, Planes>;
  std::lock_guard g(cerrojo_planes());
  static std::once_flag una_vez;
  // Other modules plan too; this makes every FFTW planner call of the process serialised.
  std::call_once(una_vez, [] { fftw_make_planner_thread_safe(); });
  // The returned reference outlives the lock: map nodes do not move when others are inserted, and
  // no entry is erased.
  auto it = cache->find(n);
  if (it != cache->end()) return it->second;
  Reales r(n);
  Espectro c(n / 2 + 1);
  const int ni = static_cast<int>(n);
  auto* cr = reinterpret_cast<fftw_complex*>(c.data());
  Planes p;
  // FFTW_ESTIMATE plans without touching the arrays, so the buffers need no values here; they only
  // fix the length, layout and alignment.
  p.directo = fftw_plan_dft_r2c_1d(ni, r.data(), cr, FFTW_ESTIMATE);
  p.inverso = fftw_plan_dft_c2r_1d(ni, cr, r.data(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  if (!p.directo || !p.inverso) throw std::runtime_error("fftw: no plan for length " + std::to_string(n));
  return cache->emplace(n, p).first->second;
}

void comprobar_largo(std::size_t n) {
  if (n == 0 || n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument("fft: bad length " + std::to_string(n));
  }
}

std::atomic<ObservadorFft>& observador() {
  static std::atomic<ObservadorFft> o{nullptr};
  return o;
}

void observar(bool inversa, std::size_t n) {
  if (ObservadorFft o = observador().load(std::memory_order_relaxed)) o(inversa, n);
}

template <class T>
Espectro rfft_de(std::span<const T> x, std::size_t n) {
  comprobar_largo(n);
  const Planes& p = planes(n);
  Reales in(n);
  const std::size_t k = std::min(n, x.size());
  // Floats widen to double in this copy. `in` starts uninitialised, so the tail needs its explicit
  // zeros: 3 samples at n = 8 leave 5 to fill.
  std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(k), in.begin());
  std::fill(in.begin() + static_cast<std::ptrdiff_t>(k), in.end(), 0.0);
  Espectro out(n / 2 + 1);
  observar(false, n);
  fftw_execute_dft_r2c(p.directo, in.data(), reinterpret_cast<fftw_complex*>(out.data()));
  return out;
}

// `trabajo` must hold n/2 + 1 bins, and the transform overwrites it. FFTW's inverse is
// unnormalised, hence the pass by 1/n.
Reales inversa(Espectro& trabajo, std::size_t n, bool escalar = true) {
  const Planes& p = planes(n);
  Reales out(n);
  observar(true, n);
  fftw_execute_dft_c2r(p.inverso, reinterpret_cast<fftw_complex*>(trabajo.data()), out.data());
  if (!escalar) return out;
  const double escala = 1.0 / static_cast<double>(n);
  for (double& v : out) v *= escala;
  return out;
}

// The spectrum of a real signal is real at bin 0 and, for even n, at bin n/2. For n = 8 bins 0 and
// 4 are cleared; for n = 7 the last bin, 3, keeps its imaginary part.
void limpiar_imaginarios(Espectro& X, std::size_t n) {
  X[0].imag(0.0);
  if (n % 2 == 0) X[n / 2].imag(0.0);
}

std::string texto_fijo(double x, int decimales) {
  if (decimales < 0) throw std::invalid_argument("decimales < 0");
  // The longest fixed form of a double has 309 integer digits.
  char buf[1100];
  // At most a sign, 309 digits, the point and 700 decimals: 1011 characters, within the 1100 of
  // the buffer.
  if (decimales > 700) decimales = 700;
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimales);
  if (r.ec != std::errc()) throw std::runtime_error("fijo: no text");
  return std::string(buf, r.ptr);
}

}  // namespace

void observar_fft(ObservadorFft o) { observador().store(o); }

std::size_t potencia_de_dos(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

Espectro rfft(std::span<const double> x, std::size_t n) { return rfft_de(x, n); }
Espectro rfft(std::span<const float> x, std::size_t n) { return rfft_de(x, n); }

Espectro rfft(const Reales& x) {
  const std::size_t n = x.size();
  comprobar_largo(n);
  const Planes& p = planes(n);
  Espectro out(n / 2 + 1);
  observar(false, n);
  // An out-of-place real transform leaves its input as it was.
  fftw_execute_dft_r2c(p.directo, const_cast<double*>(x.data()), reinterpret_cast<fftw_complex*>(out.data()));
  return out;
}

Reales irfft(std::span<const Complejo> X, std::size_t n) {
  comprobar_largo(n);
  const std::size_t m = n / 2 + 1;
  Espectro trabajo(m);
  const std::size_t k = std::min(m, X.size());
  std::copy(X.begin(), X.begin() + static_cast<std::ptrdiff_t>(k), trabajo.begin());
  std::fill(trabajo.begin() + static_cast<std::ptrdiff_t>(k), trabajo.end(), Complejo(0.0, 0.0));
  limpiar_imaginarios(trabajo, n);
  return inversa(trabajo, n);
}

Reales irfft(Espectro&& X, std::size_t n) {
  comprobar_largo(n);
  const std::size_t m = n / 2 + 1;
  if (X.size() != m) return irfft(std::span<const Complejo>(X.data(), X.size()), n);
  limpiar_imaginarios(X, n);
  return inversa(X, n);
}

Reales irfft_sin_escala(Espectro&& X, std::size_t n) {
  comprobar_largo(n);
  // Cut or padded here rather than through `irfft`, which would apply the 1/n scale.
  if (X.size() != n / 2 + 1) {
    Espectro copia(n / 2 + 1);
    const std::size_t k = std::min(copia.size(), X.size());
    std::copy(X.begin(), X.begin() + static_cast<std::ptrdiff_t>(k), copia.begin());
    std::fill(copia.begin() + static_cast<std::ptrdiff_t>(k), copia.end(), Complejo(0.0, 0.0));
    X = std::move(copia);
  }
  limpiar_imaginarios(X, n);
  return inversa(X, n, false);
}

double mediana(std::span<const double> x) {
  if (x.empty()) throw std::invalid_argument("mediana de un conjunto vacío");
  std::vector<double> v(x.begin(), x.end());
  const std::size_t h = v.size() / 2;
  // After this, everything before h is no greater than v[h], so the lower middle value is the
  // maximum of that part. For {4, 1, 3, 2}, h = 2, alto = 3, bajo = 2 and the median is 2.5.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h), v.end());
  const double alto = v[h];
  if (v.size() % 2 == 1) return alto;
  const double bajo = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h));
  return (bajo + alto) / 2.0;
}

double media(std::span<const double> x) {
  if (x.empty()) return 0.0;
  double s = 0.0;
  for (double v : x) s += v;
  return s / static_cast<double>(x.size());
}

double desviacion(std::span<const double> x) {
  if (x.empty()) return 0.0;
  const double m = media(x);
  double s = 0.0;
  for (double v : x) s += (v - m) * (v - m);
  return std::sqrt(s / static_cast<double>(x.size()));
}

double pearson(std::span<const double> x, std::span<const double> y) {
  if (x.size() != y.size() || x.empty()) throw std::invalid_argument("pearson: bad sizes");
  const double mx = media(x), my = media(y);
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  if (sxx == 0.0 || syy == 0.0) return 0.0;
  // Rounding can push the quotient just past 1 in magnitude.
  return std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
}

Recta minimos_cuadrados(std::span<const double> x, std::span<const double> y) {
  if (x.size() != y.size() || x.empty()) throw std::invalid_argument("minimos_cuadrados: bad sizes");
  const double mx = media(x), my = media(y);
  double sxx = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  if (sxx == 0.0) {
    // One column is a multiple of the other: the shortest (pendiente, ordenada) that fits the mean.
    const double c = mx;
    // With every x at 2 and a mean y of 5 this gives slope 10/5 = 2 and intercept 5/5 = 1, and 2 ×
    // 2 + 1 = 5.
    return {c * my / (c * c + 1.0), my / (c * c + 1.0)};
  }
  const double p = sxy / sxx;
  return {p, my - p * mx};
}

long long redondear_entero(double x) { return static_cast<long long>(std::nearbyint(x)); }

double redondear(double x, int decimales) {
  if (!std::isfinite(x)) return x;
  // The decimal text does the rounding, and reading it back gives the nearest double. 0.125 at 2
  // places is an exact tie and becomes 0.12; 2.675 is stored slightly below the tie and becomes
  // 2.67.
  const std::string t = texto_fijo(x, decimales);
  double r = 0.0;
  std::from_chars(t.data(), t.data() + t.size(), r);
  return r == 0.0 ? std::copysign(0.0, x) : r;
}

std::string fijo(double x, int decimales) { return texto_fijo(x, decimales); }

std::string fijo_con_signo(double x, int decimales) {
  std::string t = texto_fijo(x, decimales);
  // A negative value that rounds to zero keeps its minus: -0.04 at 1 place is "-0.0".
  if (t.empty() || t[0] != '-') t.insert(t.begin(), '+');
  return t;
}

}  // namespace herramientas
