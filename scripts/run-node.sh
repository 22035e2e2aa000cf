#!/bin/sh
# Sets up, builds and runs the node in the foreground; arguments go to vantle-node
# (default: run, also when they begin with an option, as in --port 9000).
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
case "${1:-}" in
"" | -*) set -- run "$@" ;;
esac
exec ./build/release/vantle_node/vantle-node "$@"
