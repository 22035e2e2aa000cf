#!/bin/sh
# Sets up, builds and runs the node in the foreground; arguments go to vantle-node
# (default: run).
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
[ "$#" -gt 0 ] || set -- run
exec ./build/release/vantle_node/vantle-node "$@"
