// The quality frame (a bicubic reduction of a bgr24 picture, or of the luma of an 8-bit 4:2:0 one,
// to full-range gray) computed here, in the scaler's own integer steps: luma at 14 bits (or the
// plane's 8), each row filtered across at 15 bits and stretched to full range where limited, then
// down the columns. The filters are read off the scaler itself, and the whole is kept only where
// it gives the scaler's bytes.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "pasada/grafo.h"
#include "pasada/gris.h"

namespace pasada {
namespace {

constexpr int kFondo = 128, kPulso = 255;  // the probes' background and impulse
constexpr int kUno = 1 << 14;              // a filter's sum across
constexpr int kUnoY = 1 << 12;             // and down

// Gray8 `in` (sw x sh) to gray16 dw x dh through the scaler with its default filter; empty where
// it cannot be made.
std::vector<std::uint16_t> a16(const std::vector<std::uint8_t>& in, int sw, int sh, int dw, int dh) {
  SwsContext* c =
      sws_getContext(sw, sh, AV_PIX_FMT_GRAY8, dw, dh, AV_PIX_FMT_GRAY16LE, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!c) return {};
  std::vector<std::uint16_t> out(static_cast<std::size_t>(dw) * dh);
  const std::uint8_t* s[4] = {in.data(), nullptr, nullptr, nullptr};
  const int ss[4] = {sw, 0, 0, 0};
  std::uint8_t* d[4] = {reinterpret_cast<std::uint8_t*>(out.data()), nullptr, nullptr, nullptr};
  const int ds[4] = {2 * dw, 0, 0, 0};
  const int filas = sws_scale(c, s, ss, 0, sh, d, ds);
  sws_freeContext(c);
  if (filas != dh) return {};
  return out;
}

// The 16-bit output of a background plus one impulse of weight p, across (filter of 14 bits to 19,
// then 16) or down (15 bits from 19).
long long respuesta(bool a_lo_ancho, int p) {
  if (a_lo_ancho) {
    const long long t = static_cast<long long>(kFondo) * kUno + static_cast<long long>(kPulso - kFondo) * p;
    return ((t >> 3) + 4) >> 3;
  }
  const long long v = (1LL << 14) - (1LL << 30) +
                      2048LL * (static_cast<long long>(kFondo) * kUnoY + static_cast<long long>(kPulso - kFondo) * p);
  return std::clamp<long long>(v >> 15, -32768, 32767) + 0x8000;
}

// The weight p whose response is v (the response grows with p), or nullopt.
std::optional<int> peso_de(bool a_lo_ancho, long long v) {
  const int uno = a_lo_ancho ? kUno : kUnoY;
  int lo = -uno, hi = uno;
  while (lo < hi) {
    const int m = lo + (hi - lo) / 2;
    if (respuesta(a_lo_ancho, m) < v)
      lo = m + 1;
    else
      hi = m;
  }
  if (respuesta(a_lo_ancho, lo) != v) return std::nullopt;
  return lo;
}

struct Filtro {
  std::vector<int> desde;
  std::vector<std::int16_t> pesos;
  int taps = 0;
};

// The scaler's filter from `n` source samples to `m`, each output's weights as `taps` from its
// `desde`: read off impulses on a flat background, `periodo` apart, one row (or column) for each
// phase; nullopt where an output's weights do not sum to one or reach beyond `taps_max`. With
// `rellenar`, every output gets `taps_max` weights (zeros past its own); else as many as the widest.
std::optional<Filtro> filtro_de(int n, int m, bool a_lo_ancho, int taps_max, bool rellenar) {
  constexpr int periodo = 64;
  if (n < periodo || m <= 0) return std::nullopt;
  const int sw = a_lo_ancho ? n : periodo, sh = a_lo_ancho ? periodo : n;
  const int dw = a_lo_ancho ? m : periodo, dh = a_lo_ancho ? periodo : m;
  std::vector<std::uint8_t> pulsos(static_cast<std::size_t>(sw) * sh, kFondo), fondo = pulsos;
  for (int f = 0; f < periodo; ++f)
    for (int x = f; x < n; x += periodo)
      pulsos[a_lo_ancho ? static_cast<std::size_t>(f) * sw + x : static_cast<std::size_t>(x) * sw + f] = kPulso;
  const auto r = a16(pulsos, sw, sh, dw, dh), r0 = a16(fondo, sw, sh, dw, dh);
  if (r.empty() || r0.empty()) return std::nullopt;
  const long long plano = respuesta(a_lo_ancho, 0);
  if (std::any_of(r0.begin(), r0.end(), [&](std::uint16_t v) { return v != plano; })) return std::nullopt;
  std::vector<std::vector<std::pair<int, int>>> pesos(static_cast<std::size_t>(m));
  for (int f = 0; f < periodo; ++f)
    for (int i = 0; i < m; ++i) {
      const long long v = r[a_lo_ancho ? static_cast<std::size_t>(f) * dw + i : static_cast<std::size_t>(i) * dw + f];
      if (v == plano) continue;
      const auto p = peso_de(a_lo_ancho, v);
      if (!p) return std::nullopt;
      // The impulse of this phase nearest the output's centre: the only one its filter reaches.
      const double centro = (i + 0.5) * n / m - 0.5;
      const int k = static_cast<int>(std::lround((centro - f) / periodo));
      const int x = std::clamp(f + k * periodo, f, f + (n - 1 - f) / periodo * periodo);
      pesos[static_cast<std::size_t>(i)].push_back({x, *p});
    }
  Filtro fl;
  for (auto& p : pesos) {
    if (p.empty()) return std::nullopt;
    std::sort(p.begin(), p.end());
    long suma = 0;
    for (const auto& [x, w] : p) suma += w;
    if (suma != (a_lo_ancho ? kUno : kUnoY)) return std::nullopt;
    fl.taps = std::max(fl.taps, p.back().first - p.front().first + 1);
  }
  if (fl.taps > taps_max || fl.taps > periodo / 2 || n < taps_max) return std::nullopt;
  if (rellenar) fl.taps = taps_max;
  fl.pesos.assign(static_cast<std::size_t>(m) * fl.taps, 0);
  for (int i = 0; i < m; ++i) {
    const auto& p = pesos[static_cast<std::size_t>(i)];
    const int desde = std::min(p.front().first, n - fl.taps);
    fl.desde.push_back(desde);
    for (const auto& [x, w] : p)
      fl.pesos[static_cast<std::size_t>(i) * fl.taps + (x - desde)] = static_cast<std::int16_t>(w);
  }
  return fl;
}

constexpr int kTapsY = 30;  // down, at most

const bool kAvx2 = __builtin_cpu_supports("avx2");

// 15 bits from the sum across (of luma at 14 bits, or at 8), then limited range stretched to full
// where `P`.
template <int S, bool P>
inline std::int16_t a_15(int v) {
  if constexpr (P) return static_cast<std::int16_t>((std::min(v >> S, 30189) * 19077 - 39057361) >> 14);
  return static_cast<std::int16_t>(std::min(v >> S, 32767));
}

// Across, each output's weights padded to T.
template <int T, int S, bool P>
void a_lo_ancho_c(const std::int16_t* y, const int* desde, const std::int16_t* pesos, int i0, int m,
                  std::int16_t* fila) {
  for (int i = i0; i < m; ++i) {
    const std::int16_t* s = y + desde[i];
    const std::int16_t* p = pesos + static_cast<std::size_t>(i) * T;
    int v = 0;
    for (int j = 0; j < T; ++j) v += s[j] * p[j];
    fila[i] = a_15<S, P>(v);
  }
}

// One output's products, in eight partial sums.
template <int T>
__attribute__((target("avx2"))) inline __m256i suma_avx2(const std::int16_t* s, const std::int16_t* p) {
  __m256i v = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  for (int j = 16; j < T; j += 16)
    v = _mm256_add_epi32(v, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + j)),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j))));
  return v;
}

// Eight outputs at a time, each output's sum folded across its lanes.
template <int T, int S, bool P>
__attribute__((target("avx2"))) void a_lo_ancho_avx2(const std::int16_t* y, const int* desde, const std::int16_t* pesos,
                                                     int m, std::int16_t* fila) {
  const auto suma = [&](int i) __attribute__((target("avx2"))) {
    return suma_avx2<T>(y + desde[i], pesos + static_cast<std::size_t>(i) * T);
  };
  const __m256i tope = _mm256_set1_epi32(P ? 30189 : 32767), k = _mm256_set1_epi32(19077),
                resta = _mm256_set1_epi32(39057361);
  int i = 0;
  for (; i + 8 <= m; i += 8) {
    const __m256i s01 = _mm256_hadd_epi32(suma(i), suma(i + 1)), s23 = _mm256_hadd_epi32(suma(i + 2), suma(i + 3));
    const __m256i s45 = _mm256_hadd_epi32(suma(i + 4), suma(i + 5)), s67 = _mm256_hadd_epi32(suma(i + 6), suma(i + 7));
    const __m256i a = _mm256_hadd_epi32(s01, s23), b = _mm256_hadd_epi32(s45, s67);
    // Each half holds the four outputs' partial sums: the two halves added give outputs 0-3, 4-7.
    __m256i v = _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
    v = _mm256_min_epi32(_mm256_srai_epi32(v, S), tope);
    if constexpr (P) v = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(v, k), resta), 14);
    const __m256i p = _mm256_permute4x64_epi64(_mm256_packs_epi32(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fila + i), _mm256_castsi256_si128(p));
  }
  a_lo_ancho_c<T, S, P>(y, desde, pesos, i, m, fila);
}

// A row of 8-bit luma as 16-bit values.
void luma8_c(const std::uint8_t* l, int desde, int n, std::int16_t* y) {
  for (int x = desde; x < n; ++x) y[x] = l[x];
}
__attribute__((target("avx2"))) void luma8_avx2(const std::uint8_t* l, int n, std::int16_t* y) {
  int x = 0;
  for (; x + 16 <= n; x += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x),
                        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + x))));
  luma8_c(l, x, n, y);
}

void abajo_truncado_c(const std::int16_t* const* filas, const std::int16_t* pesos, int taps, int base, int x0, int m,
                      std::uint8_t* out) {
  for (int x = x0; x < m; ++x) {
    std::int16_t acc = static_cast<std::int16_t>(base);
    for (int k = 0; k < taps; ++k) acc = static_cast<std::int16_t>(acc + ((filas[k][x] * pesos[k]) >> 16));
    out[x] = static_cast<std::uint8_t>(std::clamp(acc >> 3, 0, 255));
  }
}

__attribute__((target("avx2"))) void abajo_truncado_avx2(const std::int16_t* const* filas, const std::int16_t* pesos,
                                                         int taps, int base, int m, std::uint8_t* out) {
  int x = 0;
  for (; x + 16 <= m; x += 16) {
    __m256i acc = _mm256_set1_epi16(static_cast<std::int16_t>(base));
    for (int k = 0; k < taps; ++k)
      acc = _mm256_add_epi16(acc, _mm256_mulhi_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(filas[k] + x)),
                                                     _mm256_set1_epi16(pesos[k])));
    const __m256i v = _mm256_srai_epi16(acc, 3);
    const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(p));
  }
  abajo_truncado_c(filas, pesos, taps, base, x, m, out);
}

void abajo_exacto(const std::int16_t* const* filas, const std::int16_t* pesos, int taps, int m, std::uint8_t* out) {
  for (int x = 0; x < m; ++x) {
    int v = 64 << 12;
    for (int k = 0; k < taps; ++k) v += filas[k][x] * pesos[k];
    out[x] = static_cast<std::uint8_t>(std::clamp(v >> 19, 0, 255));
  }
}

template <int S, bool P>
void a_lo_ancho(const CalidadReducida& c, const std::int16_t* y, std::int16_t* fila) {
  if (kAvx2) {
    if (c.taps_x == 16)
      a_lo_ancho_avx2<16, S, P>(y, c.desde_x.data(), c.pesos_x.data(), c.w, fila);
    else
      a_lo_ancho_avx2<32, S, P>(y, c.desde_x.data(), c.pesos_x.data(), c.w, fila);
  } else {
    if (c.taps_x == 16)
      a_lo_ancho_c<16, S, P>(y, c.desde_x.data(), c.pesos_x.data(), 0, c.w, fila);
    else
      a_lo_ancho_c<32, S, P>(y, c.desde_x.data(), c.pesos_x.data(), 0, c.w, fila);
  }
}

// Each row of the picture's first plane (ancho x alto, `paso` bytes apart) filtered across.
void filas_de(const CalidadReducida& c, const std::uint8_t* plano, std::ptrdiff_t paso, std::vector<std::int16_t>& y,
              std::vector<std::int16_t>& filas) {
  y.resize(static_cast<std::size_t>(c.ancho));
  filas.resize(static_cast<std::size_t>(c.w) * c.alto);
  const bool bgr = c.formato == AV_PIX_FMT_BGR24;
  for (int r = 0; r < c.alto; ++r) {
    std::int16_t* fila = filas.data() + static_cast<std::size_t>(r) * c.w;
    const std::uint8_t* de = plano + r * paso;
    if (bgr) {
      luma14(de, c.ancho, y.data());
      a_lo_ancho<13, true>(c, y.data(), fila);
      continue;
    }
    if (kAvx2)
      luma8_avx2(de, c.ancho, y.data());
    else
      luma8_c(de, 0, c.ancho, y.data());
    if (c.a_pleno)
      a_lo_ancho<7, true>(c, y.data(), fila);
    else
      a_lo_ancho<7, false>(c, y.data(), fila);
  }
}

// Output row j from the rows filtered across, in the form `c` gives.
void fila_abajo(const CalidadReducida& c, const std::vector<std::int16_t>& filas, int j, std::uint8_t* out) {
  std::array<const std::int16_t*, kTapsY> f{};
  for (int k = 0; k < c.taps_y; ++k)
    f[static_cast<std::size_t>(k)] =
        filas.data() + static_cast<std::size_t>(c.desde_y[static_cast<std::size_t>(j)] + k) * c.w;
  const std::int16_t* p = c.pesos_y.data() + static_cast<std::size_t>(j) * c.taps_y;
  if (c.truncada && j < c.h - c.exactas) {
    if (kAvx2)
      abajo_truncado_avx2(f.data(), p, c.taps_y, c.base, c.w, out);
    else
      abajo_truncado_c(f.data(), p, c.taps_y, c.base, 0, c.w, out);
  } else
    abajo_exacto(f.data(), p, c.taps_y, c.w, out);
}

cv::Mat calidad_de(const CalidadReducida& c, const AVFrame& crudo, std::vector<std::int16_t>& y,
                   std::vector<std::int16_t>& filas) {
  filas_de(c, crudo.data[0], crudo.linesize[0], y, filas);
  cv::Mat out(c.h, c.w, CV_8UC1);
  for (int j = 0; j < c.h; ++j) fila_abajo(c, filas, j, out.ptr(j));
  return out;
}

std::optional<CalidadReducida> reducida_de(const std::string& cadena, int ancho, int alto, AVPixelFormat formato,
                                           AVColorRange rango) {
  int w = 0, h = 0, leidos = 0;
  if (std::sscanf(cadena.c_str(), "scale=%d:%d,format=gray%n", &w, &h, &leidos) != 2 ||
      static_cast<std::size_t>(leidos) != cadena.size())
    return std::nullopt;
  if (w <= 0 || h <= 0 || w >= ancho || h >= alto || ancho > 8192 || alto > 8192) return std::nullopt;
  const bool bgr = formato == AV_PIX_FMT_BGR24;
  if (!bgr && formato != AV_PIX_FMT_YUV420P && formato != AV_PIX_FMT_YUVJ420P) return std::nullopt;
  auto fx = filtro_de(ancho, w, true, 16, true);
  if (!fx) fx = filtro_de(ancho, w, true, 32, true);
  const auto fy = filtro_de(alto, h, false, kTapsY, false);
  if (!fx || !fy) return std::nullopt;
  CalidadReducida c;
  c.ancho = ancho;
  c.alto = alto;
  c.formato = formato;
  c.rango = rango;
  c.w = w;
  c.h = h;
  c.taps_x = fx->taps;
  c.desde_x = fx->desde;
  c.pesos_x = fx->pesos;
  c.desde_y = fy->desde;
  c.pesos_y = fy->pesos;
  c.taps_y = fy->taps;
  // The scaler's own frames of two pictures: noise, and hard edges between black and white.
  cv::Mat ruido(alto, ancho, bgr ? CV_8UC3 : CV_8UC1), bordes(alto, ancho, ruido.type());
  cv::RNG azar(0x5eed);
  azar.fill(ruido, cv::RNG::UNIFORM, 0, 256);
  for (int r = 0; r < alto; ++r)
    for (int x = 0; x < ancho; ++x) {
      const bool blanco = (x / 7 + r / 5) % 2;
      if (bgr)
        bordes.at<cv::Vec3b>(r, x) = blanco ? cv::Vec3b(255, 255, 255) : cv::Vec3b(0, 0, 0);
      else
        bordes.at<std::uint8_t>(r, x) = blanco ? 255 : 0;
    }
  Grafo escala("[in]" + cadena + "[s]", ancho, alto, {"s"}, formato);
  std::vector<cv::Mat> esperados;
  std::vector<Crudo> crudos;
  for (const cv::Mat* foto : {&ruido, &bordes}) {
    cv::Mat u((alto + 1) / 2, (ancho + 1) / 2, CV_8UC1), v(u.size(), CV_8UC1);
    azar.fill(u, cv::RNG::UNIFORM, 0, 256);
    azar.fill(v, cv::RNG::UNIFORM, 0, 256);
    crudos.push_back(bgr ? crudo_de(*foto) : crudo_planar(*foto, u, v, formato, rango));
    esperados.push_back(escala.filtrar(*crudos.back()).at(0));
    if (esperados.back().size() != cv::Size(w, h) || esperados.back().type() != CV_8UC1) return std::nullopt;
  }
  // The form of the sum down: each product truncated (from a start the scaler sets by its filter's
  // length), with the last rows summed exactly or not, or every row exact.
  std::vector<std::vector<std::int16_t>> filtradas(crudos.size());
  std::vector<std::int16_t> y;
  const auto da = [&](const CalidadReducida& k) {
    std::vector<std::uint8_t> fila(static_cast<std::size_t>(w));
    for (std::size_t i = 0; i < esperados.size(); ++i)
      for (int j = 0; j < h; ++j) {
        fila_abajo(k, filtradas[i], j, fila.data());
        if (std::memcmp(fila.data(), esperados[i].ptr(j), fila.size()) != 0) return false;
      }
    return true;
  };
  // Across: a bgr24 source's luma is always stretched; a planar one's by its range, tried first.
  const bool limitado = formato != AV_PIX_FMT_YUVJ420P && rango != AVCOL_RANGE_JPEG;
  for (const bool pleno : bgr ? std::vector<bool>{true} : std::vector<bool>{limitado, !limitado}) {
    c.a_pleno = pleno;
    for (std::size_t i = 0; i < crudos.size(); ++i)
      filas_de(c, crudos[i]->data[0], crudos[i]->linesize[0], y, filtradas[i]);
    c.truncada = false;
    if (da(c)) return c;
    c.truncada = true;
    for (int exactas : {2, 0})
      for (int base = 0; base <= 32; ++base) {
        c.exactas = exactas;
        c.base = base;
        if (da(c)) return c;
      }
  }
  return std::nullopt;
}

}  // namespace

std::optional<CalidadReducida> CalidadReducida::de(const std::string& cadena, int ancho, int alto,
                                                   AVPixelFormat formato, AVColorRange rango) {
  return una_vez<CalidadReducida>(cadena, ancho, alto, formato, rango,
                                  [&] { return reducida_de(cadena, ancho, alto, formato, rango); });
}

cv::Mat RamaCalidad::filtrar(const AVFrame& crudo) {
  if (crudo.width != c_.ancho || crudo.height != c_.alto || crudo.format != c_.formato)
    throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  return calidad_de(c_, crudo, y_, filas_);
}

}  // namespace pasada
