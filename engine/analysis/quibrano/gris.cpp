/*
 * Turns a frame gray and shrinks it, choosing between OpenCV's own resize and a two-pass integer
 * one. gray_small derives the output height and, outside ARM builds, calls _achicar_como_arm64,
 * which picks the path from pixel type and sizes. dos_pasadas then blends rows and columns by
 * index and weight tables. Those depend only on the four sizes, so they are kept in one list that
 * calls share under a mutex.
 */
#include "quibrano/gris.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <tuple>

#include <opencv2/imgproc.hpp>

namespace quibrano {
namespace {

#if defined(__aarch64__) || defined(__arm__)
constexpr bool kResizeArm = true;   // OpenCV's own resize already is the ARM one
#else
constexpr bool kResizeArm = false;
#endif

using Clave = std::tuple<int, int, int, int>;
constexpr size_t kMemo = 64;
std::mutex g_memo_m;
std::list<std::pair<Clave, std::shared_ptr<const TablasCarotene>>> g_memo;  // front = used last

// Single-precision positions i·r + c, each rounded once.
std::vector<float> posiciones(int n, float r) {
  // This is (i + 0.5)·r − 0.5, which lines up pixel centres: for r = 12 the positions are 5.5,
  // 17.5, 29.5.
  const float c = 0.5f * r - 0.5f;
  std::vector<float> p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) p[size_t(i)] = std::fma(static_cast<float>(i), r, c);
  return p;
}

std::shared_ptr<TablasCarotene> construir(int W, int H, int w, int h) {
  const float rx = static_cast<float>(1.0 / (static_cast<double>(w) / W));
  const float ry = static_cast<float>(1.0 / (static_cast<double>(h) / H));
  auto t = std::make_shared<TablasCarotene>();
  for (float y : posiciones(h, ry)) {
    // y = 5.5 gives rows 5 and 6 with weight 64. When enlarging, y can be −0.25: floor gives −1
    // and both indices end at row 0.
    const long f = static_cast<long>(std::floor(y));
    t->arriba.push_back(std::max(f, 0L));
    t->abajo.push_back(std::min(f + 1, static_cast<long>(H) - 1));
    const float d = static_cast<float>(f + 1) - y;
    t->peso_arriba.push_back(static_cast<int>(d * 128.0f));
  }
  for (float x : posiciones(w, rx)) {
    const long tr = static_cast<long>(x);
    // Unlike the rows, this rounds up: a whole x = 6 takes columns 5 and 6 with left weight 0, so
    // column 6 counts in full.
    const long c2 = static_cast<float>(tr) < x ? tr + 1 : tr;
    t->izquierda.push_back(std::clamp(c2 - 1, 0L, static_cast<long>(W) - 1));
    t->derecha.push_back(std::min(c2, static_cast<long>(W) - 1));
    const float d = static_cast<float>(c2) - x;
    t->peso_izquierda.push_back(static_cast<int>(d * 128.0f));
  }
  return t;
}

// Vertical pass over whole source rows, then horizontal gathers, in 32-bit integers.
cv::Mat dos_pasadas(const cv::Mat& g, int w, int h) {
  const auto t = _tablas_carotene(g.cols, g.rows, w, h);
  const int W = g.cols;
  std::vector<std::uint8_t> v(static_cast<size_t>(W));
  cv::Mat out(h, w, CV_8UC1);
  for (int i = 0; i < h; ++i) {
    const std::uint8_t* a = g.ptr<std::uint8_t>(static_cast<int>(t->arriba[size_t(i)]));
    const std::uint8_t* b = g.ptr<std::uint8_t>(static_cast<int>(t->abajo[size_t(i)]));
    const std::int32_t pa = t->peso_arriba[size_t(i)], pb = 128 - pa;
    // The weights add up to 128, so the largest sum, 255·128 + 64, still shifts down to 255 and
    // fits the byte.
    for (int j = 0; j < W; ++j) v[size_t(j)] = static_cast<std::uint8_t>((a[j] * pa + b[j] * pb + 64) >> 7);
    std::uint8_t* o = out.ptr<std::uint8_t>(i);
    for (int k = 0; k < w; ++k) {
      const std::int32_t pl = t->peso_izquierda[size_t(k)];
      o[k] = static_cast<std::uint8_t>(
          (v[size_t(t->izquierda[size_t(k)])] * pl + v[size_t(t->derecha[size_t(k)])] * (128 - pl) + 64) >> 7);
    }
  }
  return out;
}

cv::Mat resize_opencv(const cv::Mat& g, int w, int h) {
  cv::Mat r;
  cv::resize(g, r, cv::Size(w, h));
  return r;
}

}  // namespace

std::shared_ptr<const TablasCarotene> _tablas_carotene(int W, int H, int w, int h) {
  const Clave clave{W, H, w, h};
  {
    std::lock_guard l(g_memo_m);
    for (auto it = g_memo.begin(); it != g_memo.end(); ++it) {
      if (it->first == clave) {
        g_memo.splice(g_memo.begin(), g_memo, it);
        return g_memo.front().second;
      }
    }
  }
  std::shared_ptr<const TablasCarotene> t = construir(W, H, w, h);  // equal tables either way
  std::lock_guard l(g_memo_m);
  // The lock was released while building, so another thread may have stored this key; returning
  // its tables keeps each key in the list once.
  for (const auto& [k, v] : g_memo)
    if (k == clave) return v;
  g_memo.emplace_front(clave, t);
  // Callers still holding the dropped tables keep them alive through their shared_ptr.
  if (g_memo.size() > kMemo) g_memo.pop_back();
  return t;
}

cv::Mat _achicar_como_arm64(const cv::Mat& g, int w, int h) {
  const int H = g.rows, W = g.cols;
  if (g.type() != CV_8UC1 || std::min({W, w, h}) < 8) return resize_opencv(g, w, h);
  // 300×200 to 160×106 falls here; 1920×1080 to 160×90 does not, as 1920 exceeds 320.
  const bool entre_uno_y_dos = W <= 2 * w && H <= 2 * h && !(W <= w && H <= h);
  if (entre_uno_y_dos) return resize_opencv(g, w, h);
  return dos_pasadas(g, w, h);
}

cv::Mat gray_small(const cv::Mat& frame, int w) {
  cv::Mat g;
  if (frame.channels() == 3) cv::cvtColor(frame, g, cv::COLOR_BGR2GRAY);
  else g = frame;
  // Rounds down: 1080×1920 at w = 160 gives 284, not 284.4.
  const int h = static_cast<int>(static_cast<long long>(g.rows) * w / g.cols);
  if (kResizeArm) return resize_opencv(g, w, h);
  return _achicar_como_arm64(g, w, h);
}

}  // namespace quibrano
