// Installer of the analysis module ruvo_analisis (the `analizar` command with the footage analyser,
// the speech recogniser and the person detector), run when the module loads: the speech and person
// detector loaders into the model check, the speech recogniser's language table into idiomas, and
// the media index into the viewer copy of the single read.
#include <exception>
#include <string>

#include "idiomas/archivo.h"
#include "medios/indice.h"
#include "medios/sonda.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/orientacion_detector.h"
#include "plataforma/modulos.h"
#include "ruvo/arranque.h"
#include "transcriptor/transcriptor.h"

RUVO_MODULO(ruvo_analisis) {
  transcriptor::registrar_en_herramientas();
  ostrival::instalar_cargador_detector();
  ruvo::de_modulos().tabla_whisper = [] { return transcriptor::idiomas_whisper(); };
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
