#!/bin/sh
# Installs every Debian package the project builds, tests and runs with.
# Safe to run again: when everything is present it changes nothing.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config clang-format
libssl-dev libvterm-dev libcmark-gfm-dev libcmark-gfm-extensions-dev cmark-gfm
nlohmann-json3-dev libsimdjson-dev libicu-dev
libgtest-dev libgmock-dev libbenchmark-dev
clang-16 libclang-rt-16-dev
curl git python3 python3-pytest python3-websockets socat diffutils
bash dash tmux vim-tiny procps
tigervnc-standalone-server tigervnc-tools libglib2.0-bin
nginx-light wrk apache2-utils
"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "setup: need root or sudo to install:$missing" >&2
    exit 1
fi

echo "setup: installing$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
# nginx-light would start a system nginx on port 80; the benchmarks start their own.
$as_root env DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 apt-get install -y -q --no-install-recommends $missing
