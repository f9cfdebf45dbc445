// Child program of the tests.
//   ayudante anexar <log> <n> <who>: appends n lines, one write each;
//   ayudante estado <folder> <project>: logs the project again and again, each time as saved one
//     second later, until killed.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "marnepo/marnepo.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string modo = argv[1];
  if (modo == "anexar" && argc > 4) {
    const long n = std::atol(argv[3]);
    for (long i = 0; i < n; ++i)
      marnepo::anexar_lineas(argv[2], {herramientas::Json{{"accion", "fijado"}, {"quien", argv[4]}, {"i", i},
                                                          {"relleno", std::string(300, 'x')}}});
    return 0;
  }
  if (modo == "estado") {
    const std::filesystem::path data = argv[2], prproj = argv[3];
    for (long i = 1;; ++i) {
      const timespec t[2] = {{1700000000 + i, 0}, {1700000000 + i, 0}};
      ::utimensat(AT_FDCWD, prproj.c_str(), t, 0);
      if (marnepo::ensure_marnepo(data) == 0) return 3;
      if (i == 1) std::cerr << "listo" << std::endl;
    }
  }
  return 2;
}
