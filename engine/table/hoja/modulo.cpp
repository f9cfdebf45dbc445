// The entry of the thumbnail extraction module ruvo_hoja.
#include "hoja/corrida.h"
#include "hoja/extraer.h"
#include "plataforma/modulos.h"

RUVO_ENTRADA(hoja::FirmaGenerar, hoja_generar)
long long hoja_generar(const std::filesystem::path& d, const herramientas::Json& lista, const hoja::EmisorRun& ev,
                       int hilos, std::optional<long long> tope) {
  return hoja::_generar(d, lista, ev, hilos, tope);
}
