#!/usr/bin/env bash
# Takes the README's picture of the window: runs insere9 on a fresh demo
# installation under a private Xvfb, waits for the run to finish and saves
# the window as a PNG.
#
#   scripts/demo-captura.sh [IMAGE]     default docs/insere9-janela.png
#
# Needs Xvfb and xdotool (packages xvfb, xdotool); builds the program and the
# capture tool in build-run/, as run.sh does.
set -euo pipefail

raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
imagem=${1:-$raiz/docs/insere9-janela.png}
for ferramenta in Xvfb xdotool; do
  command -v "$ferramenta" >/dev/null || { echo "$ferramenta não encontrado" >&2; exit 1; }
done

cd "$raiz"
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DINSERE9_TESTS=OFF >/dev/null
cmake --build build-run -j2 --target insere9 insere9-console insere9-captura-tela >/dev/null

tmp=$(mktemp -d)
pid_x=""
pid_programa=""
encerra() {
  [[ -n "$pid_programa" ]] && kill "$pid_programa" 2>/dev/null || true
  [[ -n "$pid_x" ]] && kill "$pid_x" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap encerra EXIT

INSERE9_PROGRAMAS=build-run/app scripts/demo-prepara.sh "$tmp/demo" >/dev/null

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pid_x=$!
for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")"

env -u QT_QPA_PLATFORM WINDIR="$tmp/demo" FIREBIRD_LOCK="$tmp/demo/.lock" LANG=C.UTF-8 \
  build-run/app/insere9 >"$tmp/insere9.log" 2>&1 &
pid_programa=$!

janela=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid_programa" | head -n 1)
# The run starts 100 ms after the window appears and takes about a second on
# the demo databases.
sleep 4
eval "$(xdotool getwindowgeometry --shell "$janela")"
mkdir -p "$(dirname "$imagem")"
build-run/app/insere9-captura-tela "$imagem" "$X" "$Y" "$WIDTH" "$HEIGHT"
echo "Imagem salva em $imagem"
