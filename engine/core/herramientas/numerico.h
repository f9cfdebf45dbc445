// Numeric helpers shared by the engine: the real FFT and its inverse at any length (FFTW plans
// made once per length under a lock, then executed from any thread), medians, the population
// standard deviation, the degree-1 least-squares line, and the one rounding rule of the engine's
// numbers and texts (nearest, ties to even, on the exact binary value).
#pragma once

#include <complex>
#include <cstddef>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace herramientas {

namespace detalle {
// 64-byte aligned blocks; large ones freed by a thread are kept (up to a small budget) for its
// next request of the same size, so repeated transforms of one length do not map fresh pages.
void* pedir_bloque(std::size_t bytes);
void devolver_bloque(void* p, std::size_t bytes) noexcept;
}  // namespace detalle

// Allocator of SIMD-aligned memory for FFT buffers; elements are left uninitialised on resize.
template <class T>
struct AlineadoFft {
  using value_type = T;
  AlineadoFft() noexcept = default;
  template <class U>
  AlineadoFft(const AlineadoFft<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(detalle::pedir_bloque(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { detalle::devolver_bloque(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const AlineadoFft<U>&) const noexcept { return true; }
};

using Complejo = std::complex<double>;
using Reales = std::vector<double, AlineadoFft<double>>;
using Espectro = std::vector<Complejo, AlineadoFft<Complejo>>;

// Smallest power of two not below n (1 for 0 and 1).
std::size_t potencia_de_dos(std::size_t n);

// Real FFT at length n: `x` zero-padded (or cut) to n; n/2 + 1 bins, unscaled. n ≥ 1.
Espectro rfft(std::span<const double> x, std::size_t n);
Espectro rfft(std::span<const float> x, std::size_t n);
// The same at n = x.size(), straight from the aligned buffer (no copy).
Espectro rfft(const Reales& x);
// Inverse real FFT at output length n, scaled by 1/n. Uses bins 0 … n/2 of `X` (missing bins
// count as zero, extra bins are ignored); the imaginary parts of bin 0 and, for even n, of bin
// n/2 are ignored. n ≥ 1.
Reales irfft(std::span<const Complejo> X, std::size_t n);
// The same, reusing `X` as the work buffer (its contents are lost).
Reales irfft(Espectro&& X, std::size_t n);
// n times the inverse (no 1/n pass), for callers that fold the scale into their spectrum.
Reales irfft_sin_escala(Espectro&& X, std::size_t n);

// Observer of every transform made (inverse or not, length), for benchmarks that compare a
// computation with the bare cost of its transforms. Set it while no transform runs; empty: none.
using ObservadorFft = void (*)(bool inversa, std::size_t n);
void observar_fft(ObservadorFft observador);

// Median; the mean of the two middle values for an even count. Throws std::invalid_argument
// when empty.
double mediana(std::span<const double> x);
// Population standard deviation (divides by the count); 0.0 for an empty set.
double desviacion(std::span<const double> x);
double media(std::span<const double> x);
// Pearson correlation coefficient of two series of one length (the mean-centred products over
// the root of the squared sums); 0.0 when either series is flat. Throws std::invalid_argument
// when the sizes differ or the series are empty.
double pearson(std::span<const double> x, std::span<const double> y);

// Least-squares line y ≈ pendiente × x + ordenada. With every x equal the minimum-norm solution
// is given. Throws std::invalid_argument when the sizes differ or the set is empty.
struct Recta {
  double pendiente = 0.0;
  double ordenada = 0.0;
};
Recta minimos_cuadrados(std::span<const double> x, std::span<const double> y);

// `x` rounded to `decimales` (≥ 0) places, to nearest with ties to even on the exact binary
// value; non-finite values pass unchanged, a zero keeps the sign of `x`.
double redondear(double x, int decimales = 0);
// To a whole number, half to even (the default floating-point mode); x must be finite.
long long redondear_entero(double x);
// Fixed-point text with `decimales` places, point as separator, same rounding ("%.1f").
std::string fijo(double x, int decimales);
// The same with the sign always written ("%+.0f": "+250", "-250").
std::string fijo_con_signo(double x, int decimales);

}  // namespace herramientas
