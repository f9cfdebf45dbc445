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

#include "plataforma/espacio.h"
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
// a pause pending when a job would start drops it too. A job that no thread can run (the pool has
// none and none can start) is not taken: `enviar` throws SinMemoria, as a thread that cannot
// start is memory or threads that ran out.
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
        hilos_.reserve(hilos_.size() + 1);
        hilos_.emplace_back([this] { trabajar(); });
        ++libres_;
      } catch (const std::exception& e) {
        // The threads started share the work; with none, nothing would ever run it.
        if (hilos_.empty()) {
          cola_.clear();
          throw SinMemoria(std::string("no arranca un hilo de trabajo: ") + e.what());
        }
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
// whatever order the jobs finish in. Jobs put, one thread takes. Made for `n` results, putting
// one of them asks for no memory, so a job that ran out of it still hands its result on.
template <class T>
class EnOrden {
 public:
  explicit EnOrden(std::size_t n = 0) { listos_.resize(n); }

  void poner(std::size_t i, T v) {
    {
      std::lock_guard lk(m_);
      if (i >= listos_.size()) listos_.resize(i + 1);
      listos_[i] = std::move(v);
    }
    cv_.notify_one();
  }

  // The result numbered next; Interrupcion when a request comes first, also when that result is
  // here (a stop ends the taking, not only the waiting).
  T tomar() {
    std::unique_lock lk(m_);
    for (;;) {
      lk.unlock();
      comprobar_interrupcion();
      lk.lock();
      if (listo()) break;
      cv_.wait_for(lk, std::chrono::milliseconds(50), [&] { return listo(); });
    }
    T v = std::move(*listos_[siguiente_]);
    listos_[siguiente_++].reset();
    return v;
  }

 private:
  bool listo() const { return siguiente_ < listos_.size() && listos_[siguiente_].has_value(); }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::optional<T>> listos_;
  std::size_t siguiente_ = 0;
};

}  // namespace plataforma
