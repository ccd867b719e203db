#!/usr/bin/env bash
# The demo's preparation and its starters as a technician uses them:
#   demo-prepara.sh PROGRAMAS DEMO_PREPARA
# PROGRAMAS: the folder of the built insere9-console and insere9.
# - with no program to start, the preparation makes nothing, exits non-zero
#   and says in one line where it looked;
# - a starter whose program has gone says so in one line and exits 127;
# - a run through the starter ends with the command that undoes it, naming
#   the starter; typed into a new shell (no WINDIR, no FIREBIRD_LOCK, a plain
#   PATH, another folder), that command undoes the run on the demo.
set -euo pipefail
programas=$1 prepara=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
falhas=0
confere() {  # confere DESCRIÇÃO OBTIDO ESPERADO
  if [[ "$2" == "$3" ]]; then
    echo "ok: $1"
  else
    echo "FALHA: $1"; echo "  obtido:   $2"; echo "  esperado: $3"; falhas=1
  fi
}
# A plain shell's PATH, without the build tree; the kept logs stay here.
limpo=(env -i PATH=/usr/local/bin:/usr/bin:/bin INSERE9_PASTA_REGISTRO="$tmp/registro")

# ---- No program to start ----
# A copy of the script in a tree of its own, so that no build-run/ of the
# source tree is found; nothing on PATH either.
mkdir -p "$tmp/arvore/scripts" "$tmp/vazia"
cp "$prepara" "$tmp/arvore/scripts/demo-prepara.sh"
set +e
"${limpo[@]}" INSERE9_PROGRAMAS="$tmp/vazia" bash "$tmp/arvore/scripts/demo-prepara.sh" "$tmp/d1" \
  >"$tmp/saida1" 2>"$tmp/erros1"
status=$?
set -e
confere "INSERE9_PROGRAMAS sem programa: status" "$status" 1
confere "INSERE9_PROGRAMAS sem programa: a linha" "$(cat "$tmp/erros1")" \
  "$tmp/arvore/scripts/demo-prepara.sh: insere9-console não encontrado em INSERE9_PROGRAMAS ($tmp/vazia)"
confere "INSERE9_PROGRAMAS sem programa: nada feito" "$(ls -A "$tmp/d1" 2>/dev/null || true)$(cat "$tmp/saida1")" ""

if [[ -e /usr/bin/insere9-console ]]; then
  echo "pulado: /usr/bin/insere9-console existe, a busca sempre o acha"
else
  set +e
  "${limpo[@]}" bash "$tmp/arvore/scripts/demo-prepara.sh" "$tmp/d2" >"$tmp/saida2" 2>"$tmp/erros2"
  status=$?
  set -e
  confere "nenhum programa: status" "$status" 1
  confere "nenhum programa: a linha" "$(cat "$tmp/erros2")" \
    "$tmp/arvore/scripts/demo-prepara.sh: insere9-console não encontrado (procurado em INSERE9_PROGRAMAS, que está vazia, no PATH, em $tmp/arvore/build-run/app e em /usr/bin)"
  confere "nenhum programa: nada feito" "$(ls -A "$tmp/d2" 2>/dev/null || true)" ""
fi

# ---- A starter whose program has gone ----
mkdir -p "$tmp/copia"
cp "$programas/insere9-console" "$tmp/copia/"
"${limpo[@]}" INSERE9_PROGRAMAS="$tmp/copia" bash "$prepara" "$tmp/d3" >"$tmp/saida3" 2>&1
confere "sem a janela, a demonstração diz só o console" "$(tail -n 1 "$tmp/saida3")" \
  "Para usá-la: $tmp/d3/insere9-console (a janela, insere9, não está em $tmp/copia)"
rm "$tmp/copia/insere9-console"
for programa in insere9 insere9-console; do
  set +e
  "${limpo[@]}" "$tmp/d3/$programa" --version >"$tmp/saida4" 2>"$tmp/erros4"
  status=$?
  set -e
  confere "$programa sem programa: status" "$status" 127
  confere "$programa sem programa: a linha" "$(cat "$tmp/erros4")" \
    "$tmp/d3/$programa: programa não encontrado: $tmp/copia/$programa"
done

# ---- The undo named by a run through the starter, in a new shell ----
demo="$tmp/demo d'Ana"
"${limpo[@]}" INSERE9_PROGRAMAS="$programas" bash "$prepara" "$demo" >/dev/null
set +e
"${limpo[@]}" LC_ALL=C.UTF-8 "$demo/insere9-console" </dev/null >"$tmp/execucao" 2>"$tmp/execucao.erros"
status=$?
set -e
confere "execução pelo inicializador: status" "$status" 0
dica=$(sed -n 's/^Alterações desta execução registradas no diário como execução 1; para desfazê-las: //p' "$tmp/execucao")
confere "a dica nomeia o inicializador" "$dica" "'$tmp/demo d'\\''Ana/insere9-console' --desfazer 1"
mkdir -p "$tmp/outra"
set +e
(cd "$tmp/outra" && "${limpo[@]}" sh -c "$dica" </dev/null >"$tmp/desfazer" 2>"$tmp/desfazer.erros")
status=$?
set -e
confere "a dica num shell novo: status" "$status" 0
# After the undo a preview finds every area code of the first run due again.
"${limpo[@]}" LC_ALL=C.UTF-8 "$demo/insere9-console" --simular </dev/null >"$tmp/simulacao" 2>&1 || true
confere "depois de desfeita, os DDDs voltam a ser convertidos" \
  "$(grep -c 'Verificando inserção dígito 9' "$tmp/simulacao")" "$(grep -c 'Verificando inserção dígito 9' "$tmp/execucao")"

if [[ $falhas -ne 0 ]]; then
  for f in execucao execucao.erros desfazer desfazer.erros; do echo "--- $f"; cat "$tmp/$f" 2>/dev/null || true; done
fi
exit $falhas
