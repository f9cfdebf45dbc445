// The voice envelope computed block by block against the same envelope from one transform of the
// whole signal. The band is a brick wall over the whole length, whose response reaches every
// sample: blocks match it to the guard they read, closely in speech (pauses carry the far tail
// at a level of their own), and the delay read from the envelopes to a fraction of a microsecond.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <algorithm>

#include "velandra/senal.h"

namespace velandra {
namespace {

// Speech-like material: syllables of noise and of a 100–180 Hz sawtooth (energy
// right at both band edges), pauses between words, a faint room noise everywhere.
Muestras habla_sintetica(double segundos, int fs, unsigned semilla) {
  std::mt19937 g(semilla);
  std::normal_distribution<double> ruido(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto n = static_cast<std::size_t>(segundos * fs);
  Muestras x(n);
  double fase = 0.0, nivel = 0.0, objetivo = 0.0, f0 = 130.0;
  std::size_t cambio = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == cambio) {
      objetivo = u(g) < 0.25 ? 0.0 : 0.05 + 0.4 * u(g);
      f0 = 100.0 + 80.0 * u(g);
      cambio = i + static_cast<std::size_t>((0.08 + 0.3 * u(g)) * fs);
    }
    nivel += (objetivo - nivel) * (200.0 / fs);
    fase += f0 / fs;
    fase -= std::floor(fase);
    const double tono = 2.0 * fase - 1.0;  // a sawtooth: every harmonic, at 1/h
    x[i] = static_cast<float>(nivel * (0.5 * tono + 0.3 * ruido(g)) + 0.003 * ruido(g));
  }
  return x;
}

// Largest difference over the envelope values at or above the median (speech, not pauses).
double diferencia_en_voz(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> orden(b);
  std::nth_element(orden.begin(), orden.begin() + static_cast<std::ptrdiff_t>(orden.size() / 2), orden.end());
  const double mediana = orden[orden.size() / 2];
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (b[i] >= mediana) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

// `a` heard `k` samples later, over a room noise of its own.
Muestras retrasada(const Muestras& a, std::size_t k, unsigned semilla) {
  std::mt19937 g(semilla);
  std::normal_distribution<float> ruido(0.0f, 0.003f);
  Muestras b(a.size(), 0.0f);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = (i >= k ? a[i - k] : 0.0f) + ruido(g);
  return b;
}

struct Caso {
  std::size_t largo, guarda;
};

TEST(EnvolventePorBloques, MismoRetardoYMismaVozQueUnaSolaTransformada) {
  const Muestras a = habla_sintetica(90.0, FS, 7);
  const Muestras b = retrasada(a, 3000, 8);  // 187.5 ms
  const std::vector<double> ea = envolvente_voz(a, FS, 1000), eb = envolvente_voz(b, FS, 1000);
  ASSERT_EQ(ea.size(), 90000u);
  const double entero = retardo_entre_envolventes(ea, eb, 1000, 0.5);
  ASSERT_NEAR(entero, 0.1875, 0.0003);
  // Guards of 2 to 8 s; a kept middle that is no whole number of 16-sample blocks; a short kept
  // middle (many transforms).
  for (const Caso c : {Caso{1 << 17, 1 << 15}, Caso{1 << 17, (1 << 15) + 5}, Caso{1 << 19, 1 << 17},
                       Caso{(1 << 16) + 1024, 1 << 15}}) {
    const auto ba = envolvente_voz_por_bloques(a, FS, 1000, c.largo, c.guarda);
    const auto bb = envolvente_voz_por_bloques(b, FS, 1000, c.largo, c.guarda);
    ASSERT_EQ(ba.size(), ea.size()) << c.largo;
    ASSERT_EQ(bb.size(), eb.size()) << c.largo;
    EXPECT_LT(diferencia_en_voz(ba, ea), 0.06) << c.largo << " " << c.guarda;
    EXPECT_NEAR(retardo_entre_envolventes(ba, bb, 1000, 0.5), entero, 1e-5) << c.largo << " " << c.guarda;
  }
}

TEST(EnvolventePorBloques, OtraFrecuenciaYRestoSinBloqueCompleto) {
  // 48 kHz at 1000 envelope values per second: blocks of 48 samples, and 47 samples left over.
  Muestras a = habla_sintetica(30.0, 48000, 3);
  a.resize(a.size() + 47, 0.0f);
  const std::vector<double> entera = envolvente_voz(a, 48000, 1000);
  const std::vector<double> bloques = envolvente_voz_por_bloques(a, 48000, 1000, 1 << 18, 1 << 16);
  ASSERT_EQ(entera.size(), 30000u);
  ASSERT_EQ(bloques.size(), entera.size());
  EXPECT_LT(diferencia_en_voz(bloques, entera), 0.06);
}

TEST(EnvolventePorBloques, SenalCortaOGuardaSinMedioEsLaTransformadaEntera) {
  const Muestras a = habla_sintetica(5.0, FS, 5);
  const std::vector<double> entera = envolvente_voz(a, FS, 1000);
  EXPECT_EQ(envolvente_voz_por_bloques(a, FS, 1000, 1 << 20, 1 << 15), entera);
  EXPECT_EQ(envolvente_voz_por_bloques(a, FS, 1000, 1 << 12, 1 << 11), entera);
  EXPECT_TRUE(envolvente_voz_por_bloques(Muestras(10, 0.1f), FS, 1000, 4, 1).empty());
}

TEST(EnvolventePorBloques, UnaSenalLargaVaPorBloquesYDaElMismoRetardo) {
  // Past the whole-length limit envolvente_voz goes block by block on its own.
  const Muestras a = habla_sintetica(1100.0, FS, 9);
  const Muestras b = retrasada(a, 3000, 10);
  const std::vector<double> pa = envolvente_voz(a, FS, 1000), pb = envolvente_voz(b, FS, 1000);
  const std::vector<double> ea = envolvente_voz_por_bloques(a, FS, 1000, a.size(), 0);
  const std::vector<double> eb = envolvente_voz_por_bloques(b, FS, 1000, b.size(), 0);
  ASSERT_EQ(pa.size(), ea.size());
  EXPECT_LT(diferencia_en_voz(pa, ea), 0.01);
  EXPECT_NEAR(retardo_entre_envolventes(pa, pb, 1000, 0.5), retardo_entre_envolventes(ea, eb, 1000, 0.5), 1e-6);
  EXPECT_NEAR(retardo_por_envolvente(a, b, FS, 0.5), 0.1875, 0.0003);
}

}  // namespace
}  // namespace velandra
