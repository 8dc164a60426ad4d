#!/usr/bin/env bash
# Fetches the C++ source of the QR-code encoder for the Windows build (Debian ships
# only Linux libraries of it) from Debian's source package qr-code-generator, checks
# it against the checksum the package's .dsc lists, and keeps qrcodegen.cpp and .hpp
# in a cache outside the clone. Prints that folder on the last line.
#
#   QV_CACHE_DIR        where downloads are kept (default: ${XDG_CACHE_HOME:-$HOME/.cache}/tolvane)
#   QV_QRCODEGEN_TARBALL  use this local tarball instead of downloading; same check
set -euo pipefail

version=1.8.0
file=qr-code-generator_$version.orig.tar.gz
url=http://deb.debian.org/debian/pool/main/q/qr-code-generator/$file
sha256=2ec0a4d33d6f521c942eeaf473d42d5fe139abcfa57d2beffe10c5cf7d34ae60

cache=${QV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane}
dest=$cache/qrcodegen-$version
say() { echo "qrcodegen: $*" >&2; }

if [ -f "$dest/.complete" ]; then
    echo "$dest"
    exit 0
fi

mkdir -p "$cache/downloads"
if [ -n "${QV_QRCODEGEN_TARBALL:-}" ]; then
    tarball=$QV_QRCODEGEN_TARBALL
else
    tarball=$cache/downloads/$file
    if [ ! -f "$tarball" ]; then
        say "downloading $url"
        curl -fsSL --retry 3 -o "$tarball.part" "$url"
        mv "$tarball.part" "$tarball"
    fi
fi
actual=$(sha256sum "$tarball" | cut -d' ' -f1)
if [ "$actual" != "$sha256" ]; then
    say "refusing $tarball: its SHA-256 is $actual, expected $sha256"
    [ -n "${QV_QRCODEGEN_TARBALL:-}" ] || rm -f "$tarball"
    exit 1
fi

work=$(mktemp -d "$cache/.qrcodegen.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work" "QR-Code-generator-$version/cpp/qrcodegen.cpp" "QR-Code-generator-$version/cpp/qrcodegen.hpp"
mkdir -p "$work/out"
mv "$work/QR-Code-generator-$version/cpp/qrcodegen."* "$work/out/"
touch "$work/out/.complete"
rm -rf "$dest"
mv "$work/out" "$dest"
echo "$dest"
