/*
 * Halves 4:2:0 pictures to bgr24 in AVX2 code that follows the scaler's 16-bit arithmetic, with
 * plain loops for the pixels left at a row's end. `para` is the way in: it parses the graph text,
 * runs both the graph and this code on two test pictures, and hands out an object when the bytes
 * agree. `hacer` then makes a picture's rows through `filas` and takes the last two from a small
 * graph fed with the bottom strip. The colour tags the graph gave its test output are kept and put
 * on the results. `media_2x2` stands apart, halving one plane with or without AVX2.
 */
#include "pasada/mitad_bgr.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

extern "C" {
#include <libswscale/swscale.h>
}

namespace pasada {
namespace {

// The scaler's sums across and down give each luma and chroma value at 3 fractional bits (eight
// times the mean of its block or pair), exactly, plus its rounding of 4; chroma is centred on 128.
constexpr int kRedondeo = 4;
constexpr std::int16_t kCentroCroma = 128 << 3;

// The upper half of the signed product, as `_mm256_mulhi_epi16` gives it. The shift rounds towards
// minus infinity, so -1 times 1 gives -1; dividing by 65536 would give 0 and part from the vector
// code.
inline std::int16_t alto16(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>((static_cast<std::int32_t>(a) * b) >> 16);
}
inline std::uint8_t saturar(std::int16_t v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
// Rounded to 16 bits from 16 fractional ones, held at the int16 range but for its lowest value.
std::int16_t a16(std::int64_t f) {
  // Half a unit goes in before the shift: 9538.625 comes out as 9539.
  const std::int64_t r = (f + (1 << 15)) >> 16;
  if (r < -0x7FFF) return static_cast<std::int16_t>(-0x8000);
  if (r > 0x7FFF) return 0x7FFF;
  return static_cast<std::int16_t>(r);
}

// Output pixels desde .. fin - 1 of one row, from luma rows l0, l1 and chroma rows u, v.
void fila_c(const MitadBgr::Color& k, const std::uint8_t* l0, const std::uint8_t* l1, const std::uint8_t* u,
            const std::uint8_t* v, int desde, int fin, std::uint8_t* bgr) {
  for (int x = desde; x < fin; ++x) {
    const int suma = l0[2 * x] + l0[2 * x + 1] + l1[2 * x] + l1[2 * x + 1];
    // Twice the sum of four samples is eight times their mean, 2040 at most, so 16 bits hold it.
    // Four samples of 235 give 2 * 940 + 4 = 1884.
    const auto y8 = static_cast<std::int16_t>(2 * suma + kRedondeo);
    // Two output pixels share a chroma pair: pixels 4 and 5 both read u[4] and u[5]. Reading `c +
    // 1` stays in the row because `para` asks for a width divisible by 4, which makes the output
    // width even.
    const int c = x / 2 * 2;
    const auto u8 = static_cast<std::int16_t>(4 * (u[c] + u[c + 1]) + kRedondeo - kCentroCroma);
    const auto v8 = static_cast<std::int16_t>(4 * (v[c] + v[c + 1]) + kRedondeo - kCentroCroma);
    // The 3 fractional bits here and the 13 of the coefficient make the 16 that `alto16` drops. In
    // limited range, luma 235 gives (1884 - 128) * 9539 >> 16 = 255, and luma 16 gives 4 * 9539 >>
    // 16 = 0.
    const std::int16_t yp = alto16(static_cast<std::int16_t>(y8 - k.desvio_y), k.y);
    // Each product loses its fraction before the sum, as in `fila_avx2`. Adding the full products
    // first could carry one unit more and change the byte.
    const auto g = static_cast<std::int16_t>(alto16(u8, k.ug) + alto16(v8, k.vg));
    bgr[3 * x] = saturar(static_cast<std::int16_t>(yp + alto16(u8, k.ub)));
    bgr[3 * x + 1] = saturar(static_cast<std::int16_t>(yp + g));
    bgr[3 * x + 2] = saturar(static_cast<std::int16_t>(yp + alto16(v8, k.vr)));
  }
}

// The pshufb masks that lay three planes of sixteen bytes out as 48 bytes of b, g, r triples.
struct Entrelazado {
  __m128i m[3][3];  // [block of 16 bytes][plane]
  __attribute__((target("avx2"))) Entrelazado() {
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 3; ++c) {
        alignas(16) std::int8_t b[16];
        for (int i = 0; i < 16; ++i) {
          const int n = 16 * j + i;
          // Output byte n comes from plane n % 3 at index n / 3: with j = 1 and i = 0, n is 16, so
          // it is byte 5 of g. An index of -1 has its high bit set, for which pshufb writes zero,
          // so the three shuffled planes can be joined with OR.
          b[i] = n % 3 == c ? static_cast<std::int8_t>(n / 3) : static_cast<std::int8_t>(-1);
        }
        m[j][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
      }
  }
};

// Repeats each of the eight chroma results for the two pixels it covers, c0 c0 c1 c1 and so on, so
// that it adds lane by lane to sixteen luma values.
__attribute__((target("avx2"))) inline __m256i doblar(__m128i c) {
  return _mm256_set_m128i(_mm_unpackhi_epi16(c, c), _mm_unpacklo_epi16(c, c));
}

// Must agree with `fila_c` byte for byte, since one row can be split between the two: a change to
// the arithmetic goes into both. The two `adelante` distances serve the prefetches alone. The CPU
// must have AVX2.
__attribute__((target("avx2"))) void fila_avx2(const MitadBgr::Color& k, const Entrelazado& e,
                                               const std::uint8_t* l0, const std::uint8_t* l1,
                                               const std::uint8_t* u, const std::uint8_t* v, int ancho,
                                               std::ptrdiff_t adelante_y, std::ptrdiff_t adelante_c,
                                               std::uint8_t* bgr) {
  const __m256i unos = _mm256_set1_epi8(1);
  const __m128i unos128 = _mm_set1_epi8(1);
  const __m256i base_y = _mm256_set1_epi16(static_cast<std::int16_t>(kRedondeo - k.desvio_y));
  const __m128i base_c = _mm_set1_epi16(static_cast<std::int16_t>(kRedondeo - kCentroCroma));
  const __m256i ky = _mm256_set1_epi16(k.y);
  const __m128i kub = _mm_set1_epi16(k.ub), kug = _mm_set1_epi16(k.ug), kvg = _mm_set1_epi16(k.vg),
                kvr = _mm_set1_epi16(k.vr);
  int x = 0;
  for (; x + 16 <= ancho; x += 16) {
    // Sixteen pixels: 32 luma bytes of each row, 16 chroma bytes of each plane. The picture was
    // just decoded on other cores: the same bytes of the next row's lines are asked for ahead.
    _mm_prefetch(reinterpret_cast<const char*>(l0 + adelante_y + 2 * x), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(l1 + adelante_y + 2 * x), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(u + adelante_c + x), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(v + adelante_c + x), _MM_HINT_T0);
    // `maddubs` takes its first operand as unsigned and its second as signed, so the picture goes
    // first. With ones it adds neighbours, 510 at most, well below where it saturates.
    const __m256i sa = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(l0 + 2 * x)), unos);
    const __m256i sb = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(l1 + 2 * x)), unos);
    const __m256i y8 = _mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(sa, sb), 1), base_y);
    const __m256i yp = _mm256_mulhi_epi16(y8, ky);
    const __m128i su = _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x)), unos128);
    const __m128i sv = _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x)), unos128);
    const __m128i u8 = _mm_add_epi16(_mm_slli_epi16(su, 2), base_c);
    const __m128i v8 = _mm_add_epi16(_mm_slli_epi16(sv, 2), base_c);
    const __m128i g = _mm_add_epi16(_mm_mulhi_epi16(u8, kug), _mm_mulhi_epi16(v8, kvg));
    const __m256i b16 = _mm256_add_epi16(yp, doblar(_mm_mulhi_epi16(u8, kub)));
    const __m256i g16 = _mm256_add_epi16(yp, doblar(g));
    const __m256i r16 = _mm256_add_epi16(yp, doblar(_mm_mulhi_epi16(v8, kvr)));
    // b 0-7 g 0-7 | b 8-15 g 8-15, then b 0-15 | g 0-15.
    const __m256i bg = _mm256_permute4x64_epi64(_mm256_packus_epi16(b16, g16), 0xD8);
    const __m256i rr = _mm256_permute4x64_epi64(_mm256_packus_epi16(r16, r16), 0xD8);
    const __m128i pb = _mm256_castsi256_si128(bg), pg = _mm256_extracti128_si256(bg, 1),
                  pr = _mm256_castsi256_si128(rr);
    for (int j = 0; j < 3; ++j) {
      const __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pb, e.m[j][0]), _mm_shuffle_epi8(pg, e.m[j][1])),
                                     _mm_shuffle_epi8(pr, e.m[j][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + 3 * x + 16 * j), o);
    }
  }
  // Fewer than 16 pixels are left: a row of 180 ends with 176 to 179 made here.
  fila_c(k, l0, l1, u, v, x, ancho, bgr);
}

// Values desde .. n - 1, each the rounded mean of its 2x2 block of rows a and b.
void media_c(const std::uint8_t* a, const std::uint8_t* b, int desde, int n, std::uint8_t* fuera) {
  // Adding 2 rounds halves up: 1, 2, 2, 1 add to 6 and give 2.
  for (int i = desde; i < n; ++i)
    fuera[i] = static_cast<std::uint8_t>((a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1] + 2) >> 2);
}

// Each of `n` values the rounded mean of its 2x2 block of rows a and b.
__attribute__((target("avx2"))) void media_avx2(const std::uint8_t* a, const std::uint8_t* b, int n,
                                                std::uint8_t* fuera) {
  const __m256i unos = _mm256_set1_epi8(1), dos = _mm256_set1_epi16(2);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i s0 = _mm256_add_epi16(
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * i)), unos),
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * i)), unos));
    const __m256i s1 = _mm256_add_epi16(
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * i + 32)), unos),
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * i + 32)), unos));
    const __m256i m0 = _mm256_srli_epi16(_mm256_add_epi16(s0, dos), 2);
    const __m256i m1 = _mm256_srli_epi16(_mm256_add_epi16(s1, dos), 2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(fuera + i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(m0, m1), 0xD8));
  }
  media_c(a, b, i, n, fuera);
}

const bool kAvx2 = __builtin_cpu_supports("avx2");

// Deleter for the test pictures. A `shared_ptr` built from a null pointer still calls its deleter,
// and `av_frame_free` accepts that. It clears the local copy of the pointer.
void liberar(AVFrame* f) { av_frame_free(&f); }

// An ancho x alto 4:2:0 picture in `formato` carrying `rango` and `espacio`: noise, or hard edges between
// black and white with the chroma at its ends.
std::shared_ptr<AVFrame> prueba(int ancho, int alto, AVPixelFormat formato, AVColorRange rango, AVColorSpace espacio,
                                bool bordes) {
  std::shared_ptr<AVFrame> f(av_frame_alloc(), liberar);
  if (!f) return nullptr;
  f->format = formato;
  f->width = ancho;
  f->height = alto;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  f->color_range = rango;
  f->colorspace = espacio;
  // A fixed seed gives the same noise in each run, so the comparison in `para` is repeatable.
  std::mt19937_64 azar(0x5eed);
  for (int p = 0; p < 3; ++p) {
    const int w = p ? ancho / 2 : ancho, h = p ? alto / 2 : alto;
    for (int r = 0; r < h; ++r) {
      std::uint8_t* fila = f->data[p] + static_cast<std::ptrdiff_t>(r) * f->linesize[p];
      if (bordes) {
        // Bands of 7 columns and 5 rows put edges inside the 2x2 blocks, as between columns 6 and
        // 7 or rows 4 and 5. Adding `p` starts the first chroma plane at 255 while the other two
        // start at 0.
        for (int x = 0; x < w; ++x) fila[x] = (x / 7 + r / 5 + p) % 2 ? 255 : 0;
        continue;
      }
      for (int x = 0; x < w; x += 8) {
        const std::uint64_t bytes = azar();
        // The last word of a row is cut to the bytes left, so nothing is written past the width.
        std::memcpy(fila + x, &bytes, static_cast<std::size_t>(std::min(8, w - x)));
      }
    }
  }
  return f;
}

std::string ultimas_de(int mitad_ancho) {
  return "[in]scale=" + std::to_string(mitad_ancho) + ":4:flags=area,format=bgr24[s]";
}

}  // namespace

void media_2x2(const std::uint8_t* a, const std::uint8_t* b, int n, std::uint8_t* fuera) {
  if (kAvx2)
    media_avx2(a, b, n, fuera);
  else
    media_c(a, b, 0, n, fuera);
}

MitadBgr::Color MitadBgr::color_de(AVColorSpace espacio, AVColorRange rango) {
  // The matrix as the graph's scaler reads a frame's tag: an unknown one is BT.601.
  int e = espacio;
  if (e < 1 || e > 10 || e == 8) e = AVCOL_SPC_BT470BG;
  const int* t = sws_getCoefficients(e);
  // The table holds factors at 16 fractional bits, with the green ones positive though they are
  // subtracted. They are negated here so that the row code can add every term.
  std::int64_t crv = t[0], cbu = t[1], cgu = -t[2], cgv = -t[3], cy = 1 << 16, oy = 0;
  // The table's factors expect chroma spanning 224 steps. Full range spreads it over 255, so they
  // shrink: BT.601's 1.596 for red becomes about 1.402.
  if (rango == AVCOL_RANGE_JPEG) {
    crv = crv * 224 / 255;
    cbu = cbu * 224 / 255;
    cgu = cgu * 224 / 255;
    cgv = cgv * 224 / 255;
  } else {
    // Stretches the 219 luma steps to 255: 65536 * 255 / 219 = 76309, which ends as 9539 at 13
    // bits. Full range keeps a factor of one, 8192.
    cy = cy * 255 / 219;
    oy = 16 << 16;
  }
  Color c;
  c.y = a16(cy * (1 << 13));
  c.vr = a16(crv * (1 << 13));
  c.ub = a16(cbu * (1 << 13));
  c.vg = a16(cgv * (1 << 13));
  c.ug = a16(cgu * (1 << 13));
  // At 3 bits, to match the luma sums it is taken from: an offset of 16 becomes 128.
  c.desvio_y = a16(oy * (1 << 3));
  return c;
}

MitadBgr::MitadBgr(int ancho, int alto, AVPixelFormat formato, AVColorRange rango, AVColorSpace espacio,
                   AVColorRange rango_hecho, AVColorSpace espacio_hecho)
    : ancho_(ancho),
      alto_(alto),
      formato_(formato),
      rango_(rango),
      espacio_(espacio),
      // A frame's own range tag holds; untagged, a yuvj420p picture is full range.
      color_(color_de(espacio, rango == AVCOL_RANGE_UNSPECIFIED && formato == AV_PIX_FMT_YUVJ420P
                                   ? AVCOL_RANGE_JPEG
                                   : rango)),
      rango_hecho_(rango_hecho),
      espacio_hecho_(espacio_hecho),
      pool_(ancho / 2, alto / 2, AV_PIX_FMT_BGR24, rango_hecho, espacio_hecho),
      ultimas_(ultimas_de(ancho / 2), ancho, 8, {"s"}, formato) {}

// Compares the tags as the frame carries them, not the range worked out for `color_`, because the
// check in `para` was made for exactly these.
bool MitadBgr::toma(const AVFrame& crudo) const noexcept {
  return crudo.width == ancho_ && crudo.height == alto_ && crudo.format == formato_ &&
         crudo.color_range == rango_ && crudo.colorspace == espacio_;
}

void MitadBgr::filas(const AVFrame& crudo, AVFrame& destino, AVFrame* media) const {
  static const Entrelazado entrelazado;
  const int w = ancho_ / 2;
  for (int r = 0; r < alto_ / 2; ++r) {
    const std::uint8_t* l0 = crudo.data[0] + static_cast<std::ptrdiff_t>(2 * r) * crudo.linesize[0];
    const std::uint8_t* u = crudo.data[1] + static_cast<std::ptrdiff_t>(r) * crudo.linesize[1];
    const std::uint8_t* v = crudo.data[2] + static_cast<std::ptrdiff_t>(r) * crudo.linesize[2];
    // The last two bgr rows are left to `hacer`. The 4:2:0 halving below still runs for them, so
    // this test must not end the loop.
    if (r + 2 < alto_ / 2)
      fila_avx2(color_, entrelazado, l0, l0 + crudo.linesize[0], u, v, w, 2 * crudo.linesize[0], crudo.linesize[1],
                destino.data[0] + static_cast<std::ptrdiff_t>(r) * destino.linesize[0]);
    if (!media) continue;
    // The 4:2:0 halving from the same rows, while they are at hand: its chroma from each pair.
    media_avx2(l0, l0 + crudo.linesize[0], w, media->data[0] + static_cast<std::ptrdiff_t>(r) * media->linesize[0]);
    // A halved chroma row needs two source rows, so it waits for the odd one: r = 5 joins chroma
    // rows 4 and 5 into row 2. The height is a multiple of 4, so no chroma row is left without its
    // pair.
    if (r % 2 == 1)
      for (int p = 1; p < 3; ++p) {
        const std::uint8_t* c = (p == 1 ? u : v) - crudo.linesize[p];
        media_avx2(c, c + crudo.linesize[p], w / 2,
                   media->data[p] + static_cast<std::ptrdiff_t>(r / 2) * media->linesize[p]);
      }
  }
}

bool MitadBgr::media_fiel(const AVFrame& crudo) noexcept {
  return crudo.format == AV_PIX_FMT_YUV420P && crudo.color_range != AVCOL_RANGE_JPEG &&
         (crudo.colorspace == AVCOL_SPC_UNSPECIFIED || crudo.colorspace == AVCOL_SPC_BT470BG ||
          crudo.colorspace == AVCOL_SPC_SMPTE170M);
}

// The size and tags are checked before any plane is read, since the rows are walked by the stored
// size. `*media` is set before its rows are filled, so its contents count only once the call
// returns.
std::shared_ptr<AVFrame> MitadBgr::hacer(const AVFrame& crudo, std::shared_ptr<AVFrame>* media) {
  if (!toma(crudo)) throw ErrorGrafo("grafo de la lectura: cuadro de tamaño inesperado");
  if (media) {
    if (!pool_media_) pool_media_.emplace(ancho_ / 2, alto_ / 2, formato_, rango_, espacio_);
    std::shared_ptr<AVFrame> m = pool_media_->nuevo();
    if (!m || av_frame_copy_props(m.get(), &crudo) < 0) throw ErrorGrafo("grafo de la lectura: sin memoria");
    *media = std::move(m);
  }
  std::shared_ptr<AVFrame> hecho = pool_.nuevo();
  if (!hecho) throw ErrorGrafo("grafo de la lectura: sin memoria");
  if (av_frame_copy_props(hecho.get(), &crudo) < 0) throw ErrorGrafo("grafo de la lectura: sin memoria");
  // Must follow the copy of properties, which brings the source's tags along.
  hecho->color_range = rango_hecho_;
  hecho->colorspace = espacio_hecho_;
  filas(crudo, *hecho, media ? media->get() : nullptr);
  // The last eight rows, by the graph: its last two rows are those of the whole picture.
  AVFrame tira{};
  // `tira` borrows the source's planes and owns nothing, so it is neither freed nor used after
  // this call.
  tira.format = formato_;
  tira.width = ancho_;
  tira.height = 8;
  tira.color_range = crudo.color_range;
  tira.colorspace = crudo.colorspace;
  for (int p = 0; p < 3; ++p) {
    // Eight luma rows go with four chroma rows. For a height of 720 the strip starts at luma row
    // 712 and chroma row 356; its output rows 2 and 3 are then rows 358 and 359 of the result.
    const int desde = p ? alto_ / 2 - 4 : alto_ - 8;
    tira.data[p] = crudo.data[p] + static_cast<std::ptrdiff_t>(desde) * crudo.linesize[p];
    tira.linesize[p] = crudo.linesize[p];
  }
  const auto ultimas = ultimas_.filtrar_crudo(tira);
  const std::size_t bytes = static_cast<std::size_t>(ancho_ / 2) * 3;
  for (int r = 0; r < 2; ++r)
    std::memcpy(hecho->data[0] + static_cast<std::ptrdiff_t>(alto_ / 2 - 2 + r) * hecho->linesize[0],
                ultimas->data[0] + static_cast<std::ptrdiff_t>(2 + r) * ultimas->linesize[0], bytes);
  return hecho;
}

std::unique_ptr<MitadBgr> MitadBgr::para(const std::string& texto, const AVFrame& crudo) {
  const int w = crudo.width, h = crudo.height;
  const bool plano = crudo.format == AV_PIX_FMT_YUV420P || crudo.format == AV_PIX_FMT_YUVJ420P;
  // Sides divisible by 4 let the halved picture be 4:2:0 itself, with whole chroma pairs across
  // and down.
  if (!kAvx2 || !plano || w % 4 != 0 || h % 4 != 0 || h < 16 || w > 16384 || h > 16384)
    return nullptr;
  const auto formato = static_cast<AVPixelFormat>(crudo.format);
  int dw = 0, dh = 0, leidos = 0;
  // `%n` is not counted in the result, and `leidos` stays 0 if the text after the second number
  // differs. Comparing it with the length therefore demands a full match: one more filter at the
  // end is refused.
  if (std::sscanf(texto.c_str(), "[in]scale=%d:%d:flags=area,format=bgr24[s]%n", &dw, &dh, &leidos) != 2 ||
      static_cast<std::size_t>(leidos) != texto.size() || 2 * dw != w || 2 * dh != h)
    return nullptr;
  // The scaler's tags on its frames, where it gives the same bytes on both pictures. The graph
  // threads of a pass ask at once: one checks, the others wait for its answer.
  using Marcas = std::pair<AVColorRange, AVColorSpace>;
  static std::mutex una_a_la_vez;
  // Held until `para` returns, and the mutex is not recursive. The check below must therefore
  // build its trial object with the constructor and not through `para`.
  std::lock_guard cerrojo(una_a_la_vez);
  const auto marcas = una_vez<Marcas>(texto + "|" + std::to_string(static_cast<int>(crudo.colorspace)), w, h,
                                      crudo.format, crudo.color_range, [&]() -> std::optional<Marcas> {
    try {
      Grafo escala(texto, w, h, {"s"}, formato);
      std::unique_ptr<MitadBgr> propia;
      for (const bool bordes : {false, true}) {
        const auto f = prueba(w, h, formato, crudo.color_range, crudo.colorspace, bordes);
        if (!f) return std::nullopt;
        const auto esperado = escala.filtrar_crudo(*f);
        // Format and size come first, so that the row comparison below reads within both pictures.
        if (esperado->format != AV_PIX_FMT_BGR24 || esperado->width != dw || esperado->height != dh)
          return std::nullopt;
        // Built after the graph's first picture, because it needs the tags found there. The same
        // object then makes the second picture.
        if (!propia)
          propia.reset(new MitadBgr(w, h, formato, crudo.color_range, crudo.colorspace, esperado->color_range,
                                    esperado->colorspace));
        const auto hecho = propia->hacer(*f);
        // Row by row over the visible bytes: strides may differ, and padding is no part of the
        // picture.
        for (int r = 0; r < dh; ++r)
          if (std::memcmp(hecho->data[0] + static_cast<std::ptrdiff_t>(r) * hecho->linesize[0],
                          esperado->data[0] + static_cast<std::ptrdiff_t>(r) * esperado->linesize[0],
                          static_cast<std::size_t>(dw) * 3) != 0)
            return std::nullopt;
        if (esperado->color_range != propia->rango_hecho_ || esperado->colorspace != propia->espacio_hecho_)
          return std::nullopt;
      }
      return Marcas{propia->rango_hecho_, propia->espacio_hecho_};
    } catch (const ErrorGrafo&) {
      return std::nullopt;
    }
  });
  if (!marcas) return nullptr;
  return std::unique_ptr<MitadBgr>(
      new MitadBgr(w, h, formato, crudo.color_range, crudo.colorspace, marcas->first, marcas->second));
}

}  // namespace pasada
