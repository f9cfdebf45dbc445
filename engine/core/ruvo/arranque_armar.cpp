// The cut module ruvo_armar (the `armar` command with the plan builder): the builder's services of
// every build of this engine are made by servicios_del_armado; nothing is installed when it loads.
#include <utility>

#include "ostrival/camaras_mantenimiento.h"
#include "proyecto/mantenimiento.h"
#include "ruvo/armar.h"
#include "ruvo/arranque.h"
#include "ruvo/arranque_corte.h"
#include "tramonte/servicios_corte.h"

tramonte::ServiciosCorte ruvo::servicios_del_armado() {
  // Persons are measured with the analysis' shared detector, its module loaded when first asked.
  tramonte::ServiciosCorte s = ruvo::servicios_del_corte(ostrival::detector_del_analisis());
  // The saved table controls, read through the project upkeep when the table module gives them.
  s.proyecto.ajustes_leer = ruvo::servicios_de_mantenimiento().ajustes_leer;
  return tramonte::con_etapas_propias(std::move(s));
}
