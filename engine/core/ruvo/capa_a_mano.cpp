// The hand-marked speech layer (firolento) in the hooks that reach it: the speech decisions
// command, the files that go whole into the cut, and the candidate table's review list.
#include <set>
#include <string>

#include "firolento/firolento.h"
#include "mesa/servicios.h"
#include "proyecto/servicios.h"
#include "ruvo/discursos_a_mano.h"

namespace ruvo {

namespace {

// The layer's refusals in the command's terms.
template <class F>
auto con_rechazos(F&& f) {
  try {
    return f();
  } catch (const firolento::SinAnalizar& e) {
    throw ManoSinAnalizar(e.what());
  } catch (const firolento::Invalido& e) {
    throw ManoInvalido(e.what());
  } catch (const firolento::Ilegible& e) {
    throw ManoIlegible(e.what());
  }
}

}  // namespace

void instalar_discursos_a_mano() {
  auto& capa = discursos_a_mano();
  if (!capa.marcar)
    capa.marcar = [](const std::filesystem::path& d, const std::vector<std::string>& rutas) {
      return con_rechazos([&] {
        auto m = firolento::marcar(d, rutas);
        return Marcados{std::move(m.lista), std::move(m.cambiados), std::move(m.sumados)};
      });
    };
  if (!capa.poner)
    capa.poner = [](const std::filesystem::path& d, const herramientas::Json& cambios) {
      return con_rechazos([&] { return firolento::poner(d, cambios); });
    };
  auto& p = proyecto::servicios();
  if (!p.archivos_a_mano)
    p.archivos_a_mano = [](const std::filesystem::path& d) { return firolento::archivos(firolento::leer(d)); };
  auto& m = mesa::servicios();
  if (!m.firolento_rotos) m.firolento_rotos = [](const std::filesystem::path& d) { return firolento::rotos(d); };
  if (!m.firolento_leer) m.firolento_leer = [](const std::filesystem::path& d) { return firolento::leer(d); };
}

}  // namespace ruvo
