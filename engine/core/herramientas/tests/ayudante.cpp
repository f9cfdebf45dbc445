// Child of the tests. "escribir <target> <bytes>": writes the target atomically over and over,
// each content complete and self-describing, until it is killed. "trabado <fifo>": a program
// body that starts a child ("sleep"), prints "listo <child pid>" and blocks opening the FIFO.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "herramientas/archivos.h"
#include "herramientas/programa.h"
#include "plataforma/interrupcion.h"
#include "plataforma/subproceso.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "escribir") {
    const std::size_t bytes = std::strtoull(argv[3], nullptr, 10);
    for (unsigned long long n = 0;; ++n) {
      std::string texto = "N:" + std::to_string(n) + "\n";
      texto.append(bytes, static_cast<char>('a' + n % 26));
      texto += "\nFIN\n";
      herramientas::escribir_texto(argv[2], texto);
      if (n == 0) {
        std::fputs("listo\n", stdout);
        std::fflush(stdout);
      }
    }
  }
  if (argc == 3 && std::string(argv[1]) == "trabado") {
    plataforma::instalar_manejadores_interrupcion();
    return herramientas::programa(
        [&] {
          plataforma::OpcionesProceso o;
          o.descartar = true;
          auto hijo = plataforma::Proceso::lanzar({"sleep", "600"}, o);
          std::printf("listo %d\n", static_cast<int>(hijo.pid()));
          std::fflush(stdout);
          ::open(argv[2], O_RDONLY);  // no writer ever comes
        },
        [] { return 128 + plataforma::senal_interrupcion(); }, herramientas::GRACIA_INTERRUPCION_S);
  }
  std::fprintf(stderr, "uso: herramientas_ayudante escribir <destino> <bytes> | trabado <fifo>\n");
  return 2;
}
