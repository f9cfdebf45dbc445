// What the plan builder asks of the modules above it, in one struct: the window profiles (profile
// cache, curve modes, curve measurement, clip profiles), the project's records, the timeline XML
// exporter, the discard labels, the music version, the plan's last steps, the user's hand layers
// (hand-marked speeches and pins) and the live view of the shot being decided. The program builds
// it once at start-up (the cut module's installer, or the builder's own main) and installs it whole
// with the builder's own stages; an empty member is a neighbour this engine lacks, with the
// meaning its interface gives it (vecinos.h, seleccion_vecinos.h, servicios_calidad.h, apilado.h).
// A program that stands in for some of them installs the set first, then replaces those members.
#pragma once

#include <functional>
#include <string>

#include "herramientas/json.h"
#include "tramonte/seleccion_vecinos.h"
#include "tramonte/servicios_calidad.h"
#include "tramonte/vecinos.h"

namespace tramonte {

struct ServiciosCorte {
  Perfiles perfiles;
  Proyecto proyecto;
  Exportador exportador;
  // A discard's label: the plan's discards and the speech angles the stacking leaves out.
  std::function<Json(const Json& descarte)> rotulo;
  std::function<Json(Json& plan, const fs::path&)> ensure_music;
  // Stacking, microphones and strongest parts, before the reasons.
  std::function<void(Corrida&, Json& plan)> finales;
  decltype(Ensamblado::firolento_leer) firolento_leer;
  decltype(Ensamblado::firolento_aplicar) firolento_aplicar;
  decltype(Ensamblado::rescates_leer) rescates_leer;
  decltype(Ensamblado::rescates_aplicar) rescates_aplicar;
  decltype(ServiciosCalidad::plano) plano;
};

// Puts the set into the builder's interfaces (vecinos(), ensamblado(), servicios_calidad(),
// servicios_apilado()), each member replacing the one in force, and the builder's own selection,
// quality and joining stages beside them.
void instalar_servicios_corte(ServiciosCorte s);

}  // namespace tramonte
