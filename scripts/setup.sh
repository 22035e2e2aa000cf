#!/bin/sh
# Installs every Debian package the project builds, tests and runs with (the browsers, the Windows cross
# compiler and wine among them), the pinned `claude` that the end-to-end tests drive and the pinned terminal
# emulator that their browser page renders with. The Windows build's own dependencies are built by
# scripts/windows-deps.sh, which the Windows build runs. Safe to run again: when everything is present it
# changes nothing.
set -eu
cd "$(dirname "$0")/.."

PACKAGES="
build-essential cmake ninja-build pkg-config clang-format
libssl-dev libvterm-dev libcmark-gfm-dev libcmark-gfm-extensions-dev cmark-gfm
nlohmann-json3-dev libsimdjson-dev libicu-dev icu-devtools
libgtest-dev libgmock-dev libbenchmark-dev
clang-16 libclang-rt-16-dev
curl git python3 python3-pytest python3-websockets socat diffutils
bash dash tmux vim-tiny procps
tigervnc-standalone-server tigervnc-tools libglib2.0-bin
nginx-light wrk apache2-utils
nodejs
chromium firefox-esr
g++-mingw-w64-x86-64-posix lld wine wine64 dpkg-dev ccache
"
# Some builds of nodejs bring npm with them and conflict with Debian's package of it.
command -v npm >/dev/null 2>&1 || PACKAGES="$PACKAGES npm"

CLAUDE_VERSION=2.1.345
CLAUDE_CACHE=build/claude-cache
XTERM_VERSION=6.0.0
XTERM_CACHE=build/xterm-cache

install_packages() {
    missing=""
    for package in $PACKAGES; do
        if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done

    if [ -z "$missing" ]; then
        return 0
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
}

# An npm package pinned to a version, installed into a cache folder of its own. Without the npm registry the
# setup still succeeds: the tests that need the package then say they were skipped.
install_npm_package() {
    name=$1 version=$2 cache=$3
    installed=$(node -p "require('./$cache/node_modules/$name/package.json').version" 2>/dev/null || true)
    if [ "$installed" = "$version" ]; then
        return 0
    fi
    echo "setup: installing $name $version into $cache"
    mkdir -p "$cache"
    if ! npm install --prefix "$cache" --no-audit --no-fund --fetch-retries=1 "$name@$version"; then
        echo "setup: could not install $name $version; the tests that need it will be skipped" >&2
    fi
}

install_packages
install_npm_package @anthropic-ai/claude-code "$CLAUDE_VERSION" "$CLAUDE_CACHE"
install_npm_package @xterm/xterm "$XTERM_VERSION" "$XTERM_CACHE"
