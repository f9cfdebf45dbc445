#include "config/interruptores.h"

#include <cstdlib>
#include <string_view>
#include "config/ajustes.h"


namespace config {

namespace {

bool interruptor(const char* variable, std::string_view defecto) {
  const char* v = ajuste(variable);
  return (v != nullptr ? std::string_view(v) : defecto) == "1";
}

}  // namespace

bool armado_curvas() { return interruptor("RUVO_ARMADO_CURVAS", "1"); }
bool mic_solo_voz() { return interruptor("RUVO_MIC_SOLO_VOZ", "1"); }
bool personas_analisis() { return interruptor("RUVO_PERSONAS_ANALISIS", "1"); }
bool pelbrano() { return interruptor("RUVO_PELBRANO", "0"); }
bool voz_del_microfono() { return interruptor("RUVO_VOZ_DEL_MICROFONO", "0"); }
bool proxy_liviano() { return interruptor("RUVO_PROXY_LIVIANO", "0"); }
bool personas_sola() { return interruptor("RUVO_PERSONAS_SOLA", "0"); }
bool personas_discurso() { return interruptor("RUVO_PERSONAS_DISCURSO", "1"); }

}  // namespace config
