#!/usr/bin/env bash
# dist-debug.sh DIST_DIR BIN_DIR [PROGRAM...]
# The programs a user runs carry no debug information: no program or library in the
# Windows folder (or, with PROGRAMs named, none of those in DIST_DIR) may carry a debug
# section. Each of our programs names its debug file in a debug link, and that file sits
# in the build's bin/ with the debug sections the program lost.
#   QV_OBJDUMP   the objdump that reads them (default: MinGW-w64's)
set -euo pipefail
dist=$1
bin=$2
shift 2
objdump=${QV_OBJDUMP:-x86_64-w64-mingw32-objdump}

if [ $# -gt 0 ]; then
    programs=("$@")
    files=()
    for p in "${programs[@]}"; do files+=("$dist/$p"); done
else
    programs=(tolvane.exe qv-stt.exe)
    mapfile -t files < <(find "$dist" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "nothing to check in $dist"; exit 1; }

bad=0
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    sections=$("$objdump" -h "$f" | awk '$2 ~ /^\.(z?debug|stab)/ {print $2}' | tr '\n' ' ')
    if [ -n "$sections" ]; then
        echo "${f#"$dist"/} carries debug sections: $sections"
        bad=1
    fi
done
for program in "${programs[@]}"; do
    f=$dist/$program
    [ -f "$f" ] || { echo "$program is missing from $dist"; bad=1; continue; }
    if ! "$objdump" -h "$f" | awk '{print $2}' | grep -qx '.gnu_debuglink'; then
        echo "$program has no debug link"
        bad=1
    fi
    debug=$bin/$program.debug
    if [ ! -f "$debug" ] || ! "$objdump" -h "$debug" | awk '{print $2}' | grep -q '^\.debug_line$'; then
        echo "$program's debug information is not in $debug"
        bad=1
    fi
done
if [ $bad -eq 0 ]; then
    echo "checked ${#files[@]} files in $dist: no debug sections; the programs' own are in $bin"
fi
exit $bad
