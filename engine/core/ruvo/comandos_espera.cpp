// `_espera`: a job for the tests of the contract between the application and the engine. It does
// no work but runs in the long-job frame like any job: one stage "pasos" advancing a step every
// 0.1 s (600 steps by default). With --corto it is a plain short command that waits 60 s.
#include <cstdlib>
#include <system_error>

#include "eventos/etapas.h"
#include "eventos/progreso.h"
#include "plataforma/interrupcion.h"
#include "proyecto/manifiesto.h"
#include "ruvo/comandos.h"
#include "ruvo/marco.h"

namespace ruvo {

namespace {

// A new, empty folder with a unique name in the system's temporary area.
fs::path carpeta_temporal() {
  const char* t = std::getenv("TMPDIR");
  std::string plantilla = std::string(t && *t ? t : "/tmp") + "/ruvo-espera-XXXXXX";
  if (!::mkdtemp(plantilla.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return plantilla;
}

void cmd_espera(const Opciones& o) {
  if (o.interruptor("corto")) {
    plataforma::dormir(60.0);
    return;
  }
  const auto dado = o.texto("proyecto");
  fs::path dir;
  if (dado && !dado->empty()) {
    dir = *dado;
  } else {
    dir = carpeta_temporal();
    if (!dado) proyecto::crear(dir, "_espera", {});
  }
  const long long n = o.entero("pasos").value_or(600);
  _correr_largo("_espera", dir, [n] {
    eventos::etapa("_espera", "pasos");
    for (long long i = 0; i < n; ++i) {
      eventos::progreso(i, n, "pasos");
      plataforma::dormir(0.1);
    }
  });
}

std::vector<Comando> comandos_espera() {
  return {{.palabra = "_espera",
           .opciones = {{.nombre = "--proyecto"},
                        {.nombre = "--corto", .valor = Valor::interruptor},
                        {.nombre = "--pasos", .valor = Valor::entero, .defecto = 600}},
           .manejador = cmd_espera}};
}

}  // namespace

RUVO_AREA(comandos_espera);

}  // namespace ruvo
