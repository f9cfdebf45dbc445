// Wires the upper modules into the hooks of the lower ones, once at start-up: the speech and person
// detector loaders into the model check, the speech recogniser's language table into idiomas, and
// the media index into the viewer copy of the single read, the highlight regions into the scene
// measure.
#include "ruvo/arranque.h"

#include <string>
#include <vector>

#include "highlight/highlight.h"
#include "idiomas/archivo.h"
#include "medios/indice.h"
#include "medios/sonda.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/orientacion_detector.h"
#include "transcriptor/transcriptor.h"

namespace ruvo {

void instalar_modulos() {
  transcriptor::registrar_en_herramientas();
  ostrival::instalar_cargador_detector();
  highlight::instalar();
  idiomas::registrar_tabla_whisper([] { return transcriptor::idiomas_whisper(); });

  ostrival::ServiciosVisor visor;
  // A file the probe cannot read is not light: the pass then makes its own copy or none.
  visor.tec = [](const std::string& ruta) -> herramientas::Json {
    try {
      return medios::tec(ruta);
    } catch (const std::exception&) {
      return nullptr;
    }
  };
  visor.liviano = [](const herramientas::Json& tec, long long giro) { return medios::liviano(tec, giro); };
  visor.clave = [](const std::string& ruta, long long giro) { return medios::clave(ruta, giro); };
  ostrival::fijar_servicios_visor(std::move(visor));
}

}  // namespace ruvo
