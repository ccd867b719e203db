#!/usr/bin/env bash
# insere9.exe, the Windows window, under Wine on a private Xvfb, driven as a
# technician would with the keyboard:
# - a run on a demo installation: the exact title; the log read back through
#   the clipboard (Ctrl+A, Ctrl+C) once the run has written where it is kept,
#   line for line the log of the Linux console runner on a twin of the same
#   data, then copied again through the context menu's "Selecionar tudo" and
#   "Copiar"; the exit status once the window is closed (Alt+F4), the Linux
#   program's;
# - a preview's title;
# - a database that is not there: its question answered "Não" with the key N,
#   which ends the program with status 1 and shows no window;
# - the boxes on their own (teste_dialogos.exe): a question answered by its
#   keys, the administrator's login typed in and cancelled.
# With INSERE9_CAPTURA=IMAGE.png and CAPTURA=insere9-captura-tela, the window
# at the end of the run is saved there (scripts/janela-windows-captura.sh);
# with INSERE9_AREA=FILE, the log the clipboard gave.
#
# Before all, --version and a refused option.
#
#   janela-wine.sh WINE_SH PREFIX PONTE ARQ INSERE9_EXE TESTE_DIALOGOS_EXE CONSOLE_LINUX DEMO_PREPARA
# ARQ: the bridge's folder pair (x86_64 or i386). PREFIX is a Wine prefix of
# this test's own: Wine's desktop process belongs to a prefix, and one that a
# console program started first, with no display, opens no window. Exit 77
# (skipped) without
# Xvfb, xdotool or xclip.
set -euo pipefail
wine_sh=$1 prefixo=$2 ponte=$3 arq=$4 exe=$5 dialogos=$6 console=$7 demo_prepara=$8
for ferramenta in Xvfb xdotool xclip; do
  command -v "$ferramenta" >/dev/null || { echo "sem $ferramenta: teste ignorado"; exit 77; }
done

T=$(mktemp -d /tmp/insere9-janela-wine-XXXXXX)
pid_x=""
encerra() {
  # Whatever of ours is still on screen goes with the servers.
  [[ -n "$pid_x" ]] && kill "$pid_x" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$T"
}
trap encerra EXIT

janelas() { printf 'Z:%s' "${1//\//\\}"; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$T/display" 2>"$T/xvfb.log" &
pid_x=$!
until [[ -s "$T/display" ]]; do
  kill -0 "$pid_x" 2>/dev/null || { echo "Xvfb não iniciou"; cat "$T/xvfb.log"; exit 1; }
  sleep 0.1
done
export WINE_DISPLAY=":$(cat "$T/display")"
export DISPLAY=$WINE_DISPLAY

INSERE9_PROGRAMAS=$(dirname "$console") bash "$demo_prepara" "$T/linux" >/dev/null
mkdir -p "$T/windows" "$T/lock" "$T/programa" "$T/vazio"
cp "$T/linux/VORTALINEX.FDB" "$T/linux/TARIFACAO.FDB" "$T/windows/"
# As a technician writes it on Windows; the bridge maps the paths.
printf '[BD]\r\nAdv=1\r\nAdvPath=%s\r\n\r\n[BDTARIFACAO]\r\nServer=localhost\r\nAdv=1\r\nAdvPath=%s\r\n' \
  "$(janelas "$T/windows/VORTALINEX.FDB")" "$(janelas "$T/windows/TARIFACAO.FDB")" >"$T/windows/VORTALINEX.INI"
cp "$exe" "$ponte/$arq-windows/fbclient.dll" "$T/programa/"
export FIREBIRD_LOCK=$T/lock WINEDLLPATH=$ponte WINEDLLOVERRIDES=fbclient=b

falhas=0
confere() {  # confere DESCRIÇÃO OBTIDO ESPERADO
  if [[ "$2" == "$3" ]]; then
    echo "ok: $1"
  else
    echo "FALHA: $1"; echo "  obtido:   $2"; echo "  esperado: $3"; falhas=1
  fi
}

# inicia NOME WINDIR [ARGS...]: the window program in the background; its
# exit status lands in $T/NOME.status when it ends.
inicia() {
  local nome=$1 windir=$2
  shift 2
  (
    set +e
    bash "$wine_sh" "$prefixo" cmd /c "set WINDIR=$(janelas "$windir")&& set INSERE9_PASTA_REGISTRO=$(janelas "$T/registro-$nome")&& $(janelas "$T/programa/insere9.exe") $*" \
      >"$T/$nome.saida" 2>&1
    echo $? >"$T/$nome.status.tmp"
    mv "$T/$nome.status.tmp" "$T/$nome.status"
  ) &
  pid_programa=$!
}
espera_fim() { until [[ -e "$T/$1.status" ]]; do sleep 0.1; done; }
# janela PATTERN PID: the window's id, once it shows; a failure when the
# program (PID) ends before it does.
janela() {
  local id
  until id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [[ -n $id ]]; do
    if ! kill -0 "$2" 2>/dev/null; then
      echo "FALHA: o programa terminou sem mostrar a janela $1" >&2
      cat "$T"/*.saida >&2 2>/dev/null || true
      return 1
    fi
    sleep 0.1
  done
  echo "$id"
}
copia_log() {  # the log as the clipboard has it after Ctrl+A, Ctrl+C
  xdotool windowfocus "$1"
  xdotool key --clearmodifiers ctrl+a ctrl+c
  xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true
}

# The options that start nothing answer on standard output or error, as the
# Linux window's do, and open no window.
versao=$(bash "$wine_sh" "$prefixo" "$exe" --version | tr -d '\r') && s=0 || s=$?
confere "--version" "$s: $versao" "0: insere9 $("$console" --version | cut -d' ' -f2)"
bash "$wine_sh" "$prefixo" "$exe" --historico >/dev/null 2>"$T/historico.erros" && s=0 || s=$?
confere "--historico recusado" "$s: $(head -n 1 "$T/historico.erros" | tr -d '\r')" \
  "64: insere9: --historico existe só no insere9-console"

# A run, beside the Linux console runner's on a twin of the same data.
WINDIR=$T/linux INSERE9_PASTA_REGISTRO=$T/registro-linux "$console" </dev/null >"$T/linux.log" 2>/dev/null && s=0 || s=$?
echo "$s" >"$T/linux.status"
inicia execucao "$T/windows"
w=$(janela '^Insere dígito 9 em prefixos celulares' "$pid_programa")
confere "título" "$(xdotool getwindowname "$w")" "Insere dígito 9 em prefixos celulares"
final="Registro gravado em $(janelas "$T/registro-execucao")\\insere9.log"
# The line about the kept log is the last the window writes, after the run.
until copia_log "$w" >"$T/area" && [[ "$(tail -n 1 "$T/area")" == "$final" ]]; do sleep 0.2; done
head -n -1 "$T/area" >"$T/area.log"
# The undo's command is each system's own: the Linux one names the
# variables a new shell lacks and the program's path.
sed -i 's/\(; para desfazê-las: \).* \(--desfazer [0-9]*\)$/\1insere9-console \2/' "$T/linux.log" "$T/area.log"
if diff -u "$T/linux.log" "$T/area.log"; then
  echo "ok: o registro copiado da janela é o do Linux"
else
  echo "FALHA: o registro copiado da janela difere do do Linux"; falhas=1
fi
[[ -n "${INSERE9_AREA:-}" ]] && cp "$T/area" "$INSERE9_AREA"
if [[ -n "${INSERE9_CAPTURA:-}" ]]; then
  xdotool key --clearmodifiers ctrl+End
  eval "$(xdotool getwindowgeometry --shell "$w")"
  "$CAPTURA" "$INSERE9_CAPTURA" "$X" "$Y" "$WIDTH" "$HEIGHT"
fi

# The context menu, from the keyboard: "Selecionar &tudo", then "&Copiar".
# The open menu is a window of the program's own, without a title.
janelas_do_programa() { xdotool search --onlyvisible --classname '^insere9\.exe$' 2>/dev/null | wc -l; }
menu() {  # menu KEY: opens the menu, waits for it, chooses by KEY, waits for it to close
  xdotool key --clearmodifiers shift+F10
  until [[ $(janelas_do_programa) -ge 2 ]]; do sleep 0.05; done
  xdotool key "$1"
  until [[ $(janelas_do_programa) -lt 2 ]]; do sleep 0.05; done
}
xclip -selection clipboard -i /dev/null
xdotool windowfocus "$w"
xdotool key --clearmodifiers ctrl+Home
menu t
menu c
xclip -o -selection clipboard 2>/dev/null | tr -d '\r' >"$T/menu" || true
confere "menu de contexto: Selecionar tudo, Copiar" "$(md5sum <"$T/menu")" "$(md5sum <"$T/area")"

xdotool key --clearmodifiers alt+F4
espera_fim execucao
confere "código de saída ao fechar a janela" "$(cat "$T/execucao.status")" "$(cat "$T/linux.status")"

# A preview says so in the title; closed at once, it ends all the same.
inicia simulacao "$T/windows" --simular
w=$(janela '^Insere dígito 9 em prefixos celulares — simulação$' "$pid_programa")
confere "título da simulação" "$(xdotool getwindowname "$w")" "Insere dígito 9 em prefixos celulares — simulação"
xdotool windowfocus --sync "$w"
xdotool key --clearmodifiers alt+F4
espera_fim simulacao
case $(cat "$T/simulacao.status") in
  0 | 3) echo "ok: a simulação termina depois de fechada" ;;
  *) echo "FALHA: a simulação fechada terminou com $(cat "$T/simulacao.status")"; cat "$T/simulacao.saida"; falhas=1 ;;
esac

# A database that is not there: No, by its key, ends the program with 1.
printf '[BD]\r\nAdv=1\r\nAdvPath=%s\r\n' "$(janelas "$T/vazio/VORTALINEX.FDB")" >"$T/vazio/VORTALINEX.INI"
inicia nao-localizado "$T/vazio"
w=$(janela '^Aviso$' "$pid_programa")
xdotool windowfocus --sync "$w"
xdotool key n
espera_fim nao-localizado
confere "Não pela tecla N: código 1" "$(cat "$T/nao-localizado.status")" "1"
if xdotool search --name '^Insere dígito 9' >/dev/null; then
  echo "FALHA: a janela apareceu depois do Não"; falhas=1
fi

# The boxes alone. dialogo NOME MODO TITULO KEYS...: opens one, answers it.
dialogo() {
  local nome=$1 modo=$2 titulo=$3
  shift 3
  bash "$wine_sh" "$prefixo" "$dialogos" "$modo" >"$T/$nome" 2>&1 &
  local pid=$!
  local d
  d=$(janela "^$titulo\$" "$pid")
  xdotool windowfocus --sync "$d"
  for passo in "$@"; do
    case $passo in
      texto:*) xdotool type --delay 20 "${passo#texto:}" ;;
      *) xdotool key "$passo" ;;
    esac
  done
  wait "$pid"
  tr -d '\r' <"$T/$nome"
}
confere "pergunta: S responde Sim" "$(dialogo p1 pergunta 'Pergunta do teste' s)" "Sim"
confere "pergunta: Escape responde Não" "$(dialogo p2 pergunta 'Pergunta do teste' Escape)" "Não"
confere "pergunta: Enter responde Sim, o botão padrão" "$(dialogo p3 pergunta 'Pergunta do teste' Return)" "Sim"
confere "aviso: Enter responde OK" "$(dialogo a1 aviso 'Aviso do teste' Return)" "OK"
confere "administrador: usuário sugerido, senha digitada, OK" \
  "$(dialogo l1 administrador 'Administrador do banco de dados' texto:segredo Return)" "usuário SYSDBA, senha segredo"
confere "administrador: outro usuário" \
  "$(dialogo l2 administrador 'Administrador do banco de dados' shift+Tab texto:ADMIN Tab texto:x1 Return)" \
  "usuário ADMIN, senha x1"
confere "administrador: Escape cancela" "$(dialogo l3 administrador 'Administrador do banco de dados' Escape)" "cancelado"
exit $falhas
