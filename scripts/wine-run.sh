#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, as ctest's emulator for the Windows
# build. scripts/test.sh provides a fresh WINEPREFIX and an X server for each run;
# started on its own this falls back to a prefix inside the build folder.
#
# The program's output goes to files that are streamed to ours while it runs, and this
# script ends when the program ends. Wine may hand the program's output handles to a
# helper of its own (a console host left behind by a killed grandchild, the desktop
# process) that lives on after the program; given our pipe directly, such a helper keeps
# the caller waiting for the pipe to close. QV_WINE_DIRECT=1 hands the pipe to the
# program itself, for checks of what a program writes to a pipe.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d;mshtml=d;d3dcompiler_47=n}
# A test that reads the screen (QV_WINE_SCREEN=1) runs on the X server and prefix that
# scripts/test.sh keeps for such tests, where no other test program's windows go.
if [ -n "${QV_WINE_SCREEN:-}" ] && [ -n "${QV_SCREEN_WINEPREFIX:-}" ]; then
    export WINEPREFIX=$QV_SCREEN_WINEPREFIX DISPLAY=$QV_SCREEN_DISPLAY
fi
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX=${QV_WINE_FALLBACK_PREFIX:-/tmp/tolvane-wine-$(id -u)}
    # The fallback prefix is readied once, as scripts/test.sh readies its own.
    if [ ! -e "$WINEPREFIX/.tolvane-ready" ]; then
        dll=$("$here/fetch-d3dcompiler.sh" | tail -n 1) || {
            echo "wine-run: could not fetch Microsoft's HLSL compiler (d3dcompiler_47.dll)" >&2
            exit 1
        }
        wineboot -i >/dev/null 2>&1 && "$here/wine-prefix-setup.sh" "$dll" || exit 1
        touch "$WINEPREFIX/.tolvane-ready"
    fi
fi
unset WINEPATH
if [ -n "${QV_WINE_DIRECT:-}" ]; then
    exec wine "$@"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -rf "$dir"' EXIT
: >"$dir/out"
: >"$dir/err"
# A job started with & would read from /dev/null; the program keeps our input.
exec 3<&0
wine "$@" <&3 3<&- >"$dir/out" 2>"$dir/err" &
pid=$!
tail -q -s 0.1 -c +1 -f --pid="$pid" "$dir/out" &
out_tail=$!
tail -q -s 0.1 -c +1 -f --pid="$pid" "$dir/err" >&2 &
err_tail=$!
wait "$pid"
rc=$?
wait "$out_tail" "$err_tail"
exit "$rc"
