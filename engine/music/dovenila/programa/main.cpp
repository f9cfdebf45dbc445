// The `dovenila` program: search + download of music candidates, the list as JSON on standard
// output. Status 0; 1 on a failure that ends the search, or with the catalogue's network error
// when nothing answered or no song could be downloaded; 2 on bad arguments.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "dovenila/dovenila.h"
#include "eventos/error_motor.h"
#include "eventos/errores.h"
#include "herramientas/herramientas.h"
#include "herramientas/programa.h"
#include "plataforma/interrupcion.h"

namespace {

const char* kUso = "usage: dovenila [-h] --out OUT [--per PER] [--offset OFFSET] [--avoid [AVOID ...]] queries [queries ...]";

// The search the command line asks for.
struct Busqueda {
  std::vector<std::string> queries;
  std::string out;
  int per = 2, offset = 0;
  std::optional<std::vector<std::string>> avoid;
};

[[noreturn]] void mal(const std::string& error) {
  throw herramientas::SalidaPedida(std::string(kUso) + "\ndovenila: error: " + error, 2);
}

// An argument that names an option: "-" and more, except a negative number (a value).
bool es_opcion(const std::string& a) {
  if (a.size() < 2 || a[0] != '-') return false;
  const std::size_t cifras = a.find_first_not_of("0123456789.", 1);
  return cifras != std::string::npos || a.find_first_of("0123456789", 1) == std::string::npos;
}

bool entero(const std::string& t, int& v) {
  try {
    std::size_t fin = 0;
    v = std::stoi(t, &fin);
    return fin == t.size();
  } catch (const std::exception&) {
    return false;
  }
}

// `args` without the program name. Throws SalidaPedida with the usage error (2) or after the help (0).
Busqueda leer_linea(const std::vector<std::string>& args) {
  Busqueda b;
  std::optional<std::string> out;
  bool en_avoid = false;
  bool solo_posicionales = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool opcion = !solo_posicionales && es_opcion(a);
    if (!opcion) {
      if (en_avoid) {
        b.avoid->push_back(a);
      } else {
        b.queries.push_back(a);
      }
      continue;
    }
    en_avoid = false;
    if (a == "--") {
      solo_posicionales = true;
    } else if (a == "-h" || a == "--help") {
      std::cout << kUso << "\n\nSearch + download music candidates\n\npositional arguments:\n  queries\n\noptions:\n"
                << "  -h, --help            show this help message and exit\n  --out OUT\n  --per PER\n"
                << "  --offset OFFSET\n  --avoid [AVOID ...]\n";
      throw herramientas::SalidaPedida("", 0);
    } else if (a == "--avoid") {
      if (!b.avoid) b.avoid.emplace();
      en_avoid = true;
    } else if (a == "--out" || a == "--per" || a == "--offset") {
      if (i + 1 >= args.size() || es_opcion(args[i + 1])) mal("argument " + a + ": expected one argument");
      const std::string& v = args[++i];
      if (a == "--out") {
        out = v;
      } else if (!entero(v, a == "--per" ? b.per : b.offset)) {
        mal("argument " + a + ": invalid int value: '" + v + "'");
      }
    } else {
      mal("unrecognized arguments: " + a);
    }
  }
  if (!out && b.queries.empty()) mal("the following arguments are required: queries, --out");
  if (!out) mal("the following arguments are required: --out");
  if (b.queries.empty()) mal("the following arguments are required: queries");
  b.out = *out;
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  try {
    return herramientas::programa(
        [&] {
          const Busqueda b = leer_linea(std::vector<std::string>(argv + 1, argv + argc));
          dovenila::YouTubeSource fuente;
          const herramientas::Json r = fuente.search_and_download(b.queries, b.out, b.per, b.offset, b.avoid);
          // No search answered, or no song could be downloaded: the network's error in place of a list.
          if (r.empty() && (fuente.sin_respuesta() || fuente.sin_descargas())) {
            dovenila::linea(eventos::linea_error(eventos::ErrorMotor("sin_conexion")));
            throw herramientas::SalidaPedida("", 1);
          }
          std::cout << herramientas::volcar(r, herramientas::kFormaIndent2Utf8) << std::endl;
        },
        [] { return 128 + plataforma::senal_interrupcion(); }, herramientas::GRACIA_INTERRUPCION_S);
  } catch (const std::exception& e) {
    std::cerr << "dovenila: " << e.what() << '\n';
    return 1;
  }
}
