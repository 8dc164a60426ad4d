#!/usr/bin/env bash
# Builds whisper.cpp's own command-line program, whisper-cli, from the same verified
# source tarball as the libraries, for the speech benchmark only (it is never shipped).
# It goes into a cache entry of its own; the benchmark runs it against the libraries and
# CPU plug-ins that build-whisper.sh installed, so both sides run the same library code.
# Prints the program's path on the last line of standard output. Linux only.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache=${QV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
say() { echo "whisper-cli: $*" >&2; }

# The libraries first: that also fetches and checks the tarball when it is missing.
"$here/build-whisper.sh" linux >/dev/null
# The package, its version and its integrity are the dependency script's.
field() { sed -n "s/^$1=['\"]\{0,1\}\([^'\"]*\)['\"]\{0,1\}$/\1/p" "$here/build-whisper.sh" | head -n 1; }
package=$(field package)
package_version=$(field package_version)
whisper_version=$(field whisper_version)
integrity=$(field integrity)
tarball=${QV_WHISPER_TARBALL:-$cache/downloads/$package-$package_version.tgz}
actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$actual" != "$integrity" ]; then
    say "refusing $tarball: its integrity is $actual, expected $integrity"
    exit 1
fi

key=$({
    cat "${BASH_SOURCE[0]}"
    echo "$integrity"
    g++ --version | head -n 1
} | sha256sum | cut -c1-16)
prefix=$cache/whisper-cli-$whisper_version-linux-$key
if [ -x "$prefix/whisper-cli" ]; then
    say "cached in $prefix"
    echo "$prefix/whisper-cli"
    exit 0
fi

work=$(mktemp -d "$cache/.whisper-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
say "building in $work with $jobs jobs"
tar -xzf "$tarball" -C "$work" package/cpp/whisper.cpp
# One generic CPU back-end is enough here: the program runs on the installed libraries.
cmake -S "$work/package/cpp/whisper.cpp" -B "$work/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DGGML_BACKEND_DL=ON -DGGML_NATIVE=OFF \
    -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF \
    -DWHISPER_CURL=OFF -DWHISPER_SDL2=OFF -DCMAKE_SKIP_RPATH=ON \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >&2
cmake --build "$work/build" --target whisper-cli -j "$jobs" >&2
mkdir -p "$work/out"
cp "$work/build/bin/whisper-cli" "$work/out/"
rm -rf "$prefix"
mv "$work/out" "$prefix"
say "installed in $prefix"
echo "$prefix/whisper-cli"
