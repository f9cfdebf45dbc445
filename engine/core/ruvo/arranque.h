// Start-up wiring of the upper modules into the hooks of the lower ones (arranque.cpp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace proyecto {
struct ServiciosMantenimiento;
struct Servicios;
}
namespace medios {
struct ServiciosMedios;
}
namespace mesa {
struct Servicios;
}
namespace velandra {
struct ServiciosGrabadora;
}

namespace ruvo {

// Wires the process's task provider and hooks. Called once, first thing in the engine and in its
// worker processes (they load models too).
void instalar_modulos();

// The module a worker loads to find the task or initialiser `nombre`: the one that registers it
// (nothing for a name no module registers).
std::optional<std::string> modulo_de_tarea(const std::string& nombre);

// The candidate table's services of this engine: the cut's rows and controls, the pins, the
// thumbnails, the hand-marked speeches, the recorder results, the speeches and microphone lanes.
mesa::Servicios servicios_de_la_mesa();

// The project upkeep's services of this engine: the media index, the loose-file lists, the
// thumbnails, the table, the discard labels, the saved controls and the pins.
proyecto::ServiciosMantenimiento servicios_de_mantenimiento();

// What module `proyecto` asks of this engine: the camera model, the recorder files, the
// microphone results, the background search, the media index, the thumbnails, the hand-marked
// speeches and the cut summary.
proyecto::Servicios servicios_del_proyecto();

// The media run's services of this engine: the candidate table is republished by the table module.
medios::ServiciosMedios servicios_de_medios();

// The recorder run's services of this engine: the key moments hear the audience through the
// reaction detector; the results file is velandra.json.
velandra::ServiciosGrabadora servicios_de_grabadora();

}  // namespace ruvo
