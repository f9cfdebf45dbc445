/*
 * Passes the thumbnail run's arguments unchanged to an entry found by module and name, under the
 * signature FirmaGenerar.
 */
#include "hoja/corrida.h"

#include "plataforma/modulos.h"

namespace hoja {

long long generar(const std::filesystem::path& d, const herramientas::Json& lista, const EmisorRun& ev, int hilos,
                  std::optional<long long> tope) {
  return plataforma::entrada<FirmaGenerar>("ruvo_hoja", "hoja_generar")(d, lista, ev, hilos, tope);
}

}  // namespace hoja
