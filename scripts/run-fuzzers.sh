#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build on its seed corpus, at most CMAKE_BUILD_PARALLEL_LEVEL
# (else the number of processors) at once, within a bounded time.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS
#
# SECONDS bounds the whole stage, not each target: with a slot for every target each runs for
# SECONDS; with fewer slots the targets take turns, each for its share of SECONDS (never under
# min_seconds, so that a target gets well past its seeds), and the stage still ends after about
# SECONDS (eight targets on one slot: 80 s for the default 60).
set -euo pipefail
build=$1
seconds=$2
min_seconds=10
slots=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
[[ $slots =~ ^[1-9][0-9]*$ ]] || slots=1
root=$(cd "$(dirname "$0")/.." && pwd)
# The corpora grow as the targets run; they go with the run, and so do targets still running
# when the run is interrupted.
work=$(mktemp -d /tmp/tarvelo-fuzz.XXXXXX)
cleanup() {
  local running
  running=$(jobs -p)
  if [[ -n $running ]]; then
    kill $running 2>/dev/null || true
    wait 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
shopt -s nullglob

targets=()
for bin in "$build"/tests/fuzz/fuzz_*; do
  [[ -x "$bin" && -f "$bin" ]] && targets+=("$bin")
done
((${#targets[@]})) || exit 0

waves=$(((${#targets[@]} + slots - 1) / slots))
each=$((seconds / waves))
((each >= min_seconds)) || each=$((seconds < min_seconds ? seconds : min_seconds))

failed=0
declare -A running=()  # pid -> target name
# Waits for one target to end and reports it. A target is looked for by its pid, not with
# wait -n: bash forgets for wait -n a child that ended before it was called, but keeps its status
# for a wait on its pid.
reap() {
  local pid status
  for (( ; ; )); do
    for pid in "${!running[@]}"; do
      kill -0 "$pid" 2>/dev/null && continue
      status=0
      wait "$pid" || status=$?
      report "${running[$pid]}" "$status"
      unset "running[$pid]"
      return
    done
    sleep 0.2
  done
}
report() {
  if (($2 != 0)); then
    echo "fuzz: $1 FAILED"; tail -n 40 "$build/$1.log"; failed=1
  else
    echo "fuzz: $1 ok ($(grep -o 'Done [0-9]* runs' "$build/$1.log" | tail -1))"
  fi
}
for bin in "${targets[@]}"; do
  while ((${#running[@]} >= slots)); do reap; done
  name=$(basename "$bin")
  corpus="$work/$name"
  mkdir "$corpus"
  seeds="$root/tests/fuzz/corpus/$name"
  [[ -d "$seeds" ]] && cp -r "$seeds"/. "$corpus"/
  # A target may need flags of its own (tests/fuzz/NAME.options, one line), such as a -max_len
  # that lets inputs grow past the reader's search windows.
  options=()
  [[ -f "$root/tests/fuzz/$name.options" ]] && read -r -a options < "$root/tests/fuzz/$name.options"
  echo "fuzz: $name for ${each}s"
  "$bin" -max_total_time="$each" -timeout=10 -rss_limit_mb=2048 "${options[@]}" "$corpus" \
    >"$build/$name.log" 2>&1 &
  running[$!]=$name
done
while ((${#running[@]})); do reap; done
exit $failed
