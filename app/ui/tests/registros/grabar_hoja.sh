#!/bin/sh
# Records the contact sheet's answers the sheet-loading tests replay: a project made by `ruvo crear`
# on one generated clip and cut, its sheet before and after its thumbnails, the thumbnail job that
# makes them and the one that finds nothing left to make. Usage: grabar_hoja.sh <ruvo>
. "$(dirname "$0")/boda.sh"
boda 12
"$ruvo" analizar --proyecto "$t/Boda" >/dev/null 2>&1
"$ruvo" armar --proyecto "$t/Boda" >/dev/null 2>&1
"$ruvo" hoja --proyecto "$t/Boda" >"$aqui/hoja_sin_miniaturas.ndjson"
"$ruvo" miniaturas --proyecto "$t/Boda" >"$aqui/miniaturas.ndjson" 2>/dev/null
"$ruvo" miniaturas --proyecto "$t/Boda" >"$aqui/miniaturas_nada.ndjson" 2>/dev/null
"$ruvo" hoja --proyecto "$t/Boda" >"$aqui/hoja_con_miniaturas.ndjson"
