// The cut's wiring of the engine's cut module (arranque_armar.cpp): the builder's neighbours of
// every build (vecinos_corte.h) with those only this engine has, the live view of the shot being
// decided. The stand-alone plan builder links the first alone.
#pragma once

#include "ostrival/detector_nombre.h"
#include "tramonte/servicios_corte.h"

namespace ruvo {

// The neighbours' services (vecinos_del_corte, measuring persons with `detector`) and the live
// view, which the person pass also offers its frames to.
tramonte::ServiciosCorte servicios_del_corte(const ostrival::ObtenerDetector& detector);

}  // namespace ruvo
