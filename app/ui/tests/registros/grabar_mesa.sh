#!/bin/sh
# Records the table the engine publishes for a built cut: a project made by `ruvo crear` on
# generated clips of two cameras, analysed and built. Usage: grabar_mesa.sh <ruvo>
# (writes mesa_armada.json next to this script)
set -eu
ruvo=$(realpath "$1")
aqui=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/cam" "$t/cam2"
clip() {
  ffmpeg -loglevel error -f lavfi -i "$1=size=320x240:rate=25" -f lavfi -i "sine=f=$2" -t 20 \
    -c:v libx264 -c:a aac "$3"
}
clip testsrc 440 "$t/cam/a.mp4"
clip mandelbrot 330 "$t/cam/b.mp4"
clip testsrc2 550 "$t/cam2/c.mp4"
clip life 220 "$t/cam2/d.mp4"
"$ruvo" crear --proyecto "$t/Boda" --nombre Boda --camara "A=$t/cam" --camara "B=$t/cam2" --sin-discursos --sin-transcribir >/dev/null
"$ruvo" analizar --proyecto "$t/Boda" >/dev/null 2>&1
"$ruvo" armar --proyecto "$t/Boda" --interfaz es >/dev/null 2>&1
cp "$t/Boda/mesa.json" "$aqui/mesa_armada.json"
