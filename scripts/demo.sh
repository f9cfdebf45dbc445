#!/usr/bin/env bash
# Builds a small sample event from generated media and runs the furthest step of the main job on it.
set -euo pipefail
build="${1:-build}"
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$top/demo-out"
bin="$top/$build/bin"
mkdir -p "$out"
if [ -x "$bin/generar_medios" ]; then
  "$bin/generar_medios" "$out/evento"
  echo "demo: sample event in $out/evento"
else
  echo "demo: the media generator is not built" >&2
  exit 1
fi
