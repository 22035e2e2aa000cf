#!/bin/sh
# Sets up, checks that every include keeps the layers (scripts/check-includes.py, before anything is
# built), builds through ccache (scripts/compiler-cache.sh) and runs every test: the runtime and node
# tests under ThreadSanitizer, each fuzz target for a few seconds, and then every test under
# AddressSanitizer and UndefinedBehaviorSanitizer: the unit tests, then the end-to-end tests, whose log
# names each test with its outcome (a skipped one is told from a passed one); last the Windows build, its
# tests under wine and its end-to-end smoke (scripts/test-windows.sh). A stage that fails does not stop
# the ones after it, except that a tree that did not build is not tested; the run fails when any stage
# did. At its end it lists how long each stage took (scripts/stage.sh).
set -eu
cd "$(dirname "$0")/.."
. ./scripts/stage.sh

VANTLE_STAGE_TIMES=$(mktemp)
export VANTLE_STAGE_TIMES
run_start=$(date +%s)
report() {
    echo
    echo "stage                        time  outcome"
    cat "$VANTLE_STAGE_TIMES"
    printf '%-26s %6ds\n' total $(($(date +%s) - run_start))
    rm -f "$VANTLE_STAGE_TIMES"
}
trap report EXIT

failed=0
stage setup ./scripts/setup.sh
stage includes ./scripts/check-includes.py
. ./scripts/compiler-cache.sh
jobs=$(nproc)

# Configures and builds one preset's tree: build PRESET [--target TARGET...].
build() {
    preset=$1
    shift
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" "$@"
}

if stage "tsan build" build tsan --target PlatformTests VantleNodeKitTests; then
    stage "tsan tests" ctest --preset tsan -j "$jobs" || failed=1
else
    failed=1
fi

if stage "fuzz build" build fuzz --target fuzzers; then
    stage "fuzz runs" ./scripts/fuzz.sh build/fuzz/fuzz "${VANTLE_FUZZ_SECONDS:-10}" || failed=1
else
    failed=1
fi

if stage "asan build" build asan; then
    stage "asan unit tests" ctest --preset asan -j "$jobs" --label-exclude e2e || failed=1
    stage "asan e2e tests" ctest --preset asan -j "$jobs" --label-regex e2e --verbose || failed=1
else
    failed=1
fi

# Its own stages are listed from inside it.
VANTLE_JOBS=$jobs ./scripts/test-windows.sh || failed=1
exit $failed
