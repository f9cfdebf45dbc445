// The curve module as the two modules that wait for it see it: the analysis' curve stage (the
// curve services, ostrival::ServiciosCurvas, with the store as ostrival::AlmacenCurvas) and the
// window profiles in curve mode (quibrano::AlmacenCurvas, almacen_perfiles.h). Stored records
// travel wrapped in each module's own curve type. The analysis run gets the first in its services;
// the second is handed to the curve modes by whoever switches them on (the cut's wiring).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "curvas/almacen.h"
#include "curvas/almacen_perfiles.h"
#include "ostrival/curvas_almacen.h"

namespace curvas {

// A stored record as the analysis sees it: a finished curve that receives no frames.
class CurvaGuardada : public ostrival::CurvaPasada {
 public:
  explicit CurvaGuardada(Curva registro);
  void cuadro(const cv::Mat&, double, pasada::ImagenesLectura*) override {}
  const Curva& registro() const { return registro_; }

 private:
  Curva registro_;
};

ostrival::AlmacenCurvas almacen_analisis();

// Every curve service of the analysis: the measurer of the scene read (EnLaPasada) and its
// rebuild from a dump, the store (`almacen_analisis`), the background person detector
// (PersonasDeFondo, measuring with `detector`) and the removal of the people views' temporary folders.
// Built as an analysis starts, it first sweeps the folders of such views that processes now gone left.
ostrival::ServiciosCurvas servicios_del_analisis(const ostrival::ObtenerDetector& detector);

}  // namespace curvas
