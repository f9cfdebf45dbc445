// Module `medios`: the media index medios.json of a project (file key, technical record,
// waveform in the pack ondas/, viewer copy in proxies/, marks) and the media run that fills it.
#pragma once

#include "medios/ajustes.h"
#include "medios/corrida.h"
#include "medios/indice.h"
#include "medios/metadatos.h"
#include "medios/ondas.h"
#include "medios/proxy.h"
#include "medios/sonda.h"
