// The builder's thread pools: work items run on a fixed number of threads and their results are
// taken on the calling thread strictly in item order, never in completion order, so what the
// builder gathers from a pool does not depend on the number of threads or their timing.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace tramonte {

// Runs `trabajo(i)` for every i below `n` on `hilos` threads (at least 1; no more than `n` are
// started) and calls `tomar(i)` on the calling thread once `trabajo(i)` has finished and every
// earlier item was taken. The first failure in item order is rethrown when its turn comes:
// items not started yet are dropped, running ones finish, the threads are joined. A failure of
// `tomar` does the same.
void en_orden(int hilos, std::size_t n, const std::function<void(std::size_t)>& trabajo,
              const std::function<void(std::size_t)>& tomar);

// `f` over `items` on `hilos` threads; `tomar(i, resultado)` in item order on the calling thread.
template <class T, class F, class G>
void mapa_en_orden(int hilos, const std::vector<T>& items, F&& f, G&& tomar) {
  using R = decltype(f(items[0]));
  std::vector<std::optional<R>> res(items.size());
  en_orden(
      hilos, items.size(), [&](std::size_t i) { res[i].emplace(f(items[i])); },
      [&](std::size_t i) {
        tomar(i, std::move(*res[i]));
        res[i].reset();
      });
}

}  // namespace tramonte
