#include "dovenila/sonoridad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace dovenila::sonoridad {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

// Taps of each phase of the 4x interpolator; the frames of each batch the meter works on.
constexpr int kTaps = 24;
constexpr int kMitad = kTaps / 2;
constexpr std::size_t kLote = 4096;

// The interpolator's three phases between samples (a quarter, a half and three quarters on): a
// Kaiser-windowed sinc, each phase summing to one. Tap j weighs the sample j - (kMitad - 1) from
// the one the phase follows.
struct Fases {
  std::array<std::array<float, kTaps>, 3> c{};
  Fases() {
    const auto i0 = [](double x) {
      double s = 1, t = 1;
      for (int k = 1; k < 30; ++k) {
        t *= (x / (2 * k)) * (x / (2 * k));
        s += t;
      }
      return s;
    };
    constexpr double beta = 7.0;
    for (int f = 0; f < 3; ++f) {
      const double d = (f + 1) / 4.0;
      double suma = 0;
      std::array<double, kTaps> h{};
      for (int j = 0; j < kTaps; ++j) {
        const double u = d - (j - (kMitad - 1));  // from the tap's sample to the point
        const double sinc = std::sin(kPi * u) / (kPi * u);
        const double r = u / kMitad;
        const double w = std::abs(r) < 1 ? i0(beta * std::sqrt(1 - r * r)) / i0(beta) : 0.0;
        h[j] = sinc * w;
        suma += h[j];
      }
      for (int j = 0; j < kTaps; ++j) c[f][j] = static_cast<float>(h[j] / suma);
    }
  }
};
const Fases& fases() {
  static const Fases f;
  return f;
}

// One biquad section in direct form I.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double operator()(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The K-weighting at `tasa`: the high shelf, then the high pass.
std::array<Biquad, 2> filtro_k(int tasa) {
  double f0 = 1681.974450955533, q = 0.7071752369554196;
  double k = std::tan(kPi * f0 / tasa);
  const double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
  double a0 = 1.0 + k / q + k * k;
  Biquad estante{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  f0 = 38.13547087602444;
  q = 0.5003270373238773;
  k = std::tan(kPi * f0 / tasa);
  a0 = 1.0 + k / q + k * k;
  Biquad paso{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  return {estante, paso};
}

double db(double x) { return x > 0 ? 20.0 * std::log10(x) : -kInf; }

}  // namespace

struct Medidor::Estado {
  int tasa, canales;
  std::vector<float>* picos;
  bool con_pico;
  std::vector<std::array<Biquad, 2>> k;
  // Loudness: the 100-ms parts' mean powers, and the part being summed.
  std::size_t largo_parte;
  std::vector<double> partes;
  double suma = 0;
  std::size_t en_parte = 0;
  // A frame cut between two pieces.
  std::vector<float> resto;
  // True peak: per channel, the last kTaps - 1 samples before the batch, then the batch.
  std::vector<std::vector<float>> canal;
  std::vector<float> pico_lote, suma_fase;
  std::size_t vistos = 0;  // frames handed to the interpolator
  float maximo = 0;
  float tramo = 0;
  std::size_t en_tramo = 0;
  bool cerrado = false;

  Estado(int t, int c, std::vector<float>* p, bool pico)
      : tasa(t), canales(std::max(1, c)), picos(p), con_pico(pico || p),
        k(canales, filtro_k(t)), largo_parte(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(t / 10.0)))),
        canal(canales, std::vector<float>(kTaps - 1, 0.0f)) {}

  void sonoridad(const float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      double p = 0;
      for (int c = 0; c < canales; ++c) {
        const double z = k[c][1](k[c][0](x[i * canales + c]));
        p += z * z;
      }
      suma += p;
      if (++en_parte == largo_parte) {
        partes.push_back(suma / static_cast<double>(largo_parte));
        suma = 0;
        en_parte = 0;
      }
    }
  }

  // The interpolated peaks of the frames whose every tap is in: each channel's batch after its
  // history, `n` new frames (zeros at the end of the song).
  void pico(const float* x, std::size_t n, std::size_t cuantos) {
    const auto& f = fases().c;
    pico_lote.assign(n, 0.0f);
    suma_fase.resize(n);
    for (int c = 0; c < canales; ++c) {
      std::vector<float>& b = canal[c];
      const std::size_t h = kTaps - 1;
      b.resize(h + n);
      for (std::size_t i = 0; i < n; ++i) b[h + i] = x ? x[i * canales + c] : 0.0f;
      // Result i is of the sample b[i + kMitad - 1] (frame vistos + i - kMitad), its taps
      // b[i .. i + kTaps - 1].
      for (std::size_t i = 0; i < n; ++i) pico_lote[i] = std::max(pico_lote[i], std::abs(b[i + kMitad - 1]));
      for (int fase = 0; fase < 3; ++fase) {
        std::fill(suma_fase.begin(), suma_fase.end(), 0.0f);
        for (int j = 0; j < kTaps; ++j) {
          const float w = f[fase][j];
          const float* t = b.data() + j;
          for (std::size_t i = 0; i < n; ++i) suma_fase[i] += t[i] * w;
        }
        for (std::size_t i = 0; i < n; ++i) pico_lote[i] = std::max(pico_lote[i], std::abs(suma_fase[i]));
      }
      std::copy(b.end() - static_cast<std::ptrdiff_t>(h), b.end(), b.begin());
      b.resize(h);
    }
    // The first kMitad results of the song are of the zeros before it.
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t cuadro = vistos + i;  // the frame this result belongs to, + kMitad
      if (cuadro < static_cast<std::size_t>(kMitad) || cuadro - kMitad >= cuantos) continue;
      const float m = pico_lote[i];
      maximo = std::max(maximo, m);
      if (picos) {
        tramo = std::max(tramo, m);
        if (++en_tramo == kTramoPico) {
          picos->push_back(tramo);
          tramo = 0;
          en_tramo = 0;
        }
      }
    }
    vistos += n;
  }

  void cuadros(const float* x, std::size_t n) {
    sonoridad(x, n);
    if (con_pico) pico(x, n, std::numeric_limits<std::size_t>::max());
  }
};

Medidor::Medidor(int tasa, int canales, std::vector<float>* picos, bool con_pico)
    : e_(new Estado(tasa, canales, picos, con_pico)) {}
Medidor::~Medidor() { delete e_; }

void Medidor::agregar(std::span<const float> x) {
  Estado& e = *e_;
  const std::size_t c = static_cast<std::size_t>(e.canales);
  if (!e.resto.empty()) {
    const std::size_t falta = std::min(c - e.resto.size(), x.size());
    e.resto.insert(e.resto.end(), x.begin(), x.begin() + static_cast<std::ptrdiff_t>(falta));
    x = x.subspan(falta);
    if (e.resto.size() < c) return;
    e.cuadros(e.resto.data(), 1);
    e.resto.clear();
  }
  const std::size_t n = x.size() / c;
  for (std::size_t i = 0; i < n; i += kLote) e.cuadros(x.data() + i * c, std::min(kLote, n - i));
  e.resto.assign(x.begin() + static_cast<std::ptrdiff_t>(n * c), x.end());
}

void Medidor::cerrar() {
  Estado& e = *e_;
  if (e.cerrado) return;
  e.cerrado = true;
  if (e.con_pico) {
    // The last frames' taps after the song: zeros.
    const std::size_t total = e.vistos;
    e.pico(nullptr, kMitad, total);
    if (e.picos && e.en_tramo) e.picos->push_back(e.tramo);
  }
}

double Medidor::lufs() {
  cerrar();
  const auto& p = e_->partes;
  if (p.size() < 4) return -kInf;
  std::vector<double> z(p.size() - 3);
  for (std::size_t i = 0; i < z.size(); ++i) z[i] = (p[i] + p[i + 1] + p[i + 2] + p[i + 3]) / 4.0;
  const auto nivel = [](double x) { return -0.691 + 10.0 * std::log10(x); };
  const auto media_sobre = [&](double umbral) {
    double s = 0;
    std::size_t n = 0;
    for (double x : z)
      if (x > 0 && nivel(x) > umbral) s += x, ++n;
    return n ? s / static_cast<double>(n) : 0.0;
  };
  const double absoluta = media_sobre(-70.0);
  if (absoluta <= 0) return -kInf;
  const double relativa = media_sobre(std::max(-70.0, nivel(absoluta) - 10.0));
  return relativa > 0 ? nivel(relativa) : -kInf;
}

double Medidor::pico() {
  cerrar();
  return db(e_->maximo);
}

Medida medir(std::span<const float> muestras, int tasa, int canales, std::vector<float>* picos) {
  Medidor m(tasa, canales, picos);
  m.agregar(muestras);
  return {m.lufs(), m.pico()};
}

double limitar(std::span<float> x, int tasa, int canales, std::span<const float> picos, double ganancia_db,
               double techo_db, bool aplicar) {
  const std::size_t c = static_cast<std::size_t>(std::max(1, canales));
  const std::size_t n = x.size() / c;
  const double g = std::pow(10.0, ganancia_db / 20.0), techo = std::pow(10.0, techo_db / 20.0);
  const std::size_t ventana = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(0.002 * tasa)));
  const double suelta = 1.0 - std::exp(-1.0 / (0.05 * tasa));
  // The gain each frame may have: whole, or what holds its peak at the ceiling.
  const auto limite = [&](std::size_t i) -> float {
    if (i >= n) return 1.0f;
    const std::size_t t = i / kTramoPico;
    const double p = t < picos.size() ? picos[t] : 0.0;
    return p * g > techo ? static_cast<float>(techo / (p * g)) : 1.0f;
  };
  // The least limit over [i, i + ventana]: a queue of rising values.
  std::vector<std::pair<std::size_t, float>> cola(ventana + 2);
  std::size_t cab = 0, fin = 0;  // as counters; slots modulo the size
  const auto meter = [&](std::size_t i) {
    const float v = limite(i);
    while (fin > cab && cola[(fin - 1) % cola.size()].second >= v) --fin;
    cola[fin++ % cola.size()] = {i, v};
  };
  const auto menor = [&](std::size_t i) {
    while (cola[cab % cola.size()].first < i) ++cab;
    return cola[cab % cola.size()].second;
  };
  for (std::size_t i = 0; i <= ventana; ++i) meter(i);
  // The mean of the last `ventana` least limits, those before the song taken as the first one.
  const float primero = menor(0);
  std::vector<float> caja(ventana, primero);
  double suma = static_cast<double>(primero) * static_cast<double>(ventana);
  std::size_t pos = 0;
  double ganancia = 1.0;

  Medidor medidor(tasa, canales, nullptr, false);
  std::vector<float> lote(aplicar ? 0 : kLote * c);
  for (std::size_t i0 = 0; i0 < n; i0 += kLote) {
    const std::size_t m = std::min(kLote, n - i0);
    float* out = aplicar ? x.data() + i0 * c : lote.data();
    for (std::size_t k = 0; k < m; ++k) {
      const std::size_t i = i0 + k;
      if (i > 0) meter(i + ventana);
      const float v = menor(i);
      suma += static_cast<double>(v) - caja[pos];
      caja[pos] = v;
      pos = (pos + 1) % ventana;
      const double media = std::min<double>(suma / static_cast<double>(ventana), 1.0);
      ganancia = std::min(media, ganancia + (1.0 - ganancia) * suelta);
      const float f = static_cast<float>(g * ganancia);
      const float* in = x.data() + i * c;
      for (std::size_t j = 0; j < c; ++j) out[k * c + j] = in[j] * f;
    }
    medidor.agregar(std::span<const float>(out, m * c));
  }
  return medidor.lufs();
}

Ganancia ganancia_limitada(std::span<float> x, int tasa, int canales, std::span<const float> picos, const Medida& m,
                           double objetivo, double techo_db, double tope_db) {
  constexpr double kTolerancia = 0.05;
  constexpr int kMedidas = 16;
  const auto nivel = [&](double g) { return limitar(x, tasa, canales, picos, g, techo_db, false); };
  // The most gain that holds no peak: the limiter idle.
  const double g_libre = std::min(techo_db - m.pico, tope_db);
  Ganancia bajo{g_libre, m.lufs + g_libre};
  if (bajo.lufs >= objetivo - kTolerancia) return bajo;
  // From the song's own gain, each step as far as the last one's yield says, until past the target.
  Ganancia alto{std::clamp(objetivo - m.lufs, g_libre, tope_db), 0};
  alto.lufs = nivel(alto.db);
  int medidas = 1;
  while (alto.lufs < objetivo - kTolerancia && alto.db < tope_db && medidas < kMedidas) {
    const double rinde = std::clamp((alto.lufs - bajo.lufs) / std::max(alto.db - bajo.db, 1e-6), 0.05, 1.0);
    bajo = alto;
    alto.db = std::min(tope_db, bajo.db + (objetivo - bajo.lufs) / rinde);
    alto.lufs = nivel(alto.db);
    ++medidas;
  }
  if (alto.lufs < objetivo - kTolerancia) {
    // Out of reach: the least gain that comes within 0.2 LU of the most there is.
    const double mejor = alto.lufs;
    if (bajo.lufs >= mejor - 0.2) return bajo;
    for (int k = 0; k < 8; ++k) {
      const Ganancia medio{(bajo.db + alto.db) / 2, nivel((bajo.db + alto.db) / 2)};
      (medio.lufs >= mejor - 0.2 ? alto : bajo) = medio;
    }
    return alto;
  }
  // Between the two: false position, the side that stays halved (Illinois).
  double fb = bajo.lufs - objetivo, fa = alto.lufs - objetivo;
  int lado = 0;
  while (std::abs(fa) > kTolerancia && medidas < kMedidas) {
    const double g = (bajo.db * fa - alto.db * fb) / (fa - fb);
    const double l = nivel(g);
    ++medidas;
    const double f = l - objetivo;
    if (std::abs(f) <= kTolerancia) return {g, l};
    if (f > 0) {
      alto = {g, l};
      fa = f;
      if (lado == 1) fb /= 2;
      lado = 1;
    } else {
      bajo = {g, l};
      fb = f;
      if (lado == -1) fa /= 2;
      lado = -1;
    }
    if (alto.db - bajo.db < 0.01) break;
  }
  return alto;
}

}  // namespace dovenila::sonoridad
