#!/usr/bin/env bash
# Builds the Debian package of the build tree BUILD and checks it:
#   pacote-deb.sh BUILD VERSION
# - control fields: name, version, architecture, section, maintainer, and
#   Depends naming the Qt Widgets library, the Firebird client and Qt's
#   translations (the last two are loaded at run time, so no tool finds them);
# - exactly the files the package is meant to hold;
# - lintian finds no error in it;
# - the manual pages render without warnings and tell what a technician
#   looks for; the copyright is in the machine-readable format, the
#   changelog names this version and is compressed without name or time, the
#   menu entry starts the window;
# - the systemd units pass `systemd-analyze verify` (with ExecStart pointed at
#   the unpacked program and the manual pages of the package);
# - the unpacked insere9-demo prepares a demo installation as a user other
#   than root, and its starter runs the console runner to its report;
# - as root: installed into a root of its own with the timer enabled, masked
#   and overridden, removed and purged, nothing of it is left there.
set -euo pipefail

build=$1
versao=$2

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
./usr/bin/insere9-demo
./usr/share/applications/insere9.desktop
./usr/share/doc/insere9/README.md
./usr/share/doc/insere9/README.pt.md
./usr/share/doc/insere9/changelog.gz
./usr/share/doc/insere9/copyright
./usr/share/insere9/scripts/demo-prepara.sh
./usr/share/insere9/sql/digito9.sql
./usr/share/insere9/sql/produto.sql
./usr/share/man/man1/insere9-console.1.gz
./usr/share/man/man1/insere9-demo.1.gz
./usr/share/man/man1/insere9.1.gz
LISTA
)
confere "arquivos do pacote" "$arquivos" "$esperados"

# ---- lintian ----
# Errors fail the package; warnings are shown in the test's output.
if lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1; then
  echo "ok: lintian sem erros"
else
  echo "FALHA: lintian"; falhas=1
fi
grep -v 'running with root privileges' "$tmp/lintian.log" || true

raiz="$tmp/raiz"
dpkg-deb -x "$deb" "$raiz"
for programa in insere9 insere9-console insere9-demo; do
  verdade "$programa executável" test -x "$raiz/usr/bin/$programa"
done

# ---- Documents ----
doc="$raiz/usr/share/doc/insere9"
confere "copyright legível por máquina" "$(head -n 1 "$doc/copyright")" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
verdade "copyright cobre todos os arquivos" grep -qx "Files: \*" "$doc/copyright"
verdade "copyright com detentor e licença" grep -qE "^Copyright: .+ Insere 9 maintainers$" "$doc/copyright"
confere "primeira linha do changelog" "$(zcat "$doc/changelog.gz" | head -n 1)" \
  "insere9 ($versao) unstable; urgency=medium"
# gzip -9n: no file name (flag byte 0), no time (bytes 4-7), best compression (2).
confere "changelog comprimido sem nome nem hora, no máximo" \
  "$(od -An -tu1 -j3 -N6 "$doc/changelog.gz" | tr -s ' ')" " 0 0 0 0 0 2"
verdade "README.pt.md ensina a demonstração" grep -qF "insere9-demo ~/demo-insere9" "$doc/README.pt.md"

# ---- Menu entry ----
entrada="$raiz/usr/share/applications/insere9.desktop"
for linha in "Type=Application" "Name=Insere 9 em prefixos celulares" "Exec=insere9" "Terminal=false" \
             "Categories=System;Utility;"; do
  verdade "insere9.desktop tem $linha" grep -qxF "$linha" "$entrada"
done
verdade "insere9.desktop com Comment em português" grep -qx "Comment=Insere o dígito 9 .*" "$entrada"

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
              "systemctl enable --now insere9.timer" "journalctl -u insere9.service" \
              FIREBIRD_LOCK /tmp/firebird insere9-demo --copia-de-seguranca /var/backups/insere9; do
  verdade "insere9-console.1 menciona $trecho" grep -qF -- "$trecho" <<<"$texto"
done
pagina="$raiz/usr/share/man/man1/insere9-demo.1.gz"
confere "insere9-demo.1 sem avisos do groff" "$(zcat "$pagina" | preconv | groff -man -Tutf8 -ww -z 2>&1)" ""
texto=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$pagina" 2>&1 | col -b)
for trecho in "insere9-demo [-f] DIR" "DIR/insere9-console" "FIREBIRD_LOCK=DIR/.lock" "WINDIR=DIR" \
              firebird3.0-utils "$versao"; do
  verdade "insere9-demo.1 menciona $trecho" grep -qF -- "$trecho" <<<"$texto"
done

# ---- systemd units ----
servico="$raiz/lib/systemd/system/insere9.service"
temporizador="$raiz/lib/systemd/system/insere9.timer"
confere "ExecStart" "$(grep '^ExecStart=' "$servico")" "ExecStart=/usr/bin/insere9-console --copia-de-seguranca /var/backups/insere9"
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
# The demo as a technician who is not root prepares and runs it: root runs
# it as nobody, in a folder of nobody's. The starter, not this script, gives
# the program its configuration folder and the engine's lock folder.
usuario=()
if [[ $EUID -eq 0 ]]; then usuario=(runuser -u nobody --); fi
chmod 0755 "$tmp"
mkdir "$tmp/usuario"
[[ $EUID -ne 0 ]] || chown nobody "$tmp/usuario"
demo="$tmp/usuario/demo"
if "${usuario[@]}" env -u FIREBIRD_LOCK "$raiz/usr/bin/insere9-demo" "$demo" >"$tmp/demo.log" 2>&1; then
  echo "ok: insere9-demo como usuário comum"
else
  echo "FALHA: insere9-demo como usuário comum"; cat "$tmp/demo.log"; falhas=1
fi
confere "insere9-demo diz como rodar" "$(tail -n 1 "$tmp/demo.log")" \
  "Para usá-la: $demo/insere9-console (sem janela) ou $demo/insere9 (a janela)"
confere "o inicializador roda o programa do pacote" "$(grep '^exec ' "$demo/insere9-console")" \
  "exec '$raiz/usr/bin/insere9-console' \"\$@\""
set +e
"${usuario[@]}" env -u FIREBIRD_LOCK -u WINDIR LC_ALL=C.UTF-8 INSERE9_PASTA_REGISTRO="$demo/registro" \
  "$demo/insere9-console" </dev/null >"$tmp/saida" 2>"$tmp/erros"
status=$?
set -e
confere "status da execução na demonstração" "$status" 0
verdade "cabeçalho do relatório" grep -qx "Data        DDD  Situação" "$tmp/saida"
verdade "DDD 11 finalizado" grep -q "^[0-9/.-]*  11   Finalizado$" "$tmp/saida"
verdade "travas na pasta da demonstração" test -e "$demo/.lock/fb_init"

verdade "execução guardada no registro" grep -q "^=== .* insere9-console $versao, execução, usuário " "$demo/registro/insere9.log"
# The run's hint names the starter, which a new shell of that user finds
# and which brings the demo's configuration along.
dica=$(sed -n 's/^Alterações desta execução registradas no diário como execução 1; para desfazê-las: //p' "$tmp/saida")
confere "a dica de desfazer nomeia o inicializador" "$dica" "$demo/insere9-console --desfazer 1"
set +e
"${usuario[@]}" env -i PATH=/usr/bin:/bin INSERE9_PASTA_REGISTRO="$demo/registro" sh -c "$dica" </dev/null >"$tmp/desfazer" 2>&1
status=$?
set -e
confere "a dica, num shell novo, desfaz a execução" "$status" 0
verdade "desfazer guardado no registro" grep -q "^=== .* insere9-console $versao, desfazer a execução 1, usuário " "$demo/registro/insere9.log"

# ---- Install, remove, purge ----
# Into a root of its own (dpkg --root), whose maintainer scripts run with
# DPKG_ROOT set and must touch only that root; this machine's systemd and
# package database are never involved. As the administrator would, the timer
# is enabled, the service masked and the timer given an override.
if [[ $EUID -eq 0 ]]; then
  alvo="$tmp/alvo"
  mkdir -p "$alvo/var/lib/dpkg/info" "$alvo/var/lib/dpkg/updates"
  : >"$alvo/var/lib/dpkg/status"
  export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"  # dpkg looks for ldconfig
  dpkg_alvo() { dpkg --root="$alvo" --force-script-chrootless --force-depends "$@" >>"$tmp/dpkg.log" 2>&1; }
  verdade "dpkg -i na raiz de teste" dpkg_alvo -i "$deb"
  systemctl --root="$alvo" enable insere9.timer >/dev/null 2>&1
  systemctl --root="$alvo" mask insere9.service >/dev/null 2>&1
  mkdir -p "$alvo/etc/systemd/system/insere9.timer.d"
  printf '[Timer]\nOnCalendar=\nOnCalendar=*-*-* 06:00\n' >"$alvo/etc/systemd/system/insere9.timer.d/override.conf"
  verdade "temporizador ligado antes da remoção" test -L "$alvo/etc/systemd/system/timers.target.wants/insere9.timer"
  verdade "dpkg -r" dpkg_alvo -r insere9
  confere "remove desliga o temporizador" \
    "$(find "$alvo/etc" -path '*.wants/insere9*' | sed "s#^$alvo##")" ""
  verdade "dpkg --purge" dpkg_alvo --purge insere9
  # Everything left outside dpkg's own records, links included.
  restos=$(find "$alvo" -path "$alvo/var/lib/dpkg" -prune -o \( -type f -o -type l \) -print | sed "s#^$alvo##")
  confere "nada fica depois do purge" "$restos" ""
  confere "dpkg esqueceu o pacote" "$(dpkg --root="$alvo" -l insere9 2>/dev/null | grep '^[a-z][a-z] ' || true)" ""
  [[ $falhas -eq 0 ]] || cat "$tmp/dpkg.log"
else
  echo "pulado: instalação e purge numa raiz própria pedem root"
fi

if [[ $falhas -ne 0 ]]; then
  echo "--- saída"; cat "$tmp/saida"; echo "--- erros"; cat "$tmp/erros"
fi
exit $falhas
