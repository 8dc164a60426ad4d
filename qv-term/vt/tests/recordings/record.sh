#!/usr/bin/env bash
# Records the output of real full-screen programs with script(1) on an 80 x 24
# terminal, for the differential test and the benchmark, which replay them without the
# programs. Run by hand (needs vim, less, top and dialog); the recordings are committed.
#
#   record.sh [folder]      writes vim.out, less.out, top.out and dialog.out (default: here)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$(cd "${1:-$here}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cp "$here/../../src/screen.cpp" sample.cpp
seq 1 400 | awk '{printf "%04d the quick brown fox jumps over the lazy dog, line %d of a long log file\n", $1, $1}' >log.txt

# record <name> <command> <keys...>: each key string is typed after a pause.
record() {
    local name=$1 command=$2
    shift 2
    {
        sleep 1.5
        for keys in "$@"; do
            printf '%b' "$keys"
            sleep 0.4
        done
        sleep 1
    } | TERM=xterm-256color LC_ALL=C.UTF-8 script -q -e -c "stty rows 24 cols 80; $command" -O "$name.raw" \
        >/dev/null 2>&1 || true  # the keys may outlast the program
    # Drop script's own first and last lines.
    sed -e '1d' -e '$d' "$name.raw" >"$out/$name.out"
    # The last line lost its line feed to the footer: put back what the program wrote.
    truncate -s -1 "$out/$name.out" 2>/dev/null || true
}

record vim "vim --clean -c 'set nomore' sample.cpp" \
    '\x06' '\x06' '\x06' '/scroll\r' 'n' 'n' 'Otyped line with some text\x1b' 'jjjjjjjjjj' \
    ':split\r' '\x06' '\x17w' 'G' 'gg' ':set list\r' '\x04' '\x04' ':q!\r' ':q!\r'
record less "less log.txt" ' ' ' ' '/line 1[0-9]\r' 'n' 'n' 'G' 'g' 'b' 'q'
# top sees only a few processes of its own, in a process namespace of its own.
record top "unshare --fork --pid --mount-proc sh -c 'for i in 1 2 3 4 5 6; do sleep 20 & done; (while :; do :; done) & exec top -d 0.3 -n 30'" '' '' '' '1' '' '' 'z' '' '' 'q'
record dialog "dialog --checklist 'Pick some' 15 50 6 a alpha on b beta off c gamma off d delta on e epsilon off f zeta off" \
    '\e[B' ' ' '\e[B' ' ' '\e[B' '\e[A' ' ' '\t' '\r'
