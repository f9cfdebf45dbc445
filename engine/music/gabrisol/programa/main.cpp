// The program `gabrisol`: one page of song links for the data folder's brief.
// `gabrisol [-h] [--more] data_folder`; a bad line ends with status 2 (usage and error on standard
// error), a folder without its brief with 1.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "gabrisol/gabrisol.h"
#include "herramientas/herramientas.h"
#include "herramientas/programa.h"
#include "plataforma/interrupcion.h"

namespace {

const char* kUso = "usage: gabrisol [-h] [--more] data_folder";

struct Pagina {
  std::string carpeta;
  bool more = false;
};

[[noreturn]] void mal(const std::string& e) {
  throw herramientas::SalidaPedida(std::string(kUso) + "\ngabrisol: error: " + e, 2);
}

// `args` without the program name. Throws SalidaPedida with the usage error (2) or after the help (0).
Pagina leer_linea(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "-h" || a == "--help") {
      std::cout << kUso << "\n\nFase Buscar: links de canciones candidatas\n\npositional arguments:\n  data_folder\n\n"
                   "options:\n  -h, --help   show this help message and exit\n  --more\n";
      throw herramientas::SalidaPedida("", 0);
    }
  }
  std::optional<std::string> carpeta;
  Pagina p;
  std::vector<std::string> sobran;
  for (const auto& a : args) {
    if (a == "--more")
      p.more = true;
    else if (a.size() > 1 && a[0] == '-')
      sobran.push_back(a);
    else if (!carpeta)
      carpeta = a;
    else
      sobran.push_back(a);
  }
  if (!carpeta) mal("the following arguments are required: data_folder");
  if (!sobran.empty()) {
    std::string t;
    for (const auto& s : sobran) t += (t.empty() ? "" : " ") + s;
    mal("unrecognized arguments: " + t);
  }
  p.carpeta = *carpeta;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  try {
    return herramientas::programa(
        [&] {
          const Pagina p = leer_linea(std::vector<std::string>(argv + 1, argv + argc));
          if (const int codigo = gabrisol::buscar(p.carpeta, p.more)) throw herramientas::SalidaPedida("", codigo);
        },
        [] { return 128 + plataforma::senal_interrupcion(); }, herramientas::GRACIA_INTERRUPCION_S);
  } catch (const std::exception& e) {
    std::cerr << "gabrisol: " << e.what() << '\n';
    return 1;
  }
}
