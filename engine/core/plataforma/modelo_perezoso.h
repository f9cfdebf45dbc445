// A model loaded at most once per process from its folder, by the loader that the engine module
// holding its network exports as an entry (modulos.h). The first `obtener` loads the module and
// the model; a failed load (an interruption excepted) is reported once and is final: later calls
// answer null at once.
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
  // The loader as the module exports it.
  using FirmaCargador = std::shared_ptr<T>(const std::filesystem::path& carpeta);

  // The loader is entry `entrada` of module `modulo`.
  ModeloPerezoso(std::string modulo, std::string entrada) : modulo_(std::move(modulo)), entrada_(std::move(entrada)) {}

  // The model, or null. `carpeta` gives the model's folder (it throws when there is none);
  // `fallo` gets the text of the error that made the load fail; `propio`, when set, loads in
  // place of the module's entry.
  std::shared_ptr<T> obtener(const std::function<std::filesystem::path()>& carpeta,
                             const std::function<void(const std::string&)>& fallo, const Cargador& propio = {}) {
    std::unique_lock g(m_);
    if (fallido_) return nullptr;
    if (modelo_) return modelo_;
    try {
      const std::filesystem::path c = carpeta();
      if (!std::filesystem::is_directory(c)) throw std::runtime_error("no hay modelo en " + c.string());
      if (propio) {
        modelo_ = propio(c);
      } else {
        g.unlock();  // the module's installer may load what it needs
        FirmaCargador* cargador = entrada<FirmaCargador>(modulo_, entrada_);
        g.lock();
        if (fallido_) return nullptr;  // another thread's load failed meanwhile
        if (modelo_) return modelo_;
        modelo_ = cargador(c);
      }
      if (!modelo_) throw std::runtime_error("el cargador no dio modelo");
      return modelo_;
    } catch (const std::exception& ex) {
      relanzar_interrupcion();
      if (!g.owns_lock()) g.lock();
      fallido_ = true;
      g.unlock();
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
  std::string modulo_, entrada_;
  std::shared_ptr<T> modelo_;
  bool fallido_ = false;
};

}  // namespace plataforma
