#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, as ctest's emulator for the Windows
# build. scripts/test.sh provides a fresh WINEPREFIX and an X server for each run;
# started on its own this falls back to a prefix inside the build folder.
set -u
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d;mshtml=d}
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX=${QV_WINE_FALLBACK_PREFIX:-/tmp/tolvane-wine-$(id -u)}
fi
unset WINEPATH
exec wine "$@"
