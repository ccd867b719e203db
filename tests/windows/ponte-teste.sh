#!/usr/bin/env bash
# The Windows program against the real Firebird 3 engine: insere9-console.exe,
# run under Wine with the test-only fbclient.dll (tests/windows/ponte/) that
# hands the client API to Debian's libfbclient, and the Linux insere9-console,
# each on its own copy of the same demo installation (embedded databases).
# Both must end with the same exit status, the same log (line ends aside) and,
# after a preview and then two real runs, the same rows; a configuration that
# names no database gives both the not-found path.
#
#   ponte-teste.sh WINE_SH PREFIX PONTE EXE CONSOLE DESPEJA DEMO_PREPARA
set -euo pipefail
wine_sh=$1 prefixo=$2 ponte=$3 exe=$4 console=$5 despeja=$6 demo_prepara=$7

T=$(mktemp -d /tmp/insere9-ponte-XXXXXX)
trap 'rm -rf "$T"' EXIT

# A Linux path as Wine's Z: drive names it.
janelas() { printf 'Z:%s' "${1//\//\\}"; }

INSERE9_PROGRAMAS=$(dirname "$console") bash "$demo_prepara" "$T/linux" >/dev/null
mkdir -p "$T/windows" "$T/vazio" "$T/lock" "$T/programa"
cp "$T/linux/VORTALINEX.FDB" "$T/linux/TARIFACAO.FDB" "$T/windows/"
sed "s|$T/linux/|$T/windows/|g" "$T/linux/VORTALINEX.INI" >"$T/windows/VORTALINEX.INI"
grep -q "$T/windows/VORTALINEX.FDB" "$T/windows/VORTALINEX.INI"
# The bridge beside the program: the Windows side is found there, and Wine
# pairs it with its Linux side in WINEDLLPATH.
cp "$exe" "$ponte/x86_64-windows/fbclient.dll" "$T/programa/"

export FIREBIRD_LOCK=$T/lock WINEDLLPATH=$ponte WINEDLLOVERRIDES=fbclient=b
falhas=0

# roda NAME WINDIR_LINUX WINDIR_WINDOWS [ARGS...]: both programs, outputs kept.
roda() {
  local nome=$1 dl=$2 dw=$3
  shift 3
  set +e
  WINDIR=$dl INSERE9_PASTA_REGISTRO=$T/registro-linux "$console" "$@" </dev/null >"$T/$nome.linux" 2>"$T/$nome.linux.erros"
  echo $? >"$T/$nome.linux.status"
  bash "$wine_sh" "$prefixo" cmd /c "set WINDIR=$(janelas "$dw")&& set INSERE9_PASTA_REGISTRO=$(janelas "$T/registro-windows")&& $(janelas "$T/programa/insere9-console.exe") $* < NUL" \
    >"$T/$nome.windows" 2>"$T/$nome.windows.erros"
  echo $? >"$T/$nome.windows.status"
  set -e
  tr -d '\r' <"$T/$nome.windows" >"$T/$nome.windows.lf"
  # The undo's command is each system's own: the Linux one names the
  # variables a new shell lacks and the program's path.
  sed -i 's/\(; para desfazê-las: \).* \(--desfazer [0-9]*\)$/\1insere9-console \2/' \
    "$T/$nome.linux" "$T/$nome.windows.lf"
}

confere() {
  local nome=$1
  if ! cmp -s "$T/$nome.linux.status" "$T/$nome.windows.status"; then
    echo "$nome: exit status Linux $(cat "$T/$nome.linux.status"), Windows $(cat "$T/$nome.windows.status")"
    cat "$T/$nome.windows.erros"
    falhas=1
  fi
  if ! diff -u "$T/$nome.linux" "$T/$nome.windows.lf"; then
    echo "$nome: the logs differ"
    falhas=1
  fi
}

for passo in simulacao execucao1 execucao2; do
  argumentos=()
  [[ $passo == simulacao ]] && argumentos=(--simular)
  roda "$passo" "$T/linux" "$T/windows" "${argumentos[@]}"
  confere "$passo"
  echo "$passo: status $(cat "$T/$passo.windows.status") on both"
done
grep -q "^Banco de dados conectado$" "$T/execucao1.windows.lf" || { echo "the Windows run never connected"; falhas=1; }

"$despeja" despeja "$T/linux/VORTALINEX.FDB" "$T/linux/TARIFACAO.FDB" | sed "s|$T/linux/||" >"$T/linhas.linux"
"$despeja" despeja "$T/windows/VORTALINEX.FDB" "$T/windows/TARIFACAO.FDB" | sed "s|$T/windows/||" >"$T/linhas.windows"
if ! diff -q "$T/linhas.linux" "$T/linhas.windows" >/dev/null; then
  diff -u "$T/linhas.linux" "$T/linhas.windows" | head -40 || true
  echo "the databases differ after the runs"
  falhas=1
fi

# A configuration that names a database file that is not there: the
# question is answered No for want of a terminal.
printf '[BD]\r\nAdv=1\r\nAdvPath=%s\r\n' "$T/vazio/VORTALINEX.FDB" >"$T/vazio/VORTALINEX.INI"
roda nao-localizado "$T/vazio" "$T/vazio"
for s in linux windows; do
  [[ $(cat "$T/nao-localizado.$s.status") == 1 ]] || { echo "not found, $s: status $(cat "$T/nao-localizado.$s.status")"; falhas=1; }
  grep -q "^Resposta: Não (sem terminal)" "$T/nao-localizado.$s.erros" || { echo "not found, $s: no safe answer"; falhas=1; }
done
grep -qF "Procurado VORTALINEX.INI em $(janelas "$T/vazio"): encontrado" "$T/nao-localizado.windows.lf" ||
  { echo "not found, windows: where the file was looked for"; cat "$T/nao-localizado.windows.lf"; falhas=1; }
exit $falhas
