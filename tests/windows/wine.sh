#!/usr/bin/env bash
# Runs a program built for Windows under Wine, in the Wine prefix named
# first (made on first use): with no display, or on WINE_DISPLAY when set
# (the window's tests, on their own Xvfb).
#   wine.sh PREFIX --prepara     makes the prefix, once, before the tests
#   wine.sh PREFIX --para        ends that prefix's Wine server after them
#   wine.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
[[ -n "${WINE_DISPLAY:-}" ]] && export DISPLAY=$WINE_DISPLAY
WINE=/usr/lib/wine/wine64
case "${1:-}" in
  --prepara)
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot --init
    /usr/lib/wine/wineserver -w
    ;;
  --para)
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    ;;
  *)
    exec "$WINE" "$@"
    ;;
esac
