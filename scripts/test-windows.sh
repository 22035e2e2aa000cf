#!/bin/sh
# Cross-compiles the node for Windows (the `windows` preset: vantle-node.exe, its windowless launcher copy
# and the test programs, optimised as a user runs them) and runs the Platform, Core and Wire tests under
# wine, in a wine prefix of the build's own, each program in one wine process; then packs the folder a user
# copies to the PC (scripts/package-windows.sh) and runs the end-to-end smoke, even when a unit test failed.
# Objects go through ccache (scripts/compiler-cache.sh).
set -eu
cd "$(dirname "$0")/.."
jobs=${VANTLE_JOBS:-$(nproc)}
# Each stage's time goes to the list scripts/test.sh prints at its end.
. ./scripts/stage.sh

stage "windows deps" ./scripts/windows-deps.sh
. ./scripts/compiler-cache.sh
cmake --preset windows >/dev/null
stage "windows build" cmake --build --preset windows -j "$jobs"

export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all
if [ ! -e "$WINEPREFIX/system.reg" ]; then
    # The server that made the prefix ends first: while it runs, the one below would not start.
    wineboot -i && wineserver -w
fi
# wine gives Linux's dot names (".env") the hidden attribute, which Windows never does; a folder's listing
# leaves hidden entries out, so the prefix shows them as Windows would.
wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1 && wineserver -w
# One wine server for every unit test, up before the first: test programs started together would race to
# start it. At the end, whatever the outcome, it ends with every process of the prefix (wine's own services,
# a node a test left behind), so that nothing of the run stays on the machine.
wineserver -f -p &
server=$!
trap 'wineserver -k 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
# The first program of a new server starts wine's own services, which keep its standard error for the
# server's whole life. The tests hand wine files for it (cmake/run-in-wine.sh, tests/windows/wineprogram.py),
# never a pipe that would then stay open; a program of no test's starts the services here all the same, so
# that they hold nothing of any test's.
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
failed=0
stage "windows tests" ctest --preset windows -j "$jobs" || failed=1
# The smoke runs a wine session of its own, as a Korean account: wine fixes a session's account when it
# starts.
wineserver -k 2>/dev/null || true
wait "$server" 2>/dev/null || true

# The folder a user copies to the PC, which the smoke installs from; the tests' device page stands for the
# web app.
package=$(stage "windows package" ./scripts/package-windows.sh --web tests/e2e/devicepage)

# The end-to-end smoke: vantle-node.exe run under wine as a Korean user runs it, under a Korean account, a
# device, a shell (cmd.exe in PowerShell's place), the Windows fake claude, the stop event, install and
# uninstall from the package.
stage "windows smoke" env VANTLE_NODE_BIN="$PWD/build/windows/vantle_node/vantle-node.exe" \
    VANTLE_SOURCE_DIR="$PWD" VANTLE_TEST_PROGRAMS="$PWD/build/windows/tests" VANTLE_PACKAGE="$PWD/$package" \
    /usr/bin/python3 -m pytest -v -rfEs -p no:cacheprovider tests/e2e-windows || failed=1
exit $failed
