// The pool when its threads cannot start: this program's own pthread_create stands before the
// system's and refuses every thread past the number allowed, as a process out of memory or
// threads does. A job that no thread can run is a failure its sender sees, never a wait.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <new>
#include <thread>

#include "plataforma/adelantos.h"

namespace {

// Threads still allowed to start; below zero, all are.
std::atomic<int> g_libres{-1};

}  // namespace

extern "C" int pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pthread_create"));
  for (int n = g_libres.load(); n >= 0; n = g_libres.load())
    if (n == 0) return EAGAIN;
    else if (g_libres.compare_exchange_weak(n, n - 1)) break;
  return real(t, a, f, arg);
}

namespace {

struct Libres {
  explicit Libres(int n) { g_libres = n; }
  ~Libres() { g_libres = -1; }
};

// Results by number as the thumbnail and scrub runs take them, from jobs sent to a pool whose
// threads start while `libres` allow: with none the first job fails at its sending; with one or
// more every job runs and every result comes, in order.
TEST(FondoSinHilos, UnTrabajoQueNadieCorreFallaAlEnviarloYLoDemasTermina) {
  for (int libres : {0, 1, 2}) {
    SCOPED_TRACE(libres);
    auto cola = std::make_shared<plataforma::EnOrden<int>>(6);
    // On a thread of its own, left behind when it never ends.
    std::packaged_task<int()> tarea([cola, libres] {
      Libres l(libres);  // the taker's own thread started before the bound
      plataforma::Fondo f(4);
      int enviados = 0;
      try {
        for (int i = 0; i < 6; ++i) {
          f.enviar([cola, i] { cola->poner(static_cast<std::size_t>(i), i * 10); });
          ++enviados;
        }
      } catch (const std::bad_alloc&) {
        return -1;
      }
      int suma = 0;
      for (int i = 0; i < enviados; ++i) suma += cola->tomar();
      return suma;
    });
    auto tomados = tarea.get_future();
    std::thread(std::move(tarea)).detach();
    ASSERT_EQ(tomados.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the taker waits for ever";
    EXPECT_EQ(tomados.get(), libres == 0 ? -1 : 150);
  }
}

// Once the pool has a thread, one more that cannot start costs nothing: the jobs share it.
TEST(FondoSinHilos, ConUnHiloLosDemasTrabajosLoComparten) {
  std::atomic<int> hechos{0};
  {
    plataforma::Fondo f(3);
    Libres l(1);
    for (int i = 0; i < 5; ++i) f.enviar([&] { ++hechos; });
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (hechos < 5 && std::chrono::steady_clock::now() < hasta) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(hechos, 5);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
