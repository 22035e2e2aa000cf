#!/bin/sh
# Runs a Windows program under wine, its standard error kept in a file until it ends (the emulator that
# cmake/mingw-w64.cmake gives CTest). wine hands every process it starts, its own helpers among them, the
# standard error of the process that started it: a test program's console brings up the console host and
# the desktop process, and the desktop process lives on while any other program uses the desktop. Given
# CTest's pipe, it would hold that pipe open long after the test ended, and CTest would wait for it until
# the test's time ran out.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
status=0
/usr/lib/wine/wine64 "$@" 2>"$errors" || status=$?
cat "$errors" >&2
exit $status
