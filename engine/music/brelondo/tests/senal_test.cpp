// The front end against numpy renderings (STFT power, mel bank, dB), and the segmentation
// against scikit-learn's Ward with grid connectivity and against a quadratic search.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>

#include "brelondo/medida.h"
#include "brelondo/senal.h"
#include "brelondo/tests/musica.h"
#include "plataforma/subproceso.h"
#include "prueba/carpeta.h"
#include "transcriptor/mel.h"

namespace {

namespace fs = std::filesystem;
using brelondo::senal::Matriz;

// Raw 32-bit floats in the machine's byte order with no header, 4 bytes a value; the shape has to
// be known by the reader.
void escribir_f32(const fs::path& ruta, const std::vector<float>& v) {
  std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
}

// Opening at the end makes `tellg` give the size in bytes, hence the seek back to 0 before
// reading. Trailing bytes short of a whole float are ignored.
std::vector<float> leer_f32(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary | std::ios::ate);
  std::vector<float> v(static_cast<std::size_t>(f.tellg()) / 4);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
  return v;
}

// The first argument picks the reference to compute: `espectro`, `mel`, `db` or `ward`. The first
// three are given a path to write their result to; `ward` prints it.
plataforma::ResultadoProceso python(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {RUVO_PYTHON, BRELONDO_TESTS_DIR "/referencia.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  plataforma::OpcionesProceso op;
  op.capturar_error = true;
  op.limite_s = 120.0;
  return plataforma::ejecutar(argv, op);
}

// A second of two tones, a chirp and noise: energy in many bands, silence in none.
std::vector<float> senal_mixta() {
  std::vector<float> y(22050 + 300);
  // The seed is fixed, but the standard leaves the algorithm of `normal_distribution` open, so
  // samples can differ between libraries. The comparison still holds, as Python reads these very
  // samples from a file.
  std::mt19937 g(7);
  std::normal_distribution<float> ruido(0.0f, 0.02f);
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double t = static_cast<double>(i) / 22050.0;
    // The chirp's phase is 2π(100 + 2000t)t, whose derivative gives a frequency of 100 + 4000t:
    // from 100 Hz to 4100 Hz over the first second.
    y[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440.0 * t) + 0.2 * std::sin(2 * M_PI * 3150.0 * t) +
                              0.2 * std::sin(2 * M_PI * (100.0 + 2000.0 * t) * t)) + ruido(g);
  }
  return y;
}

// Largest difference relative to the largest magnitude of `esperado`.
double error_relativo(const std::vector<float>& obtenido, const std::vector<float>& esperado) {
  // With a peak of 200, a difference of 0.001 anywhere counts as 5e-6, so quiet bins are judged
  // against the loudest one. `esperado` needs a nonzero value, and `obtenido` at least as many
  // entries.
  double tope = 0.0, peor = 0.0;
  for (float v : esperado) tope = std::max(tope, std::abs(static_cast<double>(v)));
  for (std::size_t i = 0; i < esperado.size(); ++i) peor = std::max(peor, std::abs(static_cast<double>(obtenido[i]) - esperado[i]));
  return peor / tope;
}

TEST(FrenteTest, EspectroMelYDbComoLaReferencia) {
  prueba::Carpeta c("brelondo-senal");
  const auto y = senal_mixta();
  escribir_f32(c / "y.f32", y);
  ASSERT_EQ(python({"espectro", (c / "y.f32").string(), (c / "s.f32").string()}).codigo, 0);
  ASSERT_EQ(python({"mel", (c / "m.f32").string()}).codigo, 0);

  const Matriz s = brelondo::senal::espectro_potencia(y);
  const auto s_ref = leer_f32(c / "s.f32");
  ASSERT_EQ(s.frames, brelondo::senal::frames_de(y.size()));
  ASSERT_EQ(s.datos.size(), s_ref.size());
  EXPECT_LT(error_relativo(s.datos, s_ref), 1e-5);
  // Padding at both ends: the first and last frames see half a window of zeros.
  double borde = 0.0;
  // The reference is stored frame after frame, so its first `N_BINS` values are frame 0. The error
  // is held against that frame's own peak, not against the peak of the whole spectrum.
  for (int k = 0; k < brelondo::senal::N_BINS; ++k) borde = std::max(borde, std::abs(static_cast<double>(s.fila(0)[k]) - s_ref[k]));
  EXPECT_LT(borde, 1e-3 * *std::max_element(s_ref.begin(), s_ref.begin() + brelondo::senal::N_BINS));

  const auto banco = transcriptor::filtros_mel(22050, 2048, 128);
  EXPECT_LT(error_relativo(banco, leer_f32(c / "m.f32")), 1e-5);

  Matriz m = brelondo::senal::mel(s);
  // Below 1e-10 and far below the top: the floors of the conversion.
  m.datos[0] = 0.0f;
  m.datos[1] = 1e-12f;
  // Written before `power_to_db`, which converts in place: the reference must start from the same
  // powers, the two altered values included.
  escribir_f32(c / "mel.f32", m.datos);
  ASSERT_EQ(python({"db", (c / "mel.f32").string(), (c / "db.f32").string()}).codigo, 0);
  brelondo::senal::power_to_db(m);
  const auto db_ref = leer_f32(c / "db.f32");
  double peor = 0.0;
  for (std::size_t i = 0; i < db_ref.size(); ++i) peor = std::max(peor, std::abs(static_cast<double>(m.datos[i]) - db_ref[i]));
  EXPECT_LT(peor, 1e-3);  // dB
  // A zero is first raised to 1e-10, which is -100 dB, and then to 80 dB below the loudest value.
  // The second floor decides whenever the loudest is above -20 dB.
  EXPECT_FLOAT_EQ(m.datos[0], *std::max_element(m.datos.begin(), m.datos.end()) - 80.0f);
}

// Ward by recomputing every adjacent merge cost at each step.
std::vector<std::size_t> ward_cuadratico(const Matriz& d, std::size_t k) {
  // A run of adjacent frames: the sum of its rows, their number and its first frame. Keeping sums
  // instead of means makes a merge a plain addition.
  struct G {
    std::vector<double> suma;
    double n;
    std::size_t inicio;
  };
  std::vector<G> g;
  for (std::size_t t = 0; t < d.frames; ++t) g.push_back({std::vector<double>(d.fila(t), d.fila(t) + d.columnas), 1.0, t});
  // The growth in squared distance to the mean that a merge causes. Single frames at 0 and 2 cost
  // 4 · 1 · 1 / 2 = 2, which is what both add up to around their mean of 1.
  auto costo = [&](const G& a, const G& b) {
    double s = 0.0;
    for (std::size_t j = 0; j < a.suma.size(); ++j) {
      const double x = a.suma[j] / a.n - b.suma[j] / b.n;
      s += x * x;
    }
    return s * a.n * b.n / (a.n + b.n);
  };
  // `k` must be at least 1, as the search reads a second group. The strict comparison keeps the
  // leftmost of equal costs.
  while (g.size() > k) {
    std::size_t mejor = 0;
    for (std::size_t i = 1; i + 1 < g.size(); ++i)
      if (costo(g[i], g[i + 1]) < costo(g[mejor], g[mejor + 1])) mejor = i;
    for (std::size_t j = 0; j < g[mejor].suma.size(); ++j) g[mejor].suma[j] += g[mejor + 1].suma[j];
    g[mejor].n += g[mejor + 1].n;
    // The left group absorbs its right neighbour and keeps its own `inicio`, so the starts stay in
    // ascending order and the first is 0.
    g.erase(g.begin() + static_cast<long>(mejor) + 1);
  }
  std::vector<std::size_t> r;
  for (const G& x : g) r.push_back(x.inicio);
  return r;
}

TEST(WardTest, ComoLaBusquedaCuadratica) {
  std::mt19937 gen(3);
  std::normal_distribution<float> n(0.0f, 1.0f);
  for (std::size_t k : {1u, 2u, 5u, 17u}) {
    // 120 frames of noise in which columns 1 and 3 rise by 2 every 30 frames, through 0, 2, 4 and
    // 6. With 17 groups the cuts must go beyond those three steps and split the noise itself.
    Matriz d(120, 4);
    for (std::size_t t = 0; t < d.frames; ++t)
      for (std::size_t j = 0; j < 4; ++j) d.fila(t)[j] = n(gen) + static_cast<float>((t / 30) * 2 * (j % 2));
    EXPECT_EQ(brelondo::senal::agglomerative(d, k), ward_cuadratico(d, k)) << "k=" << k;
  }
  Matriz una(1, 3);
  // Asking for more groups than there are frames gives one group per frame.
  EXPECT_EQ(brelondo::senal::agglomerative(una, 4), (std::vector<std::size_t>{0}));
}

TEST(WardTest, ComoScikitLearnSobreLosMismosRasgos) {
  // The log-mel frames of the generated song, as the section step clusters them.
  const auto y = brelondo::senal::decodificar(brelondo_prueba::cancion());
  Matriz mel = brelondo::senal::mel(brelondo::senal::espectro_potencia(y));
  brelondo::senal::power_to_db(mel);
  prueba::Carpeta c("brelondo-ward");
  escribir_f32(c / "rasgos.f32", mel.datos);
  const auto r = python({"ward", (c / "rasgos.f32").string(), "128", "6"});
  // Exit code 3 has to be handled before the assertion below, which would turn a missing library
  // into a failure.
  if (r.codigo == 3) GTEST_SKIP() << "python3-sklearn is not installed: Ward is not compared with scikit-learn";
  ASSERT_EQ(r.codigo, 0) << r.error;
  std::vector<std::size_t> esperado;
  std::istringstream lineas(r.salida);
  for (std::size_t v; lineas >> v;) esperado.push_back(v);
  EXPECT_EQ(brelondo::senal::agglomerative(mel, 6), esperado);
}

}  // namespace

namespace {

// Each tone adds at most 0.2, so a chord of three stays within 0.6. The vector starts at zero,
// which the `+=` relies on.
std::vector<float> tonos(const std::vector<double>& hz, double segundos = 2.0) {
  std::vector<float> y(static_cast<std::size_t>(segundos * 22050));
  for (std::size_t i = 0; i < y.size(); ++i)
    for (double f : hz) y[i] += static_cast<float>(0.2 * std::sin(2 * M_PI * f * static_cast<double>(i) / 22050.0));
  return y;
}

TEST(CromaTest, AfinacionYClasesDeAltura) {
  using brelondo::senal::chroma;
  using brelondo::senal::espectro_potencia;
  using brelondo::senal::estimate_tuning;
  // A quarter of a semitone sharp is measured as such and still counts as A.
  const double desafinado = 440.0 * std::pow(2.0, 0.25 / 12.0);
  const struct {
    std::vector<double> hz;
    double afinacion;
    std::vector<int> clases;  // the largest bins, C = 0
  } casos[] = {
      {{440.0}, 0.0, {9}},
      {{desafinado}, 0.25, {9}},
      {{261.63, 329.63, 392.0}, 0.0, {0, 4, 7}},
  };
  for (const auto& c : casos) {
    const auto s = espectro_potencia(tonos(c.hz));
    // Peaks interpolated on the power spectrum at 10.8 Hz a bin: a few hundredths of bias.
    EXPECT_NEAR(estimate_tuning(s), c.afinacion, 0.1) << c.hz[0];
    const auto m = chroma(s);
    // A frame from the middle, away from the zero padding at both ends.
    const float* f = m.fila(m.frames / 2);
    std::vector<int> orden(12);
    std::iota(orden.begin(), orden.end(), 0);
    // Pitch classes by falling strength. As many as the case expects are kept and then sorted by
    // number, so it does not matter which note of the chord is strongest.
    std::sort(orden.begin(), orden.end(), [&](int a, int b) { return f[a] > f[b]; });
    std::vector<int> arriba(orden.begin(), orden.begin() + static_cast<long>(c.clases.size()));
    std::sort(arriba.begin(), arriba.end());
    EXPECT_EQ(arriba, c.clases) << c.hz[0];
    // Each frame is scaled so that its largest class is 1.
    EXPECT_FLOAT_EQ(*std::max_element(f, f + 12), 1.0f);
  }
  // Silence: no peaks, tuning 0, chroma frames of zeros.
  const auto mudo = espectro_potencia(std::vector<float>(22050, 0.0f));
  EXPECT_EQ(estimate_tuning(mudo), 0.0);
  const auto cm = chroma(mudo);
  // Scaling a silent frame by its maximum would divide by zero. A NaN is not equal to 0, so it
  // would fail this check too.
  EXPECT_TRUE(std::all_of(cm.datos.begin(), cm.datos.end(), [](float v) { return v == 0.0f; }));
}

}  // namespace
