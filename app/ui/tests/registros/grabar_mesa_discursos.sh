#!/bin/sh
# Records the table the engine publishes with speeches: three generated clips of one camera,
# analysed, the engine's candidates file written as its probe writes it (the first and last
# strong), and built. Usage: grabar_mesa_discursos.sh <ruvo> (writes mesa_discursos.json here)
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
