// The microphone state of the angles of a speech, judged on what each angle puts into the cut.
#include <vector>

#include "discursos/discursos.h"
#include "filas/tramo.h"
#include "velandra/cobertura.h"
#include "velandra/usables.h"

namespace discursos {

std::string mic_de(const std::vector<std::string>& archivos, const Json& fa, const Json& fichas, const Json& usados) {
  const auto usables = velandra::audios_usables(fichas);
  const auto aproximados = velandra::audios_aproximados(fichas, fa);
  std::vector<Json> piezas;
  std::vector<std::pair<double, std::vector<velandra::TramoCubierto>>> coberturas;
  for (const std::string& vf : archivos) {
    std::optional<Tramo> usado;
    const Json& u = herramientas::miembro(usados, vf);
    if (u.is_array() && !u.empty()) usado = Tramo{u.at(0).get<double>(), u.at(1).get<double>()};
    // Without a used stretch the piece is built from the table alone. Each piece is measured here
    // against the placeable recordings only.
    piezas.push_back(filas::tramo(vf, fa, usado));
    coberturas.push_back(velandra::cobertura(piezas.back(), usables));
  }
  // One recording that covers the piece is enough; only when none does is a chain looked for.
  auto entera = [](const auto& cob) {
    const auto& [dur, caen] = cob;
    for (const auto& t : caen)
      if (velandra::cubre(dur, t.cub)) return true;
    return !velandra::encadenadas(dur, caen).empty();
  };
  // all_of is true for an empty list, so the emptiness test is what keeps a call without files
  // from being "verde".
  if (!coberturas.empty() && std::all_of(coberturas.begin(), coberturas.end(), entera)) return "verde";
  for (const auto& c : coberturas)
    if (!c.second.empty()) return "ambar";
  // Estimates are consulted last and can give at most "ambar", however much of the piece they
  // cover.
  for (const Json& p : piezas)
    if (!velandra::cobertura(p, aproximados).second.empty()) return "ambar";
  return "gris";
}

}  // namespace discursos
