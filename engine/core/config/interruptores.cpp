/*
 * Each function hands one fixed variable name to interruptor and returns its answer without
 * storing it, so neither the reading of the text nor the default is decided here.
 */
#include "config/interruptores.h"

#include "ajustes_base/ajustes.h"

namespace config {

bool armado_curvas() { return interruptor("RUVO_ARMADO_CURVAS"); }
bool mic_solo_voz() { return interruptor("RUVO_MIC_SOLO_VOZ"); }
bool personas_analisis() { return interruptor("RUVO_PERSONAS_ANALISIS"); }
bool pelbrano() { return interruptor("RUVO_PELBRANO"); }
bool voz_del_microfono() { return interruptor("RUVO_VOZ_DEL_MICROFONO"); }
bool proxy_liviano() { return interruptor("RUVO_PROXY_LIVIANO"); }
bool personas_sola() { return interruptor("RUVO_PERSONAS_SOLA"); }
bool personas_discurso() { return interruptor("RUVO_PERSONAS_DISCURSO"); }

}  // namespace config
