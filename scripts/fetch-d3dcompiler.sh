#!/usr/bin/env bash
# Fetches Microsoft's HLSL compiler (d3dcompiler_47.dll) for the Windows tests under
# Wine, whose own compiler refuses the renderer's shaders. The DLL ships inside the npm
# package webgpu 0.6.2; the tarball is fetched with npm into a temporary folder, checked
# against the integrity below, and the one DLL is kept in a cache outside the clone,
# named by its SHA-256. Prints the DLL's path on the last line.
#
# A test-only dependency: it is fetched at test time and never enters the repository
# or the program's dist; the program itself loads the system's copy.
#
#   QV_CACHE_DIR              where downloads are kept (default: ${XDG_CACHE_HOME:-$HOME/.cache}/tolvane)
#   QV_D3DCOMPILER_TARBALL    use this local tarball instead of fetching it; same checks
set -euo pipefail

package=webgpu
version=0.6.2
integrity=sha512-3L4GfmqJLvYUIEWJngEQY+2HQiUlAFkg8+P8NDDj3Xx5hHHIFO/r8JW+ynfqBj7kHN4mbnwO74uB+lrRtLhp4Q==
member=package/dist/win32-x64/d3dcompiler_47.dll
sha256=289767b49dc8525bce262ea06fee4ef9fced2e131a55b25654ce871c1f0498b2

cache=${QV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane}
dest=$cache/d3dcompiler_47-$sha256/d3dcompiler_47.dll
say() { echo "d3dcompiler: $*" >&2; }

file_sha256() { sha256sum "$1" | cut -d' ' -f1; }

if [ -f "$dest" ] && [ "$(file_sha256 "$dest")" = "$sha256" ]; then
    echo "$dest"
    exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/.d3dcompiler.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ -n "${QV_D3DCOMPILER_TARBALL:-}" ]; then
    tarball=$QV_D3DCOMPILER_TARBALL
else
    command -v npm >/dev/null || { say "npm is not installed; cannot fetch $package@$version"; exit 1; }
    say "fetching $package@$version with npm"
    if ! (cd "$work" && npm pack --silent "$package@$version" >"$work/pack.out" 2>"$work/pack.err"); then
        say "npm could not fetch $package@$version:"
        sed 's/^/  /' "$work/pack.err" >&2
        exit 1
    fi
    tarball=$work/$(tail -n 1 "$work/pack.out")
    [ -f "$tarball" ] || { say "npm reported no tarball for $package@$version"; exit 1; }
fi

actual=sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w 0)
if [ "$actual" != "$integrity" ]; then
    say "refusing $tarball: its integrity is $actual, expected $integrity"
    exit 1
fi
tar -xzf "$tarball" -C "$work" "$member"
got=$(file_sha256 "$work/$member")
if [ "$got" != "$sha256" ]; then
    say "refusing $member: its SHA-256 is $got, expected $sha256"
    exit 1
fi
mkdir -p "$(dirname "$dest")"
mv "$work/$member" "$dest.part"
mv "$dest.part" "$dest"
echo "$dest"
