#!/usr/bin/env bash
# Configures (once) and builds into build/ (or $VANTREL_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD_DIR:-$root/build}
# Paths under the checkout are hashed relative to it, so clones share ccache hits.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${VANTREL_CMAKE_ARGS:-}
fi
cmake --build "$build" "$@"
