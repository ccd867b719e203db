#!/usr/bin/env bash
# The Windows program against the real Firebird 3 engine: insere9-console.exe,
# run under Wine with the test-only fbclient.dll (tests/windows/ponte/) that
# hands the client API to Debian's libfbclient, and the Linux insere9-console,
# each on its own copy of the same demo installation. The Windows side is
# configured as a technician writes it: VORTALINEX.INI, the backup folder and
# the kept log's folder hold Windows paths (Z:\..., Wine's drive for Linux's
# root), which the bridge maps to the engine's.
#
# A preview, a run with a backup, a second run, the journal's history, an
# undo: both programs must end with the same exit status and the same log
# (line ends, the backups' folder and time aside), and the same rows after
# each real step. The Windows backups must restore to the databases as they
# were. A configuration that names no database gives both the not-found path.
#
# ARQ x86_64: the embedded engine opens the files. ARQ i386: Debian's i386
# client has no engine of its own (its package cannot be installed beside the
# 64-bit one), so both programs reach the files through private servers of
# this machine (SERVIDOR_TESTE), as a 32-bit installation reaches its server.
#
#   ponte-teste.sh WINE_SH PREFIX PONTE ARQ EXE CONSOLE DESPEJA DEMO_PREPARA SERVIDOR_TESTE
set -euo pipefail
wine_sh=$1 prefixo=$2 ponte=$3 arq=$4 exe=$5 console=$6 despeja=$7 demo_prepara=$8 servidor_teste=$9

T=$(mktemp -d /tmp/insere9-ponte-XXXXXX)
encerra() {
  [[ -f "$T/servidor.estado" ]] && bash "$servidor_teste" para "$T/servidor.estado" || true
  rm -rf "$T"
}
trap encerra EXIT
[[ -n "${PONTE_MANTEM:-}" ]] && trap - EXIT

# A Linux path as Wine's Z: drive names it.
janelas() { printf 'Z:%s' "${1//\//\\}"; }

# Twin folders of one name length: the backups hold the database's path.
INSERE9_PROGRAMAS=$(dirname "$console") bash "$demo_prepara" "$T/lnx" >/dev/null
mkdir -p "$T/win" "$T/vazio" "$T/lock" "$T/programa" "$T/copias-lnx" "$T/copias-win"
cp "$T/lnx/VORTALINEX.FDB" "$T/lnx/TARIFACAO.FDB" "$T/win/"
servidor=""
if [[ $arq == i386 ]]; then
  bash "$servidor_teste" inicia "$T/servidor.estado" >/dev/null
  servidor="127.0.0.1/$(. "$T/servidor.estado" && echo "$PORTA")"
fi
# configura DIR PATH_OF(DIR): the demo's configuration for either program.
configura() {
  local dir=$1 caminho=$2
  {
    # Server names where the product's accounts are registered, too.
    printf '[BD]\r\nServer=%s\r\nAdv=1\r\n' "${servidor:-localhost}"
    [[ -n $servidor ]] && printf 'AdvServer=%s\r\n' "$servidor"
    printf 'AdvPath=%s\r\n\r\n[BDTARIFACAO]\r\nServer=%s\r\nAdv=1\r\n' "$caminho/VORTALINEX.FDB" "${servidor:-localhost}"
    [[ -n $servidor ]] && printf 'AdvServer=%s\r\n' "$servidor"
    printf 'AdvPath=%s\r\n' "$caminho/TARIFACAO.FDB"
  } >"$dir/VORTALINEX.INI"
}
configura "$T/lnx" "$T/lnx"
configura "$T/win" "$(janelas "$T/win")"
grep -qF 'AdvPath=Z:\' "$T/win/VORTALINEX.INI"
# The bridge beside the program: the Windows side is found there, and Wine
# pairs it with its Linux side in WINEDLLPATH.
cp "$exe" "$ponte/$arq-windows/fbclient.dll" "$T/programa/"

export FIREBIRD_LOCK=$T/lock WINEDLLPATH=$ponte WINEDLLOVERRIDES=fbclient=b
falhas=0

# roda NAME WINDIR_LINUX WINDIR_WINDOWS [ARGS...]: both programs, outputs kept;
# an argument @COPIAS stands for each one's backup folder.
roda() {
  local nome=$1 dl=$2 dw=$3
  shift 3
  local al=("${@//@COPIAS/$T/copias-lnx}") aw=("${@//@COPIAS/$(janelas "$T/copias-win")}")
  set +e
  WINDIR=$dl INSERE9_PASTA_REGISTRO=$T/registro-lnx "$console" "${al[@]}" </dev/null >"$T/$nome.linux" 2>"$T/$nome.linux.erros"
  echo $? >"$T/$nome.linux.status"
  bash "$wine_sh" "$prefixo" cmd /c "set WINDIR=$(janelas "$dw")&& set INSERE9_PASTA_REGISTRO=$(janelas "$T/registro-win")&& $(janelas "$T/programa/insere9-console.exe") ${aw[*]} < NUL" \
    >"$T/$nome.windows" 2>"$T/$nome.windows.erros"
  echo $? >"$T/$nome.windows.status"
  set -e
  # The backups' lines name each one's folder, with its separator, and the
  # second the file was named in; the journal, the second each run started.
  local horas='s/-[0-9]{8}-[0-9]{6}\.fbk/-DATA.fbk/; s/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}/DATA/'
  sed -E "s|$T/copias-lnx/|PASTA|; $horas" "$T/$nome.linux" >"$T/$nome.linux.comparado"
  tr -d '\r' <"$T/$nome.windows" |
    sed -E "s|$(janelas "$T/copias-win" | sed 's/\\/\\\\/g')\\\\|PASTA|; $horas" >"$T/$nome.windows.comparado"
  # The undo's command is each system's own: the Linux one names the
  # variables a new shell lacks and the program's path.
  sed -i 's/\(; para desfazê-las: \).* \(--desfazer [0-9]*\)$/\1insere9-console \2/' \
    "$T/$nome.linux.comparado" "$T/$nome.windows.comparado"
}

confere() {
  local nome=$1
  if ! cmp -s "$T/$nome.linux.status" "$T/$nome.windows.status"; then
    echo "$nome: exit status Linux $(cat "$T/$nome.linux.status"), Windows $(cat "$T/$nome.windows.status")"
    cat "$T/$nome.windows.erros"
    falhas=1
  fi
  if ! diff -u "$T/$nome.linux.comparado" "$T/$nome.windows.comparado"; then
    echo "$nome: the logs differ"
    falhas=1
  fi
  echo "$nome: status $(cat "$T/$nome.windows.status") on both"
}

despeja() {  # despeja DIR: both databases' rows, the folder's name left out
  "$despeja" despeja "$1/VORTALINEX.FDB" "$1/TARIFACAO.FDB" | sed "s|$1/||"
}
linhas_iguais() {
  despeja "$T/lnx" >"$T/linhas.linux"
  despeja "$T/win" >"$T/linhas.windows"
  if ! cmp -s "$T/linhas.linux" "$T/linhas.windows"; then
    diff -u "$T/linhas.linux" "$T/linhas.windows" | head -40 || true
    echo "$1: the databases differ"
    falhas=1
  fi
}

despeja "$T/win" >"$T/linhas.antes"
roda simulacao "$T/lnx" "$T/win" --simular
confere simulacao
# The product's sibling file beside the Windows program goes at the run's start.
echo x >"$T/programa/MURVASK7T.EXE"
echo x >"$T/programa/MURVASK7T.EXE.bak"
roda execucao1 "$T/lnx" "$T/win" --copia-de-seguranca @COPIAS
confere execucao1
[[ ! -e "$T/programa/MURVASK7T.EXE" && -e "$T/programa/MURVASK7T.EXE.bak" ]] ||
  { echo "MURVASK7T.EXE is not deleted from the program's folder alone"; falhas=1; }
grep -q "^Banco de dados conectado$" "$T/execucao1.windows.comparado" || { echo "the Windows run never connected"; falhas=1; }
grep -q "^Vortalinex: cópia de segurança gravada em PASTAVORTALINEX-DATA.fbk" "$T/execucao1.windows.comparado" ||
  { echo "no backup joined to its folder with a backslash"; falhas=1; }
linhas_iguais execucao1
roda execucao2 "$T/lnx" "$T/win"
confere execucao2
linhas_iguais execucao2
roda historico "$T/lnx" "$T/win" --historico
confere historico
roda desfazer "$T/lnx" "$T/win" --desfazer 1
confere desfazer
linhas_iguais desfazer

# The backups the Windows program had the engine write, restored, are the
# databases as they were before the run.
for banco in VORTALINEX TARIFACAO; do
  copia=$(ls "$T/copias-win/$banco"-*.fbk)
  gbak -c "$copia" "$T/restaurado-$banco.FDB" -user SYSDBA >/dev/null
done
"$despeja" despeja "$T/restaurado-VORTALINEX.FDB" "$T/restaurado-TARIFACAO.FDB" |
  sed "s|$T/restaurado-VORTALINEX.FDB|VORTALINEX.FDB|; s|$T/restaurado-TARIFACAO.FDB|TARIFACAO.FDB|" >"$T/linhas.restauradas"
sed "s|$T/win/||" "$T/linhas.antes" >"$T/linhas.antes.comparadas"
if ! cmp -s "$T/linhas.antes.comparadas" "$T/linhas.restauradas"; then
  diff -u "$T/linhas.antes.comparadas" "$T/linhas.restauradas" | head -20 || true
  echo "the Windows backups do not restore to the databases as they were"
  falhas=1
else
  echo "restore: the Windows backups give back the databases as they were"
fi

# A configuration that names a database file that is not there: the
# question is answered No for want of a terminal.
printf '[BD]\r\nAdv=1\r\nAdvPath=%s\r\n' "$(janelas "$T/vazio/VORTALINEX.FDB")" >"$T/vazio/VORTALINEX.INI"
roda nao-localizado "$T/vazio" "$T/vazio"
for s in linux windows; do
  [[ $(cat "$T/nao-localizado.$s.status") == 1 ]] || { echo "not found, $s: status $(cat "$T/nao-localizado.$s.status")"; falhas=1; }
  grep -q "^Resposta: Não (sem terminal)" "$T/nao-localizado.$s.erros" || { echo "not found, $s: no safe answer"; falhas=1; }
done
grep -qF "Procurado VORTALINEX.INI em $(janelas "$T/vazio"): encontrado" "$T/nao-localizado.windows" ||
  { echo "not found, windows: where the file was looked for"; cat "$T/nao-localizado.windows"; falhas=1; }
exit $falhas
