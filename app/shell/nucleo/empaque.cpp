// The built-in context with the packaged interface the build made from app/ui.
#include "nucleo/contexto.h"

namespace quelmora {

extern const Recurso RECURSOS_UI[];
extern const std::size_t N_RECURSOS_UI;

Contexto generate_context(const std::string& csp_extra) {
  Contexto c;
  c.politica = politica_de_contenido(csp_extra);
  c.puertas = puertas();
  c.recursos = RECURSOS_UI;
  c.n_recursos = N_RECURSOS_UI;
  return c;
}

}  // namespace quelmora
