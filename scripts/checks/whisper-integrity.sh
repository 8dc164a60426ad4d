#!/usr/bin/env bash
# whisper-integrity.sh: the whisper.cpp build refuses a source tarball whose integrity
# is not the published one, says so, builds nothing and leaves a handed-in file alone.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

check_refused() {
    local tarball=$1 what=$2
    QV_CACHE_DIR=$tmp/cache QV_WHISPER_TARBALL=$tarball \
        "$root/scripts/build-whisper.sh" linux >"$tmp/out" 2>"$tmp/err"
    local rc=$?
    [ $rc -eq 1 ] || fail "$what: exit code $rc, expected 1"
    grep -q "refusing $tarball: its integrity is sha512-" "$tmp/err" || fail "$what: no refusal message: $(cat "$tmp/err")"
    grep -q "expected sha512-ceoilUVraRuR5FnNyXpGQT2auAR48Oc3AQBEmkXnVpSn9iN6yVRzQBFCqVTGWbk6Wdi95NhvwXNzFvuR7erLWw==" "$tmp/err" ||
        fail "$what: the message does not name the expected integrity"
    [ -s "$tmp/out" ] && fail "$what: printed an install folder: $(cat "$tmp/out")"
    [ -f "$tarball" ] || fail "$what: the handed-in tarball was removed"
    if compgen -G "$tmp/cache/whisper-*" >/dev/null; then fail "$what: something was installed"; fi
    echo "refused: $what"
}

# A tarball of the right shape with other contents.
mkdir -p "$tmp/src/package/cpp/whisper.cpp"
echo 'project(fake)' >"$tmp/src/package/cpp/whisper.cpp/CMakeLists.txt"
tar -czf "$tmp/fake.tgz" -C "$tmp/src" package
check_refused "$tmp/fake.tgz" "a different tarball"

# The real tarball with one byte more, when a download of it is cached here.
real=${QV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane}/downloads/nodejs-whisper-0.3.1.tgz
if [ -f "$real" ]; then
    cp "$real" "$tmp/tampered.tgz"
    printf 'x' >>"$tmp/tampered.tgz"
    check_refused "$tmp/tampered.tgz" "the real tarball with a byte appended"
fi

QV_CACHE_DIR=$tmp/cache QV_WHISPER_TARBALL=$tmp/missing.tgz "$root/scripts/build-whisper.sh" linux \
    >/dev/null 2>"$tmp/err" && fail "a missing tarball was accepted"
grep -q "QV_WHISPER_TARBALL names no file" "$tmp/err" || fail "no message for a missing tarball"
echo "ok"
