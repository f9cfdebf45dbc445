// `tisbrande <output folder> [project file]`: reads the colour marks into clip_labels.json; with a
// project file, that one is read without searching. No argument: nothing.
#include <iostream>

#include "eventos/error_motor.h"
#include "tisbrande/tisbrande.h"

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  try {
    tisbrande::importar_marcas(argv[1], argc > 2 ? std::optional<std::filesystem::path>(argv[2]) : std::nullopt);
  } catch (const eventos::ErrorMotor& e) {
    std::cerr << "tisbrande: error: " << e.codigo() << " " << herramientas::volcar(e.datos(), herramientas::kFormaUtf8) << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tisbrande: error: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
