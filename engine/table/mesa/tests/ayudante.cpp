// Second engine process of the publication tests.
//   publicar <carpeta> <n>   publishes n times
//   retener <carpeta>        holds the flock of mesa.lock, says "listo", lets go when stdin closes
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "mesa/mesa.h"
#include "plataforma/archivos.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string modo = argv[1];
  const std::filesystem::path d = argv[2];
  try {
    if (modo == "publicar" && argc == 4) {
      const int n = std::atoi(argv[3]);
      for (int i = 0; i < n; ++i) mesa::publicar(d, {});
      return 0;
    }
    if (modo == "retener") {
      const int fd = ::open((d / "mesa.lock").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) return 3;
      plataforma::bloquear(fd, true);
      std::cout << "listo" << std::endl;
      char c;
      while (::read(0, &c, 1) > 0) {
      }
      ::close(fd);
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 2;
}
