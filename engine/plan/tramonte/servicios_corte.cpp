// The builder's services from the modules above it, put into its interfaces (servicios_corte.h).
#include "tramonte/servicios_corte.h"

#include <utility>

#include "tramonte/apilado.h"
#include "tramonte/calidad.h"
#include "tramonte/seleccion.h"

namespace tramonte {

void instalar_servicios_corte(ServiciosCorte s) {
  Vecinos& v = vecinos();
  v.perfiles = std::move(s.perfiles);
  v.proyecto = std::move(s.proyecto);
  v.exportador = std::move(s.exportador);
  v.etapas.rotulo = s.rotulo;
  v.etapas.finales = std::move(s.finales);
  v.ensure_music = std::move(s.ensure_music);
  servicios_apilado().rotulo = std::move(s.rotulo);
  Ensamblado& ens = ensamblado();
  ens.firolento_leer = std::move(s.firolento_leer);
  ens.firolento_aplicar = std::move(s.firolento_aplicar);
  ens.rescates_leer = std::move(s.rescates_leer);
  ens.rescates_aplicar = std::move(s.rescates_aplicar);
  servicios_calidad().plano = std::move(s.plano);
  // The builder's own stages.
  instalar_seleccion();
  instalar_calidad(v);
}

}  // namespace tramonte
