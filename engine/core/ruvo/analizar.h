// The analysis command `analizar` (module ruvo_analisis): the footage analyser's options for a
// project.
#pragma once

#include <filesystem>

#include "herramientas/json.h"
#include "ostrival/analisis_opciones.h"
#include "ruvo/linea.h"

namespace ostrival {
struct ServiciosAnalisis;
struct ServiciosRelojes;
}
namespace kastovin {
struct ServiciosSync;
}
namespace velandra {
struct CargadorModelo;
}

namespace ruvo {

// The analyser's options for the project `d` with manifest `p`: the recording days' manifest when
// the project has days, else its cameras' folders; the output in `d`; transcription and the
// event's languages as the manifest says.
ostrival::OpcionesAnalisis _opciones_analisis(const std::filesystem::path& d, const herramientas::Json& p);

// The clock correction of this engine (arranque_analisis.cpp): the clock module over the real audio
// services, with the candidate table's publisher. The analysis' clock step has it among the
// analysis' services; `ruvo reloj` measures with its audio services.
ostrival::ServiciosRelojes servicios_de_relojes();

// The camera-to-camera sync's sound of doubtful clips for the recording sessions (the analysis'
// and `ruvo reloj`'s).
kastovin::ServiciosSync servicios_de_sesiones();

// What the analysis asks of the modules above it (arranque_analisis.cpp): the table, the voice, the
// frame reader, the media index, the audience reactions, the highlight regions and the clock
// correction. The analysis command hands it to the analysis run.
ostrival::ServiciosAnalisis servicios_del_analisis();

// The `analizar` command of options `o`, whose recorder measurement loads its speech model through
// `modelo_grabadora` (the command itself runs it with the default, Whisper's).
void analizar_con(const Opciones& o, const velandra::CargadorModelo& modelo_grabadora);

}  // namespace ruvo
