// Work items spread over a few threads of this process, the caller's included.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace plataforma {

// Runs `tarea(i)` for every i below `n` on at most `hilos` threads (the caller's among them), items
// taken in order; with one thread, one after the other on the caller's. The first item that throws
// stops the handing out, and its exception is rethrown once every thread has ended. Where the
// system refuses a thread, the ones started share the work.
template <class Tarea>
void repartir(std::size_t n, int hilos, Tarea&& tarea) {
  std::atomic<std::size_t> siguiente{0};
  std::mutex m;
  std::exception_ptr fallo;
  auto trabajar = [&] {
    for (;;) {
      const std::size_t i = siguiente.fetch_add(1);
      if (i >= n) return;
      try {
        tarea(i);
      } catch (...) {
        std::lock_guard lk(m);
        if (!fallo) fallo = std::current_exception();
        siguiente = n;
        return;
      }
    }
  };
  const std::size_t k = std::min(n, static_cast<std::size_t>(std::max(1, hilos)));
  std::vector<std::thread> t;
  for (std::size_t i = 1; i < k; ++i) {
    try {
      t.emplace_back(trabajar);
    } catch (const std::system_error&) {
      break;
    }
  }
  trabajar();
  for (auto& h : t) h.join();
  if (fallo) std::rethrow_exception(fallo);
}

}  // namespace plataforma
