/*
 * Worker threads claim item numbers from a shared atomic counter and publish each outcome under
 * one mutex, while the calling thread walks the items in order and sleeps until the next one is
 * marked done. The workers use this function's locals by reference, so every way out joins them
 * first.
 */
#include "tramonte/piscina.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace tramonte {

void en_orden(int hilos, std::size_t n, const std::function<void(std::size_t)>& trabajo,
              const std::function<void(std::size_t)>& tomar) {
  if (n == 0) return;
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, hilos)), n);
  std::vector<char> hecho(n, 0);
  std::vector<std::exception_ptr> error(n);
  std::mutex mx;
  std::condition_variable cv;
  std::atomic<std::size_t> siguiente{0};
  std::atomic<bool> parar{false};

  auto obrero = [&] {
    for (;;) {
      if (parar.load()) return;
      const std::size_t i = siguiente.fetch_add(1);
      if (i >= n) return;
      std::exception_ptr e;
      try {
        trabajo(i);
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is stored for the
        // calling thread to rethrow.
        e = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> l(mx);
        error[i] = e;
        hecho[i] = 1;
      }
      cv.notify_all();
    }
  };
  std::vector<std::thread> th;
  th.reserve(k);
  auto cerrar = [&] {
    for (auto& t : th)
      if (t.joinable()) t.join();
  };
  try {
    for (std::size_t j = 0; j < k; ++j) th.emplace_back(obrero);
    for (std::size_t i = 0; i < n; ++i) {
      std::exception_ptr e;
      {
        // The lock ends with this block, so workers can go on publishing while `tomar` runs.
        std::unique_lock<std::mutex> l(mx);
        cv.wait(l, [&] { return hecho[i] != 0; });
        e = error[i];
      }
      if (e) std::rethrow_exception(e);
      tomar(i);
    }
  } catch (...) {
    // Set before joining; otherwise the workers would first run through all the remaining items. A
    // failure to start a thread also lands here.
    parar.store(true);
    cerrar();
    throw;
  }
  cerrar();
}

}  // namespace tramonte
