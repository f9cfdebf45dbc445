// The speech probe of the cut module: the plan builder's build run in this process for the speech
// candidates only, with the engine's style file, registered for `discursos` and the analysis.
#include "ruvo/armar.h"
#include "ruvo/discursos.h"
#include "tramonte/tramonte.h"

namespace ruvo {

tramonte::OpcionesArmado _opciones_discursos(const std::filesystem::path& d) {
  tramonte::OpcionesArmado o;
  o.data_folder = d.string();
  o.style = _estilo();
  o.speech_candidates = true;
  return o;
}

namespace {

// The probe is this engine's build with its own services.
const bool registrada = [] {
  sonda_registrada() = [](const std::filesystem::path& d) {
    tramonte::armar(_opciones_discursos(d), servicios_del_armado());
  };
  return true;
}();

}  // namespace

}  // namespace ruvo
