// A warm rerun of the ticked run over 10 songs (audio and analysis caches in place, downloads
// answered at once) against reading their 10 `.music.json` files, in the same run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "grunelo/tests/escena.h"
#include "prueba/banco.h"

namespace {

using namespace grunelo_prueba;

// Standard output to /dev/null while `f` runs.
template <class F>
void callado(F&& f) {
  std::fflush(stdout);
  const int guardado = ::dup(1);
  const int nulo = ::open("/dev/null", O_WRONLY);
  ::dup2(nulo, 1);
  f();
  std::fflush(stdout);
  ::dup2(guardado, 1);
  ::close(nulo);
  ::close(guardado);
}

}  // namespace

int main() {
  Escena s;
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) {
    ids.push_back("cancion" + std::to_string(i));
    s.fuente.catalogo.push_back(entrada(ids.back(), "Canción " + std::to_string(i)));
  }
  callado([&] {
    s.pagina({{"event_type", "boda"}, {"wants", {"emotiva"}}});
    for (const auto& id : ids) s.cancion(id, {{"bpm", 80.0}});
    grunelo::prepare(s.datos.ruta(), ids, s.fuente, {}, s.al_tomar);
  });
  double rerun = 0;
  callado([&] { rerun = prueba::mediana_ms([&] { grunelo::prepare(s.datos.ruta(), ids, s.fuente, {}, s.al_tomar); }, 21); });
  const double lectura = prueba::mediana_ms([&] {
    for (const auto& id : ids) herramientas::leer_json(brelondo::ruta_cache(s.canciones() / (id + ".m4a")));
  }, 21);
  std::printf("warm rerun of 10 songs / reading their 10 .music.json: %.2f (%.2f ms / %.2f ms)\n", rerun / lectura,
              rerun, lectura);
  return 0;
}
