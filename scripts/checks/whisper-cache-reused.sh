#!/usr/bin/env bash
# whisper-cache-reused.sh TARGET VARIANTS PREFIX
# Asking for whisper.cpp again answers from the cache entry the build was configured
# with, without building.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$("$root/scripts/build-whisper.sh" "$1" "$2" 2>/tmp/whisper-cache-$$.err)
rc=$?
err=$(cat /tmp/whisper-cache-$$.err); rm -f /tmp/whisper-cache-$$.err
[ $rc -eq 0 ] || { echo "FAIL: exit $rc: $err"; exit 1; }
[ "$(tail -n 1 <<<"$out")" = "$3" ] || { echo "FAIL: answered $(tail -n 1 <<<"$out"), configured with $3"; exit 1; }
grep -q "cached in $3" <<<"$err" || { echo "FAIL: not answered from the cache: $err"; exit 1; }
# A clone in another place shares the entry: the key does not depend on where the
# scripts live.
elsewhere=$(mktemp -d)
trap 'rm -rf "$elsewhere"' EXIT
cp -r "$root/scripts" "$root/cmake" "$elsewhere/"
out=$("$elsewhere/scripts/build-whisper.sh" "$1" "$2" 2>"$elsewhere/err")
[ "$(tail -n 1 <<<"$out")" = "$3" ] || { echo "FAIL: from $elsewhere: $(cat "$elsewhere/err")"; exit 1; }
echo "reused $3, also from another folder"
