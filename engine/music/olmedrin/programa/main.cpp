// The `olmedrin` program: the taste profile's votes, applied songs, forgetting and reset.
// `olmedrin applied <dir> | vote <dir> <id> <liked|disliked|none> | forget <id> | reset`; another
// line prints that usage and ends with status 1, as does an unreadable profile (its line printed).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "herramientas/herramientas.h"
#include "herramientas/programa.h"
#include "olmedrin/olmedrin.h"
#include "plataforma/interrupcion.h"

namespace {

// A message line on standard output, flushed at once, and the end with status 1.
[[noreturn]] void terminar(const std::string& texto) {
  const std::string l = texto + "\n";
  std::fwrite(l.data(), 1, l.size(), stdout);
  std::fflush(stdout);
  throw herramientas::SalidaPedida("", 1);
}

// One verb of the command line, `args` without the program name.
void correr(const std::vector<std::string>& args) {
  const std::string verbo = args.empty() ? "" : args[0];
  const std::size_t n = args.size();
  try {
    if (verbo == "applied" && n == 2) {
      olmedrin::record_applied(args[1]);
    } else if (verbo == "vote" && n == 4 && (args[3] == "liked" || args[3] == "disliked" || args[3] == "none")) {
      olmedrin::record_vote(args[1], args[2], args[3]);
    } else if (verbo == "forget" && n == 2) {
      olmedrin::forget(args[1]);
    } else if (verbo == "reset" && n == 1) {
      olmedrin::reset();
    } else {
      terminar("uso: olmedrin applied <dir> | vote <dir> <id> <liked|disliked|none> | forget <id> | reset");
    }
  } catch (const olmedrin::PerfilIlegible& e) {
    terminar(e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  plataforma::instalar_manejadores_interrupcion();
  try {
    return herramientas::programa([&] { correr(std::vector<std::string>(argv + 1, argv + argc)); },
                                  [] { return 128 + plataforma::senal_interrupcion(); },
                                  herramientas::GRACIA_INTERRUPCION_S);
  } catch (const std::exception& e) {
    std::cerr << "olmedrin: " << e.what() << '\n';
    return 1;
  }
}
