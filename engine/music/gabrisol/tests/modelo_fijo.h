// A text model of chosen vectors for the laws' tests: each known text gets its own row, every other
// text one shared row; the laws are handed it as their model (`fuente`).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jorvalin/jorvalin.h"

namespace prueba_gabrisol {

class ModeloFijo : public jorvalin::Modelo {
 public:
  explicit ModeloFijo(std::vector<float> otro) : otro_(std::move(otro)) {}
  void poner(const std::string& texto, std::vector<float> v) {
    std::lock_guard l(m_);
    filas_[texto] = std::move(v);
  }
  // Every batch asked, in order.
  std::vector<std::vector<std::string>> pedidos() {
    std::lock_guard l(m_);
    return pedidos_;
  }
  jorvalin::Matriz codificar(const std::vector<std::string>& textos) override {
    std::lock_guard l(m_);
    pedidos_.push_back(textos);
    jorvalin::Matriz r{textos.size(), otro_.size(), {}};
    for (const auto& t : textos) {
      const auto it = filas_.find(t);
      const auto& v = it != filas_.end() ? it->second : otro_;
      r.valores.insert(r.valores.end(), v.begin(), v.end());
    }
    return r;
  }
  std::size_t dimension() const override { return otro_.size(); }

 private:
  std::mutex m_;
  std::vector<float> otro_;
  std::map<std::string, std::vector<float>> filas_;
  std::vector<std::vector<std::string>> pedidos_;
};

// A model of chosen vectors and the source that gives it.
struct ConModelo {
  std::shared_ptr<ModeloFijo> m;
  explicit ConModelo(std::vector<float> otro) : m(std::make_shared<ModeloFijo>(std::move(otro))) {}
  jorvalin::FuenteModelo fuente() const { return {m}; }
};

}  // namespace prueba_gabrisol
