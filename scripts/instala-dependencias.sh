#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, test and run,
# when any of them is missing. Safe to run again: it does nothing then.
set -euo pipefail

PACOTES=(
  g++ cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev googletest
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  libfbclient2 firebird-dev firebird3.0-server firebird3.0-utils
  xvfb x11-utils xdotool xclip fonts-liberation
  qt6-translations-l10n dpkg-dev systemd man-db groff-base bsdextrautils lintian
  time
  g++-mingw-w64-x86-64-posix wine64 wine wine64-tools
)

faltando=()
for p in "${PACOTES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    faltando+=("$p")
  fi
done
[ ${#faltando[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${faltando[*]}"
SUDO=
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root (or sudo) to install: ${faltando[*]}" >&2; exit 1; }
  SUDO=sudo
fi
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
# The server package would otherwise ask questions; its own service is never used.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${faltando[@]}"
