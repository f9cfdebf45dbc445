// The builder's pool: results taken in item order whatever the finishing order, the same with one
// thread and many, and the first failure in item order ends it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tramonte/piscina.h"

namespace tramonte {
namespace {

TEST(Piscina, TakesInItemOrderWhenItemsFinishInReverse) {
  const std::size_t n = 6;
  std::mutex mx;
  std::condition_variable cv;
  std::vector<bool> hecho(n, false);
  std::vector<std::size_t> terminados, tomados;
  // Item i waits for item i + 1: with a thread per item they finish last to first.
  en_orden(
      static_cast<int>(n), n,
      [&](std::size_t i) {
        std::unique_lock<std::mutex> l(mx);
        cv.wait(l, [&] { return i + 1 == n || hecho[i + 1]; });
        hecho[i] = true;
        terminados.push_back(i);
        cv.notify_all();
      },
      [&](std::size_t i) { tomados.push_back(i); });
  EXPECT_EQ(terminados, (std::vector<std::size_t>{5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(tomados, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

TEST(Piscina, OneThreadAndManyGiveTheSameList) {
  std::vector<int> items(200);
  for (int i = 0; i < 200; ++i) items[i] = i;
  auto correr = [&](int hilos) {
    std::vector<int> r;
    mapa_en_orden(hilos, items, [](int x) {
      if (x % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      return x * x;
    }, [&](std::size_t, int v) { r.push_back(v); });
    return r;
  };
  const auto uno = correr(1);
  EXPECT_EQ(uno, correr(8));
  EXPECT_EQ(uno[13], 169);
}

TEST(Piscina, FirstFailureInItemOrderLeavesAndLaterItemsAreNotTaken) {
  std::vector<std::size_t> tomados;
  EXPECT_THROW(en_orden(
                   2, 1000,
                   [&](std::size_t i) {
                     if (i == 3) throw std::runtime_error("tres");
                   },
                   [&](std::size_t i) { tomados.push_back(i); }),
               std::runtime_error);
  EXPECT_EQ(tomados, (std::vector<std::size_t>{0, 1, 2}));
  en_orden(4, 0, [](std::size_t) { FAIL(); }, [](std::size_t) { FAIL(); });
}

}  // namespace
}  // namespace tramonte
