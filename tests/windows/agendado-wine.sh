#!/usr/bin/env bash
# insere9-agendado.bat as the Task Scheduler runs it, under Wine: its exit
# status is the program's (2 here: no Firebird client beside it), with the
# output and the status kept in insere9-agendado.txt and the backup asked
# for; 74, with the program not run, when that file cannot be written (a
# folder lies in its place); past 1 MB the file becomes insere9-agendado.1.txt.
#
#   agendado-wine.sh WINE_SH PREFIX BAT CONSOLE_EXE
set -euo pipefail
wine_sh=$1 prefixo=$2 bat=$3 exe=$4

T=$(mktemp -d /tmp/insere9-agendado-XXXXXX)
trap 'rm -rf "$T"' EXIT
janelas() { printf 'Z:%s' "${1//\//\\}"; }
unset WINEDLLPATH WINEDLLOVERRIDES
falhas=0
confere() {  # confere DESCRIÇÃO OBTIDO ESPERADO
  if [[ "$2" == "$3" ]]; then echo "ok: $1"; else echo "FALHA: $1: obtido $2, esperado $3"; falhas=1; fi
}
agenda() {  # agenda FOLDER: the .bat there, as the scheduler starts it; its status
  local pasta=$1
  mkdir -p "$pasta"
  cp "$bat" "$exe" "$pasta/"
  set +e
  bash "$wine_sh" "$prefixo" cmd /c "set WINDIR=$(janelas "$pasta")&& set INSERE9_PASTA_REGISTRO=$(janelas "$pasta/registro")&& $(janelas "$pasta/insere9-agendado.bat")" \
    >"$pasta/.saida" 2>"$pasta/.erros"
  echo $?
  set -e
}

confere "código do programa" "$(agenda "$T/normal")" 2
tr -d '\r' <"$T/normal/insere9-agendado.txt" >"$T/normal.txt"
grep -q '^=== ' "$T/normal.txt" || { echo "FALHA: sem a linha de início"; falhas=1; }
grep -q '^Falha: Biblioteca cliente do Firebird não encontrada' "$T/normal.txt" || { echo "FALHA: sem a saída do programa"; falhas=1; }
confere "código gravado na saída" "$(tail -n 1 "$T/normal.txt")" "codigo de saida 2"
grep -q 'insere9-console.exe --copia-de-seguranca' "$bat" || { echo "FALHA: o .bat não faz a cópia de segurança"; falhas=1; }

mkdir -p "$T/sem-saida/insere9-agendado.txt"
confere "saída que não pode ser gravada" "$(agenda "$T/sem-saida")" 74
[[ -e "$T/sem-saida/registro" ]] && { echo "FALHA: o programa rodou sem saída"; falhas=1; }
grep -q 'nao foi possivel gravar' "$T/sem-saida/.erros" || { echo "FALHA: sem aviso"; cat "$T/sem-saida/.erros"; falhas=1; }

mkdir -p "$T/grande"
head -c 1100000 /dev/zero | tr '\0' 'x' >"$T/grande/insere9-agendado.txt"
confere "código com saída grande" "$(agenda "$T/grande")" 2
confere "saída antiga guardada" "$(stat -c %s "$T/grande/insere9-agendado.1.txt" 2>/dev/null)" 1100000
[[ $(stat -c %s "$T/grande/insere9-agendado.txt") -lt 100000 ]] || { echo "FALHA: a saída não recomeçou"; falhas=1; }
exit $falhas
