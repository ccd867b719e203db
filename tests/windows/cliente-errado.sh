#!/usr/bin/env bash
# The Firebird client a technician may find beside the program, and what the
# program says about it, told once in the run: a fbclient.dll of the other
# architecture (Windows error 193: which program to use instead), one that
# needs a DLL that is not there (126: the DLLs a Firebird 3 client needs
# beside it), and none at all (where it was looked for). Each program ends
# with status 2 and prints the line it kept.
#
#   cliente-errado.sh WINE_SH PREFIX DLLS EXE64 [EXE32]
# DLLS holds x86_64/, i686/, x86_64-dependencia/, i686-dependencia/, each with
# a fbclient.dll of that kind (tests/windows/ponte/ClienteVazio.c).
set -euo pipefail
wine_sh=$1 prefixo=$2 dlls=$3 exe64=$4 exe32=${5:-}

T=$(mktemp -d /tmp/insere9-cliente-XXXXXX)
trap 'rm -rf "$T"' EXIT
janelas() { printf 'Z:%s' "${1//\//\\}"; }
unset WINEDLLPATH WINEDLLOVERRIDES
falhas=0

# caso NAME EXE DLL-FOLDER-OR-"" EXPECTED-LINE
caso() {
  local nome=$1 exe=$2 dll=$3 esperada=$4
  local pasta=$T/$nome
  mkdir -p "$pasta"
  cp "$exe" "$pasta/insere9-console.exe"
  [[ -n $dll ]] && cp "$dlls/$dll/fbclient.dll" "$pasta/"
  set +e
  bash "$wine_sh" "$prefixo" cmd /c "set WINDIR=$(janelas "$pasta")&& set INSERE9_PASTA_REGISTRO=$(janelas "$pasta/registro")&& $(janelas "$pasta/insere9-console.exe") < NUL" \
    >"$pasta/saida" 2>"$pasta/erros"
  local status=$?
  set -e
  tr -d '\r' <"$pasta/saida" >"$pasta/saida.lf"
  esperada=${esperada//@PASTA/$(janelas "$pasta")}
  local falhou=0
  [[ $status == 2 ]] || { echo "$nome: status $status"; falhou=1; }
  grep -qxF "$esperada" "$pasta/saida.lf" || { echo "$nome: expected: $esperada"; falhou=1; }
  [[ $(grep -c '^Falha: ' "$pasta/saida.lf") == 1 ]] || { echo "$nome: the failure is not told once"; falhou=1; }
  [[ $(grep -c '^\[Insere 9 em prefixos celulares\] ' "$pasta/erros") == 1 ]] || { echo "$nome: the box is not shown once"; falhou=1; }
  grep -q "^Conectando banco de dados" "$pasta/saida.lf" && { echo "$nome: the run started nonetheless"; falhou=1; }
  if [[ $falhou == 0 ]]; then
    echo "ok: $nome: $(grep '^Falha: ' "$pasta/saida.lf")"
  else
    cat "$pasta/saida.lf" "$pasta/erros"
    falhas=1
  fi
}

dependencia="Falha: A biblioteca cliente do Firebird @PASTA\\fbclient.dll não carregou: falta uma DLL de que ela depende. O cliente do Firebird 3 precisa de msvcr100.dll e msvcp100.dll na mesma pasta (e de firebird.msg, para os textos dos erros)"
ausente="Falha: Biblioteca cliente do Firebird não encontrada: fbclient.dll (ou gds32.dll) não está na pasta do programa (@PASTA\\) nem no caminho de busca do Windows"

caso 64-cliente-32 "$exe64" i686 \
  "Falha: A biblioteca cliente do Firebird @PASTA\\fbclient.dll é de 32 bits e este programa é de 64 bits: use o programa de 32 bits (pacote windows-x86) ou um cliente do Firebird de 64 bits"
caso 64-dependencia "$exe64" x86_64-dependencia "$dependencia"
caso 64-ausente "$exe64" "" "$ausente"
if [[ -n $exe32 ]]; then
  caso 32-cliente-64 "$exe32" x86_64 \
    "Falha: A biblioteca cliente do Firebird @PASTA\\fbclient.dll é de 64 bits e este programa é de 32 bits: use o programa de 64 bits (pacote windows-x64) ou um cliente do Firebird de 32 bits"
  caso 32-dependencia "$exe32" i686-dependencia "$dependencia"
  caso 32-ausente "$exe32" "" "$ausente"
fi
exit $falhas
