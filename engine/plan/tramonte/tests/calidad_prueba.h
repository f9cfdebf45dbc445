// Fakes for the quality stage's services: profiles by span, a scripted gate, counted calls. The
// fixture puts the process's services back after each test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "herramientas/json.h"
#include "quibrano/tablas_perfil.h"
#include "tramonte/servicios_calidad.h"
#include "tramonte/servicios_corte.h"

namespace tramonte_prueba {

using herramientas::Json;
using tramonte::PerfilPtr;

// Profiles handed out by (file, start, end), bounds compared to the millisecond; spans not listed
// give `resto` (nullptr: unmeasurable).
class PerfilesFalsos {
 public:
  void poner(const std::string& vf, double a, double b, Json p) {
    std::lock_guard<std::mutex> l(mx_);
    tabla_[clave(vf, a, b)] = std::make_shared<const Json>(std::move(p));
  }
  void resto(Json p) { resto_ = std::make_shared<const Json>(std::move(p)); }
  PerfilPtr operator()(const std::string& vf, double a, double b) {
    std::lock_guard<std::mutex> l(mx_);
    pedidos_.emplace_back(a, b);
    auto it = tabla_.find(clave(vf, a, b));
    return it == tabla_.end() ? resto_ : it->second;
  }
  std::vector<std::pair<double, double>> pedidos() {
    std::lock_guard<std::mutex> l(mx_);
    return pedidos_;
  }

 private:
  static std::tuple<std::string, long long, long long> clave(const std::string& vf, double a, double b) {
    return {vf, std::llround(a * 1000), std::llround(b * 1000)};
  }
  std::mutex mx_;
  std::map<std::tuple<std::string, long long, long long>, PerfilPtr> tabla_;
  PerfilPtr resto_;
  std::vector<std::pair<double, double>> pedidos_;
};

class ConServicios : public testing::Test {
 protected:
  void SetUp() override {
    perfiles_ = std::make_shared<PerfilesFalsos>();
    auto p = perfiles_;
    corte_.calidad.window_profile = [p](const std::string& vf, double a, double b) { return (*p)(vf, a, b); };
  }
  void TearDown() override { quibrano::wp_reiniciar(); }
  // The test's own quality services: the neutral stand-ins with the fake profiles, in a build's
  // services (`corte_`) for the stages.
  tramonte::ServiciosCalidad& S() { return corte_.calidad; }
  PerfilesFalsos& perfiles() { return *perfiles_; }

  // A gate that fails a profile carrying `falla` with that text (and `exceso` when present);
  // with `physical_only` a profile marked `solo_movimiento` passes.
  void gate_por_marca() {
    S().gate_medida = [](const Json& p, bool fisico, const std::string&, bool) {
      tramonte::Veredicto v;
      if (p.contains("falla") && !(fisico && p.value("solo_movimiento", false))) {
        v.razon = p["falla"].get<std::string>();
        v.exceso = p.value("exceso", Json());
      }
      return v;
    };
    S().bad_window = [](const Json* p, const std::string&, bool fisico) -> std::optional<std::string> {
      if (!p || !p->contains("falla")) return std::nullopt;
      if (fisico && p->value("solo_movimiento", false)) return std::nullopt;
      return (*p)["falla"].get<std::string>();
    };
  }

  tramonte::ServiciosCorte corte_;

 private:
  std::shared_ptr<PerfilesFalsos> perfiles_;
};

}  // namespace tramonte_prueba
