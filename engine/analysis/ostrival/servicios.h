// What the analysis asks of the modules above it, in one struct: the candidate table's publisher
// and provisional rows, the per-second voice of long clips, the frame reader's rotation table, the
// exact frame reader of the orientation detector and the media index's services for the viewer
// copy. The program builds it once at start-up (the analysis module's installer, or the analyser's
// own main) and installs it whole; an empty member is a service this engine lacks, and each reader
// says what the analysis does without it (mesa_cola.h, curvas_almacen.h, orientacion_detector.h,
// escenas_pasada.h).
#pragma once

#include "ostrival/curvas_almacen.h"
#include "ostrival/escenas_pasada.h"
#include "ostrival/mesa_cola.h"
#include "ostrival/orientacion_detector.h"

namespace ostrival {

struct ServiciosAnalisis {
  PublicarMesa publicar_mesa;
  ProvisoriosMesa provisorios_mesa;
  VozPorSegundo voz_por_segundo;
  TablaRotaciones rotaciones;
  AbrirLectorExacto lector_exacto;
  ServiciosVisor visor;
};

// Replaces the whole set (an empty struct removes every service); thread-safe.
void instalar_servicios_analisis(ServiciosAnalisis s);
// A copy of the set in force.
ServiciosAnalisis servicios_analisis();

}  // namespace ostrival
