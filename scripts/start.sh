#!/usr/bin/env bash
# Sets up what the Linux build needs, builds it and starts Tolvane with the given
# arguments.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh packages
scripts/build-whisper.sh linux >/dev/null
cmake --preset linux >/dev/null
cmake --build --preset linux --target tolvane qv-stt-program >/dev/null
exec build/linux/bin/tolvane "$@"
