// A function that an engine module sets when it loads (plataforma/modulos.h): the module's library
// sets it as it is mapped, linked or loaded; the first call that finds none set loads the module,
// so a run that never needs the function never maps the module and the libraries it links.
#pragma once

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "plataforma/modulos.h"

namespace plataforma {

template <class F>
class GanchoDeModulo {
 public:
  explicit GanchoDeModulo(std::string modulo) : modulo_(std::move(modulo)) {}

  void fijar(std::function<F> f) {
    std::lock_guard g(m_);
    f_ = std::move(f);
  }

  // The function; with none set, module `modulo` is loaded first. Throws ModuloAusente, or
  // std::runtime_error when the module set none.
  std::function<F> obtener() {
    {
      std::lock_guard g(m_);
      if (f_) return f_;
    }
    cargar_modulo(modulo_);  // unlocked: the module sets the function while it loads
    std::lock_guard g(m_);
    if (!f_) throw std::runtime_error("el módulo " + modulo_ + " no fijó su función");
    return f_;
  }

 private:
  const std::string modulo_;
  std::mutex m_;
  std::function<F> f_;
};

}  // namespace plataforma
