#!/usr/bin/env bash
# Runs every fuzz target of a build (the list tools/fuzz/CMakeLists.txt writes) for a
# while over its seed corpus, a few at a time:
#   tools/fuzz/run.sh <build folder> [seconds per target, 30] [targets at once, 2]
# The mutations follow a fixed seed (VANTREL_FUZZ_SEED, 1 unless set), so a run repeats
# the inputs of any shorter run of the same build: CI's smoke run tries nothing that a
# longer run by hand has not. VANTREL_FUZZ_SEED=0 draws a new seed each run, to explore.
# New inputs go to <build>/fuzz/<target>/corpus, never into the committed seeds; a
# crash, sanitizer report, leak, hang (10 s for one input) or memory blow-up (2 GB)
# fails the run, with the target's log printed and the input that did it kept as
# <build>/fuzz/<target>/crash-... (replay: <build>/tools/fuzz/<target>_fuzz <file>).
# VANTREL_FUZZ_TARGETS="xml dialogue" runs only the targets it names.
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build folder> [seconds] [at once]}" && pwd)
seconds=${2:-30}
at_once=${3:-2}
seed=${VANTREL_FUZZ_SEED:-1}
list="$build/tools/fuzz/fuzz_targets.tsv"
[ -f "$list" ] || { echo "fuzz: no $list (configure with -DVANTREL_BUILD_FUZZERS=ON)" >&2; exit 1; }
out="$build/fuzz"
rm -rf "$out"
mkdir -p "$out"

run_one() {
  local name=$1 program=$2 seeds=$3 dict=$4
  local dir="$out/$name"
  mkdir -p "$dir/corpus"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -seed="$seed" -artifact_prefix="$dir/")
  [ "$dict" = "-" ] || args+=(-dict="$dict")
  local status=0
  "$program" "${args[@]}" "$dir/corpus" "$seeds" >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $name passed (${runs:-?} runs in ${seconds} s)"
  else
    echo "fuzz: $name FAILED (exit $status); the end of its log:"
    tail -n 60 "$dir/log"
  fi
}

selected() {
  [ -z "${VANTREL_FUZZ_TARGETS:-}" ] && return 0
  [[ " $VANTREL_FUZZ_TARGETS " == *" $1 "* ]]
}

started=$(date +%s)
while IFS=$'\t' read -r name program seeds dict; do
  [ -n "$name" ] || continue
  selected "$name" || continue
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n || true; done
  run_one "$name" "$program" "$seeds" "$dict" &
done <"$list"
wait

failed=()
while IFS=$'\t' read -r name _; do
  [ -n "$name" ] || continue
  selected "$name" || continue
  [ "$(cat "$out/$name/status" 2>/dev/null || echo 1)" = 0 ] || failed+=("$name")
done <"$list"
echo "fuzz: $(cut -f1 "$list" | while read -r n; do selected "$n" && echo; done | wc -l) targets in $(( $(date +%s) - started )) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
