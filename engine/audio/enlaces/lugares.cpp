#include "enlaces/lugares.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "herramientas/numerico.h"
#include "velandra/blanqueo.h"

namespace enlaces {

using herramientas::Espectro;
using herramientas::Reales;
using velandra::Vista;

std::vector<Lugar> _picos(std::span<const double> v, std::size_t antes, int fs) {
  if (v.empty()) return {};
  const Lugar primero = _pico(v, antes, fs);
  const std::size_t sep = static_cast<std::size_t>(velandra::SEPARACION_PICO_S * fs);
  const std::size_t i0 = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
  // The deviation of the correlation away from the highest peak, as that peak's sharpness has it.
  const double ruido = primero.nitidez > 0.0 ? v[i0] / primero.nitidez : 0.0;
  std::vector<std::size_t> lugares = {i0};
  const auto mayor_lejos = [&]() {
    std::optional<std::size_t> m;
    for (std::size_t j = 0; j < v.size(); ++j) {
      if (m && v[j] <= v[*m]) continue;
      if (std::all_of(lugares.begin(), lugares.end(), [&](std::size_t i) { return (j > i ? j - i : i - j) >= sep; }))
        m = j;
    }
    return m;
  };
  // After the highest peak, each next highest value at least `sep` from the places kept is a
  // place of its own while it is sharp and as high as a rival that spoils uniqueness.
  auto resto = mayor_lejos();
  while (ruido > 1e-12 && resto && lugares.size() < MAX_PICOS_BLOQUE && v[*resto] / ruido >= velandra::MIN_NITIDEZ &&
         v[*resto] >= velandra::MAX_SEGUNDO_PICO * v[i0]) {
    lugares.push_back(*resto);
    resto = mayor_lejos();
  }
  if (lugares.size() == 1) return {primero};
  // Each place's rival: the highest value at least `sep` from every place, over its own height.
  std::vector<Lugar> r;
  for (std::size_t k = 0; k < lugares.size() && k < MAX_LUGARES_BLOQUE; ++k) {
    const std::size_t i = lugares[k];
    Lugar l;
    l.pos_s = (static_cast<double>(i) - static_cast<double>(antes)) / fs;
    l.nitidez = v[i] / ruido;
    l.rival = resto && v[i] > 1e-12 ? v[*resto] / v[i] : 0.0;
    r.push_back(l);
  }
  return r;
}

Lugar _pico(std::span<const double> v, std::size_t antes, int fs) {
  Lugar r;
  if (v.empty()) return r;
  const std::size_t i = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
  const std::size_t ex = static_cast<std::size_t>(0.005 * fs);
  const std::size_t sep = static_cast<std::size_t>(velandra::SEPARACION_PICO_S * fs);
  // `resto`: indices below i − ex or from i + ex; `lejos`: the same with sep.
  const std::size_t r0 = i >= ex ? i - ex : 0, r1 = std::min(v.size(), i + ex);
  const std::size_t cuenta = v.size() - (r1 - r0);
  double ruido = 0.0;
  if (cuenta > 0) {
    double s = 0.0;
    for (std::size_t j = 0; j < r0; ++j) s += v[j];
    for (std::size_t j = r1; j < v.size(); ++j) s += v[j];
    const double m = s / static_cast<double>(cuenta);
    double q = 0.0;
    for (std::size_t j = 0; j < r0; ++j) q += (v[j] - m) * (v[j] - m);
    for (std::size_t j = r1; j < v.size(); ++j) q += (v[j] - m) * (v[j] - m);
    ruido = std::sqrt(q / static_cast<double>(cuenta));
  }
  const std::size_t l0 = i >= sep ? i - sep : 0, l1 = std::min(v.size(), i + sep);
  bool hay = false;
  double lejos = 0.0;
  for (std::size_t j = 0; j < l0; ++j) lejos = hay ? std::max(lejos, v[j]) : v[j], hay = true;
  for (std::size_t j = l1; j < v.size(); ++j) lejos = hay ? std::max(lejos, v[j]) : v[j], hay = true;
  r.pos_s = (static_cast<double>(i) - static_cast<double>(antes)) / fs;
  r.nitidez = ruido > 1e-12 ? v[i] / ruido : 0.0;
  r.rival = hay && v[i] > 1e-12 ? lejos / v[i] : 0.0;
  return r;
}

namespace {

// Real FFT at length n of `a` tapered, its mean removed.
Espectro espectro_de_pieza(Vista a, int fs, std::size_t n) {
  Reales at = velandra::suavizar_bordes(a, fs);
  double s = 0.0;
  for (double x : at) s += x;
  const double media = at.empty() ? 0.0 : s / static_cast<double>(at.size());
  for (double& x : at) x -= media;
  return herramientas::rfft(std::span<const double>(at.data(), at.size()), n);
}

// _ubicar with the piece's spectrum `A` at length n = potencia_de_dos(len(a) + len(b)).
// The correlation of the piece against `b` over lags −antes … len(b) − antes − 1, with `antes`.
std::pair<std::vector<double>, std::size_t> correlacion(std::size_t largo_a, const Espectro& A, Vista b, int fs,
                                                        velandra::Banda banda, std::size_t n) {
  Espectro R;
  {
    const Reales bt = velandra::suavizar_bordes(b, fs);
    R = herramientas::rfft(std::span<const double>(bt.data(), bt.size()), n);
  }
  // R = B × conj(A), whitened by |R|^0.7 inside the band (scaled for the unscaled inverse), 0 outside.
  const auto [k0, k1] = velandra::bins_de_banda(banda.desde, banda.hasta, fs, n, R.size());
  std::fill(R.begin(), R.begin() + static_cast<std::ptrdiff_t>(k0), herramientas::Complejo(0.0, 0.0));
  std::fill(R.begin() + static_cast<std::ptrdiff_t>(k1), R.end(), herramientas::Complejo(0.0, 0.0));
  if (k1 > k0) velandra::cruzar_blanqueado(R.data() + k0, A.data() + k0, k1 - k0, 0.7, 1.0 / static_cast<double>(n));
  const Reales cc = herramientas::irfft_sin_escala(std::move(R), n);
  // Lags −antes … len(b) − antes − 1: a's first half may lie before b, its middle stays inside.
  const std::size_t antes = largo_a / 2;
  const std::size_t despues = b.size() > antes + 1 ? b.size() - antes : 1;
  std::vector<double> v;
  v.reserve(antes + despues);
  v.insert(v.end(), cc.end() - static_cast<std::ptrdiff_t>(antes), cc.end());
  v.insert(v.end(), cc.begin(), cc.begin() + static_cast<std::ptrdiff_t>(std::min(despues, n)));
  return {std::move(v), antes};
}

}  // namespace

Lugar _ubicar(Vista a, Vista b, int fs, velandra::Banda banda) {
  const std::size_t n = herramientas::potencia_de_dos(a.size() + b.size());
  const auto [v, antes] = correlacion(a.size(), espectro_de_pieza(a, fs, n), b, fs, banda, n);
  return _pico(v, antes, fs);
}

std::vector<Lugar> lugares_en_archivo(Vista cam, const std::filesystem::path& audio, double dur_audio, int fs,
                                      const Lector& leer) {
  double ini = 0.0;
  Vista pieza = cam;
  if (static_cast<double>(cam.size()) > velandra::MAX_BUSQUEDA_CLIP_S * fs) {
    ini = (static_cast<double>(cam.size()) / fs - velandra::MAX_BUSQUEDA_CLIP_S) / 2.0;
    const auto i0 = static_cast<std::size_t>(ini * fs);
    const auto i1 = std::min(cam.size(), static_cast<std::size_t>((ini + velandra::MAX_BUSQUEDA_CLIP_S) * fs));
    pieza = cam.subspan(i0, i1 - i0);
  }
  const double L = static_cast<double>(pieza.size()) / fs;
  const double hasta = std::max(dur_audio, 0.001);
  std::vector<Lugar> r;
  // Every whole block has the same transform length: the piece's spectrum is made once for it.
  Espectro A;
  std::size_t n_A = 0;
  for (long long k = 0;; ++k) {
    const double s = static_cast<double>(k) * BLOQUE_S;
    if (!(s < hasta)) break;
    const auto b = leer ? leer(audio, s, BLOQUE_S + L, fs) : velandra::pcm(audio, s, BLOQUE_S + L, fs);
    if (!b || b->size() < static_cast<std::size_t>(fs)) continue;
    const std::size_t n = herramientas::potencia_de_dos(pieza.size() + b->size());
    if (n != n_A) A = espectro_de_pieza(pieza, fs, n), n_A = n;
    const auto [v, antes] = correlacion(pieza.size(), A, *b, fs, BANDA_BUSQUEDA, n);
    for (Lugar l : _picos(v, antes, fs)) {
      l.pos_s = s + l.pos_s - ini;
      r.push_back(l);
    }
  }
  return r;
}

}  // namespace enlaces
