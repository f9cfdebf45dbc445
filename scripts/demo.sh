#!/usr/bin/env bash
# Builds a small generated event (a day of speech-like sound filmed by two cameras over overlapping
# stretches, one clock off, and a recorder), creates a project on it with the engine, analyses it,
# builds the cut and prints a one-screen summary of it against the event's script.
set -euo pipefail
build="${1:-build}"
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$top/demo-out"
bin="$top/$build/bin"
mkdir -p "$out"
if [ ! -x "$bin/generar_medios" ] || [ ! -x "$bin/ruvo" ]; then
  echo "demo: build the media generator and the engine first (make build-demo)" >&2
  exit 1
fi

evento="$out/evento"
proyecto="$out/proyecto"
# Thirteen minutes of a day in small pictures at 5 frames a second: each camera holds over ten
# minutes of sound, which the clock step needs to match the two clocks.
"$bin/generar_medios" --dia 780 --fps 5 "$evento" | sed 's/^/demo: /'
echo "demo: event in $evento (its script, the truth, in $evento/guion.json)"

# Each engine command prints one JSON event per line; the answer is the "resultado" line.
resultado() { grep '"tipo": "resultado"' || { echo "demo: the engine gave no result" >&2; return 1; }; }

# Speech is transcribed only when the Whisper weights are installed in the engine runtime.
transcribir=(--sin-transcribir)
if [ -n "${QUELMORA_BASE:-}" ] && [ -f "$QUELMORA_BASE/modelos/whisper-base/model.safetensors" ]; then
  if [ ! -f "$top/$build/lib/libtranscriptor_red.so" ]; then
    echo "demo: Whisper weights are installed but the speech network is not built (make demo builds it when it finds them)" >&2
    exit 1
  fi
  transcribir=()
  echo "demo: creating the project (transcription on: Whisper weights found in $QUELMORA_BASE/modelos)"
else
  echo "demo: creating the project (transcription off: no Whisper weights are installed here)"
fi
rm -rf "$proyecto"
"$bin/ruvo" crear --proyecto "$proyecto" --nombre "Evento de muestra" \
  --camara "Cámara A=$evento/Camara1" --camara "Cámara B=$evento/Camara2" \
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

# One screen: the cut against its targets, its shots and cameras, the speeches kept, the clocks.
if [ -f "$proyecto/edit_plan.json" ]; then
  python3 - "$proyecto/edit_plan.json" "$proyecto/footage_analysis.json" "$evento/guion.json" <<'PY'
import json, os, sys
plan, fa, guion = (json.load(open(p)) for p in sys.argv[1:4])
def mmss(s): return "%d:%02d" % (int(s) // 60, int(round(s)) % 60)
principal = [e for e in plan["timeline"] if not e.get("track")]
print("demo: ---- the cut ----")
total = sum(e["duration"] for e in principal)
objetivo = sum(s["target_duration"] for s in plan["sections"])
print("demo: cut %s against targets adding up to %s (day of %s)" % (mmss(total), mmss(objetivo), mmss(guion["duracion_s"])))
for s in plan["sections"]:
    largo = sum(e["duration"] for e in principal if e["section"] == s["section"])
    print("demo:   [%-12s] %2d shot(s), %s (target %s)" % (s["section"], sum(1 for e in principal if e["section"] == s["section"]), mmss(largo), mmss(s["target_duration"])))
camaras = sorted({e.get("camera_id", "?") for e in plan["timeline"]})
print("demo: %d shot(s) on the main track, %d stacked angle(s); cameras used: %s" % (len(principal), len(plan["timeline"]) - len(principal), ", ".join(camaras)))
habla = [e for e in principal if e.get("is_speech") or e.get("full_speech")]
dia = {os.path.basename(t["archivo"]): t["inicio_s"] for t in guion["tomas"]}
oidas = [f for f in guion["frases"] if any(dia.get(os.path.basename(e["video_file"]), 0) + e["start"] < f["fin_s"] and dia.get(os.path.basename(e["video_file"]), 0) + e["end"] > f["inicio_s"] for e in principal)]
print("demo: %d speech shot(s); %d of the script's %d phrase(s) heard in the cut" % (len(habla), len(oidas), len(guion["frases"])))
for t in guion["tomas"]:
    fila = next((v for k, v in fa.items() if os.path.basename(k) == os.path.basename(t["archivo"])), None)
    if fila is not None and t["desfase_s"]:
        print("demo: clock of %s: %+.0f s off, corrected by %+.2f s" % (os.path.basename(t["archivo"]), t["desfase_s"], fila.get("sync_correction_s") or 0))
PY
fi
