// The program `grunelo`: the ticked songs (or the user's own files) analysed for the cut.
// `grunelo <data_folder> <id> [id...]` or `grunelo --local <data_folder> <archivo> [archivo...]`;
// a short line prints the usage and ends with status 1.
#include <iostream>
#include <string>
#include <vector>

#include "dovenila/dovenila.h"
#include "grunelo/grunelo.h"
#include "herramientas/herramientas.h"
#include "herramientas/programa.h"
#include "plataforma/interrupcion.h"

namespace {

// What the command line asks for: the ticked ids of a folder, or the user's own files.
struct Pedido {
  bool local = false;
  std::string carpeta;
  std::vector<std::string> resto;  // ids, or file paths with --local
};

// `args` without the program name. Throws SalidaPedida (1) after the usage.
Pedido leer_linea(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::cout << "uso: grunelo <data_folder> <id> [id...]\n     grunelo --local <data_folder> <archivo> [archivo...]"
              << std::endl;
    throw herramientas::SalidaPedida("", 1);
  }
  if (args[0] == "--local" && args.size() >= 3) return {true, args[1], {args.begin() + 2, args.end()}};
  return {false, args[0], {args.begin() + 1, args.end()}};
}

}  // namespace

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  try {
    return herramientas::programa(
        [&] {
          const Pedido p = leer_linea(std::vector<std::string>(argv + 1, argv + argc));
          if (p.local) {
            grunelo::prepare_local(p.carpeta, p.resto);
          } else {
            dovenila::YouTubeSource source;
            grunelo::prepare(p.carpeta, p.resto, source);
          }
        },
        [] { return 128 + plataforma::senal_interrupcion(); }, herramientas::GRACIA_INTERRUPCION_S);
  } catch (const grunelo::Fin& f) {
    return f.codigo;
  } catch (const std::exception& e) {
    std::cerr << "grunelo: " << e.what() << '\n';
    return 1;
  }
}
