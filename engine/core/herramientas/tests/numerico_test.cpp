/*
 * Tests the numeric helpers: real Fourier transforms, basic statistics and rounding. The
 * transforms are checked against the direct sum in `dft` and by going there and back, within a
 * tolerance; the thread tests instead demand results identical to those of a single thread.
 * Statistics and rounding use small cases that can be worked out by hand, including ties, empty
 * input and mismatched lengths. Random input comes from `azar` with fixed seeds, so a failure can
 * be repeated.
 */
#include "herramientas/numerico.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace herramientas {
namespace {

// Direct O(n²) transform of x zero-padded or cut to n.
std::vector<Complejo> dft(const std::vector<double>& x, std::size_t n) {
  // A real signal has a conjugate-symmetric spectrum, so the first n/2 + 1 bins hold all of it.
  std::vector<Complejo> r(n / 2 + 1);
  for (std::size_t k = 0; k < r.size(); ++k) {
    Complejo s = 0.0;
    // The bound does both jobs: with 3 samples and n = 5 it stops at 3, as if zeros followed, and
    // with 20 samples and n = 9 it drops the last 11.
    for (std::size_t j = 0; j < std::min(n, x.size()); ++j) {
      const double a = -2.0 * std::numbers::pi * static_cast<double>(k * j) / static_cast<double>(n);
      s += x[j] * Complejo(std::cos(a), std::sin(a));
    }
    r[k] = s;
  }
  return r;
}

// The same size and seed repeat the same values with a given standard library;
// `normal_distribution` may produce others on another one, so no test relies on specific numbers.
std::vector<double> azar(std::size_t n, unsigned semilla) {
  std::mt19937 g(semilla);
  std::normal_distribution<double> d;
  std::vector<double> x(n);
  for (double& v : x) v = d(g);
  return x;
}

TEST(Fft, DirectaComoLaTransformadaDeLibroConRellenoYCorte) {
  struct Caso {
    std::size_t largo_x, n;
  };
  // Input shorter than, equal to and longer than n, with n odd, even, prime (17) and a power of
  // two (8, 128).
  for (Caso c : {Caso{1, 1}, Caso{3, 5}, Caso{8, 8}, Caso{7, 12}, Caso{17, 17}, Caso{20, 9}, Caso{100, 128}}) {
    const auto x = azar(c.largo_x, static_cast<unsigned>(c.n));
    const auto esperado = dft(x, c.n);
    const Espectro X = rfft(std::span<const double>(x), c.n);
    // Fatal, because the loop indexes both spectra up to this size.
    ASSERT_EQ(X.size(), c.n / 2 + 1) << c.n;
    for (std::size_t k = 0; k < X.size(); ++k) {
      EXPECT_NEAR(X[k].real(), esperado[k].real(), 1e-9) << c.largo_x << "→" << c.n << " bin " << k;
      EXPECT_NEAR(X[k].imag(), esperado[k].imag(), 1e-9) << c.largo_x << "→" << c.n << " bin " << k;
    }
  }
}

TEST(Fft, InversaEscaladaYDeIdaYVueltaEnLargosParesEImpares) {
  for (std::size_t n : {1u, 2u, 5u, 12u, 33u, 1024u}) {
    const auto x = azar(n, 7);
    // The length has to be passed again, since the bin count does not reveal it: 32 and 33 samples
    // both give 17 bins.
    Reales y = irfft(rfft(std::span<const double>(x), n), n);
    ASSERT_EQ(y.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(y[i], x[i], 1e-12) << n << " " << i;
  }
  // Only the DC bin: a constant 1/n of it.
  std::vector<Complejo> dc = {Complejo(8.0, 5.0)};
  // The missing bins count as zero and the imaginary 5 is ignored, so each sample is 8 / 4 = 2.
  Reales c = irfft(std::span<const Complejo>(dc), 4);
  for (double v : c) EXPECT_DOUBLE_EQ(v, 2.0);
}

TEST(Fft, InversaSinEscalaEsNVecesLaInversa) {
  for (std::size_t n : {7u, 16u}) {
    const auto x = azar(n, 9);
    // Without the 1/n factor the round trip returns each sample multiplied by n. The tolerance is
    // wider than in the scaled test because the error grows with it.
    const Reales y = irfft_sin_escala(rfft(std::span<const double>(x), n), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(y[i], static_cast<double>(n) * x[i], 1e-11) << n << " " << i;
  }
  // A short spectrum is padded with zero bins.
  Espectro dc(1, Complejo(3.0, 1.0));
  // The spectrum is moved in, so `dc` must not be read afterwards. Each sample is 3, where the
  // scaled inverse would give 0.75.
  const Reales c = irfft_sin_escala(std::move(dc), 4);
  for (double v : c) EXPECT_DOUBLE_EQ(v, 3.0);
}

TEST(Fft, InversaIgnoraLaParteImaginariaDeLosExtremos) {
  // For n = 4 the ends are bin 0 and bin 2, which are purely real for any real signal; their 3 and
  // -9 must have no effect. Sample j is (4 + 4·(-1)^j) / 4, which gives 2, 0, 2, 0.
  std::vector<Complejo> X = {Complejo(4.0, 3.0), Complejo(0.0, 0.0), Complejo(4.0, -9.0)};
  Reales y = irfft(std::span<const Complejo>(X), 4);
  EXPECT_DOUBLE_EQ(y[0], 2.0);
  EXPECT_DOUBLE_EQ(y[1], 0.0);
  EXPECT_DOUBLE_EQ(y[2], 2.0);
  EXPECT_DOUBLE_EQ(y[3], 0.0);
}

TEST(Fft, FloatsIgualQueDobles) {
  std::vector<float> f = {1.0f, -0.5f, 0.25f, 3.0f};
  std::vector<double> d(f.begin(), f.end());
  const Espectro a = rfft(std::span<const float>(f), 6), b = rfft(std::span<const double>(d), 6);
  // Exact equality: every float converts to double without loss, so both calls must transform the
  // same numbers in double precision.
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k], b[k]);
}

TEST(Fft, LargoCeroRechazado) {
  std::vector<double> x = {1.0};
  EXPECT_THROW(rfft(std::span<const double>(x), 0), std::invalid_argument);
}

TEST(Fft, HilosConLargosNuevosDanLoMismoQueUnoSolo) {
  const auto x = azar(3000, 3);
  std::vector<std::size_t> largos;
  // Sixteen lengths that no earlier test in this program's Fft group asks for, so the threads are
  // the first to need them.
  for (std::size_t n = 3001; n < 3001 + 16; ++n) largos.push_back(n);
  std::vector<Espectro> solos(largos.size()), juntos(largos.size());
  std::vector<std::thread> hilos;
  for (std::size_t i = 0; i < largos.size(); ++i) {
    // Each thread writes only its own slot of a vector sized beforehand, so the results need no
    // lock; `i` is captured by value because the loop goes on changing it.
    hilos.emplace_back([&, i] { juntos[i] = rfft(std::span<const double>(x), largos[i]); });
  }
  for (auto& h : hilos) h.join();
  for (std::size_t i = 0; i < largos.size(); ++i) {
    // The single-thread transforms run after the join on purpose: run earlier, they would have met
    // the new lengths before the threads did.
    solos[i] = rfft(std::span<const double>(x), largos[i]);
    EXPECT_EQ(solos[i], juntos[i]) << largos[i];
  }
}

// Threads asking at once for the same new lengths, among lengths planned earlier, forward and
// back: each gets the transform one thread alone gets.
TEST(Fft, HilosQuePidenElMismoLargoNuevoALaVezDanLoMismoQueUnoSolo) {
  const auto x = azar(5000, 4);
  const std::size_t hechos[] = {4096, 5000};
  // Makes 4096 and 5000 known lengths before the threads start, so known and new ones are
  // requested together.
  for (std::size_t n : hechos) (void)rfft(std::span<const double>(x), n);
  const std::size_t largos[] = {4096, 5003, 5000, 5009, 5011, 5021};
  constexpr int kPorLargo = 4;
  // Six lengths by four requests make 24 threads. Index i takes length i % 6, so threads 1, 7, 13
  // and 19 all ask for 5003.
  std::vector<Espectro> directas(std::size(largos) * kPorLargo);
  std::vector<Reales> vueltas(directas.size());
  std::vector<std::thread> hilos;
  for (std::size_t i = 0; i < directas.size(); ++i)
    hilos.emplace_back([&, i] {
      const std::size_t n = largos[i % std::size(largos)];
      directas[i] = rfft(std::span<const double>(x), n);
      // Reads the slot this same thread has just filled, so no other thread is involved.
      vueltas[i] = irfft(std::span<const Complejo>(directas[i]), n);
    });
  for (auto& h : hilos) h.join();
  for (std::size_t i = 0; i < directas.size(); ++i) {
    const std::size_t n = largos[i % std::size(largos)];
    const Espectro solo = rfft(std::span<const double>(x), n);
    EXPECT_EQ(directas[i], solo) << n;
    EXPECT_EQ(vueltas[i], irfft(std::span<const Complejo>(solo), n)) << n;
  }
}

// The smallest power of two not below the argument, with 0 giving 1. For 800000, 2^19 = 524288
// falls short, so the answer is 2^20; an exact power returns itself.
TEST(Fft, PotenciaDeDos) {
  EXPECT_EQ(potencia_de_dos(0), 1u);
  EXPECT_EQ(potencia_de_dos(1), 1u);
  EXPECT_EQ(potencia_de_dos(5), 8u);
  EXPECT_EQ(potencia_de_dos(800000), 1048576u);
  EXPECT_EQ(potencia_de_dos(1048576), 1048576u);
}

TEST(Estadistica, MedianaDesviacionYRecta) {
  // The inputs are unsorted on purpose. The even one sorts to 1, 2, 3, 4 and its median is the
  // mean of the middle two, 2.5.
  std::vector<double> impar = {5, 1, 3}, par = {4, 1, 3, 2}, uno = {7};
  EXPECT_DOUBLE_EQ(mediana(impar), 3.0);
  EXPECT_DOUBLE_EQ(mediana(par), 2.5);
  EXPECT_DOUBLE_EQ(mediana(uno), 7.0);
  EXPECT_THROW(mediana(std::vector<double>{}), std::invalid_argument);
  // The mean is 5 and the squared differences add up to 32; divided by all 8 values that is 4,
  // whose root is 2. Dividing by 7 would fail here. An empty list gives 0, whereas the median of
  // one throws.
  std::vector<double> v = {2, 4, 4, 4, 5, 5, 7, 9};
  EXPECT_DOUBLE_EQ(desviacion(v), 2.0);
  EXPECT_DOUBLE_EQ(desviacion(std::vector<double>{}), 0.0);

  // The second series rises 0.0004 for every 10 of the first, hence a slope of 4e-5 and an
  // intercept of 0.5.
  std::vector<double> t = {0, 10, 20, 30}, d = {0.5, 0.5004, 0.5008, 0.5012};
  Recta r = minimos_cuadrados(t, d);
  EXPECT_NEAR(r.pendiente, 4e-5, 1e-15);
  EXPECT_NEAR(r.ordenada, 0.5, 1e-14);
  // Every x equal: the shortest solution (x = 1 → half of the mean to each term).
  std::vector<double> x1 = {1, 1, 1}, y1 = {2, 4, 6};
  Recta m = minimos_cuadrados(x1, y1);
  EXPECT_DOUBLE_EQ(m.pendiente, 2.0);
  EXPECT_DOUBLE_EQ(m.ordenada, 2.0);
  // Four values against three: the lengths must match.
  EXPECT_THROW(minimos_cuadrados(t, x1), std::invalid_argument);
}

TEST(Estadistica, Pearson) {
  const std::vector<double> x{1, 2, 3, 4, 5};
  struct Caso {
    std::vector<double> y;
    double r;
  } casos[] = {{{2, 4, 6, 8, 10}, 1.0}, {{5, 4, 3, 2, 1}, -1.0}, {{3, 3, 3, 3, 3}, 0.0}, {{1, 3, 2, 5, 4}, 0.8},
               {{2, 1, 2, 1, 2}, 0.0}};
  // For {1, 3, 2, 5, 4} the products of the deviations add up to 8 and each sum of squares is 10,
  // so r is 0.8. A constant series has no variance and gives 0 instead of a division by zero.
  for (const auto& c : casos) EXPECT_NEAR(pearson(x, c.y), c.r, 1e-12);
  EXPECT_THROW(pearson(x, std::vector<double>{1, 2}), std::invalid_argument);
  EXPECT_THROW(pearson(std::vector<double>{}, std::vector<double>{}), std::invalid_argument);
}

TEST(Redondeo, MitadAParSobreElValorBinarioExacto) {
  struct Caso {
    double x;
    int decimales;
    double esperado;
  };
  // 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit, 0.12 and
  // 0.38. 2.675 is stored slightly below the half and goes down to 2.67, which adding a half after
  // scaling could miss.
  for (Caso c : {Caso{2.5, 0, 2.0}, Caso{3.5, 0, 4.0}, Caso{-2.5, 0, -2.0}, Caso{0.125, 2, 0.12},
                 Caso{0.375, 2, 0.38}, Caso{2.675, 2, 2.67}, Caso{1.0000005, 6, 1.000001},
                 Caso{0.231, 3, 0.231}, Caso{1e300, 2, 1e300}, Caso{123456.5, 0, 123456.0}}) {
    EXPECT_EQ(redondear(c.x, c.decimales), c.esperado) << c.x << " " << c.decimales;
  }
  // The result is negative zero. `signbit` is needed because -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(redondear(-0.0001, 3)));
  EXPECT_TRUE(std::isnan(redondear(std::nan(""), 2)));
  EXPECT_EQ(redondear(INFINITY, 1), INFINITY);
  EXPECT_THROW(redondear(1.0, -1), std::invalid_argument);
}

TEST(Redondeo, TextosFijos) {
  EXPECT_EQ(fijo(0.231 * 1000, 0), "231");
  EXPECT_EQ(fijo(0.231 / (1.0 / 30.0), 1), "6.9");
  EXPECT_EQ(fijo(0.0, 1), "0.0");
  EXPECT_EQ(fijo(0.005 * 1000, 0), "5");
  EXPECT_EQ(fijo(0.0125, 3), "0.013");  // 0.0125 is stored just above the half
  // The text follows the same rule of ties to even: 2.5 gives 2 and -1.25 gives -1.2.
  EXPECT_EQ(fijo(2.5, 0), "2");
  EXPECT_EQ(fijo(-1.25, 1), "-1.2");
  EXPECT_EQ(fijo_con_signo(250.0, 0), "+250");
  EXPECT_EQ(fijo_con_signo(-250.0, 0), "-250");
  EXPECT_EQ(fijo_con_signo(41.0, 0), "+41");
  // The sign is that of the value before rounding, so 0.4 and -0.4 print differently although both
  // round to zero.
  EXPECT_EQ(fijo_con_signo(0.4, 0), "+0");
  EXPECT_EQ(fijo_con_signo(-0.4, 0), "-0");
}

}  // namespace
}  // namespace herramientas
