#!/bin/sh
# Runs one browser test file with node's runner. When the file failed and Chromium had ended on
# its own (banco.mjs prints the line below), the browser crashed under the file, not the page:
# the whole file runs once more, in a fresh node process with a fresh browser. A file that
# fails again, or fails with its browser alive, fails.
set -u
archivo=$1
marca="quelmora-banco: chromium terminó por su cuenta"
salida=$(mktemp)
trap 'rm -f "$salida"' EXIT
node --test "$archivo" >"$salida" 2>&1
r=$?
cat "$salida"
if [ "$r" -ne 0 ] && grep -qF "$marca" "$salida"; then
  echo "# Chromium terminó por su cuenta durante $archivo: el archivo corre otra vez"
  node --test "$archivo"
  r=$?
fi
exit "$r"
