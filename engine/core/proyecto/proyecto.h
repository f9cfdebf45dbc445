// Module `proyecto`: what a project is and may do. The manifest `proyecto.json` and its job
// record, the one-job lock `.ruvo.lock`, disks and space, program-made names, camera ids, the
// folder inspection with its time estimate, and the project state; the upkeep of a project
// (discard, duplicate, disk use, freeing space, camera list, cut summary) and the loose-file
// sources `solo`.
#pragma once

#include "proyecto/actualizar.h"
#include "proyecto/arbol.h"
#include "proyecto/bloqueo.h"
#include "proyecto/camaras.h"
#include "proyecto/descartar.h"
#include "proyecto/descartes.h"
#include "proyecto/discos.h"
#include "proyecto/duplicar.h"
#include "proyecto/editar_camaras.h"
#include "proyecto/espacio.h"
#include "proyecto/estado.h"
#include "proyecto/revision_carpetas.h"
#include "proyecto/mantenimiento.h"
#include "proyecto/manifiesto.h"
#include "proyecto/material.h"
#include "proyecto/programa.h"
#include "proyecto/propios.h"
#include "proyecto/resumen.h"
#include "proyecto/servicios.h"
#include "proyecto/solo.h"
