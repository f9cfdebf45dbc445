// Hardware-decoding slots of the single pass, counted per process, and the decoding-mode
// decision. This system has no hardware decoder: without a file check given every file is
// refused, and the reader declines any hardware mode (lectura_chica.h).
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace pasada {

// A bounded counting semaphore that never waits.
class Semaforo {
 public:
  explicit Semaforo(int capacidad) : capacidad_(capacidad), libres_(capacidad) {}
  bool tomar() noexcept;
  void devolver() noexcept;
  int capacidad() const noexcept { return capacidad_; }
  int libres() const noexcept { return libres_.load(); }

 private:
  const int capacidad_;
  std::atomic<int> libres_;
};

// What `_cupo` grants: nothing, an unlimited mode (nothing to give back), or one unit of a pool.
struct Cupo {
  enum class Tipo { ninguno, ilimitado, semaforo };
  Tipo tipo = Tipo::ninguno;
  Semaforo* semaforo = nullptr;  // pools live for the whole process
  bool concedido() const noexcept { return tipo != Tipo::ninguno; }
};

// Takes a slot of switch `variable` ("RUVO_VT_GPU" or "RUVO_VT_HIBRIDO"), never waiting.
Cupo _cupo(const std::string& variable);
// Gives a held unit back (nothing for `ninguno` or `ilimitado`).
void devolver(Cupo& cupo) noexcept;

// Decoding mode of a reader: software, hardware of the full frame, or hardware halving ("gpu").
enum class Decodificacion { software, hardware, gpu };
const char* nombre(Decodificacion d) noexcept;  // "false", "true", "gpu"

// Whether hardware decoding may read the file: the reader's caller answers (none: no, as this
// system has no hardware decoder).
using PruebaHardware = std::function<bool(const std::string& ruta)>;

struct Modo {
  Decodificacion hw = Decodificacion::software;
  Cupo cupo;
};
// The decision for a file of `codec`/`pix_fmt`: `pedido` when given, else by the default rule, the
// slot switches and `hardware` (asked at most once; a check that throws answers no).
Modo decidir_modo(const std::string& codec, const std::string& pix_fmt, const std::string& ruta,
                  std::optional<Decodificacion> pedido, const PruebaHardware& hardware);

}  // namespace pasada
