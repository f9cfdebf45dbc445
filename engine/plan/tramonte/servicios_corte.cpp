// The builder's own stages beside its neighbours' services (servicios_corte.h).
#include "tramonte/servicios_corte.h"

#include <utility>

#include "tramonte/calidad.h"
#include "tramonte/conexiones.h"
#include "tramonte/seleccion.h"

namespace tramonte {

ServiciosCorte con_etapas_propias(ServiciosCorte s) {
  if (!s.apilado.rotulo) s.apilado.rotulo = s.etapas.rotulo;
  // The selection and the joining go together: a program that brought a selection of its own
  // keeps its stages.
  if (!s.etapas.seleccion) {
    conectar_etapas(s);
    s.etapas.seleccion = etapa_seleccion;
    s.etapas.armado = etapa_armado;
  }
  s.etapas.calidad = etapa_calidad;
  s.etapas.fuera_de_tramo = etapa_fuera_de_tramo;
  s.etapas.razones = etapa_razones;
  return s;
}

}  // namespace tramonte
