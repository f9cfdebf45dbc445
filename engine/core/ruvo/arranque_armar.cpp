// Installer of the cut module ruvo_armar (the `armar` command with the plan builder), run when the
// module loads: the builder's neighbours that this engine has are wired into its interfaces.
#include <utility>

#include "plataforma/modulos.h"
#include "proyecto/mantenimiento.h"
#include "ruvo/arranque_corte.h"
#include "tramonte/servicios_corte.h"

RUVO_MODULO(ruvo_armar) {
  ruvo::instalar_alrededor_del_corte();
  tramonte::ServiciosCorte s = ruvo::servicios_del_corte();
  // The saved table controls, read through the project upkeep when the table module gives them.
  s.proyecto.ajustes_leer = [](const std::filesystem::path& d) -> herramientas::Json {
    const auto& leer = proyecto::servicios_mantenimiento().ajustes_leer;
    return leer ? leer(d) : herramientas::Json();
  };
  tramonte::instalar_servicios_corte(std::move(s));
}
