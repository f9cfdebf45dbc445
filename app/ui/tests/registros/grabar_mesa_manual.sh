#!/bin/sh
# Records what the engine answers when a clip is marked as a speech by hand, and the table it
# publishes afterwards: three generated clips of one camera, the first two back to back (the
# camera split the recording) and the third much later, analysed and built; then the first
# marked. Usage: grabar_mesa_manual.sh <ruvo> (writes manual_marcar.json and mesa_manual.json here)
set -eu
ruvo=$(realpath "$1")
aqui=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/CamA"
for par in a:10:00:00 b:10:00:04.5 c:10:01:00; do
  n=${par%%:*}
  hora=${par#*:}
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=320x180:rate=25:duration=4" -f lavfi -i "sine=f=440:duration=4" \
    -metadata "creation_time=2026-06-20T${hora}Z" -c:v libx264 -pix_fmt yuv420p -c:a aac "$t/CamA/$n.mp4"
done
"$ruvo" crear --proyecto "$t/Brindis" --nombre Brindis --camara "A=$t/CamA" --sin-transcribir --sin-discursos >/dev/null
"$ruvo" analizar --proyecto "$t/Brindis" >/dev/null 2>&1
"$ruvo" armar --proyecto "$t/Brindis" --interfaz es >/dev/null 2>&1
cp "$t/Brindis/mesa.json" "$aqui/mesa_sin_manual.json"
"$ruvo" decidir-discursos --proyecto "$t/Brindis" --marcar "$t/CamA/a.mp4" | grep '"tipo": *"resultado"' > "$aqui/manual_marcar.json"
"$ruvo" armar --proyecto "$t/Brindis" --interfaz es >/dev/null 2>&1
cp "$t/Brindis/mesa.json" "$aqui/mesa_manual.json"
