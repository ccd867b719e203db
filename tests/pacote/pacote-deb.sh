#!/usr/bin/env bash
# Builds the Debian package of the build tree BUILD and checks it:
#   pacote-deb.sh BUILD VERSION DEMO-PREPARA
# - control fields: name, version, architecture, section, maintainer, and
#   Depends naming the Qt Widgets library, the Firebird client and Qt's
#   translations (the last two are loaded at run time, so no tool finds them);
# - exactly the files the package is meant to hold;
# - the manual pages render without warnings and tell what a technician
#   looks for;
# - the systemd units pass `systemd-analyze verify` (with ExecStart pointed at
#   the unpacked program and the manual pages of the package);
# - the unpacked console runner, on a demo installation, runs to its report.
set -euo pipefail

build=$1
versao=$2
prepara=$3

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
verdade() {  # verdade DESCRIÇÃO COMANDO...
  local descricao=$1; shift
  if "$@"; then echo "ok: $descricao"; else echo "FALHA: $descricao"; falhas=1; fi
}

arquitetura=$(dpkg --print-architecture)
deb="$build/insere9_${versao}_${arquitetura}.deb"
rm -f "$deb"
if ! cmake --build "$build" --target package >"$tmp/package.log" 2>&1; then
  cat "$tmp/package.log"
  echo "FALHA: o alvo package não gerou o pacote"
  exit 1
fi
[[ -f "$deb" ]] || { cat "$tmp/package.log"; echo "FALHA: $deb não existe"; exit 1; }

# ---- Control fields ----
campo() { dpkg-deb -f "$deb" "$1"; }
confere "Package" "$(campo Package)" insere9
confere "Version" "$(campo Version)" "$versao"
confere "Architecture" "$(campo Architecture)" "$arquitetura"
confere "Section" "$(campo Section)" admin
verdade "Maintainer preenchido" test -n "$(campo Maintainer)"
confere "resumo da Description" "$(campo Description | head -n 1)" \
  "Insere o dígito 9 nos celulares dos bancos do VORTALINEX"
# Package names of Depends, versions dropped.
dependencias=$(campo Depends | tr ',' '\n' | sed -e 's/(.*)//' -e 's/ //g' | sort)
for pacote in libqt6widgets6 libfbclient2 qt6-translations-l10n libc6; do
  verdade "Depends tem $pacote" grep -qx "$pacote" <<<"$dependencias"
done
# Every dependency exists in this machine's package lists: a misspelt name
# would make the package uninstallable.
for pacote in $dependencias; do
  verdade "dependência $pacote conhecida do apt" test -n "$(apt-cache policy "$pacote" 2>/dev/null)"
done

# ---- Files ----
arquivos=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
esperados=$(sort <<'LISTA'
./lib/systemd/system/insere9.service
./lib/systemd/system/insere9.timer
./usr/bin/insere9
./usr/bin/insere9-console
./usr/share/doc/insere9/README.md
./usr/share/man/man1/insere9-console.1.gz
./usr/share/man/man1/insere9.1.gz
LISTA
)
confere "arquivos do pacote" "$arquivos" "$esperados"

raiz="$tmp/raiz"
dpkg-deb -x "$deb" "$raiz"
verdade "programas executáveis" test -x "$raiz/usr/bin/insere9" -a -x "$raiz/usr/bin/insere9-console"

# ---- Manual pages ----
for pagina in insere9 insere9-console; do
  arquivo="$raiz/usr/share/man/man1/$pagina.1.gz"
  confere "$pagina.1 sem avisos do groff" "$(zcat "$arquivo" | preconv | groff -man -Tutf8 -ww -z 2>&1)" ""
  texto=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$arquivo" 2>&1 | col -b)
  for trecho in "--help" "--version" "--simular" "64" "WINDIR" "$versao"; do
    verdade "$pagina.1 menciona $trecho" grep -qF -- "$trecho" <<<"$texto"
  done
done
texto=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$raiz/usr/share/man/man1/insere9-console.1.gz" | col -b)
for trecho in VORTALINEX.INI "[BD] Server" "[BDTARIFACAO] Server" AdvPath \
              "systemctl enable --now insere9.timer" "journalctl -u insere9.service"; do
  verdade "insere9-console.1 menciona $trecho" grep -qF -- "$trecho" <<<"$texto"
done

# ---- systemd units ----
servico="$raiz/lib/systemd/system/insere9.service"
temporizador="$raiz/lib/systemd/system/insere9.timer"
confere "ExecStart" "$(grep '^ExecStart=' "$servico")" "ExecStart=/usr/bin/insere9-console"
confere "configuração em /etc (WINDIR vazio)" "$(grep '^Environment=' "$servico")" "Environment=WINDIR="
confere "saída no journal" "$(grep -E '^Standard(Output|Error)=' "$servico" | sort | tr '\n' ' ')" \
  "StandardError=journal StandardOutput=journal "
confere "pasta do registro" "$(grep '^LogsDirectory=' "$servico")" "LogsDirectory=insere9"
confere "diário" "$(grep '^OnCalendar=' "$temporizador")" "OnCalendar=daily"
confere "persistente" "$(grep '^Persistent=' "$temporizador")" "Persistent=true"
# systemd checks that ExecStart is executable: the unit's copy points at the
# unpacked program. Its Documentation= pages are looked up in the package.
mkdir "$tmp/unidades"
sed "s#^ExecStart=/usr/bin/#ExecStart=$raiz/usr/bin/#" "$servico" >"$tmp/unidades/insere9.service"
cp "$temporizador" "$tmp/unidades/insere9.timer"
if MANPATH="$raiz/usr/share/man" systemd-analyze verify \
     "$tmp/unidades/insere9.service" "$tmp/unidades/insere9.timer" >"$tmp/verify.log" 2>&1; then
  echo "ok: systemd-analyze verify"
else
  echo "FALHA: systemd-analyze verify"; cat "$tmp/verify.log"; falhas=1
fi

# ---- The unpacked runner ----
confere "--version do programa do pacote" "$("$raiz/usr/bin/insere9-console" --version)" "insere9-console $versao"
"$prepara" "$tmp/demo" >/dev/null
set +e
env WINDIR="$tmp/demo" FIREBIRD_LOCK="$tmp/demo/.lock" LC_ALL=C.UTF-8 INSERE9_PASTA_REGISTRO="$tmp/registro" \
  "$raiz/usr/bin/insere9-console" </dev/null >"$tmp/saida" 2>"$tmp/erros"
status=$?
set -e
confere "status da execução na demonstração" "$status" 0
verdade "cabeçalho do relatório" grep -qx "Data        DDD  Situação" "$tmp/saida"
verdade "DDD 11 finalizado" grep -q "^[0-9/.-]*  11   Finalizado$" "$tmp/saida"
verdade "execução guardada no registro" grep -q "^=== .* insere9-console $versao, usuário " "$tmp/registro/insere9.log"
if [[ $falhas -ne 0 ]]; then
  echo "--- saída"; cat "$tmp/saida"; echo "--- erros"; cat "$tmp/erros"
fi
exit $falhas
