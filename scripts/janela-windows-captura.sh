#!/usr/bin/env bash
# Takes the README's picture of the Windows window: insere9.exe under Wine on
# a private Xvfb, at the end of a first run on a fresh demo installation,
# through the test-only client bridge. The window test does the run
# (tests/windows/janela-wine.sh); this saves what it shows.
#
#   scripts/janela-windows-captura.sh [IMAGE]   default docs/insere9-janela-windows.png
#
# Builds what it needs in build-testes/, as ./test.sh does.
set -euo pipefail

raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
imagem=$(realpath -m "${1:-$raiz/docs/insere9-janela-windows.png}")
cd "$raiz"
bash scripts/instala-dependencias.sh
build=${INSERE9_BUILD_TESTES:-$raiz/build-testes}
[[ -f "$build/CMakeCache.txt" ]] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINSERE9_SANITIZE=ON >/dev/null
cmake --build "$build" -j2 --target insere9_windows insere9_ponte_fbclient insere9-console insere9-captura-tela >/dev/null

prefixo=$build/windows/wine-prefixo-janela
[[ -d "$prefixo" ]] || bash tests/windows/wine.sh "$prefixo" --prepara
mkdir -p "$(dirname "$imagem")"
INSERE9_CAPTURA=$imagem CAPTURA=$build/app/insere9-captura-tela \
  bash tests/windows/janela-wine.sh tests/windows/wine.sh "$prefixo" "$build/windows-ponte" x86_64 \
  "$build/windows/app/insere9.exe" "$build/windows/tests/windows/teste_dialogos.exe" "$build/app/insere9-console" \
  scripts/demo-prepara.sh >/dev/null
echo "Imagem salva em $imagem"
