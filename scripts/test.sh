#!/bin/sh
# Sets up, builds and runs every test: the runtime and node tests under ThreadSanitizer,
# each fuzz target for a few seconds, and then every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, whose summary closes the run.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh
jobs=$(nproc)

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target PlatformTests VantleNodeKitTests
ctest --preset tsan -j "$jobs"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
./scripts/fuzz.sh build/fuzz/fuzz "${VANTLE_FUZZ_SECONDS:-10}"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
