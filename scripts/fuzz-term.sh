#!/usr/bin/env bash
# Fuzzes the terminal emulator's feed (qv-term/vt/fuzz/feed_fuzz.cpp) with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, then merges what it found into the
# committed corpus, minimised. Needs clang 19 and its runtime (Debian's clang-19 and
# libclang-rt-19-dev); CI does not: ctest replays the corpus with the normal build.
#
#   fuzz-term.sh [seconds]     fuzz for that long (600 by default)
#
# The build and the fuzzer's working corpus stay in build/fuzz-term.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-600}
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
rm -f "$corpus"/*
cp "$out/merged"/* "$corpus"/
echo "fuzz-term: corpus has $(ls "$corpus" | wc -l) inputs" >&2
