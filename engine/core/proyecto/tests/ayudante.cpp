// Second process of the proyecto tests.
//   bloquear <dir> <barrera> <soltar>   take the project lock once <barrera> exists; print
//                                       "ok <pid>" and hold it until <soltar> exists, or print
//                                       "ocupado <pid of the holder>"
//   retener <archivo> <soltar>          flock <archivo>, print "listo", hold until <soltar> exists
//   actualizar <dir> <barrera> <n> <clave>  n read-modify-write updates of proyecto.json, each
//                                       adding 1 to <clave> and appending to "<clave>_lista"
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "plataforma/plataforma.h"
#include "proyecto/bloqueo.h"
#include "proyecto/manifiesto.h"

namespace fs = std::filesystem;

static void esperar_archivo(const fs::path& p) {
  while (!fs::exists(p)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string modo = argv[1];
  if (modo == "bloquear" && argc == 5) {
    esperar_archivo(argv[3]);
    proyecto::Bloqueo b(argv[2]);
    try {
      b.entrar();
    } catch (const proyecto::Ocupado& o) {
      std::printf("ocupado %lld\n", o.pid());
      return 0;
    }
    std::printf("ok %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    esperar_archivo(argv[4]);
    b.liberar();
    return 0;
  }
  if (modo == "retener" && argc == 4) {
    int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    plataforma::bloquear(fd, true);
    std::printf("listo\n");
    std::fflush(stdout);
    esperar_archivo(argv[3]);
    ::close(fd);
    return 0;
  }
  if (modo == "actualizar" && argc == 6) {
    esperar_archivo(argv[3]);
    const int n = std::stoi(argv[4]);
    const std::string clave = argv[5];
    for (int i = 0; i < n; ++i) {
      proyecto::actualizar_manifiesto(argv[2], [&](herramientas::Json& p) {
        p[clave] = p.value(clave, 0) + 1;
        p[clave + "_lista"].push_back(i);
      });
    }
    std::printf("ok\n");
    return 0;
  }
  return 2;
}
