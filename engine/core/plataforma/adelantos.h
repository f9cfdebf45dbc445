// Work done ahead of the step that needs it: `Adelantos` keeps results by key, each handed out
// once, `Fondo` runs the work on a few threads of its own, `Terminados` hands its results to one
// thread in the order they finish and `EnOrden` in the order they were numbered.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "plataforma/interrupcion.h"

namespace plataforma {

// Results by key. A result still being computed is waited for by whoever takes it; a computation
// cut by a pause leaves "none", so the taker computes its own; any other failure is the result.
template <class T>
class Adelantos {
 public:
  // Computes `calcular()` on this thread for `clave`, unless that key is already there.
  template <class F>
  void calcular(const std::string& clave, F&& calcular) {
    std::promise<T> p;
    {
      std::lock_guard lk(m_);
      if (!f_.emplace(clave, p.get_future().share()).second) return;
    }
    try {
      p.set_value(calcular());
    } catch (const Interrupcion&) {
      // `p` ends unset: the taker sees none.
    } catch (...) {
      p.set_exception(std::current_exception());
    }
  }

  bool contiene(const std::string& clave) {
    std::lock_guard lk(m_);
    return f_.count(clave) > 0;
  }

  // The result for `clave`, taken out; nullopt when there is none. A failure is rethrown.
  std::optional<T> tomar(const std::string& clave) {
    std::shared_future<T> f;
    {
      std::lock_guard lk(m_);
      auto it = f_.find(clave);
      if (it == f_.end()) return std::nullopt;
      f = std::move(it->second);
      f_.erase(it);
    }
    try {
      return f.get();
    } catch (const std::future_error& e) {
      if (e.code() == std::future_errc::broken_promise) return std::nullopt;
      throw;
    }
  }

  // Drops every result not taken (the computations still running finish unseen).
  void olvidar() {
    std::lock_guard lk(m_);
    f_.clear();
  }

 private:
  std::mutex m_;
  std::map<std::string, std::shared_future<T>> f_;
};

// Up to `hilos` threads that run the jobs sent, in order. A job throws nothing out (its
// failures are its own business). Ending drops the jobs not started and waits for the others;
// a pause pending when a job would start drops it too.
class Fondo {
 public:
  explicit Fondo(int hilos) : max_(std::max(1, hilos)) {}
  ~Fondo() { cerrar(); }
  Fondo(const Fondo&) = delete;
  Fondo& operator=(const Fondo&) = delete;

  void enviar(std::function<void()> tarea) {
    std::lock_guard lk(m_);
    if (fin_) return;
    cola_.push_back(std::move(tarea));
    // A thread more while the jobs waiting outnumber the idle threads: a burst of jobs sent at
    // once starts them `hilos` at a time.
    if (cola_.size() > static_cast<std::size_t>(libres_) && static_cast<int>(hilos_.size()) < max_) {
      try {
        hilos_.emplace_back([this] { trabajar(); });
        ++libres_;
      } catch (const std::system_error&) {
        // the threads started share the work; with none, the job is dropped
        if (hilos_.empty()) cola_.clear();
      }
    }
    cv_.notify_one();
  }

  // Drops the jobs not started; those running go on.
  void descartar() {
    std::lock_guard lk(m_);
    cola_.clear();
  }

  void cerrar() {
    {
      std::lock_guard lk(m_);
      fin_ = true;
      cola_.clear();
      cv_.notify_all();
    }
    for (auto& h : hilos_)
      if (h.joinable()) h.join();
    hilos_.clear();
  }

 private:
  void trabajar() {
    for (;;) {
      std::function<void()> tarea;
      {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return fin_ || !cola_.empty(); });
        if (cola_.empty()) return;
        tarea = std::move(cola_.front());
        cola_.pop_front();
        --libres_;
      }
      if (!interrupcion_pendiente()) {
        try {
          tarea();
        } catch (...) {
        }
      }
      tarea = nullptr;  // what the job holds goes before the next wait
      std::lock_guard lk(m_);
      ++libres_;
    }
  }

  const int max_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
  std::vector<std::thread> hilos_;
  int libres_ = 0;
  bool fin_ = false;
};

// Results in the order they finish: jobs put them, one thread takes them and meanwhile watches for
// a pause or cancel.
template <class T>
class Terminados {
 public:
  void poner(T v) {
    {
      std::lock_guard lk(m_);
      listos_.push_back(std::move(v));
    }
    cv_.notify_one();
  }

  // The next result; Interrupcion when a request comes first, also while results are waiting (a
  // stop ends the taking, not only the waiting).
  T tomar() {
    std::unique_lock lk(m_);
    for (;;) {
      lk.unlock();
      comprobar_interrupcion();
      lk.lock();
      if (!listos_.empty()) break;
      cv_.wait_for(lk, std::chrono::milliseconds(50), [&] { return !listos_.empty(); });
    }
    T v = std::move(listos_.front());
    listos_.pop_front();
    return v;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> listos_;
};

// The same results handed out by their numbers 0, 1, 2, …, each once all before it were taken,
// whatever order the jobs finish in. Jobs put, one thread takes.
template <class T>
class EnOrden {
 public:
  void poner(std::size_t i, T v) { terminados_.poner({i, std::move(v)}); }

  // The result numbered next; Interrupcion as Terminados::tomar, also when that result is here.
  T tomar() {
    comprobar_interrupcion();
    while (!listos_.count(siguiente_)) {
      auto [i, v] = terminados_.tomar();
      listos_.emplace(i, std::move(v));
    }
    auto it = listos_.find(siguiente_++);
    T v = std::move(it->second);
    listos_.erase(it);
    return v;
  }

 private:
  Terminados<std::pair<std::size_t, T>> terminados_;
  std::map<std::size_t, T> listos_;  // the taker's alone
  std::size_t siguiente_ = 0;
};

}  // namespace plataforma
