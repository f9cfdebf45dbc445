#!/bin/sh
# Records the engine's answers the job-tracking tests replay: a project made by `ruvo crear` on
# one generated clip, its state before, during and after an analysis, a stop of a running job,
# and a media job. Usage: grabar.sh <ruvo>  (writes next to this script)
. "$(dirname "$0")/boda.sh"
boda 2
"$ruvo" extensiones >"$aqui/extensiones.ndjson"
"$ruvo" estado --proyecto "$t/Boda" >"$aqui/estado_nuevo.ndjson"
"$ruvo" estado --proyecto "$t/otra" >"$aqui/estado_movido.ndjson" || true
"$ruvo" detener --proyecto "$t/Boda" >"$aqui/detener_libre.ndjson"
"$ruvo" analizar --proyecto "$t/Boda" >/dev/null 2>&1 &
i=0
until "$ruvo" estado --proyecto "$t/Boda" >"$aqui/estado_corriendo.ndjson" &&
  grep -q '"estado": "corriendo"' "$aqui/estado_corriendo.ndjson"; do
  i=$((i + 1)); [ $i -lt 200 ] || exit 1; sleep 0.02
done
"$ruvo" detener --proyecto "$t/Boda" >"$aqui/detener_corriendo.ndjson"
wait || true
"$ruvo" estado --proyecto "$t/Boda" >"$aqui/estado_pausado.ndjson"
"$ruvo" analizar --proyecto "$t/Boda" >"$aqui/analizar.ndjson" 2>/dev/null || true
"$ruvo" estado --proyecto "$t/Boda" >"$aqui/estado_analizado.ndjson"
rm -rf "$t/Boda/medios" 2>/dev/null || true
"$ruvo" medios --proyecto "$t/Boda" >"$aqui/medios.ndjson" 2>/dev/null || true
"$ruvo" armar --proyecto "$t/Boda" --interfaz es >"$aqui/armar.ndjson" 2>/dev/null || true
"$ruvo" estado --proyecto "$t/Boda" >"$aqui/estado_armado.ndjson"
