# Sourced by the recording scripts: `ruvo` (the engine given as $1), `aqui` (this folder), a
# temporary folder `t` removed on exit, and `boda <seconds>`, which makes the project "$t/Boda"
# with `ruvo crear` on one generated clip of camera A.
set -eu
ruvo=$(realpath "$1")
aqui=$(cd "$(dirname "$0")" && pwd)
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
boda() {
  mkdir -p "$t/cam"
  ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine -t "$1" \
    -c:v libx264 -c:a aac "$t/cam/a.mp4"
  "$ruvo" crear --proyecto "$t/Boda" --nombre Boda --camara "A=$t/cam" --sin-discursos --sin-transcribir >/dev/null
}
