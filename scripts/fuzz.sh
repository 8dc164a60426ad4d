#!/usr/bin/env bash
# Builds one fuzz target with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (the fuzz preset, clang 19) and runs it over its committed seeds. Needs Debian's clang-19
# and libclang-rt-19-dev; the ordinary build and CI do not: each target's seeds are
# replayed by a ctest of the Linux build (fuzz-<target>-replay) with the normal compiler.
#
#   fuzz.sh --list                        the targets
#   fuzz.sh <target> [seconds] [--merge]  fuzz for that long (600 by default)
#
# What the run finds goes to build/fuzz/found/<target> (new inputs) and
# build/fuzz/crashes/<target> (inputs that broke a promise, with libFuzzer's report in
# build/fuzz/logs/<target>.log). The committed seeds are only read, unless --merge asks to
# add to them the inputs that reach code they do not (nothing is removed).
# The terminal core and the action rules have scripts of their own: fuzz-term.sh and
# qv-agents/fuzz/run-fuzzer.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/fuzz
list=$build/fuzz-targets.txt
clang=clang++-19

usage() {
    echo "usage: fuzz.sh --list | fuzz.sh <target> [seconds] [--merge]" >&2
    exit 2
}

configure() {
    command -v "$clang" >/dev/null || {
        echo "fuzz: $clang not found (apt-get install clang-19 libclang-rt-19-dev)" >&2
        exit 1
    }
    if [[ ! -f $build/CMakeCache.txt || ! -f $list ]]; then
        mkdir -p "$build"
        cmake --preset fuzz -S "$root" >"$build/configure.log" 2>&1 || {
            cat "$build/configure.log" >&2
            exit 1
        }
    fi
}

[[ $# -ge 1 ]] || usage
if [[ $1 == --list ]]; then
    configure
    cut -d' ' -f1 "$list"
    exit 0
fi

target=$1
shift
seconds=600
merge=no
for arg in "$@"; do
    case $arg in
        --merge) merge=yes ;;
        '' | *[!0-9]*) usage ;;
        *) seconds=$arg ;;
    esac
done

configure
line=$(awk -v t="$target" '$1 == t' "$list")
[[ -n $line ]] || {
    echo "fuzz: no target '$target'; the targets are:" $(cut -d' ' -f1 "$list") >&2
    exit 2
}
read -r _ max_len corpus <<<"$line"

cmake --build "$build" --target "fuzz-$target" -j "${FUZZ_JOBS:-4}" >/dev/null
found=$build/found/$target
crashes=$build/crashes/$target
mkdir -p "$found" "$crashes" "$build/logs"

# Bounded memory and time per input: a leak, a hang or a buffer sized by what an input
# announces rather than what it holds fails the run. The first folder is the one that
# receives new inputs.
status=0
"$build/bin/fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$found" "$corpus" >"$build/logs/$target.log" 2>&1 || status=$?
grep -E '^(Done [0-9]+ runs|stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY)' \
    "$build/logs/$target.log" >&2 || true
echo "fuzz: $target: $(ls "$found" | wc -l) new inputs in $found, $(ls "$crashes" | wc -l) crashes in $crashes" >&2

if [[ $merge == yes && $status -eq 0 ]]; then
    before=$(ls "$corpus" | wc -l)
    "$build/bin/fuzz-$target" -merge=1 -max_len="$max_len" "$corpus" "$found" >"$build/logs/$target.merge.log" 2>&1
    echo "fuzz: $target: the seeds went from $before to $(ls "$corpus" | wc -l) inputs" >&2
fi
exit "$status"
