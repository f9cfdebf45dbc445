#!/usr/bin/env bash
# Builds a small sample event from generated media, creates a project on it with the engine,
# analyses it and prints the project's state and where the analysis files are.
set -euo pipefail
build="${1:-build}"
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$top/demo-out"
bin="$top/$build/bin"
mkdir -p "$out"
if [ ! -x "$bin/generar_medios" ] || [ ! -x "$bin/ruvo" ]; then
  echo "demo: build the media generator and the engine first (make build)" >&2
  exit 1
fi

evento="$out/evento"
proyecto="$out/proyecto"
"$bin/generar_medios" "$evento"
echo "demo: sample event in $evento"

# Each engine command prints one JSON event per line; the answer is the "resultado" line.
resultado() { grep '"tipo": "resultado"' || { echo "demo: the engine gave no result" >&2; return 1; }; }

# Speech is transcribed only when the Whisper weights are installed in the engine runtime.
transcribir=(--sin-transcribir)
if [ -n "${QUELMORA_BASE:-}" ] && [ -f "$QUELMORA_BASE/modelos/whisper-base/model.safetensors" ]; then
  transcribir=()
  echo "demo: creating the project (transcription on: Whisper weights found in $QUELMORA_BASE/modelos)"
else
  echo "demo: creating the project (transcription off: no Whisper weights are installed here)"
fi
rm -rf "$proyecto"
"$bin/ruvo" crear --proyecto "$proyecto" --nombre "Evento de muestra" \
  --camara "Cámara A=$evento/CamaraA" --camara "Cámara B=$evento/CamaraB" \
  --audio "$evento/Audio" ${transcribir[@]+"${transcribir[@]}"} | resultado

echo "demo: analysing the footage (log in $proyecto/registros/)"
"$bin/ruvo" analizar --proyecto "$proyecto" | grep -E '"tipo": "(etapa|aviso|error|fin)"'

echo "demo: project state"
"$bin/ruvo" estado --proyecto "$proyecto" | grep -E '"tipo": "(resultado|error)"'

echo "demo: project in $proyecto (manifest: $proyecto/proyecto.json)"
echo "demo: analysis in $proyecto/footage_analysis.json, transcripts in $proyecto/transcripts.json"

echo "demo: building the cut (edit plan in $proyecto/edit_plan.json)"
armado=$("$bin/ruvo" armar --proyecto "$proyecto" || true)
grep -E '"tipo": "(etapas|etapa|aviso|error|resultado|fin)"' <<<"$armado" || true
if grep -q '"codigo": "sin_corte"' <<<"$armado"; then
  echo "demo: the plan is written but its timeline is empty: no shot of the sample event passed the selection"
fi
if [ -f "$proyecto/timeline.xml" ]; then
  echo "demo: timeline document for the editing host in $proyecto/timeline.xml (again by hand: $bin/lurdeco --edit-plan $proyecto/edit_plan.json --sequence 1)"
fi
