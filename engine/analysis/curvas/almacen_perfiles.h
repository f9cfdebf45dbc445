// The curve store as window profiling in curve mode sees it (quibrano::AlmacenCurvas): stored
// records wrapped in its curve type, the profiles computed from them. No frame is read; the zoom
// measure the profiles ask for reaches the module through its hook (curvas/a_pedido.h).
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "curvas/almacen.h"
#include "quibrano/curvas_modo.h"

namespace curvas {

// The people fields of a record (`pers_t`, `pers_n`, `pers_cajas`, `pers_umbral`, `pers_detector`);
// none without `pers_t`. A field of the wrong kind reads as absent.
std::optional<quibrano::PersonasCurva> personas_de(const Curva& c);

// A stored record as window profiling sees it.
class CurvaPerfil : public quibrano::Curva {
 public:
  explicit CurvaPerfil(curvas::Curva registro) : registro_(std::move(registro)) {}
  int version() const override { return static_cast<int>(version_de(registro_)); }
  std::optional<quibrano::PersonasCurva> personas() const override { return personas_de(registro_); }
  const curvas::Curva& registro() const { return registro_; }

 private:
  curvas::Curva registro_;
};

std::shared_ptr<quibrano::AlmacenCurvas> almacen_perfiles();

}  // namespace curvas
