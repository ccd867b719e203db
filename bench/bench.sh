#!/usr/bin/env bash
# Benchmark of one run of insere9-console against the same work done two other
# ways, on a generated fixture, embedded and over a private loopback server:
#
#   set-based   a few set-based statements per area code (bench/conjunto.sql
#               written here), run by isql-fb;
#   isql-fb     the per-row statement stream the program sends for the fixture
#               (its insertions, marks, copies and flags, one statement each),
#               run by isql-fb from a script file;
#   program     insere9-console on a VORTALINEX.INI that points at the fixture.
#
# Over the server every contender goes through insere9-rele, a loopback relay
# that counts round trips and can hold each one back (--atraso) to stand in
# for a remote link. Each contender starts from a fresh copy of the fixture;
# afterwards both databases are dumped sorted and compared with the set-based
# result of the embedded run: a contender that ends differently fails the
# benchmark (exit status 1) instead of giving a figure.
#
#   bench/bench.sh [options]
#     -p N            prefixes per database (default 50000)
#     -c N            phonebook entries (default 100000)
#     -d N            area codes (default 10; prefixes and entries are spread
#                     over them)
#     --um-tamanho    only that size; otherwise a second run at half the
#                     prefixes and entries shows how time and memory grow
#     --atraso "L"    delays in ms per round trip over the server (default "0";
#                     "0 5" runs the server part twice)
#     --modos "L"     "embutido servidor" (default), or one of them
#     --repeticoes N  runs each contender N times and shows its shortest time
#                     (default 1; other loads on the machine only add time)
#     --tempo-maximo S  a contender still running after S seconds is stopped
#                     and shown as such (default 1800)
#     --build DIR     build tree holding app/insere9-console,
#                     bench/insere9-rele and bench/insere9-limpeza
#                     (default: build-bench/, a Release
#                     build this script configures and builds)
#     --manter        keep the working directory (databases, scripts, dumps)
#     --desfazer      after each run of insere9-console, undoes it
#                     (--desfazer) and requires both databases to be the
#                     fixture again; a run and its undo on every size
#     --comparar DIR  also runs DIR/app/insere9-console, another build, as a
#                     row of its own ("other build"): e.g. a build without
#                     the journal, whose row beside this one is the
#                     journal's cost
#
# Needs isql-fb, fbsvcmgr, GNU time and a Firebird server binary (see
# scripts/instala-dependencias.sh).
set -euo pipefail

raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

prefixos=50000
contatos=100000
nddds=10
dois_tamanhos=1
atrasos="0"
modos="embutido servidor"
tempo_maximo=1800
repeticoes=1
build=""
manter=0
outro=""
desfazer=0

uso() { sed -n '/^#   bench/,/^# Needs/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    -p) prefixos=$2; shift 2 ;;
    -c) contatos=$2; shift 2 ;;
    -d) nddds=$2; shift 2 ;;
    --um-tamanho) dois_tamanhos=0; shift ;;
    --atraso) atrasos=$2; shift 2 ;;
    --modos) modos=$2; shift 2 ;;
    --tempo-maximo) tempo_maximo=$2; shift 2 ;;
    --repeticoes) repeticoes=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --manter) manter=1; shift ;;
    --comparar) outro=$2; shift 2 ;;
    --desfazer) desfazer=1; shift ;;
    -h|--help) uso ;;
    *) echo "unknown option: $1" >&2; uso ;;
  esac
done
for n in "$prefixos" "$contatos" "$nddds" "$tempo_maximo" "$repeticoes" $atrasos; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "not a whole number: $n" >&2; exit 2; }
done
if ((nddds < 1 || nddds > 70)); then echo "-d takes 1 to 70 area codes" >&2; exit 2; fi
if ((prefixos / nddds > 90000)); then echo "at most 90000 prefixes per area code" >&2; exit 2; fi

for programa in isql-fb fbsvcmgr /usr/bin/time; do
  command -v "$programa" >/dev/null || { echo "$programa is missing: run scripts/instala-dependencias.sh" >&2; exit 1; }
done

if [[ -z "$build" ]]; then
  build="$raiz/build-bench"
  echo "Building insere9-console and insere9-rele (Release) in $build ..." >&2
  mkdir -p "$build"
  { cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINSERE9_TESTS=OFF &&
    cmake --build "$build" -j2 --target insere9-console insere9-rele insere9-limpeza; } >"$build/bench-compilacao.log" 2>&1 ||
    { cat "$build/bench-compilacao.log" >&2; exit 1; }
fi
console="$build/app/insere9-console"
rele="$build/bench/insere9-rele"
limpeza="$build/bench/insere9-limpeza"
console_outro=""
contendores="conjunto fluxo programa"
if [[ -n "$outro" ]]; then
  console_outro="$outro/app/insere9-console"
  contendores="$contendores outro"
fi
for binario in "$console" "$rele" "$limpeza" $console_outro; do
  [[ -x "$binario" ]] || { echo "$binario is missing; build it first" >&2; exit 1; }
done

trabalho=$(mktemp -d /tmp/insere9-bench.XXXXXX)
# The program keeps a log file of each run; the benchmark's runs are kept with
# the rest of its work, not among the machine's own logs.
export INSERE9_PASTA_REGISTRO="${INSERE9_PASTA_REGISTRO:-$trabalho/registro}"
estado_servidor="$trabalho/servidor.estado"
pid_rele=""
encerra() {
  if [[ -n "$pid_rele" ]]; then kill "$pid_rele" 2>/dev/null || true; fi
  bash "$raiz/scripts/servidor-teste.sh" para "$estado_servidor" || true
  if [[ $manter -eq 1 ]]; then echo "Working directory kept: $trabalho" >&2; else rm -rf "$trabalho"; fi
}
trap encerra EXIT

# The clean-up that the set-based script and the stream end with: the
# program's own statements, written by the build being measured.
"$limpeza" >"$trabalho/limpeza.sql"

# Embedded engines of every contender keep their lock files here.
export FIREBIRD_LOCK="$trabalho/lock"
mkdir -p "$FIREBIRD_LOCK"
export LC_ALL=C

# The product's fixed passwords of its two accounts (db/MDados.h).
readonly SENHA_PRINCIPAL_PRODUTO=mzq58hkt SENHA_COLETOR_PRODUTO=nzq58hkt

isql() {  # isql DATABASE SCRIPT [OUTPUT]: runs a script file, stops at the first error
  local banco=$1 script=$2 saida=${3:-/dev/null}
  isql-fb -q -bail -user SYSDBA -password "${SENHA_SYSDBA:-x}" -i "$script" "$banco" >"$saida" 2>"$saida.erro" || {
    echo "isql-fb failed on $banco with $script:" >&2
    head -20 "$saida.erro" >&2
    return 1
  }
}

# ---------------------------------------------------------------- fixture
# Area codes 12, 13, ... without those ending in 0 and without 11, whose
# rules differ.
codigos_ddd() {
  local n=12 lista=()
  while ((${#lista[@]} < nddds)); do
    if ((n % 10 != 0)); then lista+=("$n"); fi
    n=$((n + 1))
  done
  echo "${lista[@]}"
}

# Both databases get the same prefixes: per area code, the area code followed
# by five digits spread over 10000-99999. Those beginning with 1-6 are fixed
# lines (the insertion makes the 6s mobile), 7-9 mobiles. The phonebook has
# names with accents and apostrophes; its numbers begin with 2-9 in turn, so
# half of them are mobiles, and a fifth of the entries have no extension.
script_fixture() {  # script_fixture FILE PRINCIPAL(1|0) DDDS...
  local arquivo=$1 principal=$2
  shift 2
  local ddds=("$@") juntos k
  juntos=$(printf '%s' "${ddds[@]}")
  {
    echo "SET SQL DIALECT 3;"
    echo "CREATE DATABASE '$arquivo' USER 'SYSDBA';"
    cat "$raiz/sql/produto.sql"
    # The schedule table as the program creates it.
    cat "$raiz/sql/digito9.sql"
    cat <<'SQL'
COMMIT;
SET TERM ^ ;
SQL
    cat <<SQL
EXECUTE BLOCK AS
  DECLARE k INTEGER = 0;
  DECLARE j BIGINT;
  DECLARE n BIGINT;
  DECLARE s BIGINT;
  DECLARE d VARCHAR(2);
BEGIN
  WHILE (k < $nddds) DO
  BEGIN
    d = SUBSTRING('$juntos' FROM 2 * k + 1 FOR 2);
    n = $prefixos / $nddds + IIF(k < MOD($prefixos, $nddds), 1, 0);
    j = 0;
    WHILE (j < n) DO
    BEGIN
      s = 10000 + (j * 90000) / n;
      IF (s < 70000) THEN
        INSERT INTO PREFIXO VALUES (:d || :s, 'F', CAST(:d AS INTEGER) * 100 + 1, '1', 'TEL');
      ELSE
        INSERT INTO PREFIXO VALUES (:d || :s, 'C', 10000 + CAST(:d AS INTEGER), '', 'CEL');
      j = j + 1;
    END
    -- Due since k days after a fixed date, in the order of the list; ends long after today.
    INSERT INTO DIGITO9 VALUES (:d, DATEADD(DAY, -400 + :k, CURRENT_DATE), DATEADD(YEAR, 10, CURRENT_DATE), 0);
    k = k + 1;
  END
END^
SQL
    if [[ $principal -eq 1 ]]; then
      cat <<SQL
EXECUTE BLOCK AS
  DECLARE i BIGINT = 1;
  DECLARE d VARCHAR(2);
  DECLARE f VARCHAR(15);
BEGIN
  WHILE (i <= $contatos) DO
  BEGIN
    d = SUBSTRING('$juntos' FROM 2 * MOD(i, $nddds) + 1 FOR 2);
    f = (2 + MOD(i, 8)) || LPAD(CAST(MOD(i * 7919, 10000000) AS VARCHAR(7)), 7, '0');
    INSERT INTO CONTATO VALUES (:i, (:i + 1) / 2, 1 + MOD(:i, 2),
      DECODE(MOD(:i, 3), 0, 'João D''Ávila ', 1, 'Conceição Araújo ', 'Sant''Ana Peças ') || :i,
      IIF(MOD(:i, 2) = 0, 'c' || :i || '@exemplo.com.br', ''),
      IIF(MOD(:i, 5) = 0, '', :d || :f), :f, :d, 0, 0, 0);
    i = i + 1;
  END
END^
SQL
    else
      echo "EXECUTE BLOCK AS"
      echo "BEGIN"
      for k in "${ddds[@]}"; do
        for i in 2 3 4 5; do echo "  INSERT INTO PREFGEN VALUES ('0$k$i', 2100, 'F', '0$k', '0$k', 'SP', 'TEL', 1);"; done
        for i in 6 7 8 9; do echo "  INSERT INTO PREFGEN VALUES ('0$k$i', 2200, 'C', '0$k', '0$k', 'SP', 'CEL', 1);"; done
      done
      echo "  INSERT INTO PREFIXO VALUES ('0900', 'F', 0, '', '');"
      echo "END^"
    fi
    echo "SET TERM ; ^"
    echo "COMMIT;"
  }
}

# ---------------------------------------------------------- the contenders
# The per-row stream, read off the fresh fixture by queries that write the
# program's own statement texts: per area code the kind update, a twin and a
# mark per prefix, a copy and a flag per mobile entry (codes from the
# phonebook's highest on, in reading order), the generic prefixes, the status,
# one commit; then the clean-up.
consultas_fluxo() {  # consultas_fluxo PRINCIPAL(1|0) DDDS...
  local principal=$1
  shift
  local ddds=("$@") d anteriores="''"
  echo "SET HEADING OFF;"
  for d in "${ddds[@]}"; do
    cat <<SQL
SELECT 'UPDATE PREFIXO SET pre_tipo = ''C'',CID_CODIGO=100$d WHERE pre_prefix like ''${d}6%'';' FROM RDB\$DATABASE;
SELECT CAST('INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, PRE_DEGRAU, OPE_CODIGO) VALUES ('''
  || SUBSTRING(PRE_PREFIX FROM 1 FOR 2) || '9' || SUBSTRING(PRE_PREFIX FROM 3) || ''', ''C'', 100$d, '''', '''');'
  || ASCII_CHAR(10) || 'UPDATE PREFIXO SET pre_tipo=''CX'' where pre_prefix=''' || PRE_PREFIX || ''';' AS VARCHAR(300))
FROM PREFIXO WHERE PRE_PREFIX LIKE '$d%' AND (PRE_TIPO <> 'F' OR PRE_PREFIX LIKE '${d}6%') ORDER BY PRE_PREFIX;
SQL
    if [[ $principal -eq 1 ]]; then
      cat <<SQL
SELECT CAST('INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_EMAIL, CNT_NEXTERNO, CNT_FONE, CNT_DDD, CNT_INTERNACIONAL, PAI_CODIGO, PI_CODIGO) VALUES ('
  || (b.BASE + ROW_NUMBER() OVER (ORDER BY CNT_CODIGO))
  || ',' || PES_CODIGO || ',' || CNT_TIPOFONE
  || ',''' || REPLACE(CNT_DESCRICAO, '''', '''''') || ''',''' || REPLACE(CNT_EMAIL, '''', '''''')
  || ''',''' || IIF(CNT_NEXTERNO = '', '', SUBSTRING(CNT_NEXTERNO FROM 1 FOR 2) || '9' || SUBSTRING(CNT_NEXTERNO FROM 3))
  || ''',''9' || CNT_FONE || ''',''' || CNT_DDD || ''',0,0,0);'
  || ASCII_CHAR(10) || 'UPDATE CONTATO SET PI_CODIGO=1 where CNT_CODIGO=' || CNT_CODIGO || ';' AS VARCHAR(700))
FROM CONTATO CROSS JOIN (SELECT MAX(CNT_CODIGO)
    + (SELECT COUNT(*) FROM CONTATO WHERE CNT_DDD IN ($anteriores) AND SUBSTRING(CNT_FONE FROM 1 FOR 1) IN ('6', '7', '8', '9'))
    AS BASE FROM CONTATO) b
WHERE CNT_DDD = '$d' AND SUBSTRING(CNT_FONE FROM 1 FOR 1) IN ('6', '7', '8', '9') ORDER BY CNT_CODIGO;
SQL
      anteriores="$anteriores, '$d'"
    else
      cat <<SQL
SELECT 'UPDATE PREFGEN SET PFG_TIPO=''F'',OPE_CODIGO='''' WHERE PFG_PREF=''0${d}6'';' || ASCII_CHAR(10)
  || 'UPDATE PREFGEN SET PFG_TIPO=''F'',OPE_CODIGO='''' WHERE PFG_PREF=''0${d}7'';' || ASCII_CHAR(10)
  || 'UPDATE PREFGEN SET PFG_TIPO=''F'',OPE_CODIGO='''' WHERE PFG_PREF=''0${d}8'';' || ASCII_CHAR(10)
  || 'DELETE FROM PREFIXO WHERE pre_prefix like ''09%'';' FROM RDB\$DATABASE;
SQL
    fi
    echo "SELECT 'UPDATE DIGITO9 SET DIG_STATUS=1 WHERE DIG_DDD=''$d'';' || ASCII_CHAR(10) || 'COMMIT;' FROM RDB\$DATABASE;"
  done
}

# The same work set-based: a few statements per area code. Marks go first,
# so that the twins and copies are made from the marked rows; the copies take
# codes from the highest on in the order of their originals' codes, which is
# the order the program reads them in on this fixture.
conjunto() {  # conjunto PRINCIPAL(1|0) DDDS...
  local principal=$1
  shift
  local d
  for d in "$@"; do
    cat <<SQL
UPDATE PREFIXO SET PRE_TIPO = 'C', CID_CODIGO = 100$d WHERE PRE_PREFIX LIKE '${d}6%';
UPDATE PREFIXO SET PRE_TIPO = 'CX' WHERE PRE_PREFIX LIKE '$d%' AND PRE_TIPO <> 'F';
INSERT INTO PREFIXO (PRE_PREFIX, PRE_TIPO, CID_CODIGO, PRE_DEGRAU, OPE_CODIGO)
  SELECT SUBSTRING(p.PRE_PREFIX FROM 1 FOR 2) || '9' || SUBSTRING(p.PRE_PREFIX FROM 3), 'C', 100$d, '', ''
  FROM PREFIXO p WHERE p.PRE_PREFIX LIKE '$d%' AND p.PRE_TIPO = 'CX'
  AND NOT EXISTS (SELECT 1 FROM PREFIXO g
                  WHERE g.PRE_PREFIX = SUBSTRING(p.PRE_PREFIX FROM 1 FOR 2) || '9' || SUBSTRING(p.PRE_PREFIX FROM 3));
SQL
    if [[ $principal -eq 1 ]]; then
      cat <<SQL
UPDATE CONTATO SET PI_CODIGO = 1 WHERE CNT_DDD = '$d' AND SUBSTRING(CNT_FONE FROM 1 FOR 1) IN ('6', '7', '8', '9');
INSERT INTO CONTATO (CNT_CODIGO, PES_CODIGO, CNT_TIPOFONE, CNT_DESCRICAO, CNT_EMAIL, CNT_NEXTERNO, CNT_FONE,
                     CNT_DDD, CNT_INTERNACIONAL, PAI_CODIGO, PI_CODIGO)
  SELECT m.MAIOR + ROW_NUMBER() OVER (ORDER BY c.CNT_CODIGO), c.PES_CODIGO, c.CNT_TIPOFONE, c.CNT_DESCRICAO,
         c.CNT_EMAIL,
         IIF(c.CNT_NEXTERNO = '', '', SUBSTRING(c.CNT_NEXTERNO FROM 1 FOR 2) || '9' || SUBSTRING(c.CNT_NEXTERNO FROM 3)),
         '9' || c.CNT_FONE, c.CNT_DDD, 0, 0, 0
  FROM CONTATO c CROSS JOIN (SELECT MAX(CNT_CODIGO) AS MAIOR FROM CONTATO) m
  WHERE c.CNT_DDD = '$d' AND c.PI_CODIGO = 1;
SQL
    else
      cat <<SQL
UPDATE PREFGEN SET PFG_TIPO = 'F', OPE_CODIGO = '' WHERE PFG_PREF IN ('0${d}6', '0${d}7', '0${d}8');
DELETE FROM PREFIXO WHERE PRE_PREFIX LIKE '09%';
SQL
    fi
    echo "UPDATE DIGITO9 SET DIG_STATUS = 1 WHERE DIG_DDD = '$d';"
    echo "COMMIT;"
  done
  cat "$trabalho/limpeza.sql"
}

despejo_sql() {  # the tables both ends are compared on, sorted
  cat <<'SQL'
SELECT * FROM PREFIXO ORDER BY PRE_PREFIX;
SELECT * FROM CONTATO ORDER BY CNT_CODIGO;
SELECT * FROM PREFGEN ORDER BY PFG_PREF;
SELECT * FROM DIGITO9 ORDER BY DIG_DDD;
SQL
}

# ---------------------------------------------------------------- one size
resultados="$trabalho/resultados.txt"   # one line per measurement
: >"$resultados"
falhou=0

# mede LABEL DIR -- COMMAND...: runs a contender under GNU time (and the time
# limit); writes DIR/tempo (seconds, peak KB) and DIR/status.
mede() {
  local dir=$1
  shift
  set +e
  # The limit kills the contender itself, not GNU time above it: a killed
  # timer would leave the contender running on into the next measurement.
  /usr/bin/time -f '%e %M' -o "$dir/tempo" timeout -s KILL "$tempo_maximo" "$@" >"$dir/saida" 2>"$dir/erros"
  echo $? >"$dir/status"
  set -e
}

inicia_rele() {  # inicia_rele ATRASO: relay to the server, sets porta_rele
  local arquivo="$trabalho/rele.porta"
  rm -f "$arquivo"
  "$rele" "$PORTA" "$1" "$arquivo" >"$trabalho/rele.saida" &
  pid_rele=$!
  for _ in $(seq 1 100); do [[ -s "$arquivo" ]] && break; sleep 0.05; done
  porta_rele=$(cat "$arquivo")
}

para_rele() {  # stops the relay; sets idas to its count of round trips
  kill -TERM "$pid_rele"
  wait "$pid_rele" || true
  pid_rele=""
  idas=$(awk '/^idas/ {print $2}' "$trabalho/rele.saida")
  [[ -n "$idas" ]] || { echo "the relay gave no count" >&2; exit 1; }
}

escreve_ini() {  # escreve_ini DIR MODE PORT: the configuration that names DIR's databases
  local dir=$1 modo=$2 porta=$3 principal="$1/principal.fdb" tarifacao="$1/tarifacao.fdb"
  if [[ $modo == servidor ]]; then
    printf '[BD]\nServer=\\\\127.0.0.1/%s\nAdv=1\nAdvServer=127.0.0.1/%s\nAdvPath=%s\n\n[BDTARIFACAO]\nServer=127.0.0.1/%s\nAdv=1\nAdvServer=127.0.0.1/%s\nAdvPath=%s\n' \
      "$porta" "$porta" "$principal" "$porta" "$porta" "$tarifacao" >"$dir/VORTALINEX.INI"
  else
    printf '[BD]\nAdv=1\nAdvPath=%s\n\n[BDTARIFACAO]\nServer=localhost\nAdv=1\nAdvPath=%s\n' \
      "$principal" "$tarifacao" >"$dir/VORTALINEX.INI"
  fi
}

# desfaz TAMANHO MODO DIR: undoes the run in DIR (straight to the server, not
# through the relay) and compares both databases with the fresh fixture;
# prints what differed and returns 1 when anything did.
desfaz() {
  local tamanho=$1 modo=$2 dir=$3 direto="" banco inicio fim
  [[ $modo == servidor ]] && direto="127.0.0.1/$PORTA:"
  escreve_ini "$dir" "$modo" "$PORTA"
  inicio=$(date +%s.%N)
  if ! WINDIR="$dir" timeout -s KILL "$tempo_maximo" "$console" --desfazer </dev/null >"$dir/desfazer.saida" 2>&1; then
    echo "$tamanho $modo: the undo failed:" >&2
    tail -5 "$dir/desfazer.saida" >&2
    return 1
  fi
  fim=$(date +%s.%N)
  echo "  $modo: undo of the run in $(awk -v a="$inicio" -v b="$fim" 'BEGIN { printf "%.2f", b - a }') s" >&2
  for banco in principal tarifacao; do
    local original="$trabalho/$tamanho/$banco.original"
    despejo_sql >"$dir/despejo.sql"
    if [[ ! -e "$original" ]]; then isql "$trabalho/$tamanho/$banco.fdb" "$dir/despejo.sql" "$original"; fi
    isql "$direto$dir/$banco.fdb" "$dir/despejo.sql" "$dir/$banco.desfeito" || return 1
    if ! cmp -s "$original" "$dir/$banco.desfeito"; then
      echo "$tamanho $modo: $banco is not the fixture again after the undo:" >&2
      diff "$original" "$dir/$banco.desfeito" | head -10 >&2 || true
      return 1
    fi
  done
}

# roda_contendor TAMANHO MODO ATRASO CONTENDOR: fresh copies, the run, the
# dump and the comparison; appends a line to $resultados.
roda_contendor() {
  local tamanho=$1 modo=$2 atraso=$3 contendor=$4
  local dir="$trabalho/$tamanho/$modo-$atraso-$contendor"
  mkdir -p "$dir"
  cp "$trabalho/$tamanho/principal.fdb" "$dir/principal.fdb"
  cp "$trabalho/$tamanho/tarifacao.fdb" "$dir/tarifacao.fdb"
  local principal="$dir/principal.fdb" tarifacao="$dir/tarifacao.fdb" idas="-" prefixo_banco="" direto=""
  if [[ $modo == servidor ]]; then
    inicia_rele "$atraso"
    prefixo_banco="127.0.0.1/$porta_rele:"
    direto="127.0.0.1/$PORTA:"
  fi

  case $contendor in
    conjunto | fluxo)
      local corpo_p="$trabalho/$tamanho/$contendor-principal.sql" corpo_t="$trabalho/$tamanho/$contendor-tarifacao.sql"
      {
        echo "CONNECT '$prefixo_banco$principal' USER 'SYSDBA' PASSWORD '${SENHA_SYSDBA:-x}';"
        cat "$corpo_p"
        echo "COMMIT;"
        echo "CONNECT '$prefixo_banco$tarifacao' USER 'SYSDBA' PASSWORD '${SENHA_SYSDBA:-x}';"
        cat "$corpo_t"
        echo "COMMIT;"
      } >"$dir/script.sql"
      mede "$dir" isql-fb -q -bail -i "$dir/script.sql"
      ;;
    programa | outro)
      escreve_ini "$dir" "$modo" "${porta_rele:-}"
      export WINDIR="$dir"
      mede "$dir" "$([[ $contendor == outro ]] && echo "$console_outro" || echo "$console")" </dev/null
      unset WINDIR
      ;;
  esac
  if [[ $modo == servidor ]]; then para_rele; fi

  local status segundos pico resultado=ok
  status=$(cat "$dir/status")
  # A contender stopped by the limit has no time of its own.
  if ! read -r segundos pico < <(tail -1 "$dir/tempo" 2>/dev/null); then
    segundos=-
    pico=-
  fi
  if [[ $status -eq 137 ]]; then
    resultado="stopped"
  elif [[ $status -ne 0 ]]; then
    resultado="failed"
    echo "$tamanho $modo ${atraso}ms $contendor: exit status $status" >&2
    tail -5 "$dir/erros" "$dir/saida" >&2 || true
  else
    for banco in principal tarifacao; do
      despejo_sql >"$dir/despejo.sql"
      isql "$direto$dir/$banco.fdb" "$dir/despejo.sql" "$dir/$banco.despejo" || { resultado="failed"; continue; }
      local referencia="$trabalho/$tamanho/$banco.referencia"
      if [[ ! -e "$referencia" ]]; then
        cp "$dir/$banco.despejo" "$referencia"
      elif ! cmp -s "$referencia" "$dir/$banco.despejo"; then
        resultado="differs"
        echo "$tamanho $modo ${atraso}ms $contendor: $banco ends differently from set-based SQL:" >&2
        diff "$referencia" "$dir/$banco.despejo" | head -10 >&2 || true
      fi
    done
  fi
  if [[ $desfazer -eq 1 && $contendor == programa && $resultado == ok ]]; then
    desfaz "$tamanho" "$modo" "$dir" || resultado="undo-differs"
  fi
  [[ $resultado == ok || $resultado == stopped ]] || falhou=1
  echo "$tamanho $modo $atraso $contendor $resultado $segundos $pico $idas" >>"$resultados"
  rm -f "$dir"/*.fdb
}

prepara_tamanho() {  # prepara_tamanho NAME: fixture, stream and set-based scripts
  local tamanho=$1 d
  local dir="$trabalho/$tamanho"
  mkdir -p "$dir"
  read -r -a ddds <<<"$(codigos_ddd)"
  echo "Fixture $tamanho: $prefixos prefixes per database, $contatos entries, $nddds area codes (${ddds[*]})" >&2
  script_fixture "$dir/principal.fdb" 1 "${ddds[@]}" >"$dir/fixture-principal.sql"
  script_fixture "$dir/tarifacao.fdb" 0 "${ddds[@]}" >"$dir/fixture-tarifacao.sql"
  isql-fb -q -bail -i "$dir/fixture-principal.sql" >"$dir/fixture.log" 2>&1 || { cat "$dir/fixture.log" >&2; exit 1; }
  isql-fb -q -bail -i "$dir/fixture-tarifacao.sql" >"$dir/fixture.log" 2>&1 || { cat "$dir/fixture.log" >&2; exit 1; }

  for banco in principal tarifacao; do
    local principal=0
    [[ $banco == principal ]] && principal=1
    consultas_fluxo "$principal" "${ddds[@]}" >"$dir/consultas-$banco.sql"
    SENHA_SYSDBA=x isql "$dir/$banco.fdb" "$dir/consultas-$banco.sql" "$dir/fluxo-$banco.sql"
    cat "$trabalho/limpeza.sql" >>"$dir/fluxo-$banco.sql"
    conjunto "$principal" "${ddds[@]}" >"$dir/conjunto-$banco.sql"
  done

  # Statements of the stream (every line that ends one) and the bytes of the
  # rows the program reads: all columns of the prefixes it twins (both
  # databases) and of its area codes' phonebook entries.
  comandos=$(cat "$dir"/fluxo-principal.sql "$dir"/fluxo-tarifacao.sql | grep -c ';[[:space:]]*$' || true)
  cat >"$dir/bytes.sql" <<'SQL'
SET HEADING OFF;
SELECT COALESCE(SUM(OCTET_LENGTH(PRE_PREFIX) + OCTET_LENGTH(COALESCE(PRE_TIPO, '')) + OCTET_LENGTH(COALESCE(CAST(CID_CODIGO AS VARCHAR(12)), ''))
  + OCTET_LENGTH(COALESCE(PRE_DEGRAU, '')) + OCTET_LENGTH(COALESCE(OPE_CODIGO, ''))), 0)
FROM PREFIXO WHERE PRE_TIPO <> 'F' OR SUBSTRING(PRE_PREFIX FROM 3 FOR 1) = '6';
SELECT COALESCE(SUM(OCTET_LENGTH(CAST(CNT_CODIGO AS VARCHAR(12))) + OCTET_LENGTH(COALESCE(CAST(PES_CODIGO AS VARCHAR(12)), '')) + OCTET_LENGTH(COALESCE(CAST(CNT_TIPOFONE AS VARCHAR(12)), ''))
  + OCTET_LENGTH(COALESCE(CNT_DESCRICAO, '')) + OCTET_LENGTH(COALESCE(CNT_EMAIL, '')) + OCTET_LENGTH(COALESCE(CNT_NEXTERNO, ''))
  + OCTET_LENGTH(COALESCE(CNT_FONE, '')) + OCTET_LENGTH(COALESCE(CNT_DDD, '')) + OCTET_LENGTH(COALESCE(CAST(CNT_INTERNACIONAL AS VARCHAR(12)), ''))
  + OCTET_LENGTH(COALESCE(CAST(PAI_CODIGO AS VARCHAR(12)), '')) + OCTET_LENGTH(COALESCE(CAST(PI_CODIGO AS VARCHAR(12)), ''))), 0) FROM CONTATO;
SQL
  bytes=0
  for banco in principal tarifacao; do
    SENHA_SYSDBA=x isql "$dir/$banco.fdb" "$dir/bytes.sql" "$dir/bytes-$banco.txt"
    for valor in $(grep -o "[0-9]\+" "$dir/bytes-$banco.txt"); do bytes=$((bytes + valor)); done
  done
  echo "$tamanho $prefixos $contatos $nddds $comandos $bytes" >>"$trabalho/tamanhos.txt"
}

# ---------------------------------------------------------------- the runs
: >"$trabalho/tamanhos.txt"
tamanhos=("$prefixos:$contatos")
if [[ $dois_tamanhos -eq 1 ]]; then tamanhos+=("$((prefixos / 2)):$((contatos / 2))"); fi

if [[ " $modos " == *" servidor "* ]]; then
  bash "$raiz/scripts/servidor-teste.sh" inicia "$estado_servidor" >/dev/null
  # shellcheck disable=SC1090
  . "$estado_servidor"
  # The product's accounts, registered beforehand so that no run counts it.
  fbsvcmgr "127.0.0.1/$PORTA:service_mgr" user SYSDBA password "$SENHA" action_add_user \
    sec_username PRIVORTIX sec_password "$SENHA_PRINCIPAL_PRODUTO" >/dev/null
  fbsvcmgr "127.0.0.1/$PORTA:service_mgr" user SYSDBA password "$SENHA" action_add_user \
    sec_username BILVORTIX sec_password "$SENHA_COLETOR_PRODUTO" >/dev/null
  export SENHA_SYSDBA=$SENHA
fi

n=0
for par in "${tamanhos[@]}"; do
  n=$((n + 1))
  prefixos=${par%%:*}
  contatos=${par##*:}
  prepara_tamanho "$n"
  for modo in embutido servidor; do
    [[ " $modos " == *" $modo "* ]] || continue
    lista_atrasos=0
    [[ $modo == servidor ]] && lista_atrasos=$atrasos
    for atraso in $lista_atrasos; do
      for ((vez = 1; vez <= repeticoes; vez++)); do
        for contendor in $contendores; do
          echo "  $modo${atraso:+, ${atraso} ms}: $contendor ..." >&2
          roda_contendor "$n" "$modo" "$atraso" "$contendor"
        done
      done
    done
  done
done

# ---------------------------------------------------------------- the table
awk -v limite="$tempo_maximo" '
  FNR == NR { p[$1] = $2; c[$1] = $3; d[$1] = $4; cmd[$1] = $5; bytes[$1] = $6; next }
  {
    # Repeated runs of one contender: the shortest time, the highest peak,
    # and a result that is ok only when every run was.
    chave = $1 " " $2 " " $3 " " $4
    if (!(chave in ordem)) { ordem[chave] = ++total; linhas[total] = $0; next }
    split(linhas[ordem[chave]], v, " ")
    if ($5 != "ok" && v[5] == "ok") v[5] = $5
    if ($5 == "ok" && $6 + 0 < v[6] + 0) v[6] = $6
    if ($7 + 0 > v[7] + 0) v[7] = $7
    linhas[ordem[chave]] = v[1] " " v[2] " " v[3] " " v[4] " " v[5] " " v[6] " " v[7] " " v[8]
  }
  END {
    nome["conjunto"] = "set-based SQL"; nome["fluxo"] = "isql-fb stream"; nome["programa"] = "insere9-console"; nome["outro"] = "other build"
    for (i = 1; i <= total; i++) {
      split(linhas[i], f, " ")
      t = f[1]; modo = f[2]; atraso = f[3]; quem = f[4]; res = f[5]; seg = f[6]; kb = f[7]; idas = f[8]
      chave = t " " modo " " atraso
      if (quem == "conjunto" && res == "ok") base[chave] = seg
      if (!(t in visto)) {
        visto[t] = 1
        printf "\nFixture: %d prefixes per database, %d phonebook entries, %d area codes; per-row stream: %d statements; rows the program reads: %.1f MB\n",
          p[t], c[t], d[t], cmd[t], bytes[t] / 1048576
        printf "%-9s %-6s %-16s %9s %8s %12s %12s %10s %10s  %s\n", "mode", "delay", "contender", "seconds",
          "x set", "round trips", "trips/1000", "peak MB", "MB/rows", "result"
      }
      rotulo = (modo == "embutido") ? "embedded" : "loopback"
      demora = (modo == "embutido") ? "-" : atraso " ms"
      razao = (res == "ok" && base[chave] > 0) ? sprintf("%.2f", seg / base[chave]) : "-"
      por_mil = (idas != "-" && cmd[t] > 0) ? sprintf("%.1f", idas * 1000 / cmd[t]) : "-"
      memoria = ((quem == "programa" || quem == "outro") && kb != "-") ? sprintf("%.2f", kb * 1024 / bytes[t]) : "-"
      texto = (res == "stopped") ? "stopped after " limite " s" : res
      printf "%-9s %-6s %-16s %9s %8s %12s %12s %10.1f %10s  %s\n", rotulo, demora, nome[quem],
        (res == "stopped") ? ">" limite : seg, razao, idas, por_mil, kb / 1024, memoria, texto
    }
    printf "\nTargets for insere9-console: round trips <= 1 per 1,000 stream statements (trips/1000 <= 1);\n"
    printf "x set <= 1.5 on loopback, <= 1.2 embedded, <= 2 with 5 ms per round trip; peak memory <= 2x the rows read (MB/rows <= 2).\n"
  }' "$trabalho/tamanhos.txt" "$resultados"

if [[ $falhou -ne 0 ]]; then
  echo "FAILED: a contender failed or ended with other rows than set-based SQL (see above)" >&2
  exit 1
fi
