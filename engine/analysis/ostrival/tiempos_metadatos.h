// The recording time a clip's own metadata states (phone network time, Sony sidecar): the clock
// module's reader, under the analyser's names.
#pragma once

#include "relojes/metadatos.h"

namespace ostrival {

using relojes::epoch_de;
using relojes::tags_del_archivo;
using relojes::hora_por_metadatos;
using relojes::leer_xml_sony;
using relojes::sidecar_sony;

}  // namespace ostrival
