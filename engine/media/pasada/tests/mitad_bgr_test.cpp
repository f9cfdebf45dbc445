/*
 * Holds MitadBgr, which halves a 4:2:0 picture into bgr24, to the exact bytes, size and tags that
 * a Grafo gives for the same filter text. A picture is allocated with its tags, painted from a
 * seed, then handed to both sides and compared row by row. The halving is made once by para for a
 * kind of picture, asked with toma whether it takes a given one, and run with hacer, which can
 * also hand out the halved 4:2:0 picture. The other tests fix the limits: which tags let that
 * 4:2:0 halving stand for the bgr24 one, and which graphs or pictures para answers with null.
 */
#include "pasada/mitad_bgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using pasada::Grafo;
using pasada::MitadBgr;

// Format and size are set before av_frame_get_buffer because it works out the planes from them.
// The pixels stay unset, and a failed allocation gives null, so callers assert the result first.
// The deleter frees the frame on that path too.
std::shared_ptr<AVFrame> cuadro(int w, int h, AVPixelFormat formato, AVColorRange rango, AVColorSpace espacio) {
  std::shared_ptr<AVFrame> f(av_frame_alloc(), [](AVFrame* p) { av_frame_free(&p); });
  f->format = formato;
  f->width = w;
  f->height = h;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  f->color_range = rango;
  f->colorspace = espacio;
  return f;
}

// A picture of the kinds footage holds: smooth ramps (luma across, chroma down), a band of noise,
// and blocks of the chroma's extremes, where the colour saturates.
void pintar(AVFrame& f, unsigned semilla) {
  std::mt19937 azar(semilla);
  for (int p = 0; p < 3; ++p) {
    // Planes 1 and 2 have half the sides of plane 0, which holds for 4:2:0 only.
    const int w = p ? f.width / 2 : f.width, h = p ? f.height / 2 : f.height;
    for (int r = 0; r < h; ++r) {
      std::uint8_t* fila = f.data[p] + static_cast<std::ptrdiff_t>(r) * f.linesize[p];
      for (int x = 0; x < w; ++x) {
        // The ramp stops just short of the top: at width 1920 the last luma is 255 * 1919 / 1920 =
        // 254.
        int v = p ? 255 * r / h : 255 * x / w;
        // The middle third of every plane is noise: luma rows 360 to 719 of 1080.
        if (r * 3 / h == 1) v = static_cast<int>(azar() & 0xFF);
        // In the last third luma keeps its ramp under the chroma blocks, 5 samples wide and 3 rows
        // high. Adding p puts the two chroma planes in opposite phase, so where one is 255 the
        // other is 0.
        if (r * 3 / h == 2 && p) v = (x / 5 + r / 3 + p) % 2 ? 255 : 0;
        fila[x] = static_cast<std::uint8_t>(v);
      }
    }
  }
}

std::string halving(int w, int h) {
  return "[in]scale=" + std::to_string(w / 2) + ":" + std::to_string(h / 2) + ":flags=area,format=bgr24[s]";
}

struct Caso {
  const char* nombre;
  int w, h;
  AVPixelFormat formato;
  AVColorRange rango;
  AVColorSpace espacio;
};
// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name instead
// of the struct's bytes.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

class PasadaMitadBgr : public ::testing::TestWithParam<Caso> {};

TEST_P(PasadaMitadBgr, GivesTheScalersBytesAndTags) {
  const Caso& c = GetParam();
  const std::string texto = halving(c.w, c.h);
  const auto f = cuadro(c.w, c.h, c.formato, c.rango, c.espacio);
  ASSERT_TRUE(f);
  // The skip comes before para, so a machine without AVX2 does not fail the assertion below.
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "made only with AVX2";
  auto mitad = MitadBgr::para(texto, *f);
  ASSERT_TRUE(mitad) << "not made for this picture";
  Grafo escala(texto, c.w, c.h, {"s"}, c.formato);
  // The 4:2:0 halving the viewer copy takes, against the scaler's area halving.
  Grafo media_escala("[in]scale=" + std::to_string(c.w / 2) + ":" + std::to_string(c.h / 2) + ":flags=area[s]", c.w,
                     c.h, {"s"}, c.formato, c.formato);
  // One halving and one graph serve both seeds, so a second picture through the same objects is
  // checked too. The 4:2:0 halving is asked for on the second seed only, which leaves the first to
  // cover the call with a null pointer.
  for (unsigned semilla : {1u, 2u}) {
    pintar(*f, semilla);
    ASSERT_TRUE(mitad->toma(*f));
    std::shared_ptr<AVFrame> media;
    // (The scaler moves a full-range yuv420p picture to the limited range; the copy never takes
    // such a picture's halving.)
    const bool media_comparable = c.formato != AV_PIX_FMT_YUV420P || c.rango != AVCOL_RANGE_JPEG;
    const auto hecho = mitad->hacer(*f, semilla == 2 && media_comparable ? &media : nullptr);
    const auto esperado = escala.filtrar_crudo(*f);
    ASSERT_EQ(hecho->width, esperado->width);
    ASSERT_EQ(hecho->height, esperado->height);
    EXPECT_EQ(hecho->format, esperado->format);
    EXPECT_EQ(hecho->color_range, esperado->color_range);
    EXPECT_EQ(hecho->colorspace, esperado->colorspace);
    // Rows are compared one at a time, 3 bytes a pixel, since the two frames may have different
    // line sizes and their padding means nothing.
    for (int r = 0; r < hecho->height; ++r)
      ASSERT_EQ(std::memcmp(hecho->data[0] + r * hecho->linesize[0], esperado->data[0] + r * esperado->linesize[0],
                            static_cast<std::size_t>(hecho->width) * 3),
                0)
          << "row " << r << " of " << hecho->height;
    if (!media) continue;
    const auto media_esperada = media_escala.filtrar_crudo(*f);
    ASSERT_EQ(media->width, c.w / 2);
    ASSERT_EQ(media->height, c.h / 2);
    EXPECT_EQ(media->format, c.formato);
    EXPECT_EQ(media->color_range, f->color_range);
    EXPECT_EQ(media->colorspace, f->colorspace);
    // Chroma is a quarter of the source's sides: 1920x1080 gives 960x540 luma and 480x270 chroma.
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < (p ? c.h / 4 : c.h / 2); ++r)
        ASSERT_EQ(std::memcmp(media->data[p] + r * media->linesize[p],
                              media_esperada->data[p] + r * media_esperada->linesize[p],
                              static_cast<std::size_t>(p ? c.w / 4 : c.w / 2)),
                  0)
            << "plane " << p << " row " << r;
  }
  // Another tag: not this halving's picture.
  f->colorspace = c.espacio == AVCOL_SPC_BT709 ? AVCOL_SPC_BT470BG : AVCOL_SPC_BT709;
  // Only the matrix has changed, always to a different one, with size and format as before; hacer
  // must throw rather than convert with the old matrix.
  EXPECT_FALSE(mitad->toma(*f));
  EXPECT_THROW(mitad->hacer(*f), pasada::ErrorGrafo);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fuentes, PasadaMitadBgr,
    ::testing::Values(
        Caso{"untagged_1080p", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED},
        Caso{"bt709_tv_1080p", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709},
        Caso{"bt709_pc_1080p", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709},
        Caso{"yuvj_1080p", 1920, 1080, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED},
        Caso{"bt2020_tv_2160p", 3840, 2160, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT2020_NCL},
        // Rows whose last pixels are past the last group of sixteen.
        Caso{"smpte170m_1448x1088", 1448, 1088, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M},
        Caso{"fcc_720x576", 720, 576, AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_FCC}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nombre); });

// An unspecified range counts as limited for yuv420p, but yuvj420p is full range by its format
// even when untagged. The pictures are never painted, as the expected answer depends on format and
// tags alone.
TEST(PasadaMitadBgrMedia, StandsForTheBgrHalvingOnlyOnLimitedRangeBt601) {
  const struct {
    AVPixelFormat formato;
    AVColorRange rango;
    AVColorSpace espacio;
    bool fiel;
  } casos[] = {
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, true},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M, true},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT470BG, true},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, false},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_UNSPECIFIED, false},
      {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, false},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_BT2020_NCL, false},
  };
  for (const auto& c : casos) {
    const auto f = cuadro(64, 32, c.formato, c.rango, c.espacio);
    ASSERT_TRUE(f);
    EXPECT_EQ(MitadBgr::media_fiel(*f), c.fiel) << c.formato << " " << c.rango << " " << c.espacio;
  }
}

// Each row breaks one condition and keeps the others. For example, 1366 halves evenly to 683 but
// is not a multiple of 4, while 64x12 has good sides and fails on its height.
TEST(PasadaMitadBgrFuera, NotMadeForOtherGraphsOrPictures) {
  const struct {
    const char* por_que;
    std::string texto;
    int w, h;
    AVPixelFormat formato;
  } casos[] = {
      {"another filter", "[in]scale=960:540:flags=bicubic,format=bgr24[s]", 1920, 1080, AV_PIX_FMT_YUV420P},
      {"not half", "[in]scale=640:360:flags=area,format=bgr24[s]", 1920, 1080, AV_PIX_FMT_YUV420P},
      {"more after it", "[in]scale=960:540:flags=area,format=bgr24,hflip[s]", 1920, 1080, AV_PIX_FMT_YUV420P},
      {"4:2:2", halving(1920, 1080), 1920, 1080, AV_PIX_FMT_YUV422P},
      {"10 bits", halving(1920, 1080), 1920, 1080, AV_PIX_FMT_YUV420P10LE},
      {"a side not a multiple of 4", "[in]scale=683:384:flags=area,format=bgr24[s]", 1366, 768, AV_PIX_FMT_YUV420P},
      {"too few rows", halving(64, 12), 64, 12, AV_PIX_FMT_YUV420P},
  };
  for (const auto& c : casos) {
    // These are the tags of the untagged 1080p case, which para accepts, so a null here comes from
    // the graph, format or size.
    const auto f = cuadro(c.w, c.h, c.formato, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED);
    ASSERT_TRUE(f);
    EXPECT_EQ(MitadBgr::para(c.texto, *f), nullptr) << c.por_que;
  }
}

}  // namespace
