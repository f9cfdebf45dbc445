#include "pasada/yuv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace pasada;

namespace {

// BT.601 with limited range in real numbers.
double luma_real(double b, double g, double r) { return 16 + 219.0 / 255 * (0.299 * r + 0.587 * g + 0.114 * b); }
double u_real(double b, double g, double r) { return 128 + 224.0 / 255 * (-0.168736 * r - 0.331264 * g + 0.5 * b); }
double v_real(double b, double g, double r) { return 128 + 224.0 / 255 * (0.5 * r - 0.418688 * g - 0.081312 * b); }

struct Planos {
  int ancho, alto;
  std::ptrdiff_t py, pc;
  std::vector<std::uint8_t> y, u, v;
  Planos(int w, int h, int relleno)
      : ancho(w), alto(h), py(w + relleno), pc(w / 2 + relleno),
        y(static_cast<std::size_t>(py) * h, 0xAB), u(static_cast<std::size_t>(pc) * (h / 2), 0xAB), v(u) {}
};

Planos convertir(const std::vector<std::uint8_t>& bgr, std::ptrdiff_t paso, int w, int h, int relleno) {
  Planos p(w, h, relleno);
  bgr24_a_yuv420p(bgr.data(), paso, w, h, p.y.data(), p.py, p.u.data(), p.pc, p.v.data(), p.pc);
  return p;
}

}  // namespace

// Each value within half a level (and the weights' rounding) of the real one, the chroma from its
// 2x2 pixels' mean; nothing written past a row's end. Widths with and without a tail past the
// sixteen-pixel steps, rows with padding.
TEST(Bgr24AYuv420p, EveryValueIsTheRoundedBt601OfItsPixels) {
  std::mt19937 azar(7);
  for (auto [w, h] : {std::pair{960, 540}, {34, 6}, {2, 2}, {18, 4}, {640, 360}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const int relleno = 5;
    const std::ptrdiff_t paso = 3 * w + 7;
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(paso) * h);
    for (auto& b : bgr) b = static_cast<std::uint8_t>(azar());
    const Planos p = convertir(bgr, paso, w, h, relleno);
    const auto px = [&](int x, int y, int c) { return static_cast<double>(bgr[static_cast<std::size_t>(y * paso + 3 * x + c)]); };
    constexpr double kTolerancia = 0.5 + 0.02;
    int malos = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        malos += std::abs(p.y[static_cast<std::size_t>(y * p.py + x)] - luma_real(px(x, y, 0), px(x, y, 1), px(x, y, 2))) >
                 kTolerancia;
      for (int x = w; x < p.py; ++x) malos += p.y[static_cast<std::size_t>(y * p.py + x)] != 0xAB;
    }
    for (int y = 0; y < h / 2; ++y) {
      for (int x = 0; x < w / 2; ++x) {
        double b = 0, g = 0, r = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            b += px(2 * x + dx, 2 * y + dy, 0) / 4, g += px(2 * x + dx, 2 * y + dy, 1) / 4,
                r += px(2 * x + dx, 2 * y + dy, 2) / 4;
        malos += std::abs(p.u[static_cast<std::size_t>(y * p.pc + x)] - u_real(b, g, r)) > kTolerancia;
        malos += std::abs(p.v[static_cast<std::size_t>(y * p.pc + x)] - v_real(b, g, r)) > kTolerancia;
      }
      for (int x = w / 2; x < p.pc; ++x)
        malos += p.u[static_cast<std::size_t>(y * p.pc + x)] != 0xAB || p.v[static_cast<std::size_t>(y * p.pc + x)] != 0xAB;
    }
    EXPECT_EQ(malos, 0);
  }
}

// The range's ends and the primaries, at a width where both the sixteen-pixel steps and the tail
// run: black and white at 16 and 235 with neutral chroma, the primaries at their usual codes.
TEST(Bgr24AYuv420p, GraysAndPrimariesGetTheirCodes) {
  struct Caso {
    std::uint8_t b, g, r;
    int y, u, v;
  };
  for (const Caso& c : {Caso{0, 0, 0, 16, 128, 128}, Caso{255, 255, 255, 235, 128, 128}, Caso{128, 128, 128, 126, 128, 128},
                        Caso{0, 0, 255, 81, 90, 240}, Caso{0, 255, 0, 145, 54, 34}, Caso{255, 0, 0, 41, 240, 110}}) {
    const int w = 20, h = 2;
    std::vector<std::uint8_t> bgr;
    for (int i = 0; i < w * h; ++i) bgr.insert(bgr.end(), {c.b, c.g, c.r});
    const Planos p = convertir(bgr, 3 * w, w, h, 0);
    for (std::uint8_t y : p.y) EXPECT_EQ(y, c.y);
    for (std::uint8_t u : p.u) EXPECT_EQ(u, c.u);
    for (std::uint8_t v : p.v) EXPECT_EQ(v, c.v);
  }
}

// The sixteen-pixel steps give the very bytes of the pixel-pair loop they stand for: a picture
// converted whole against each of its 2 x 2 blocks converted alone, on noise and on values at
// the ends of the range.
TEST(Bgr24AYuv420p, TheWideStepsGiveThePairLoopsBytes) {
  std::mt19937 azar(11);
  const int w = 96, h = 6;
  for (int modo = 0; modo < 3; ++modo) {
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(3 * w * h));
    for (auto& b : bgr)
      b = static_cast<std::uint8_t>(modo == 0 ? azar() : modo == 1 ? (azar() % 2) * 255 : 250 + azar() % 6);
    const Planos p = convertir(bgr, 3 * w, w, h, 0);
    for (int y = 0; y < h; y += 2)
      for (int x = 0; x < w; x += 2) {
        const Planos b = convertir(std::vector<std::uint8_t>(bgr.begin() + 3 * (y * w + x), bgr.end()), 3 * w, 2, 2, 0);
        EXPECT_EQ(p.y[static_cast<std::size_t>(y * w + x)], b.y[0]);
        EXPECT_EQ(p.y[static_cast<std::size_t>(y * w + x + 1)], b.y[1]);
        EXPECT_EQ(p.y[static_cast<std::size_t>((y + 1) * w + x)], b.y[2]);
        EXPECT_EQ(p.y[static_cast<std::size_t>((y + 1) * w + x + 1)], b.y[3]);
        EXPECT_EQ(p.u[static_cast<std::size_t>(y / 2 * (w / 2) + x / 2)], b.u[0]) << x << "," << y;
        EXPECT_EQ(p.v[static_cast<std::size_t>(y / 2 * (w / 2) + x / 2)], b.v[0]) << x << "," << y;
      }
  }
}
