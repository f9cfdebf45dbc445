// The cut command `armar` and the speech probe (module ruvo_armar): the plan builder's options for a
// project, which stages the bar announces and whether a quick rebuild is honoured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "herramientas/json.h"
#include "ruvo/linea.h"
#include "tramonte/servicios_corte.h"
#include "tramonte/tramonte.h"

namespace ruvo {

// True exactly when `rapido` is asked and the last build completed (`armado_ok`).
bool _rapido_valido(const herramientas::Json& p, bool rapido);
// The stage ids of the cut this run will not announce: [], ["gente"] or ["curvas", "gente"]
// (`pf`: the build's curve measurement).
std::vector<std::string> _sin_armar(const std::filesystem::path& d, const herramientas::Json& p, bool rapido,
                                    const tramonte::Perfiles& pf);
// The builder's options for the project `d` with manifest `p`.
tramonte::OpcionesArmado _opciones_armar(const std::filesystem::path& d, const herramientas::Json& p, bool rapido = false);
// The speech probe's options for the project `d`: its speech candidates with the engine's style file.
tramonte::OpcionesArmado _opciones_discursos(const std::filesystem::path& d);
// The style file beside the engine's own program files (links resolved).
std::string _estilo();

// The plan builder's services of this engine (arranque_armar.cpp): the neighbours of every build
// with the live view and the saved table controls, and the builder's own stages.
tramonte::ServiciosCorte servicios_del_armado();

// The `armar` command of options `o` with the builder's services `servicios` (the command itself
// runs it with servicios_del_armado).
void armar_con(const Opciones& o, const tramonte::ServiciosCorte& servicios);

}  // namespace ruvo
