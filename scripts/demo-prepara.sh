#!/usr/bin/env bash
# Prepares a demo installation of the call-accounting product's databases in
# DIR: two embedded Firebird databases made from sql/produto.sql with sample
# data, a VORTALINEX.INI pointing at them by local path, and two starters,
# DIR/insere9 and DIR/insere9-console, that run the programs on it.
#
#   scripts/demo-prepara.sh DIR        creates DIR; refuses when it holds databases
#   scripts/demo-prepara.sh -f DIR     replaces the databases in DIR
#
# The starters set WINDIR=DIR, where the programs look for VORTALINEX.INI,
# and FIREBIRD_LOCK=DIR/.lock: the embedded engine keeps its lock files in
# /tmp/firebird otherwise, a folder that belongs to the firebird account once
# the Firebird server package is installed, so that any other user's run fails
# there. They start the programs of INSERE9_PROGRAMAS (a directory) when it is
# set, else the ones found on PATH, else those of build-run/app/ here, else
# those of /usr/bin. Where none of them holds insere9-console, nothing is
# made and the one line on standard error says where it was looked for; a
# starter whose program has gone says so and exits with 127.
#
# The schedule DIGITO9 is created here with dates around today, so that a run
# ends with every status: area codes 11-14 past both dates (they end
# "Finalizado"), 15-19 and 21 past the start date only (they end "Dígito 9 ok"
# and the report closes with the notice), 22-28 not yet due ("A realizar").
set -euo pipefail

forca=0
if [[ "${1:-}" == "-f" ]]; then forca=1; shift; fi
if [[ $# -ne 1 || "$1" == -* ]]; then
  echo "uso: ${INSERE9_COMANDO:-$0} [-f] DIR" >&2
  exit 2
fi

raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The programs the starters run: INSERE9_PROGRAMAS when given, else the
# directory where PATH finds them now, else the ones run.sh builds in this
# source tree, else /usr/bin, where the package puts them. Looked for before
# anything is made: a demo whose starters cannot start anything is no demo.
comando=${INSERE9_COMANDO:-$0}
executavel() { [[ -f "$1/insere9-console" && -x "$1/insere9-console" ]]; }
programas=${INSERE9_PROGRAMAS:-}
if [[ -n "$programas" ]]; then
  if ! executavel "$programas"; then
    echo "$comando: insere9-console não encontrado em INSERE9_PROGRAMAS ($programas)" >&2
    exit 1
  fi
elif encontrado=$(command -v insere9-console) && executavel "$(dirname "$encontrado")"; then
  programas=$(dirname "$encontrado")
elif executavel "$raiz/build-run/app"; then
  programas=$raiz/build-run/app
elif executavel /usr/bin; then
  programas=/usr/bin
else
  echo "$comando: insere9-console não encontrado (procurado em INSERE9_PROGRAMAS, que está vazia, no PATH, em $raiz/build-run/app e em /usr/bin)" >&2
  exit 1
fi
programas=$(cd "$programas" && pwd)

mkdir -p "$1"
dir=$(cd "$1" && pwd)
principal="$dir/VORTALINEX.FDB"
tarifacao="$dir/TARIFACAO.FDB"

if [[ -e "$principal" || -e "$tarifacao" ]]; then
  if [[ $forca -ne 1 ]]; then
    echo "$dir já tem bancos de demonstração; use -f para recriá-los" >&2
    exit 1
  fi
  rm -f "$principal" "$tarifacao"
fi

command -v isql-fb >/dev/null || { echo "isql-fb não encontrado (pacote firebird3.0-utils)" >&2; exit 1; }
export FIREBIRD_LOCK="${FIREBIRD_LOCK:-$dir/.lock}"
mkdir -p "$FIREBIRD_LOCK"

# The 14 area codes of the change-over and the days from today of their start
# and end dates.
ddds=(11 12 13 14 15 16 17 18 19 21 22 24 27 28)
declare -A inicio=([11]=-500 [12]=-200 [13]=-200 [14]=-200 [15]=-60 [16]=-60 [17]=-60 [18]=-60
                   [19]=-60 [21]=-30 [22]=40 [24]=40 [27]=40 [28]=40)
declare -A fim=([11]=-400 [12]=-100 [13]=-100 [14]=-100 [15]=30 [16]=30 [17]=30 [18]=30
                [19]=30 [21]=45 [22]=160 [24]=160 [27]=160 [28]=160)

digito9() {
  # The schedule table as the program creates it.
  cat "$raiz/sql/digito9.sql"
  local d
  for d in "${ddds[@]}"; do
    echo "INSERT INTO DIGITO9 VALUES ('$d', DATEADD(DAY, ${inicio[$d]}, CURRENT_DATE), DATEADD(DAY, ${fim[$d]}, CURRENT_DATE), 0);"
  done
}

# Prefixes: area code followed by the first four digits of the numbers they
# cover. Fixed lines begin with 2-5, mobiles with 6-9; one mobile per area
# code still lacks its city code, which the clean-up repairs.
prefixos() {
  local d cidade
  for d in "${ddds[@]}"; do
    cidade=$((10000 + 10#$d))
    echo "INSERT INTO PREFIXO VALUES ('${d}2233', 'F', $((d * 100 + 1)), '1', 'TEL');"
    echo "INSERT INTO PREFIXO VALUES ('${d}3456', 'F', $((d * 100 + 2)), '1', 'TEL');"
    echo "INSERT INTO PREFIXO VALUES ('${d}8812', 'C', $cidade, '', 'CEL');"
    echo "INSERT INTO PREFIXO VALUES ('${d}9134', 'C', $cidade, '', 'CEL');"
    echo "INSERT INTO PREFIXO VALUES ('${d}9671', 'C', 0, '', 'CEL');"
    echo "INSERT INTO PREFIXO VALUES ('${d}6120', 'F', $((d * 100 + 3)), '1', 'TEL');"
  done
  # Area code 11's own rules: 7x mobiles beside the excluded 7000-series,
  # and a 1181 radio prefix the tariffing side drops.
  echo "INSERT INTO PREFIXO VALUES ('117105', 'C', 10011, '', 'CEL');"
  echo "INSERT INTO PREFIXO VALUES ('117012', 'C', 10011, '', 'RAD');"
  echo "INSERT INTO PREFIXO VALUES ('118101', 'CP', 10011, '', 'RAD');"
  # Entries on the list of known wrong prefixes.
  echo "INSERT INTO PREFIXO VALUES ('18775', 'C', 10018, '', 'CEL');"
  echo "INSERT INTO PREFIXO VALUES ('219600', 'C', 10021, '', 'CEL');"
}

prefixos_genericos() {
  local d i
  for d in "${ddds[@]}"; do
    for i in 2 3 4 5; do
      echo "INSERT INTO PREFGEN VALUES ('0$d$i', 2100, 'F', '0$d', '0$d', 'SP', 'TEL', 1);"
    done
    for i in 6 7 8 9; do
      echo "INSERT INTO PREFGEN VALUES ('0$d$i', 2200, 'C', '0$d', '0$d', 'SP', 'CEL', 1);"
    done
  done
  # Service numbers kept by mistake among the prefixes.
  echo "INSERT INTO PREFIXO VALUES ('0900', 'F', 0, '', '');"
}

# The phonebook: people and companies with mobile and fixed numbers, names
# with accents and apostrophes, and for area code 11 numbers on both sides of
# its narrower mobile ranges.
contatos() {
  cat <<'SQL'
INSERT INTO CONTATO VALUES (1, 1, 2, 'João D''Ávila', 'joao.davila@exemplo.com.br', '1171234567', '71234567', '11', 0, 0, 0);
INSERT INTO CONTATO VALUES (2, 1, 1, 'João D''Ávila (escritório)', '', '1132105566', '32105566', '11', 0, 0, 0);
INSERT INTO CONTATO VALUES (3, 2, 2, 'Conceição Araújo', 'conceicao@exemplo.com.br', '1177123456', '77123456', '11', 0, 0, 0);
INSERT INTO CONTATO VALUES (4, 3, 2, 'Sant''Ana Peças e Serviços', 'vendas@santana.com.br', '1152212345', '52212345', '11', 0, 0, 0);
INSERT INTO CONTATO VALUES (5, 4, 2, 'Márcia O''Neill', '', '1298812345', '98812345', '12', 0, 0, 0);
INSERT INTO CONTATO VALUES (6, 5, 2, 'José Gonçalves', 'jose@exemplo.com.br', '1388123456', '88123456', '13', 0, 0, 0);
INSERT INTO CONTATO VALUES (7, 5, 1, 'José Gonçalves (casa)', '', '1332221100', '32221100', '13', 0, 0, 0);
INSERT INTO CONTATO VALUES (8, 6, 2, 'Lúcia Brandão', 'lucia@exemplo.com.br', '1591340011', '91340011', '15', 0, 0, 0);
INSERT INTO CONTATO VALUES (9, 7, 2, 'Antônio Simões', '', '1976543210', '76543210', '19', 0, 0, 0);
INSERT INTO CONTATO VALUES (10, 8, 2, 'Ingrid D''Amato', 'ingrid@exemplo.com.br', '2188120099', '88120099', '21', 0, 0, 0);
INSERT INTO CONTATO VALUES (11, 9, 1, 'Padaria Pão de Açúcar', '', '2122334455', '22334455', '21', 0, 0, 0);
INSERT INTO CONTATO VALUES (12, 10, 2, 'Estêvão Magalhães', '', '2299887766', '99887766', '22', 0, 0, 0);
INSERT INTO CONTATO VALUES (13, 11, 2, 'Cecília Assunção', 'cecilia@exemplo.com.br', '2781234567', '81234567', '27', 0, 0, 0);
INSERT INTO CONTATO VALUES (14, 12, 2, 'Raimundo Nonato D''Alessandro', '', '2896541230', '96541230', '28', 0, 0, 0);
SQL
}

cria() {  # cria BANCO CONTEUDO...
  local banco=$1 script
  shift
  script=$(mktemp "$dir/.demo-XXXXXX.sql")
  {
    echo "SET SQL DIALECT 3;"
    echo "CREATE DATABASE '${banco//\'/\'\'}' USER 'SYSDBA';"
    cat "$raiz/sql/produto.sql"
    echo "COMMIT;"
    "$@"
    echo "COMMIT;"
  } >"$script"
  # A script file, not standard input: isql-fb drops accented bytes typed at it.
  if ! isql-fb -q -bail -i "$script" >"$script.log" 2>&1; then
    cat "$script.log" >&2
    rm -f "$script" "$script.log"
    return 1
  fi
  rm -f "$script" "$script.log"
}

dados_principal() { prefixos; contatos; digito9; }
dados_tarifacao() { prefixos; prefixos_genericos; digito9; }

cria "$principal" dados_principal
cria "$tarifacao" dados_tarifacao

cat >"$dir/VORTALINEX.INI" <<INI
; Demo installation: both databases are local files opened in-process.
[BD]
Adv=1
AdvPath=$principal

[BDTARIFACAO]
; A non-empty Server makes the tariffing database use this section.
Server=localhost
Adv=1
AdvPath=$tarifacao
INI

inicializador() {  # inicializador PROGRAMA
  # In single quotes for sh, whatever the path holds.
  local caminho="$programas/$1"
  caminho="'${caminho//\'/\'\\\'\'}'"
  cat >"$dir/$1" <<SH
#!/bin/sh
# Runs $1 on the demo installation of this folder.
# The embedded Firebird engine keeps its lock files in .lock here, a folder
# this user owns. INSERE9_INICIADOR lets the programs name this folder's
# console starter in the commands they suggest (the undo of a run).
demo=\$(cd "\$(dirname "\$0")" && pwd)
if [ ! -f $caminho ] || [ ! -x $caminho ]; then
  echo "\$0: programa não encontrado: "$caminho >&2
  exit 127
fi
WINDIR=\$demo
FIREBIRD_LOCK=\$demo/.lock
INSERE9_INICIADOR=\$demo/insere9-console
export WINDIR FIREBIRD_LOCK INSERE9_INICIADOR
exec $caminho "\$@"
SH
  chmod 0755 "$dir/$1"
}
inicializador insere9
inicializador insere9-console

echo "Demonstração pronta em $dir"
if [[ -x "$programas/insere9" ]]; then
  echo "Para usá-la: $dir/insere9-console (sem janela) ou $dir/insere9 (a janela)"
else
  echo "Para usá-la: $dir/insere9-console (a janela, insere9, não está em $programas)"
fi
