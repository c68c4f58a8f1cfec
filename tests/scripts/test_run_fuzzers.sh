#!/usr/bin/env bash
# The fuzz stage keeps to CMAKE_BUILD_PARALLEL_LEVEL targets at once and to its time: stand-in
# targets record how many run beside them and the time they were given. Half of them end at once,
# so that a target is also found that ended before the script looked for it.
# Usage: test_run_fuzzers.sh PATH/TO/run-fuzzers.sh
set -uo pipefail
script=$1
work=$(mktemp -d /tmp/tarvelo-fuzz-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

make_build() {
  local build=$1 fail=$2
  mkdir -p "$build/tests/fuzz"
  for i in 1 2 3 4 5 6 7 8; do
    cat >"$build/tests/fuzz/fuzz_t$i" <<STUB
#!/bin/bash
mkdir "$work/now/t$i"
ls "$work/now" | wc -l >>"$work/beside"
echo "\$1" >>"$work/given"
sleep 0.$((i % 2 ? 0 : 5))
rmdir "$work/now/t$i"
echo "Done 5 runs"
[[ t$i != "$fail" ]]
STUB
    chmod +x "$build/tests/fuzz/fuzz_t$i"
  done
}

source "$(dirname "$0")/rows.sh"
# parallel level | SECONDS | a target that fails | rc | most at once | time given to each
rows=(
  "1|60|-|0|1|10"
  "3|60|-|0|3|20"
  "8|60|-|0|8|60"
  "16|60|-|0|8|60"
  "2|8|-|0|2|8"
  "2|60|t5|1|2|15"
)
for row in "${rows[@]}"; do
  IFS='|' read -r level seconds fail rc most each <<<"$row"
  rm -rf "$work/build" "$work/now" "$work/beside" "$work/given"
  mkdir "$work/now"
  make_build "$work/build" "$fail"
  CMAKE_BUILD_PARALLEL_LEVEL=$level bash "$script" "$work/build" "$seconds" >"$work/out" 2>&1
  got=$?
  bad=""
  [[ $got == "$rc" ]] || bad+=" rc $got, not $rc;"
  ran=$(wc -l <"$work/beside")
  [[ $ran == 8 ]] || bad+=" $ran of 8 targets ran;"
  max=$(sort -n "$work/beside" | tail -1)
  ((max <= most)) || bad+=" $max ran at once, more than $most;"
  ((most == 1 || max >= 2)) || bad+=" one ran at a time, not up to $most;"
  given=$(sort -u "$work/given" | tr '\n' ' ')
  [[ $given == "-max_total_time=$each " ]] || bad+=" given '$given', not $each s each;"
  if [[ $fail != - ]]; then
    grep -q "fuzz_$fail FAILED" "$work/out" || bad+=" the failed target is not named;"
  fi
  verdict "$row" "$bad" "$work/out"
done
exit $((failures > 0))
