// What every reader of media on FFmpeg's libraries in this process shares. Their own messages:
// none from a thread while a `CallarAv` lives on it (the work speaks as its command would with
// "-v quiet"), the libraries' default printing on every other thread; one logging hook for the
// whole process, which every module reading with the libraries installs. And the end of a read
// that waits: a pause or cancel request, or the read's time limit.
#pragma once

#include <chrono>

#include "plataforma/interrupcion.h"

namespace medios {

// Installs the hook (again is harmless).
void instalar_registro_av();

class CallarAv {
 public:
  CallarAv();
  ~CallarAv();
  CallarAv(const CallarAv&) = delete;
  CallarAv& operator=(const CallarAv&) = delete;

 private:
  bool antes_;
};

// A format context's interrupt callback over a `LimiteAv` (its opaque pointer): 1 once a pause or
// cancel is pending or `fin` has passed, and then `vencido` tells the time limit.
struct LimiteAv {
  std::chrono::steady_clock::time_point fin;
  bool vencido = false;
};
inline int al_interrumpir_av(void* opaco) {
  auto* l = static_cast<LimiteAv*>(opaco);
  if (plataforma::interrupcion_pendiente()) return 1;
  if (std::chrono::steady_clock::now() >= l->fin) l->vencido = true;
  return l->vencido ? 1 : 0;
}

}  // namespace medios
