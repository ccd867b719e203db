#!/usr/bin/env bash
# Starts or stops the private Firebird servers the tests use. They live in a
# temporary directory, listen on free loopback ports, have their own
# configuration and security databases, and never touch the machine's own
# Firebird service, its configuration or port 3050.
#
#   servidor-teste.sh inicia <state-file>   start both servers, write their state
#   servidor-teste.sh para <state-file>     stop what the state file names, remove it
#
# The state file holds shell assignments: RAIZ, PORTA, SENHA (the main server,
# whose SYSDBA password is the program's fixed one) and RAIZ2, PORTA2, SENHA2 (a
# second server whose SYSDBA password is another one).
set -euo pipefail

FB_RAIZ_SISTEMA=${FB_RAIZ_SISTEMA:-/usr/lib/x86_64-linux-gnu/firebird/3.0}
FB_SERVIDOR=${FB_SERVIDOR:-/usr/sbin/firebird}
SENHA_PRINCIPAL=quendorit
SENHA_OUTRA=outrasenha7

porta_livre() {
  python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

espera_porta() {
  local porta=$1
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$porta") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# prepara <root> <port> <sysdba password>: lays out a server root, creates its
# security database and its two aliased databases, starts it; prints its pid.
inicia_um() {
  local r=$1 porta=$2 senha=$3
  mkdir -p "$r/data" "$r/lock"
  for f in plugins firebird.msg lib UDF plugins.conf fbtrace.conf; do
    ln -s "$FB_RAIZ_SISTEMA/$f" "$r/$f"
  done
  # A symlinked intl/ leaves the character sets uninstalled: copy it.
  cp -rL "$FB_RAIZ_SISTEMA/intl" "$r/intl"
  cat > "$r/firebird.conf" <<CONF
RemoteServicePort = $porta
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $r/security3.fdb
CONF
  cat > "$r/databases.conf" <<CONF
security.db = $r/security3.fdb
VORTALINEX = $r/data/vortalinex.fdb
TARIFACAO = $r/data/tarifacao.fdb
CONF
  printf "create database '%s' user SYSDBA;\ncommit;\ncreate user SYSDBA password '%s';\ncommit;\n" \
    "$r/security3.fdb" "$senha" | FIREBIRD=$r FIREBIRD_LOCK=$r/lock isql-fb -q >/dev/null
  # A server converts database paths through its locale: in a UTF-8 one it
  # opens paths with accents, as the tests ask of it.
  LC_ALL=C.UTF-8 FIREBIRD=$r FIREBIRD_LOCK=$r/lock setsid "$FB_SERVIDOR" >"$r/servidor.log" 2>&1 < /dev/null &
  local pid=$!
  if ! espera_porta "$porta"; then
    echo "the test Firebird server did not start on port $porta; its log:" >&2
    cat "$r/servidor.log" >&2 || true
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  for alias in VORTALINEX TARIFACAO; do
    printf "create database '127.0.0.1/%s:%s' user SYSDBA password '%s';\ncommit;\n" \
      "$porta" "$alias" "$senha" | isql-fb -q >/dev/null
  done
  echo "$pid"
}

para_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

para() {
  local estado=$1
  [ -f "$estado" ] || return 0
  # shellcheck disable=SC1090
  . "$estado"
  para_pid "${PID:-}"
  para_pid "${PID2:-}"
  [ -n "${RAIZ:-}" ] && rm -rf "$RAIZ"
  [ -n "${RAIZ2:-}" ] && rm -rf "$RAIZ2"
  rm -f "$estado"
}

inicia() {
  local estado=$1
  para "$estado"  # a server left over by an interrupted run
  command -v isql-fb >/dev/null || { echo "isql-fb is missing (firebird3.0-utils)" >&2; exit 1; }
  [ -x "$FB_SERVIDOR" ] || { echo "$FB_SERVIDOR is missing (firebird3.0-server)" >&2; exit 1; }
  local r1 r2 p1 p2 pid1 pid2
  r1=$(mktemp -d /tmp/insere9-fb.XXXXXX)
  r2=$(mktemp -d /tmp/insere9-fb.XXXXXX)
  p1=$(porta_livre)
  pid1=$(inicia_um "$r1" "$p1" "$SENHA_PRINCIPAL") || { rm -rf "$r1" "$r2"; exit 1; }
  p2=$(porta_livre)
  pid2=$(inicia_um "$r2" "$p2" "$SENHA_OUTRA") || { para_pid "$pid1"; rm -rf "$r1" "$r2"; exit 1; }
  mkdir -p "$(dirname "$estado")"
  cat > "$estado" <<EST
RAIZ=$r1
PORTA=$p1
SENHA=$SENHA_PRINCIPAL
PID=$pid1
RAIZ2=$r2
PORTA2=$p2
SENHA2=$SENHA_OUTRA
PID2=$pid2
EST
  echo "test Firebird servers on 127.0.0.1:$p1 and 127.0.0.1:$p2"
}

case "${1:-}" in
  inicia) inicia "$2" ;;
  para) para "$2" ;;
  *) echo "usage: $0 inicia|para <state-file>" >&2; exit 2 ;;
esac
