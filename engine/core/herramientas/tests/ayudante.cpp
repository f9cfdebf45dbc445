// Child of the tests. "escribir <target> <bytes>": writes the target atomically over and over,
// each content complete and self-describing, until it is killed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "herramientas/archivos.h"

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
  std::fprintf(stderr, "uso: herramientas_ayudante escribir <destino> <bytes>\n");
  return 2;
}
