#!/usr/bin/env bash
# Sets everything up and runs every test: the Linux build natively (unit and
# integration), then a share of its test programs again under the sanitizers (the asan
# preset), then the Windows build under Wine with its own X server and a fresh Wine
# prefix. Exits non-zero when anything fails to build or any test fails, or when a
# sanitizer reports anything.
#
#   QV_TEST_ONLY=linux|asan|windows   run one of the three parts
#   QV_TEST_REGEX=<regex>        run only the test programs whose names match (ctest -R)
#   CMAKE_BUILD_PARALLEL_LEVEL   build jobs (default: all cores)
#   QV_ASAN_REST=1               the sanitizer part runs the test programs that the test
#                                command leaves out instead (scripts/test-asan-rest.sh)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh" || exit 1

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
only=${QV_TEST_ONLY:-}
select=()
[ -n "${QV_TEST_REGEX:-}" ] && select=(-R "$QV_TEST_REGEX")
# The sanitizer build's share of the test command: the test programs of the modules that
# every other one stands on (vela, qv-base, qv-os, qv-term) and each fuzz target's replay
# of its seeds (the terminal core's seeds run in qv-term-vt-tests, the rules' in
# qv-agents-rules-replay). The whole set would cost more than a quarter of the command's
# time (README, "Sanitizers"); scripts/test-asan-rest.sh runs the other programs.
asan_share='^(vela-|qv-base-|qv-os-|qv-term-|fuzz-|qv-agents-rules-replay$)'
failed=()
failures=$(mktemp)
trap 'rm -f "$failures"' EXIT

# Runs one preset's tests, those that the ctest options after the preset select. A
# program that fails runs once more, so that one rare race (or, under Wine, a failed
# system call) does not hold back everything else; what failed on any run of a program
# is kept for the end of the log all the same.
run_ctest() {
    local preset=$1 status=0 found
    shift
    local logs=$root/build/$preset/Testing/Temporary
    rm -f "$logs/LastTestsFailed.log"
    ctest --preset "$preset" -j "$jobs" --timeout "${ctest_timeout:-600}" --repeat until-pass:2 "$@" || status=1
    if [ -f "$logs/LastTest.log" ]; then
        # LastTestsFailed.log is there only when a program failed on its last run.
        local logs_read=("$logs/LastTest.log")
        [ -f "$logs/LastTestsFailed.log" ] && logs_read=("$logs/LastTestsFailed.log" "${logs_read[@]}")
        found=$(awk -f "$root/scripts/failed-tests.awk" "${logs_read[@]}")
        [ -z "$found" ] || printf '== what failed (%s)\n%s\n' "$preset" "$found" >>"$failures"
    fi
    return $status
}

run_linux() {
    # No test runs the benchmarks: they are left out (the preset alone builds them again).
    cmake --preset linux -DQV_BENCHMARKS=OFF >/dev/null || return 1
    cmake --build --preset linux || return 1
    run_ctest linux "${select[@]}"
}

# The sanitizer build's tests: the test command's share of them, or with QV_ASAN_REST=1
# the rest; narrowed by QV_TEST_REGEX. The share builds only its own programs. What the
# sanitizers reported, in the test programs or in any program they started, fails the
# run even when the program passed on its second run: a fault that shows only now and
# then is still one.
run_asan() {
    local names=() status=0 reports=$root/build/asan/sanitizer-reports report
    local part=(-R "$asan_share")
    [ -n "${QV_ASAN_REST:-}" ] && part=(-E "$asan_share")
    cmake --preset asan >/dev/null || return 1
    mapfile -t names < <(ctest --preset asan -N "${part[@]}" | sed -n 's/^ *Test *#[0-9]*: //p' |
        grep -E -- "${QV_TEST_REGEX:-.}")
    if [ ${#names[@]} -eq 0 ]; then
        echo "test: no test of the sanitizer build is selected" >&2
        return 1
    fi
    if [ -n "${QV_ASAN_REST:-}" ]; then
        cmake --build --preset asan || return 1
    else
        # The share's test names are the names of their programs.
        cmake --build --preset asan --target "${names[@]}" || return 1
    fi
    mkdir -p "$reports"
    rm -f "$reports"/report.*
    # A program runs up to three times slower under the sanitizers.
    ctest_timeout=1200 run_ctest asan -R "^($(IFS='|'; echo "${names[*]}"))\$" || status=1
    for report in "$reports"/report.*; do
        [ -e "$report" ] || continue
        status=1
        printf '== what a sanitizer reported (%s)\n' "${report##*/report.}" >>"$failures"
        head -n 80 "$report" >>"$failures"
    done
    return $status
}

wine_cleanup() {
    local prefix pid file
    for prefix in "${wine_prefixes[@]}"; do
        WINEPREFIX=$prefix wineserver -k 2>/dev/null
        rm -rf "$prefix"
    done
    for pid in "${keeper_pids[@]}" "${xvfb_pids[@]}"; do kill "$pid" 2>/dev/null; done
    for file in "${display_files[@]}"; do rm -f "$file"; done
}
wine_prefixes=()
xvfb_pids=()
keeper_pids=()
display_files=()

# Starts an X server of its own and sets x_display to its name.
start_x_server() {
    local file
    file=$(mktemp)
    display_files+=("$file")
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$file" 2>/dev/null &
    xvfb_pids+=($!)
    for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.1; done
    [ -s "$file" ] || { echo "test: Xvfb did not start" >&2; return 1; }
    x_display=:$(head -n 1 "$file")
    # Before hiding a shown window Wine waits up to two seconds for the state a window
    # manager gives it, and Xvfb has none: a stand-in keeps that state and no more.
    local ready
    ready=$(mktemp)
    display_files+=("$ready")
    DISPLAY=$x_display "$root/scripts/x-window-states.py" >"$ready" &
    keeper_pids+=($!)
    for _ in $(seq 100); do [ -s "$ready" ] && break; sleep 0.1; done
    [ -s "$ready" ] || { echo "test: the window-state keeper did not start" >&2; return 1; }
}

# Wine's server and its desktop process start for the first program that needs them
# and keep that program's output open while they run, so ctest waits on that test's
# output until they go. A console program that lives for the whole run (a pause on a
# pipe nobody writes to) brings both up first, with their output going nowhere, and
# keeps them up; the tests start once it runs. wine_cleanup's wineserver -k ends it.
start_wine_keeper() {
    local ready=$WINEPREFIX/keeper-ready fifo=$WINEPREFIX/keeper-in fd
    mkfifo "$fifo" || return 1
    exec {fd}<>"$fifo"
    rm -f "$fifo"
    wine cmd.exe /c "echo.>Z:${ready//\//\\} & pause" <&"$fd" {fd}<&- >/dev/null 2>&1 &
    exec {fd}<&-
    for _ in $(seq 300); do
        [ -e "$ready" ] && return 0
        sleep 0.1
    done
    return 1
}

# Makes a fresh Wine prefix on $DISPLAY, readied for the tests, with its server and
# desktop up, and sets wine_prefix to its path.
new_wine_prefix() {
    wine_prefix=$(mktemp -d /tmp/tolvane-wine.XXXXXX) || return 1
    wine_prefixes+=("$wine_prefix")
    WINEPREFIX=$wine_prefix wineboot -i >/dev/null 2>&1 || { echo "test: wineboot failed" >&2; return 1; }
    WINEPREFIX=$wine_prefix "$root/scripts/wine-prefix-setup.sh" "$1" || return 1
    WINEPREFIX=$wine_prefix start_wine_keeper || echo "test: Wine's desktop did not come up before the tests" >&2
}

run_windows() {
    # Wine's own HLSL compiler refuses the renderer's shaders; the tests draw with
    # Microsoft's, fetched for the tests only. Without it the Windows half fails: it
    # never runs without shaders.
    local d3dcompiler
    d3dcompiler=$("$root/scripts/fetch-d3dcompiler.sh" | tail -n 1) && [ -f "$d3dcompiler" ] ||
        { echo "test: could not fetch Microsoft's HLSL compiler (d3dcompiler_47.dll) for the Windows tests" >&2; return 1; }
    # The tests load one CPU plug-in of whisper.cpp: this build leaves out the eleven
    # that only the dist a user copies needs (the windows preset alone builds them all).
    cmake --preset windows -DQV_WHISPER_CPU_VARIANTS=tests >/dev/null || return 1
    cmake --build --preset windows || return 1

    # One X server and one fresh prefix for the whole run, and a second pair for the
    # tests that read windows back from the screen (QV_WINE_SCREEN=1, run by
    # scripts/wine-run.sh): on the first, other programs' windows can cover theirs.
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES='mscoree=d;mshtml=d;d3dcompiler_47=n'
    unset WINEPATH
    start_x_server || return 1
    export DISPLAY=$x_display
    new_wine_prefix "$d3dcompiler" || return 1
    export WINEPREFIX=$wine_prefix
    start_x_server || return 1
    export QV_SCREEN_DISPLAY=$x_display
    DISPLAY=$QV_SCREEN_DISPLAY new_wine_prefix "$d3dcompiler" || return 1
    export QV_SCREEN_WINEPREFIX=$wine_prefix
    # Wine 8 now and then fails a system call outright (process creation has answered
    # ERROR_INTERNAL_ERROR) or stalls a program at exit under parallel load: the second
    # run of a failed program covers both. Every test has a time limit so that a stall
    # cannot eat the whole run.
    run_ctest windows
}

if [ -z "$only" ] || [ "$only" = linux ]; then
    echo "== Linux build and tests"
    run_linux || failed+=(linux)
fi
if [ -z "$only" ] || [ "$only" = asan ]; then
    echo "== Linux tests under the sanitizers"
    run_asan || failed+=(asan)
fi
if [ -z "$only" ] || [ "$only" = windows ]; then
    echo "== Windows build and tests under Wine"
    trap 'wine_cleanup; rm -f "$failures"' EXIT
    run_windows || failed+=(windows)
fi

cat "$failures"
if [ ${#failed[@]} -ne 0 ]; then
    echo "test: failed: ${failed[*]}" >&2
    exit 1
fi
echo "test: all passed"
