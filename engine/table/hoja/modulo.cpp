// Installer of the thumbnail extraction module ruvo_hoja, run when the module loads.
#include "hoja/corrida.h"
#include "hoja/extraer.h"
#include "plataforma/modulos.h"

RUVO_MODULO(ruvo_hoja) {
  hoja::registrar_generar([](const std::filesystem::path& d, const herramientas::Json& lista,
                             const hoja::EmisorRun& ev, int hilos, std::optional<long long> tope) {
    return hoja::_generar(d, lista, ev, hilos, tope);
  });
}
