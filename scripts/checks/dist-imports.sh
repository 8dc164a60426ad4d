#!/usr/bin/env bash
# dist-imports.sh DIST_DIR
# Every program and library in the Windows folder may import only Windows system DLLs
# and each other: no C++ runtime, libgcc or winpthread DLL may be needed beside them.
# A system DLL is one that Wine ships as a Windows DLL of its own.
set -euo pipefail
dist=$1
system_dir=${QV_WINE_DLL_DIR:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
objdump=x86_64-w64-mingw32-objdump

[ -d "$system_dir" ] || { echo "no Wine DLL folder at $system_dir"; exit 1; }
mapfile -t files < <(find "$dist" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort)
[ ${#files[@]} -gt 0 ] || { echo "nothing to check in $dist"; exit 1; }

declare -A ours
for f in "${files[@]}"; do ours[$(basename "${f,,}")]=1; done

bad=0
for f in "${files[@]}"; do
    while read -r dll; do
        name=${dll,,}
        case "$name" in
        libstdc++* | libgcc* | libwinpthread*)
            echo "$f imports $dll, a runtime that must be linked in statically"
            bad=1
            continue
            ;;
        esac
        if [ -z "${ours[$name]:-}" ] && [ ! -e "$system_dir/$name" ] && [[ "$name" != api-ms-win-* ]]; then
            echo "$f imports $dll, which is neither a Windows system DLL nor in the folder"
            bad=1
        fi
    done < <("$objdump" -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
if [ $bad -eq 0 ]; then
    echo "checked ${#files[@]} files in $dist: only system DLLs and each other"
    for f in "${files[@]}"; do echo "  ${f#"$dist"/}"; done
fi
exit $bad
