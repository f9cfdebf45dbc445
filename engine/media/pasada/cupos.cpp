/*
 * Chooses between software and hardware decoding for a file and rations the hardware modes through
 * process-wide counted pools. An explicit request is returned at once; otherwise the codec, the
 * pixel format and the caller's file check decide whether a slot is sought. A granted unit travels
 * inside the returned Modo, and its holder must pass it to devolver when done, since copying or
 * destroying a Cupo gives nothing back.
 */
#include "pasada/cupos.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "ajustes_base/ajustes.h"
#include "config/potencia.h"

namespace pasada {

// A failed exchange reloads n with the current count, so the loop tests for zero again before
// retrying.
bool Semaforo::tomar() noexcept {
  int n = libres_.load();
  while (n > 0) {
    if (libres_.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

// Returns beyond the capacity are ignored: with capacity 2 and 2 free, the count stays at 2.
void Semaforo::devolver() noexcept {
  int n = libres_.load();
  while (n < capacidad_) {
    if (libres_.compare_exchange_weak(n, n + 1)) return;
  }
}

namespace {
std::mutex CUPOS_CERROJO;
// The map is never destroyed, so Semaforo pointers held in slots stay valid even during process
// exit.
std::map<std::string, std::unique_ptr<Semaforo>>& CUPOS() {
  static auto* m = new std::map<std::string, std::unique_ptr<Semaforo>>();
  return *m;
}

bool hardware_acepta(const PruebaHardware& hardware, const std::string& ruta) {
  if (!hardware) return false;
  try {
    return hardware(ruta);
  } catch (...) {
    return false;
  }
}
}  // namespace

Cupo _cupo(const std::string& variable) {
  const char* e = config::ajuste(variable.c_str());
  long long n;
  try {
    n = config::leer_entero(e ? std::string(e) : std::string("0"));
  } catch (const std::exception&) {
    return {};
  }
  if (n <= 0) return {};
  // Values from 1 to 98 size a pool; 99 or more needs no counting.
  if (n >= 99) return {Cupo::Tipo::ilimitado, nullptr};
  Semaforo* s;
  {
    std::lock_guard<std::mutex> l(CUPOS_CERROJO);
    auto& entrada = CUPOS()[variable];
    // The first counted request fixes the pool's capacity; a different count read later does not
    // resize it.
    if (!entrada) entrada = std::make_unique<Semaforo>(static_cast<int>(n));
    s = entrada.get();
  }
  if (!s->tomar()) return {};
  return {Cupo::Tipo::semaforo, s};
}

void devolver(Cupo& cupo) noexcept {
  if (cupo.tipo == Cupo::Tipo::semaforo && cupo.semaforo) cupo.semaforo->devolver();
  // Clearing the slot makes a second call on the same object harmless.
  cupo = {};
}

const char* nombre(Decodificacion d) noexcept {
  switch (d) {
    case Decodificacion::software: return "false";
    case Decodificacion::hardware: return "true";
    case Decodificacion::gpu: return "gpu";
  }
  return "false";
}

Modo decidir_modo(const std::string& codec, const std::string& pix_fmt, const std::string& ruta,
                  std::optional<Decodificacion> pedido, const PruebaHardware& hardware) {
  Modo m;
  if (pedido) {
    m.hw = *pedido;
    return m;
  }
  std::optional<bool> acepta;
  const auto vt = [&] {
    if (!acepta) acepta = hardware_acepta(hardware, ruta);
    return *acepta;
  };
  bool hw = codec == "hevc" && pix_fmt != "yuvj420p" && vt();
  // Accepted HEVC outside yuvj420p skips the pools. Accepted H.264 tries both in order: with
  // RUVO_VT_GPU exhausted and RUVO_VT_HIBRIDO free, it gets hardware mode and a unit of the
  // latter; with neither, software.
  if (!hw && (codec == "h264" || codec == "hevc") && vt()) {
    if (Cupo c = _cupo("RUVO_VT_GPU"); c.concedido()) {
      m.hw = Decodificacion::gpu;
      m.cupo = c;
      return m;
    }
    if (Cupo c = _cupo("RUVO_VT_HIBRIDO"); c.concedido()) {
      m.hw = Decodificacion::hardware;
      m.cupo = c;
      return m;
    }
  }
  m.hw = hw ? Decodificacion::hardware : Decodificacion::software;
  return m;
}

}  // namespace pasada
