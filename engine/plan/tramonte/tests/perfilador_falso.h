// A fake per-second profiler for the assembly steps: each file has a sharpness and a shake per
// second; a window's profile is the worst of the seconds it touches. Calls are counted and kept.
#pragma once

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tramonte/ensamblado.h"

namespace tramonte_prueba {

using herramientas::Json;

// The defaults describe a good second: 900 is above the minimum sharpness and 2 is below the
// maximum shake, so tests only set what goes wrong.
struct Segundo {
  double nitidez = 900, temblor = 2;
};

class PerfiladorFalso {
 public:
  std::map<std::string, std::vector<Segundo>> archivos;
  std::set<std::string> rotos;  // files whose profile throws
  double nitidez_min = 400, temblor_max = 12;

  // n seconds of good picture.
  void bueno(const std::string& v, int n) { archivos[v] = std::vector<Segundo>(static_cast<std::size_t>(n)); }
  // Blurs the seconds from `desde` up to but not including `hasta`. Call `bueno` first with enough
  // seconds, because the indexing is unchecked.
  void malo(const std::string& v, int desde, int hasta) {
    for (int i = desde; i < hasta; ++i) archivos[v][static_cast<std::size_t>(i)] = {100, 2};
  }

  // Records the call before anything can fail, so windows that throw or come back empty count too.
  // An empty object means that nothing could be measured.
  Json perfil(const std::string& v, double a, double b) {
    {
      std::lock_guard<std::mutex> l(mx_);
      llamadas_.emplace_back(v, a, b);
    }
    ++cuenta;
    if (rotos.count(v)) throw std::runtime_error("lectura fallida");
    auto it = archivos.find(v);
    if (it == archivos.end()) return Json::object();
    const auto& s = it->second;
    // Rounds outward to whole seconds: 0.5 to 2.5 reads seconds 0, 1 and 2. The small margin keeps
    // a bound such as 2.0000000001 from pulling in another second.
    const long long i0 = std::max(0LL, static_cast<long long>(std::floor(a + 1e-9)));
    const long long i1 = std::min(static_cast<long long>(s.size()), static_cast<long long>(std::ceil(b - 1e-9)));
    // A window wholly past the end, such as 12-13 of a 10 s file, is unmeasured as well.
    if (i1 <= i0) return Json::object();
    double nit = 1e18, tem = 0;
    Json nc = Json::array(), tc = Json::array();
    for (long long i = i0; i < i1; ++i) {
      nit = std::min(nit, s[static_cast<std::size_t>(i)].nitidez);
      tem = std::max(tem, s[static_cast<std::size_t>(i)].temblor);
      nc.push_back(s[static_cast<std::size_t>(i)].nitidez);
      tc.push_back(s[static_cast<std::size_t>(i)].temblor);
    }
    return Json{{"sharpness", nit}, {"shake", tem}, {"sharp_curve", nc}, {"shake_curve", tc}};
  }

  // The callbacks hold `this`, so the profiler must outlive the returned measures and stay where
  // it is.
  tramonte::Medidas medidas(int hilos = 1) {
    tramonte::Medidas m;
    m.perfil = [this](const std::string& v, double a, double b) { return perfil(v, a, b); };
    // Null means no fault. Sharpness is checked first, so a second that is both blurred and shaken
    // reports "blurry"; values exactly on a limit pass.
    m.bad_window = [this](const Json& p, const std::string&) -> Json {
      if (p.empty()) return nullptr;
      if (p["sharpness"].get<double>() < nitidez_min) return "blurry";
      if (p["shake"].get<double>() > temblor_max) return "shake";
      return nullptr;
    };
    // `bad_window` is copied into the lambda because `m` is local and the callback is used after
    // this function returns.
    m.gate_medida = [this, malo = m.bad_window](const Json& p, const std::string& v) -> std::pair<Json, Json> {
      if (p.empty()) return {tramonte::NO_MEDIDO, nullptr};
      Json r = malo(p, v);
      if (r.is_null()) return {nullptr, nullptr};
      return {r, Json{{"medida", "nitidez"}, {"valor", p["sharpness"]}, {"limite", nitidez_min}, {"sentido", "menor"}}};
    };
    m.razones = [](const Json& p, const std::string&) {
      return Json{{"mov", 0.5}, {"foc", p.empty() ? 0.0 : 400.0 / p["sharpness"].get<double>()}, {"luz", 0.2}, {"exi", 0.1}};
    };
    m.trabajadores = hilos;
    return tramonte::completar(m);
  }

  // Returns a copy made under the lock, since worker threads may still be adding calls.
  std::vector<std::tuple<std::string, double, double>> llamadas() {
    std::lock_guard<std::mutex> l(mx_);
    return llamadas_;
  }
  std::atomic<long long> cuenta{0};

 private:
  std::mutex mx_;
  std::vector<std::tuple<std::string, double, double>> llamadas_;
};

// Captures standard output while `f` runs.
template <class F>
std::string salida_de(F&& f) {
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (...) {
    // The capture must be closed before rethrowing: googletest allows one stdout capture at a
    // time, and the next one would abort the test program.
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

}  // namespace tramonte_prueba
