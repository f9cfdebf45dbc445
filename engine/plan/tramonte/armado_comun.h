// Small helpers shared by the assembly steps: defaults of record fields, the guard that turns a
// failed measurement into an unmeasured window, and an ordered run over worker threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "herramientas/herramientas.h"
#include "herramientas/json.h"
#include "herramientas/numerico.h"
#include "plataforma/interrupcion.h"

namespace tramonte::armado {

using herramientas::Json;

inline const Json& en(const Json& o, const char* k) { return herramientas::miembro(o, k); }
// A number member, `d` when absent or not a number (booleans are not numbers here).
inline double num(const Json& o, const char* k, double d = 0.0) {
  const Json& v = herramientas::miembro(o, k);
  return v.is_number() ? v.get<double>() : d;
}
inline bool si(const Json& o, const char* k) { return herramientas::verdadero(herramientas::miembro(o, k)); }
inline std::string texto(const Json& o, const char* k) {
  const Json& v = herramientas::miembro(o, k);
  return v.is_string() ? v.get<std::string>() : std::string();
}
inline double r3(double x) { return herramientas::redondear(x, 3); }
inline std::string tallo(const std::string& ruta) { return std::filesystem::path(ruta).stem().string(); }

// One line per file for the measurements that failed in one call.
class Avisos {
 public:
  void anotar(const std::string& video, const std::string& error) {
    std::lock_guard<std::mutex> l(mx_);
    if (!vistos_.insert(video).second) return;
    std::cout << "  [Plan] " << std::filesystem::path(video).filename().string()
              << ": ventana sin medir (" << error << ")" << std::endl;
  }

 private:
  std::mutex mx_;
  std::set<std::string> vistos_;
};

// Runs `f`; an ordinary error is noted for `video` and `fallo` is returned.
template <class T, class F>
T guardado(Avisos& avisos, const std::string& video, T fallo, F&& f) {
  try {
    return f();
  } catch (const plataforma::Interrupcion&) {
    throw;
  } catch (const herramientas::SalidaPedida&) {
    throw;
  } catch (const std::exception& e) {
    avisos.anotar(video, e.what());
    return fallo;
  }
}

// f(i) for i in [0, n) on up to `hilos` threads; the first exception is rethrown after the other
// items have run (an interruption stops the items not yet started).
template <class F>
void en_paralelo(std::size_t n, int hilos, F&& f) {
  const std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(1, hilos)));
  if (k <= 1) {
    for (std::size_t i = 0; i < n; ++i) f(i);
    return;
  }
  std::atomic<std::size_t> siguiente{0};
  std::exception_ptr error;
  std::mutex mx;
  std::vector<std::thread> ts;
  for (std::size_t t = 0; t < k; ++t)
    ts.emplace_back([&] {
      for (std::size_t i; (i = siguiente.fetch_add(1)) < n;) {
        try {
          f(i);
        } catch (const plataforma::Interrupcion&) {
          std::lock_guard<std::mutex> l(mx);
          error = std::current_exception();
          siguiente = n;
        } catch (...) {
          std::lock_guard<std::mutex> l(mx);
          if (!error) error = std::current_exception();
        }
      }
    });
  for (auto& t : ts) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace tramonte::armado
