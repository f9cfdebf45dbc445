// The hand-marked speech layer (firolento) in the speech decisions command (the project's and the
// candidate table's services reach it from arranque.cpp).
#include <set>
#include <string>

#include "firolento/firolento.h"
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

DiscursosAMano discursos_a_mano_del_motor() {
  DiscursosAMano capa;
  capa.marcar = [](const std::filesystem::path& d, const std::vector<std::string>& rutas) {
    return con_rechazos([&] {
      auto m = firolento::marcar(d, rutas);
      return Marcados{std::move(m.lista), std::move(m.cambiados), std::move(m.sumados)};
    });
  };
  capa.poner = [](const std::filesystem::path& d, const herramientas::Json& cambios) {
    return con_rechazos([&] { return firolento::poner(d, cambios); });
  };
  return capa;
}

}  // namespace ruvo
