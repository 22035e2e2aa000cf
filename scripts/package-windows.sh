#!/bin/sh
# Makes the folder a user copies to a Windows PC, as a zip: vantle-node.exe and its windowless copy
# vantle-nodew.exe from the `windows` build, stripped, and the web app's files as `web` beside them when a
# folder is given (where `run` looks for them without --web). `install` is run from the unpacked folder: it
# starts the node at login through the copy beside the executable.
#
# Usage: package-windows.sh [--web <folder>] [<zip>]
# The executables come from build/windows (VANTLE_WINDOWS_BUILD names another build folder); the zip is
# build/windows/vantle-node.zip unless named. It holds one folder, vantle-node.
set -eu
cd "$(dirname "$0")/.."

web=
if [ "${1:-}" = --web ]; then
    web=${2:?--web needs a folder}
    shift 2
fi
build=${VANTLE_WINDOWS_BUILD:-build/windows}
zip=${1:-$build/vantle-node.zip}

for program in vantle-node vantle-nodew; do
    if [ ! -f "$build/vantle_node/$program.exe" ]; then
        echo "$build/vantle_node/$program.exe is missing: build the windows preset first" \
            "(cmake --preset windows && cmake --build --preset windows)" >&2
        exit 1
    fi
done
if [ -n "$web" ] && [ ! -d "$web" ]; then
    echo "not a folder: $web" >&2
    exit 1
fi

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
folder=$staging/vantle-node
mkdir "$folder"
for program in vantle-node vantle-nodew; do
    x86_64-w64-mingw32-strip -o "$folder/$program.exe" "$build/vantle_node/$program.exe"
done
if [ -n "$web" ]; then
    cp -R "$web" "$folder/web"
fi

# Python's zipfile, which every machine that runs the tests has, rather than one more package.
rm -f "$zip"
/usr/bin/python3 -m zipfile -c "$zip" "$folder"
echo "$zip"
