// Feature switches: each reads its RUVO_ variable at every call (the default stands in when it
// is unset) and is on exactly when the text is "1".
#pragma once

namespace config {

bool armado_curvas();       // RUVO_ARMADO_CURVAS, default on
bool mic_solo_voz();        // RUVO_MIC_SOLO_VOZ, default on
bool personas_analisis();   // RUVO_PERSONAS_ANALISIS, default on
bool pelbrano();            // RUVO_PELBRANO, default off
bool voz_del_microfono();   // RUVO_VOZ_DEL_MICROFONO, default off
bool proxy_liviano();       // RUVO_PROXY_LIVIANO, default off
bool personas_sola();       // RUVO_PERSONAS_SOLA, default off
bool personas_discurso();   // RUVO_PERSONAS_DISCURSO, default on

}  // namespace config
