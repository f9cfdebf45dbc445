// The recorder audio of a plan folder for the timeline document: the measured recorder records
// with the files the user linked to clips, and the replacement plan of a timeline over them.
#pragma once

#include "lurdeco/linea.h"

namespace lurdeco {

// The document's recorder audio from the recorder module's functions.
ServiciosMicrofonos microfonos_de_grabadoras();

}  // namespace lurdeco
