#!/bin/sh
# Sets up, checks that every include keeps the layers (scripts/check-includes.py, before anything is
# built), builds through ccache (scripts/compiler-cache.sh) and runs every test: the runtime and node
# tests under ThreadSanitizer, each fuzz target for a few seconds, and then every test under
# AddressSanitizer and UndefinedBehaviorSanitizer: the unit tests, then the end-to-end tests, whose log
# names each test with its outcome (a skipped one is told from a passed one); last the Windows build, its
# tests under wine and its end-to-end smoke (scripts/test-windows.sh), even when a test above failed.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh
./scripts/check-includes.py
. ./scripts/compiler-cache.sh
jobs=$(nproc)

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target PlatformTests VantleNodeKitTests
ctest --preset tsan -j "$jobs"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
./scripts/fuzz.sh build/fuzz/fuzz "${VANTLE_FUZZ_SECONDS:-10}"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
failed=0
ctest --preset asan -j "$jobs" --label-exclude e2e || failed=1
ctest --preset asan -j "$jobs" --label-regex e2e --verbose || failed=1
VANTLE_JOBS=$jobs ./scripts/test-windows.sh || failed=1
exit $failed
