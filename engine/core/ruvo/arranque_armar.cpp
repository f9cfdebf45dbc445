// Installer of the cut module ruvo_armar (the `armar` command with the plan builder), run when the
// module loads: the builder's neighbours that this engine has are wired into its interfaces.
#include "plataforma/modulos.h"
#include "proyecto/mantenimiento.h"
#include "tramonte/instalacion.h"
#include "tramonte/tramonte.h"

RUVO_MODULO(ruvo_armar) {
  tramonte::instalar_vecinos();
  auto& v = tramonte::vecinos();
  // The saved table controls, read through the project upkeep when the table module gives them.
  v.proyecto.ajustes_leer = [](const std::filesystem::path& d) -> herramientas::Json {
    const auto& leer = proyecto::servicios_mantenimiento().ajustes_leer;
    return leer ? leer(d) : herramientas::Json();
  };
}
