#!/usr/bin/env bash
# Measures what a cold build of our own code costs: a fresh clone of HEAD in a temporary
# folder, whisper.cpp from the usual cache, ccache off, each preset configured and built
# from nothing. Prints for each preset the CPU-seconds of compiling and linking (the CPU
# time charged to each step, logged by build_cost.py as the compiler and linker launcher),
# the lines of C++ in the tree (product and tests apart), the rate per 1,000 lines, the
# five slowest translation units and the wall time. Exits non-zero when a build fails. A
# measuring tool, not a test.
#
#   scripts/build-cost.sh [linux] [windows]   the presets (default: both)
#   CMAKE_BUILD_PARALLEL_LEVEL                build jobs (default: all cores)
#   QV_BUILD_COST_KEEP=1                      keep the temporary folder and say where
#   QV_BUILD_COST_TARGETS="<t> ..."           build only these targets and what they need
#                                             (the totals then cover only those)
#   QV_BUILD_COST_REV=<commit>                measure that commit instead of HEAD (a before
#                                             figure with today's way of counting)
#
# Ninja's log holds each step's wall time, which is its CPU time only on an idle machine;
# its sum is printed beside the CPU figure, with the load average before each build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(linux windows)
for p in "${presets[@]}"; do
    case "$p" in
    linux | windows) ;;
    *)
        echo "usage: $0 [linux] [windows]" >&2
        exit 2
        ;;
    esac
done

if ! out=$("$root/scripts/setup.sh" 2>&1); then
    echo "$out" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-build-cost.XXXXXX")
if [ "${QV_BUILD_COST_KEEP:-}" = 1 ]; then
    trap 'echo "build-cost: kept $work" >&2' EXIT
else
    trap 'rm -rf "$work"' EXIT
fi

commit=$(git -C "$root" rev-parse "${QV_BUILD_COST_REV:-HEAD}^{commit}")
src=$work/src
git init -q "$src"
git -C "$src" fetch -q --depth 1 "$root" "$commit"
git -C "$src" -c advice.detachedHead=false checkout -q FETCH_HEAD
# The shared test data is found beside the clone; this one is elsewhere.
if [ -z "${QV_TESTDATA_DIR:-}" ] && [ -d "$root/../shared/testdata" ]; then
    export QV_TESTDATA_DIR
    QV_TESTDATA_DIR=$(cd "$root/../shared/testdata" && pwd)
fi

export CCACHE_DISABLE=1
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs

echo "build-cost: $(git -C "$src" log -1 --format='%h %s'), $jobs jobs, ccache off"
status=0
for p in "${presets[@]}"; do
    bin=$src/build/$p
    # Ask CMake for its code model, to tell the test programs' steps from the rest.
    rm -rf "$bin"
    mkdir -p "$bin/.cmake/api/v1/query"
    touch "$bin/.cmake/api/v1/query/codemodel-v2"
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    if ! python3 "$root/scripts/build_cost.py" run "$src" "$p" "$load"; then
        echo "build-cost: the $p build failed" >&2
        status=1
    fi
done
exit $status
