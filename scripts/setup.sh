#!/usr/bin/env bash
# Sets up this machine for building and testing Tolvane: the Debian packages (installed
# only when one is missing, with one apt-get update), the name under which MinGW-w64's
# GCC finds lld, and whisper.cpp for both targets with the CPU plug-ins the tests load
# (built once into a cache outside the clone, see build-whisper.sh; the windows preset
# builds its own entry with every plug-in when it configures, for the dist).
#
#   setup.sh            everything
#   setup.sh packages   only the Debian packages (and lld's name)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

packages=(
    # build tools
    build-essential cmake ninja-build ccache pkg-config git openssl ca-certificates lld
    # libraries and test tools of the host build
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libtomlplusplus-dev nlohmann-json3-dev unicode-data libqrcodegencpp-dev libvterm-dev
    libstb-dev
    # the sanitizer build of the tests: clang 19, its sanitizer runtimes, and the
    # symbolizer that gives their reports file and line
    clang-19 libclang-rt-19-dev llvm-19
    # the Windows cross build and its test run
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev wine wine64 fonts-wine xvfb xauth fonts-dejavu-core python3-fonttools
    # what tests drive or check against
    sox espeak-ng curl socat python3 libx11-6 zbar-tools glslang-tools dpkg-dev less
    # a browser that the HTTP mirror's tests aim a web page at
    chromium
)

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]; then
            missing+=("$p")
        fi
    done
    command -v npm >/dev/null || missing+=(nodejs)
    if [ ${#missing[@]} -eq 0 ]; then
        echo "setup: all Debian packages are installed" >&2
        return
    fi
    echo "setup: installing ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# GCC takes lld (-fuse-ld=lld, see cmake/Linker.cmake) under its own linker's name with
# ".lld" appended: for MinGW-w64 a name that Debian's lld package does not install.
link_mingw_lld() {
    local name=/usr/bin/x86_64-w64-mingw32-ld.lld
    [ -e "$name" ] && return
    echo "setup: linking $name to ld.lld" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" ln -s ld.lld "$name"
}

install_packages
link_mingw_lld
[ "${1:-}" = packages ] && exit 0

"$here/build-whisper.sh" linux >/dev/null
"$here/build-whisper.sh" windows tests >/dev/null
"$here/fetch-qrcodegen.sh" >/dev/null
echo "setup: done" >&2
