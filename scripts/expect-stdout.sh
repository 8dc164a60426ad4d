#!/usr/bin/env bash
# expect-stdout.sh EXPECTED_FILE COMMAND [ARGS...]
# Runs the command with its standard output on a pipe and compares it byte for byte
# with the file. Standard error passes through untouched.
set -u
expected=$1
shift
# Under Wine the program itself, not a runner in between, gets the pipe.
export QV_WINE_DIRECT=1
actual=$("$@" | od -An -c -v; exit "${PIPESTATUS[0]}")
rc=$?
want=$(od -An -c -v <"$expected")
if [ "$actual" != "$want" ]; then
    echo "standard output differs from $expected"
    echo "--- expected"; echo "$want"
    echo "--- actual"; echo "$actual"
    exit 1
fi
if [ "$rc" -ne 0 ]; then
    echo "exit code $rc"
    exit 1
fi
echo "standard output matches $expected"
