// The cut's wiring (arranque_corte.h).
#include "ruvo/arranque_corte.h"

#include <string>

#include "quibrano/curvas_modo.h"
#include "ruvo/vecinos_corte.h"
#include "vista/vista.h"

namespace ruvo {

namespace {

// The builder's curve mode as the live view reads it: the folder it decides from curves of and
// whether a file has its curve there.
vista::Curvas curvas_del_armado() {
  return {[] { return quibrano::armado_dir(); },
          [](const std::string& vf) { return quibrano::curva_v2(vf) != nullptr; }};
}

}  // namespace

tramonte::ServiciosCorte servicios_del_corte(const ostrival::ObtenerDetector& detector) {
  tramonte::ServiciosCorte s = vecinos_del_corte(detector);
  // The live view: the shot being decided.
  s.calidad.plano = [](const std::string& vf, double t, const herramientas::Json& et) {
    vista::plano(vf, t, et, curvas_del_armado());
  };
  return s;
}

}  // namespace ruvo
