// The event contract in one include: channel, emitters, errors, stages, progress, heartbeat,
// timing record, end by signal and live viewer frames.
#pragma once

#include "eventos/canal.h"
#include "eventos/catalogo.h"
#include "eventos/emisores.h"
#include "eventos/error_motor.h"
#include "eventos/errores.h"
#include "eventos/etapas.h"
#include "eventos/latido.h"
#include "eventos/ocupado.h"
#include "eventos/progreso.h"
#include "eventos/senal.h"
#include "eventos/tiempos.h"
#include "eventos/vista.h"
