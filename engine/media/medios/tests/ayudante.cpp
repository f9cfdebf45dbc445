// Second process for the tests.
//   ayudante agregar <carpeta ondas> <paquete> <veces> <largo> <byte>: appends `veces` waveforms,
//     printing "desde largo" per line.
//   ayudante cerrojo <carpeta proyecto> <segundos>: holds medios.lock, prints "tomado" or "ocupado".
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "medios/corrida.h"
#include "medios/ondas.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string orden = argv[1];
  if (orden == "agregar" && argc == 7) {
    const int veces = std::atoi(argv[4]);
    const int largo = std::atoi(argv[5]);
    const char byte = static_cast<char>(std::atoi(argv[6]));
    for (int i = 0; i < veces; ++i) {
      auto desde = medios::_agregar_ondas(argv[2], argv[3], std::string(static_cast<std::size_t>(largo), byte));
      std::cout << desde << " " << largo << "\n";
    }
    return 0;
  }
  if (orden == "cerrojo" && argc == 4) {
    medios::CerrojoMedios c(argv[2]);
    std::cout << (c.tomado() ? "tomado" : "ocupado") << std::endl;
    ::sleep(static_cast<unsigned>(std::atoi(argv[3])));
    return 0;
  }
  return 2;
}
