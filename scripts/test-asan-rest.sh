#!/usr/bin/env bash
# Runs the test programs of the sanitizer build (the asan preset: AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer) that the test command leaves out: those of
# qv-config, qv-proto, qv-stt, qv-dictation, qv-agents and qv-shell, and the programs' own
# output tests. Builds the whole tree with the sanitizers first. Run it before handing in
# a change to C++; it fails as the test command does, and when a sanitizer reports anything.
#
#   QV_TEST_REGEX=<regex>        run only the test programs whose names match
#   CMAKE_BUILD_PARALLEL_LEVEL   build jobs (default: all cores)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
QV_TEST_ONLY=asan QV_ASAN_REST=1 exec "$here/test.sh"
