#!/bin/sh
# Records the tables the engine publishes with speeches. First three generated clips of one
# camera, analysed, the engine's candidates file written as its probe writes it (the first and
# last strong), and built (mesa_discursos.json). Then a clip marked as a speech by hand: three
# clips of one camera, the first two back to back (the camera split the recording) and the third
# a minute later, analysed and built (mesa_sin_manual.json), the first marked (the engine's answer,
# manual_marcar.json) and built again (mesa_manual.json).
# Usage: grabar_mesa_discursos.sh <ruvo> (writes those files here)
set -eu
ruvo=$(realpath "$1")
aqui=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/CamA"
for n in a b c; do
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=320x180:rate=25:duration=4" -f lavfi -i "sine=f=440:duration=4" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac "$t/CamA/$n.mp4"
done
"$ruvo" crear --proyecto "$t/Brindis" --nombre Brindis --camara "A=$t/CamA" --sin-transcribir >/dev/null
"$ruvo" analizar --proyecto "$t/Brindis" >/dev/null 2>&1
printf '{"candidates": [%s, %s, %s]}\n' \
  "{\"video_file\": \"$t/CamA/a.mp4\", \"file_name\": \"a.mp4\", \"speech_duration\": 4, \"strong\": true}" \
  "{\"video_file\": \"$t/CamA/b.mp4\", \"file_name\": \"b.mp4\", \"speech_duration\": 4, \"strong\": false}" \
  "{\"video_file\": \"$t/CamA/c.mp4\", \"file_name\": \"c.mp4\", \"speech_duration\": 4, \"strong\": true}" \
  > "$t/Brindis/speech_candidates.json"
"$ruvo" armar --proyecto "$t/Brindis" --interfaz es >/dev/null 2>&1
cp "$t/Brindis/mesa.json" "$aqui/mesa_discursos.json"

mkdir -p "$t/CamM"
for par in a:10:00:00 b:10:00:04 c:10:01:00; do
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=320x180:rate=25:duration=4" -f lavfi -i "sine=f=440:duration=4" \
    -metadata "creation_time=2026-06-20T${par#*:}Z" -c:v libx264 -pix_fmt yuv420p -c:a aac "$t/CamM/${par%%:*}.mp4"
done
"$ruvo" crear --proyecto "$t/Manual" --nombre Manual --camara "A=$t/CamM" --sin-transcribir --sin-discursos >/dev/null
"$ruvo" analizar --proyecto "$t/Manual" >/dev/null 2>&1
"$ruvo" armar --proyecto "$t/Manual" --interfaz es >/dev/null 2>&1
cp "$t/Manual/mesa.json" "$aqui/mesa_sin_manual.json"
"$ruvo" decidir-discursos --proyecto "$t/Manual" --marcar "$t/CamM/a.mp4" | grep '"tipo": *"resultado"' > "$aqui/manual_marcar.json"
"$ruvo" armar --proyecto "$t/Manual" --interfaz es >/dev/null 2>&1
cp "$t/Manual/mesa.json" "$aqui/mesa_manual.json"
