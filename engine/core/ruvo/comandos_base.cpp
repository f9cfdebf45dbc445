// `version`: what the shell asks when it starts (engine version, contract, public words).
#include "eventos/canal.h"
#include "eventos/emisores.h"
#include "ruvo/comandos.h"

namespace ruvo {

namespace {

void cmd_version(const Opciones&) {
  Json comandos = Json::array();
  for (const auto& w : COMANDOS()) comandos.push_back(w);
  eventos::resultado({{"motor", MOTOR}, {"contrato", eventos::VERSION_CONTRATO}, {"comandos", comandos}});
}

std::vector<Comando> comandos_base() { return {{.palabra = "version", .manejador = cmd_version}}; }

}  // namespace

RUVO_AREA(comandos_base);

}  // namespace ruvo
