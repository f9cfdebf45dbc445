// A model loaded at most once per process from its folder, by a loader that the engine module
// holding its network registers. The first `obtener` loads the module (when no loader is there
// yet) and the model; a failed load (an interruption excepted) is reported once and is final:
// later calls answer null at once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "plataforma/interrupcion.h"
#include "plataforma/modulos.h"

namespace plataforma {

template <class T>
class ModeloPerezoso {
 public:
  using Cargador = std::function<std::shared_ptr<T>(const std::filesystem::path& carpeta)>;

  explicit ModeloPerezoso(std::string modulo) : modulo_(std::move(modulo)) {}

  void registrar(Cargador cargador) {
    std::lock_guard g(m_);
    cargador_ = std::move(cargador);
  }

  // The model, or null. `carpeta` gives the model's folder (it throws when there is none);
  // `fallo` gets the text of the error that made the load fail.
  std::shared_ptr<T> obtener(const std::function<std::filesystem::path()>& carpeta,
                             const std::function<void(const std::string&)>& fallo) {
    std::unique_lock g(m_);
    if (fallido_) return nullptr;
    if (modelo_) return modelo_;
    try {
      const std::filesystem::path c = carpeta();
      if (!std::filesystem::is_directory(c)) throw std::runtime_error("no hay modelo en " + c.string());
      if (!cargador_) {
        g.unlock();  // the module's installer registers its loader
        cargar_modulo(modulo_);
        g.lock();
        if (!cargador_) throw std::runtime_error("el módulo " + modulo_ + " no registró su cargador");
      }
      modelo_ = cargador_(c);
      if (!modelo_) throw std::runtime_error("el cargador no dio modelo");
      return modelo_;
    } catch (const std::exception& ex) {
      relanzar_interrupcion();
      fallido_ = true;
      if (g.owns_lock()) g.unlock();
      fallo(ex.what());
      return nullptr;
    }
  }

  // Tests: a model of their own; null puts back the untried state.
  void fijar(std::shared_ptr<T> modelo) {
    std::lock_guard g(m_);
    modelo_ = std::move(modelo);
    fallido_ = false;
  }

 private:
  std::mutex m_;
  std::string modulo_;
  Cargador cargador_;
  std::shared_ptr<T> modelo_;
  bool fallido_ = false;
};

}  // namespace plataforma
