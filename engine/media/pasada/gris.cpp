#include "pasada/gris.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "pasada/grafo.h"

namespace pasada {
namespace {

constexpr int kRedondeoY = (32 << 14) + (1 << 8);  // the limited range's 16 at 14 bits, and half a step
constexpr int kTopeY15 = 30189;                    // the stretch to full range: y' = (y * kPor - kMenos) >> 14
constexpr int kPor = 19077, kMenos = 39057361;

const bool kAvx2 = __builtin_cpu_supports("avx2");

int luma14_de(const std::uint8_t* p, PesosLuma k) { return (k.r * p[2] + k.g * p[1] + k.b * p[0] + kRedondeoY) >> 9; }

std::uint8_t gris_de_luma14(int y) {
  const int y15 = (std::min(y << 1, kTopeY15) * kPor - kMenos) >> 14;
  return static_cast<std::uint8_t>(std::clamp((y15 + 64) >> 7, 0, 255));
}

void luma14_c(const std::uint8_t* bgr, int desde, int n, std::int16_t* y, PesosLuma k) {
  for (int x = desde; x < n; ++x) y[x] = static_cast<std::int16_t>(luma14_de(bgr + 3 * x, k));
}

void gris_c(const std::uint8_t* bgr, int desde, int n, std::uint8_t* gris, PesosLuma k) {
  for (int x = desde; x < n; ++x) gris[x] = gris_de_luma14(luma14_de(bgr + 3 * x, k));
}

// Sixteen pixels' luma at 14 bits: pixels 0-3, 8-11 | 4-7, 12-15 in `a`, `b`.
struct Luma16 {
  __m256i a, b;
};

__attribute__((target("avx2"))) Luma16 luma16(const LectorPares& leer, const std::uint8_t* bgr, __m256i k_bg,
                                              __m256i k_r, __m256i redondeo) {
  const ParesBgr p = leer(bgr);
  return {pesar_corrido<9>(p.bg0, p.r0, k_bg, k_r, redondeo), pesar_corrido<9>(p.bg1, p.r1, k_bg, k_r, redondeo)};
}

__attribute__((target("avx2"))) void luma14_avx2(const std::uint8_t* bgr, int n, std::int16_t* y, PesosLuma k) {
  const LectorPares leer;
  const __m256i k_bg = par(k.b, k.g), k_r = par(k.r, 0), redondeo = _mm256_set1_epi32(kRedondeoY);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const Luma16 l = luma16(leer, bgr + 3 * x, k_bg, k_r, redondeo);
    // Once packed, the 64-bit quarters back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), _mm256_permute4x64_epi64(_mm256_packs_epi32(l.a, l.b), 0xD8));
  }
  luma14_c(bgr, x, n, y, k);
}

__attribute__((target("avx2"))) __m256i estirar(__m256i y) {
  const __m256i y15 = _mm256_min_epi32(_mm256_slli_epi32(y, 1), _mm256_set1_epi32(kTopeY15));
  const __m256i lleno = _mm256_srai_epi32(
      _mm256_sub_epi32(_mm256_mullo_epi32(y15, _mm256_set1_epi32(kPor)), _mm256_set1_epi32(kMenos)), 14);
  return _mm256_srai_epi32(_mm256_add_epi32(lleno, _mm256_set1_epi32(64)), 7);
}

__attribute__((target("avx2"))) void gris_avx2(const std::uint8_t* bgr, int n, std::uint8_t* gris, PesosLuma k) {
  const LectorPares leer;
  const __m256i k_bg = par(k.b, k.g), k_r = par(k.r, 0), redondeo = _mm256_set1_epi32(kRedondeoY);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const Luma16 l = luma16(leer, bgr + 3 * x, k_bg, k_r, redondeo);
    // Sixteen words in order, then bytes (saturated to 0..255): pixels 0-7 in the low quarter,
    // 8-15 in the third.
    const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(estirar(l.a), estirar(l.b)), 0xD8);
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gris + x), _mm256_castsi256_si128(b));
  }
  gris_c(bgr, x, n, gris, k);
}

long long dividir_redondeando(long long a, long long b) { return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b; }

constexpr const char* kCabeza = "[in]format=bgr24,format=gray";
constexpr const char* kSoloGris = "[in]format=bgr24,format=gray[s]";
constexpr const char* kABgr = "[in]format=bgr24[s]";

// The graph after the gray step of `texto`: "" where the gray is its frame, none where it does not
// start with the step.
std::optional<std::string> resto_de(const std::string& texto) {
  const std::string cabeza = kCabeza;
  if (texto.rfind(cabeza, 0) != 0) return std::nullopt;
  const std::string resto = texto.substr(cabeza.size());
  if (resto == "[s]") return std::string();
  if (resto.size() > 1 && resto[0] == ',') return "[in]" + resto.substr(1);
  return std::nullopt;
}

// Formats whose pictures are filled byte by byte with any value: 8 bits a component, no palette.
bool de_bytes(int formato) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(formato));
  if (!d || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM))) return false;
  for (int c = 0; c < d->nb_components; ++c)
    if (d->comp[c].depth != 8) return false;
  return d->nb_components > 0;
}

// A picture like `primero` of noise (`extremos`: each byte one of the values where the colours
// clip and the ranges end).
std::shared_ptr<AVFrame> prueba(const AVFrame& primero, bool extremos, std::mt19937& azar) {
  auto f = cuadro_vacio(primero.width, primero.height, static_cast<AVPixelFormat>(primero.format));
  f->color_range = primero.color_range;
  f->colorspace = primero.colorspace;
  static constexpr std::uint8_t kExtremos[] = {0, 1, 16, 128, 235, 240, 254, 255};
  for (int i = 0; i < AV_NUM_DATA_POINTERS && f->buf[i]; ++i)
    for (std::size_t j = 0; j < f->buf[i]->size; ++j)
      f->buf[i]->data[j] = extremos ? kExtremos[azar() % std::size(kExtremos)] : static_cast<std::uint8_t>(azar());
  return f;
}

}  // namespace

PesosLuma pesos_luma(AVColorSpace espacio) {
  // The scaler's table from its YUV-to-RGB coefficients, with the limited range's 255/219.
  int e = static_cast<int>(espacio);
  if (e < 1 || e > 10 || e == 8) e = AVCOL_SPC_BT470BG;
  const int* t = sws_getCoefficients(e);
  const long long uno = 65536, vr = t[0], ub = t[1], ug = -t[2], vg = -t[3], cy = uno * 255 / 219;
  const long long w = dividir_redondeando(uno * uno * ug, ub), v = dividir_redondeando(uno * uno * vg, vr);
  const long long c = dividir_redondeando(cy * (uno * uno - w - v), uno);
  return {static_cast<std::int16_t>(-dividir_redondeando((1LL << 15) * v, c)),
          static_cast<std::int16_t>(dividir_redondeando((1LL << 15) * uno * uno, c)),
          static_cast<std::int16_t>(-dividir_redondeando((1LL << 15) * w, c))};
}

void luma14(const std::uint8_t* bgr, int n, std::int16_t* y, PesosLuma k) {
  if (kAvx2)
    luma14_avx2(bgr, n, y, k);
  else
    luma14_c(bgr, 0, n, y, k);
}

void gris_de_bgr(const std::uint8_t* bgr, int n, std::uint8_t* gris, PesosLuma k) {
  if (kAvx2)
    gris_avx2(bgr, n, gris, k);
  else
    gris_c(bgr, 0, n, gris, k);
}

RamaGris::RamaGris(const std::string& texto, const AVFrame& primero)
    : ancho_(primero.width),
      alto_(primero.height),
      formato_(primero.format),
      rango_(primero.color_range),
      espacio_(primero.colorspace) {
  const auto formato = static_cast<AVPixelFormat>(formato_);
  const std::optional<std::string> resto = de_bytes(formato_) ? resto_de(texto) : std::nullopt;
  const bool fiel = resto && una_vez<bool>(texto + "|" + std::to_string(static_cast<int>(espacio_)), ancho_, alto_,
                                           formato_, rango_, [&]() -> std::optional<bool> {
    try {
      RamaGris partida(primero, *resto);
      Grafo entero(texto, ancho_, alto_, {"s"}, formato);
      std::mt19937 azar(20270103);
      for (const bool extremos : {false, true, false}) {
        const auto f = prueba(primero, extremos, azar);
        const cv::Mat a = entero.filtrar(*f).at(0), b = partida.filtrar(*f);
        if (a.size() != b.size() || a.type() != b.type() || (!a.empty() && cv::norm(a, b, cv::NORM_INF) != 0))
          return false;
      }
      return true;
    } catch (const ErrorGrafo&) {
      return false;
    }
  }).value_or(false);
  if (fiel)
    partir(*resto);
  else
    entero_ = std::make_unique<Grafo>(texto, ancho_, alto_, std::vector<std::string>{"s"}, formato);
}

RamaGris::RamaGris(const AVFrame& primero, const std::string& resto)
    : ancho_(primero.width),
      alto_(primero.height),
      formato_(primero.format),
      rango_(primero.color_range),
      espacio_(primero.colorspace) {
  partir(resto);
}

void RamaGris::partir(const std::string& resto) {
  const auto formato = static_cast<AVPixelFormat>(formato_);
  a_bgr_ = std::make_unique<Grafo>(kABgr, ancho_, alto_, std::vector<std::string>{"s"}, formato, AV_PIX_FMT_BGR24);
  if (!resto.empty())
    resto_ = std::make_unique<Grafo>(resto, ancho_, alto_, std::vector<std::string>{"s"}, AV_PIX_FMT_GRAY8);
  std::tie(rango_gris_, espacio_gris_) = marcas_tras(kSoloGris, ancho_, alto_, formato, rango_, espacio_);
}

RamaGris::~RamaGris() = default;

bool RamaGris::toma(const AVFrame& crudo) const noexcept {
  return crudo.width == ancho_ && crudo.height == alto_ && crudo.format == formato_ && crudo.color_range == rango_ &&
         crudo.colorspace == espacio_;
}

cv::Mat RamaGris::filtrar(const AVFrame& crudo) {
  if (!toma(crudo)) throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  if (entero_) return std::move(entero_->filtrar(crudo).at(0));
  const std::shared_ptr<AVFrame> bgr = a_bgr_->filtrar_crudo(crudo);
  if (bgr->format != AV_PIX_FMT_BGR24 || bgr->width != ancho_ || bgr->height != alto_)
    throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  const PesosLuma k = pesos_luma(bgr->colorspace);
  const auto fila = [&](int y) { return bgr->data[0] + static_cast<std::ptrdiff_t>(y) * bgr->linesize[0]; };
  if (!resto_) {
    cv::Mat gris(alto_, ancho_, CV_8UC1);
    for (int y = 0; y < alto_; ++y) gris_de_bgr(fila(y), ancho_, gris.ptr<std::uint8_t>(y), k);
    return gris;
  }
  // The graph may still hold the last gray: a new one then.
  if (!gris_ || !av_frame_is_writable(gris_.get())) gris_ = cuadro_vacio(ancho_, alto_, AV_PIX_FMT_GRAY8);
  if (av_frame_copy_props(gris_.get(), bgr.get()) < 0) throw ErrorGrafo("grafo de la lectura: sin memoria");
  gris_->color_range = rango_gris_;
  gris_->colorspace = espacio_gris_;
  for (int y = 0; y < alto_; ++y)
    gris_de_bgr(fila(y), ancho_, gris_->data[0] + static_cast<std::ptrdiff_t>(y) * gris_->linesize[0], k);
  return std::move(resto_->filtrar(*gris_).at(0));
}

}  // namespace pasada
