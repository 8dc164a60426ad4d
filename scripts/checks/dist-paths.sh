#!/usr/bin/env bash
# dist-paths.sh DIST_DIR FOLDER...
# No file in the Windows folder names a folder of the machine that built it: none holds
# one of the FOLDERs (the source tree, the build tree, the cache that whisper.cpp is
# built in), as a plain string or as a UTF-16 one, with either kind of slash. Nor does
# any name one of our own source files under an absolute folder, wherever it was built:
# an object that the compiler cache took from another clone carries that clone's folder.
set -euo pipefail
dist=$1
shift
[ $# -gt 0 ] || { echo "usage: $0 DIST_DIR FOLDER..."; exit 2; }
mapfile -t files < <(find "$dist" -type f | sort)
[ ${#files[@]} -gt 0 ] || { echo "nothing to check in $dist"; exit 1; }

# Each folder as the build wrote it and with backslashes, without a trailing slash.
needles=()
for folder in "$@"; do
    folder=${folder%/}
    [ -n "$folder" ] || continue
    needles+=("$folder" "${folder//\//\\}")
done
# An absolute path (not one that climbs with ..) that ends in one of our modules' sources.
ours='(^|[^A-Za-z0-9_.~-])[/\\]([^ "<>|?*]*[/\\])?(qv-[a-z]+|vela[/\\][a-z]+)[/\\](src|include)[/\\]'

bad=0
for f in "${files[@]}"; do
    text=$( { strings -a -n 6 "$f"; strings -a -n 6 -e l "$f"; } || true)
    for needle in "${needles[@]}"; do
        found=$(grep -F -- "$needle" <<<"$text" | head -n 3 || true)
        if [ -n "$found" ]; then
            printf '%s names %s:\n%s\n' "${f#"$dist"/}" "$needle" "$found"
            bad=1
        fi
    done
    found=$(grep -v -F -e '../' -e '..\' <<<"$text" | grep -E -- "$ours" | head -n 3 || true)
    if [ -n "$found" ]; then
        printf '%s names a source file under an absolute folder:\n%s\n' "${f#"$dist"/}" "$found"
        bad=1
    fi
done
if [ $bad -eq 0 ]; then
    echo "checked ${#files[@]} files in $dist: no folder of this machine named ($*)"
fi
exit $bad
