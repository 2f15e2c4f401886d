#!/usr/bin/env bash
# Runs the demo headless and measures it: frames per second and time to the first frame
# (the demo's own report), and its resident memory sampled at an interval.
#
#   bench/demo/demo_run.sh [SECONDS [INTERVAL [WIDTHxHEIGHT]]]    (defaults: 60 10 1280x720)
#
# Prints one line per sample ("<seconds> s <resident KiB> KiB") and the demo's report.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${VANTREL_BUILD_DIR:-$root/build}
seconds=${1:-60}
interval=${2:-10}
size=${3:-1280x720}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
VANTREL_HEADLESS=1 SDL_AUDIODRIVER=dummy "$build/demo/vantrel_demo" --headless --size "$size" \
  --duration "$seconds" --every 0 --out "$out/frames" >"$out/report.txt" 2>"$out/errors.txt" &
pid=$!
start=$(date +%s)
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$rss" ] && echo "$(( $(date +%s) - start )) s ${rss} KiB"
  sleep "$interval"
done
wait "$pid" || { echo "the demo failed:"; cat "$out/errors.txt"; exit 1; }
cat "$out/report.txt"
