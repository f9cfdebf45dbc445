// Wires the upper modules into the hooks of the lower ones, once at start-up: the speech and person
// detector loaders into the model check, the speech recogniser's language table into idiomas, the
// media index into the viewer copy of the single read, the frame reader's hardware decision into
// the single pass, the highlight regions into the scene measure, and the candidate table's
// publisher into the clock settlement, the project upkeep and the media run.
#include "ruvo/arranque.h"

#include <string>
#include <vector>

#include "highlight/highlight.h"
#include "idiomas/archivo.h"
#include "medios/corrida.h"
#include "medios/indice.h"
#include "medios/sonda.h"
#include "mesa/mesa.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/orientacion_detector.h"
#include "ostrival/tiempos_relojes.h"
#include "proyecto/mantenimiento.h"
#include "pasada/cupos.h"
#include "quibrano/lectura_hw.h"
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

  auto publicar_mesa = [](const std::filesystem::path& d) { mesa::publicar(d); };
  ostrival::servicios_relojes().publicar_mesa = publicar_mesa;
  proyecto::servicios_mantenimiento().mesa_publicar = publicar_mesa;
  medios::registrar_publicar_mesa(publicar_mesa);
  // One hardware decision per file and process, shared with clip measurement.
  pasada::fijar_prueba_hardware([](const std::string& ruta) { return quibrano::_vt_archivo(ruta); });
}

}  // namespace ruvo
