// Module `proyecto`: what a project is and may do. The manifest `proyecto.json` and its job
// record, the one-job lock `.ruvo.lock`, disks and space, program-made names, camera ids, the
// folder inspection with its time estimate, and the project state.
#pragma once

#include "proyecto/actualizar.h"
#include "proyecto/bloqueo.h"
#include "proyecto/camaras.h"
#include "proyecto/discos.h"
#include "proyecto/estado.h"
#include "proyecto/inspeccion.h"
#include "proyecto/manifiesto.h"
#include "proyecto/programa.h"
#include "proyecto/servicios.h"
