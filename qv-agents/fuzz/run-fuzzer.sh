#!/usr/bin/env bash
# Builds the action rules' fuzz target with libFuzzer and runs it, then merges what it
# found into the committed corpus. Needs clang 19 with its runtime libraries (Debian:
# clang-19 and libclang-rt-19-dev); the normal build never does.
#
#   qv-agents/fuzz/run-fuzzer.sh [seconds, default 600]
#
# Work files go to build/fuzz-rules in the source tree.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-600}
cxx=${CXX_FUZZ:-clang++-19}
work=$root/build/fuzz-rules
corpus=$root/qv-agents/fuzz/corpus
mkdir -p "$work/generated" "$work/found"

python3 "$root/qv-base/tools/gen_unicode_tables.py" /usr/share/unicode "$work/generated/unicode_tables.inc"

sources=(
    "$root/qv-agents/fuzz/rules_fuzz.cpp"
    "$root"/qv-agents/src/{code_rules,command_rules,command_runners,command_split,download_run_rules,family_rules,joined_paths,path_names,path_patterns,program_rules,read_only_rules,request_words,spoken_answer,verb_rules,windows_admin_rules,windows_call_rules,windows_command_lines,windows_program_rules,write_targets}.cpp
    "$root"/qv-base/src/{unicode,utf,format,log,path_text,base64}.cpp
)
"$cxx" -std=c++23 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -I"$root/qv-base/include" -I"$root/qv-agents/include" \
    -I"$root/qv-agents/src" -I"$work/generated" "${sources[@]}" -o "$work/rules-fuzz"

# New inputs land in found/; the committed corpus is only read.
"$work/rules-fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 "$work/found" "$corpus" 2>&1 | tee "$work/run.log" | tail -n 30

# Keep the corpus small: a set of inputs that covers every feature the run reached.
rm -rf "$work/merged"
mkdir -p "$work/merged"
"$work/rules-fuzz" -set_cover_merge=1 "$work/merged" "$corpus" "$work/found" >"$work/merge.log" 2>&1
echo "fuzz: $(ls "$work/merged" | wc -l) inputs cover what the run reached (in $work/merged)"
