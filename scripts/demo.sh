#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo: in a window when a display
# exists (until it is closed), otherwise headless: a ten-second showing that writes a
# frame a second to PNG files under build/frames/ and ends by itself.
# Arguments go to the demo (see README.md or `scripts/demo.sh --help`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target vantrel_demo
build=${VANTREL_BUILD_DIR:-$root/build}
exec "$build/demo/vantrel_demo" --out "$build/frames" "$@"
