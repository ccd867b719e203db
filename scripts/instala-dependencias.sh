#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, test and run,
# when any of them is missing. Safe to run again: it does nothing then.
set -euo pipefail

PACOTES=(
  g++ cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev googletest
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  libfbclient2 firebird-dev firebird3.0-server firebird3.0-utils
  libxcb1-dev xvfb xauth x11-utils xdotool xclip fonts-liberation
  qt6-translations-l10n dpkg-dev systemd man-db groff-base bsdextrautils lintian
  time
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine wine64-tools
)
# The 32-bit Windows programs' tests: Wine's 32-bit loader, and for the
# bridge to the database Debian's i386 client, Wine's i386 files and a
# 32-bit C library to build its Linux half. They need the i386 architecture;
# where it cannot be added, the tests that need them are left out (the build
# says which) and the rest still runs.
PACOTES_I386=(wine32:i386 libfbclient2:i386 libwine-dev:i386 gcc-multilib)

faltam() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t faltando < <(faltam "${PACOTES[@]}")
mapfile -t faltando_i386 < <(faltam "${PACOTES_I386[@]}")
[ ${#faltando[@]} -eq 0 ] && [ ${#faltando_i386[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root (or sudo) to install: ${faltando[*]} ${faltando_i386[*]}" >&2; exit 1; }
  SUDO=sudo
fi
APT=(-o DPkg::Lock::Timeout=600)

if [ ${#faltando[@]} -gt 0 ]; then
  echo "Installing missing packages: ${faltando[*]}"
  $SUDO apt-get "${APT[@]}" update -qq
  # The server package would otherwise ask questions; its own service is never used.
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get "${APT[@]}" install -y -qq --no-install-recommends "${faltando[@]}"
fi

if [ ${#faltando_i386[@]} -gt 0 ]; then
  echo "Installing the 32-bit Windows tests' packages: ${faltando_i386[*]}"
  if ! { dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386; } ||
     ! $SUDO apt-get "${APT[@]}" update -qq ||
     ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get "${APT[@]}" install -y -qq --no-install-recommends "${faltando_i386[@]}"; then
    echo "Could not install ${faltando_i386[*]}: the 32-bit Windows programs' tests that need them are left out" >&2
  fi
fi
