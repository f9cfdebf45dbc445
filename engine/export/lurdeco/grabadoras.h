// The recorder audio of a plan folder for the timeline document: the measured recorder records
// with the files the user linked to clips, and the replacement plan of a timeline over them.
#pragma once

namespace lurdeco {

// Fills servicios_microfonos() with the recorder module's functions (members already set stay).
void instalar_grabadoras();

}  // namespace lurdeco
