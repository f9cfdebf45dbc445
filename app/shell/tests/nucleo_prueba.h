// Shared helpers of the shell's tests: a resources folder whose motor/ruvo is the built engine
// (or a script standing in for it), an `Anfitrion` that records events and the exit, and a call
// of a command that waits for its answer.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "nucleo/aplicacion.h"
#include "nucleo/comandos.h"
#include "prueba/carpeta.h"

namespace prueba_shell {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

struct Evento {
  std::string nombre;
  std::string carga;
  Reloj::time_point cuando;
};

class Grabador : public quelmora::Anfitrion {
 public:
  bool emitir(const std::string& evento, const std::string& carga) override {
    std::lock_guard l(m_);
    eventos_.push_back({evento, carga, Reloj::now()});
    cv_.notify_all();
    return true;
  }
  void salir(int codigo) override {
    std::lock_guard l(m_);
    salida_ = codigo;
    salida_cuando_ = Reloj::now();
    cv_.notify_all();
  }
  // Payloads of `nombre`, parsed.
  std::vector<nlohmann::json> de(const std::string& nombre) {
    std::lock_guard l(m_);
    std::vector<nlohmann::json> r;
    for (const auto& e : eventos_)
      if (e.nombre == nombre) r.push_back(nlohmann::json::parse(e.carga));
    return r;
  }
  std::vector<Evento> todos() {
    std::lock_guard l(m_);
    return eventos_;
  }
  // Waits until an event of `nombre` whose `tipo` is `tipo` has come (false after `hasta`).
  bool esperar(const std::string& nombre, const std::string& tipo, std::chrono::milliseconds hasta = 60s) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, hasta, [&] {
      for (const auto& e : eventos_)
        if (e.nombre == nombre && e.carga.find("\"tipo\": \"" + tipo + "\"") != std::string::npos) return true;
      return false;
    });
  }
  std::optional<int> esperar_salida(std::chrono::milliseconds hasta) {
    std::unique_lock l(m_);
    cv_.wait_for(l, hasta, [&] { return salida_.has_value(); });
    return salida_;
  }
  Reloj::time_point salida_cuando() {
    std::lock_guard l(m_);
    return salida_cuando_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Evento> eventos_;
  std::optional<int> salida_;
  Reloj::time_point salida_cuando_;
};

inline std::string ruvo() { return RUVO_BINARY_DIR "/bin/ruvo"; }

// A resources folder inside `c`; its motor/ruvo is the built engine, or `guion` as a script.
inline fs::path recursos(const prueba::Carpeta& c, const std::optional<std::string>& guion = std::nullopt) {
  fs::path r = c / "Resources";
  fs::create_directories(r / "motor");
  if (guion) {
    std::ofstream(r / "motor" / "ruvo") << "#!/bin/sh\n" << *guion;
    fs::permissions(r / "motor" / "ruvo", fs::perms::owner_all);
  } else {
    fs::create_symlink(ruvo(), r / "motor" / "ruvo");
  }
  return r;
}

// Calls `comando` and waits for its answer; nullopt when the shell does not answer the name.
inline std::optional<quelmora::Respuesta> llamar(quelmora::Aplicacion& app, const std::string& comando,
                                                 const nlohmann::json& args = nlohmann::json::object()) {
  auto p = std::make_shared<std::promise<quelmora::Respuesta>>();
  auto f = p->get_future();
  if (!quelmora::invoke_handler(app, comando, args, [p](quelmora::Respuesta r) { p->set_value(std::move(r)); }))
    return std::nullopt;
  if (f.wait_for(120s) != std::future_status::ready) return quelmora::Respuesta{false, "sin respuesta"};
  return f.get();
}

// Whether the table holds `id`, and the pid of its job.
inline std::optional<pid_t> pid_de(quelmora::Aplicacion& app, const std::string& id) {
  std::lock_guard l(app.trabajos.cerrojo);
  auto it = app.trabajos.mapa.find(id);
  if (it == app.trabajos.mapa.end()) return std::nullopt;
  return it->second.pid;
}

// Waits until the table no longer holds `id`.
inline bool sin_entrada(quelmora::Aplicacion& app, const std::string& id, std::chrono::milliseconds hasta = 60s) {
  const auto fin = Reloj::now() + hasta;
  while (Reloj::now() < fin) {
    if (!pid_de(app, id)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Whether any process is still in group `pgid` after up to 3 s (members killed with their engine
// are reaped by init a moment later).
inline bool grupo_vivo(pid_t pgid) {
  const auto fin = Reloj::now() + 3s;
  while (::kill(-pgid, 0) == 0 || errno != ESRCH) {
    if (Reloj::now() > fin) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace prueba_shell
