// The curve module as the two modules that wait for it see it: the analysis' curve stage (the
// curve services, ostrival::ServiciosCurvas, with the store as ostrival::AlmacenCurvas) and the
// window profiles in curve mode (quibrano::AlmacenCurvas). Stored records travel wrapped in each
// module's own curve type. The program installs both at start-up.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "curvas/almacen.h"
#include "ostrival/curvas_almacen.h"
#include "quibrano/curvas_modo.h"

namespace curvas {

// The people fields of a record (`pers_t`, `pers_n`, `pers_cajas`, `pers_umbral`, `pers_detector`);
// none without `pers_t`. A field of the wrong kind reads as absent.
std::optional<quibrano::PersonasCurva> personas_de(const Curva& c);

// A stored record as the analysis sees it: a finished curve that receives no frames.
class CurvaGuardada : public ostrival::CurvaPasada {
 public:
  explicit CurvaGuardada(Curva registro);
  void cuadro(const cv::Mat&, double, pasada::ImagenesLectura*) override {}
  const Curva& registro() const { return registro_; }

 private:
  Curva registro_;
};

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

ostrival::AlmacenCurvas almacen_analisis();
std::shared_ptr<quibrano::AlmacenCurvas> almacen_perfiles();

// Every curve service of the analysis: the measurer of the scene read (EnLaPasada) and its
// rebuild from a dump, the store (`almacen_analisis`), the background person detector
// (PersonasDeFondo) and the removal of the people views' temporary folders.
ostrival::ServiciosCurvas servicios_del_analisis();

}  // namespace curvas
