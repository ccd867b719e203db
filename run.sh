#!/usr/bin/env bash
# Runs the tool on a demo installation. On a Debian 12 machine it installs
# what is missing (with sudo when not root), builds the program in build-run/,
# prepares demo/ (two embedded Firebird databases with sample data and a
# VORTALINEX.INI pointing at them) and runs the window when a display is
# available, the console runner otherwise.
#
#   ./run.sh            the first call creates demo/; later calls run on it
#                       again and show the state the earlier runs left
#   ./run.sh --novo     recreates demo/ first
#   ./run.sh --console  runs the console runner even when there is a display
#   ./run.sh --simular  a preview: the run with nothing changed in demo/
set -euo pipefail

raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$raiz"

novo=0
console=0
opcoes=()
for argumento in "$@"; do
  case "$argumento" in
    --novo) novo=1 ;;
    --console) console=1 ;;
    --simular) opcoes+=(--simular) ;;
    *) echo "uso: $0 [--novo] [--console] [--simular]" >&2; exit 2 ;;
  esac
done

pacotes=(cmake make g++ firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
         qt6-base-dev fonts-liberation)
faltam=()
for pacote in "${pacotes[@]}"; do
  if [[ "$(dpkg-query -W -f='${db:Status-Status}' "$pacote" 2>/dev/null)" != installed ]]; then
    faltam+=("$pacote")
  fi
done
if ((${#faltam[@]})); then
  echo "Instalando: ${faltam[*]}"
  como=()
  if [[ $EUID -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Rode como root ou instale o sudo para instalar ${faltam[*]}" >&2; exit 1; }
    como=(sudo)
  fi
  "${como[@]}" apt-get update -q
  "${como[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${faltam[@]}"
fi

echo "Compilando em build-run/ ..." >&2
mkdir -p build-run
if ! { cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DINSERE9_TESTS=OFF &&
       cmake --build build-run -j2 --target insere9 insere9-console; } >build-run/compilacao.log 2>&1; then
  cat build-run/compilacao.log >&2
  exit 1
fi

demo="$raiz/demo"
if [[ $novo -eq 1 || ! -e "$demo/VORTALINEX.INI" ]]; then
  # The starters it writes in demo/ run the programs just built.
  INSERE9_PROGRAMAS="$raiz/build-run/app" scripts/demo-prepara.sh -f "$demo"
fi

# The product's configuration file is looked for in $WINDIR.
export WINDIR="$demo"
# Lock files of the embedded engine next to the demo databases: its default,
# /tmp/firebird, belongs to the firebird account once the Firebird server
# package is installed, and any other user's run would fail there.
export FIREBIRD_LOCK="$demo/.lock"

if [[ $console -eq 0 && -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec build-run/app/insere9 "${opcoes[@]}"
fi
set +e
build-run/app/insere9-console "${opcoes[@]}"
status=$?
case $status in
  0) echo "(insere9-console: relatório emitido)" >&2 ;;
  1) echo "(insere9-console: base de dados não localizada)" >&2 ;;
  *) echo "(insere9-console: falha, código $status)" >&2 ;;
esac
exit $status
