// The speech probe of the cut module: the plan builder's entry run in this process with
// "--speech-candidates" and the engine's style file, registered for `discursos` and the analysis.
#include "ruvo/armar.h"
#include "ruvo/discursos.h"
#include "tramonte/tramonte.h"

namespace ruvo {

std::vector<std::string> _argv_discursos(const std::filesystem::path& d) {
  return {"tramonte", d.string(), "--speech-candidates", "--style", _estilo()};
}

EntradaConstructor& entrada_constructor() {
  static auto* e = new EntradaConstructor([](const std::vector<std::string>& argv) { tramonte::main(argv); });
  return *e;
}

namespace {

const bool registrada = [] {
  sonda_registrada() = [](const std::filesystem::path& d) { entrada_constructor()(_argv_discursos(d)); };
  return true;
}();

}  // namespace

}  // namespace ruvo
