#!/usr/bin/env bash
# Fuzzes the terminal emulator's feed (qv-term/vt/fuzz/feed_fuzz.cpp) with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, then merges the committed corpus and
# what the run found into a minimised corpus in build/fuzz-term/merged. Needs clang 19 and
# its runtime (Debian's clang-19 and libclang-rt-19-dev); CI does not: ctest replays the
# corpus with the normal build.
#
#   fuzz-term.sh [seconds] [--merge]   fuzz for that long (600 by default); --merge
#                                      replaces the committed corpus with the minimised one
#
# The build and the fuzzer's working corpus stay in build/fuzz-term; the committed corpus
# is only read unless --merge asks.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=600
merge=no
for arg in "$@"; do
    case $arg in
        --merge) merge=yes ;;
        '' | *[!0-9]*) echo "usage: fuzz-term.sh [seconds] [--merge]" >&2; exit 2 ;;
        *) seconds=$arg ;;
    esac
done
out=$root/build/fuzz-term
corpus=$root/qv-term/vt/fuzz/corpus
clang=${CLANGXX:-clang++-19}

command -v "$clang" >/dev/null || { echo "fuzz-term: $clang not found (apt-get install clang-19 libclang-rt-19-dev)" >&2; exit 1; }
mkdir -p "$out/generated" "$out/work" "$corpus"
python3 "$root/qv-base/tools/gen_unicode_tables.py" /usr/share/unicode "$out/generated/unicode_tables.inc"

sources=("$root"/qv-term/vt/src/*.cpp "$root/qv-term/vt/fuzz/feed_fuzz.cpp")
for f in utf unicode base64 format path_text; do sources+=("$root/qv-base/src/$f.cpp"); done

"$clang" -std=c++23 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/qv-term/vt/include" -I"$root/qv-term/vt/src" -I"$root/qv-base/include" -I"$out/generated" \
    "${sources[@]}" -o "$out/feed_fuzz"

# Bounded memory and time per input: a leak, a hang or a buffer that grows without end
# fails the run.
"$out/feed_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 \
    -max_len=65536 -print_final_stats=1 "$out/work" "$corpus"

rm -rf "$out/merged"
mkdir -p "$out/merged"
"$out/feed_fuzz" -merge=1 -max_len=65536 "$out/merged" "$corpus" "$out/work"
if [[ $merge == yes ]]; then
    rm -f "$corpus"/*
    cp "$out/merged"/* "$corpus"/
    echo "fuzz-term: the committed corpus now has $(ls "$corpus" | wc -l) inputs" >&2
else
    echo "fuzz-term: $(ls "$out/merged" | wc -l) inputs in $out/merged (--merge puts them in $corpus)" >&2
fi
