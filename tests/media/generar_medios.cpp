// generar_medios <carpeta>: builds the sample event into <carpeta> and lists what it made.
#include <cstdio>
#include <exception>

#include "media/generador.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: generar_medios <carpeta>\n");
    return 2;
  }
  try {
    auto ev = medios_prueba::evento_muestra(argv[1]);
    auto listar = [](const char* titulo, const auto& rutas) {
      std::printf("%s:\n", titulo);
      for (const auto& r : rutas) std::printf("  %s\n", r.string().c_str());
    };
    std::printf("sample event in %s\n", ev.carpeta.string().c_str());
    listar("camera A", ev.camara_a);
    listar("camera B", ev.camara_b);
    listar("audio", ev.audio);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "generar_medios: %s\n", e.what());
    return 1;
  }
  return 0;
}
