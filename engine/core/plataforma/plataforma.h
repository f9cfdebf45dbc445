// The whole operating-system layer.
#pragma once

#include "plataforma/archivos.h"
#include "plataforma/errores.h"
#include "plataforma/imagen.h"
#include "plataforma/interrupcion.h"
#include "plataforma/procesos.h"
#include "plataforma/sistema.h"
#include "plataforma/subproceso.h"
