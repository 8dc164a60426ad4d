#!/usr/bin/env bash
# qv-shell's folders form a stack that reads one way: a file includes headers of its own
# folder, of a folder on the same level or of folders below it, never of one above.
# Lists every include that runs upward (file:line: from -> header), and every file outside
# the folders of the stack; exits 1 when there is any, 0 when there is none.
#
#   scripts/checks/shell-stack.sh [qv-shell/src]
#   scripts/checks/shell-stack.sh --self-test     checks the check on a small tree of its own
set -euo pipefail

# Bottom to top; the folders of one level do not depend on each other's order.
levels=(
    "common"
    "agents import desktop dictation tabs"
    "shell"
    "windows"
    "overlay orb history settings connectors"
    "debug"
    "cli app"
)

declare -A level
for i in "${!levels[@]}"; do
    for folder in ${levels[$i]}; do level[$folder]=$i; done
done

check() {
    local src=$1 found=0 file rel from line header to
    while IFS= read -r file; do
        rel=${file#"$src"/}
        from=${rel%%/*}
        if [[ $rel != */* || -z ${level[$from]:-} ]]; then
            echo "$rel: not in a folder of the stack"
            found=1
            continue
        fi
        while IFS=: read -r line header; do
            to=${header%%/*}
            [[ $header == */* && -n ${level[$to]:-} ]] || continue
            if ((level[$to] > level[$from])); then
                echo "$rel:$line: $from -> $header"
                found=1
            fi
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
                 sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
    done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
    return $found
}

self_test() {
    local tree out status
    tree=$(mktemp -d)
    trap 'rm -rf "$tree"' RETURN
    mkdir -p "$tree/common" "$tree/tabs/posix" "$tree/shell" "$tree/debug"
    printf '#pragma once\n' > "$tree/common/value.h"
    printf '#include "common/value.h"\n#include "tabs/hub.h"\n' > "$tree/tabs/hub.h"
    printf '#include "qv-base/log.h"\n#include "agents/desk.h"\n' > "$tree/tabs/posix/pane.cpp"
    printf '#include "tabs/hub.h"\n#include "debug/ops.h"\n#include <debug/vector>\n' > "$tree/shell/shell.cpp"
    printf '#include "shell/shell.h"\n' > "$tree/debug/ops.h"
    printf '#include "common/value.h"\n' > "$tree/loose.cpp"
    status=0
    out=$(check "$tree") || status=$?
    local want=$'loose.cpp: not in a folder of the stack\nshell/shell.cpp:2: shell -> debug/ops.h'
    if [[ $status -ne 1 || $out != "$want" ]]; then
        printf 'self-test failed (status %s); listed:\n%s\nexpected:\n%s\n' "$status" "$out" "$want"
        return 1
    fi
    rm "$tree/loose.cpp" "$tree/shell/shell.cpp"
    status=0
    out=$(check "$tree") || status=$?
    if [[ $status -ne 0 || -n $out ]]; then
        printf 'self-test failed on a clean tree (status %s):\n%s\n' "$status" "$out"
        return 1
    fi
    echo "self-test passed"
}

if [[ ${1:-} == --self-test ]]; then
    self_test
    exit
fi

src=${1:-"$(dirname "$0")/../../qv-shell/src"}
if check "$src"; then
    echo "no include runs up the stack"
else
    exit 1
fi
