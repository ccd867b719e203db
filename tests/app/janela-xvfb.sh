#!/usr/bin/env bash
# Starts insere9 on a demo installation under a private Xvfb and checks what
# the X server shows: the exact title bar text (Qt appends the application's
# display name to titles when one is set), the icon name, and the fixed size;
# then that SIGTERM ends it, and the title of a preview (--simular).
#   janela-xvfb.sh INSERE9 DEMO-PREPARA
# Exit 77 (skipped) when Xvfb, xprop or xdotool are missing.
set -euo pipefail

programa=$1
prepara=$2
for ferramenta in Xvfb xprop xdotool; do
  command -v "$ferramenta" >/dev/null || { echo "sem $ferramenta: teste ignorado"; exit 77; }
done

tmp=$(mktemp -d)
pid_x=""
pid_programa=""
encerra() {
  [[ -n "$pid_programa" ]] && kill -KILL "$pid_programa" 2>/dev/null || true
  [[ -n "$pid_x" ]] && kill "$pid_x" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap encerra EXIT

INSERE9_PROGRAMAS=$(dirname "$programa") "$prepara" "$tmp/demo" >/dev/null

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pid_x=$!
for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")"

env -u QT_QPA_PLATFORM WINDIR="$tmp/demo" INSERE9_PASTA_REGISTRO="$tmp/registro" FIREBIRD_LOCK="$tmp/demo/.lock" LC_ALL=C.UTF-8 \
  "$programa" >"$tmp/programa.log" 2>&1 &
pid_programa=$!

janela=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid_programa" | head -n 1)
falhas=0
confere() {  # confere DESCRIÇÃO OBTIDO ESPERADO
  if [[ "$2" == "$3" ]]; then
    echo "ok: $1"
  else
    echo "FALHA: $1"; echo "  obtido:   $2"; echo "  esperado: $3"; falhas=1
  fi
}
confere "título" "$(xprop -id "$janela" _NET_WM_NAME)" \
  '_NET_WM_NAME(UTF8_STRING) = "Insere dígito 9 em prefixos celulares"'
confere "nome do ícone" "$(xprop -id "$janela" _NET_WM_ICON_NAME)" \
  '_NET_WM_ICON_NAME(UTF8_STRING) = "Insere 9 em prefixos celulares"'
dicas=$(xprop -id "$janela" WM_NORMAL_HINTS)
confere "tamanho mínimo" "$(grep -o 'minimum size: .*' <<<"$dicas")" "minimum size: 642 by 455"
confere "tamanho máximo" "$(grep -o 'maximum size: .*' <<<"$dicas")" "maximum size: 642 by 455"

# Told to end (a desktop logging out, an administrator's kill), the program
# ends: the database client must not keep it alive.
kill -TERM "$pid_programa"
terminou=nao
for _ in $(seq 100); do
  if ! kill -0 "$pid_programa" 2>/dev/null; then terminou=sim; break; fi
  sleep 0.1
done
confere "termina com SIGTERM" "$terminou" "sim"
[[ $terminou == sim ]] && pid_programa=""

# A preview says so in the title bar, as the X server shows it.
if [[ $terminou == sim ]]; then
  env -u QT_QPA_PLATFORM WINDIR="$tmp/demo" INSERE9_PASTA_REGISTRO="$tmp/registro" FIREBIRD_LOCK="$tmp/demo/.lock" LC_ALL=C.UTF-8 \
    "$programa" --simular >"$tmp/simulacao.log" 2>&1 &
  pid_programa=$!
  janela=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid_programa" | head -n 1)
  confere "título da simulação" "$(xprop -id "$janela" _NET_WM_NAME)" \
    '_NET_WM_NAME(UTF8_STRING) = "Insere dígito 9 em prefixos celulares — simulação"'
  kill -TERM "$pid_programa"
  for _ in $(seq 100); do
    kill -0 "$pid_programa" 2>/dev/null || { pid_programa=""; break; }
    sleep 0.1
  done
fi
exit $falhas
