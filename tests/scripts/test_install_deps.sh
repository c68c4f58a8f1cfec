#!/usr/bin/env bash
# The set-up's package step as root, as an ordinary user with sudo and as one without: it never
# calls a sudo that is not there, and without a way to root it stops and names the line to run.
# dpkg-query, apt-get and sudo are stand-ins that record their calls; nothing is installed.
# Usage: test_install_deps.sh PATH/TO/install-deps.sh
set -uo pipefail
script=$1
work=$(mktemp -d /tmp/tarvelo-deps-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$script" "$work/install-deps.sh"
log="$work/calls.log"

# Two PATHs: each holds only bash, id and the stand-ins, so no sudo of the machine is found.
make_bin() {
  local bin=$1 with_sudo=$2
  mkdir -p "$bin"
  ln -s "$(command -v bash)" "$bin/bash"
  ln -s "$(command -v id)" "$bin/id"
  cat >"$bin/dpkg-query" <<'STUB'
#!/bin/bash
for p in $FAKE_MISSING; do [[ $p == "${!#}" ]] && exit 1; done
printf 'install ok installed'
STUB
  cat >"$bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $* (uid $EUID)" >>"$CALLS"
STUB
  if [[ $with_sudo == yes ]]; then
    cat >"$bin/sudo" <<'STUB'
#!/bin/bash
echo "sudo" >>"$CALLS"
exec "$@"
STUB
  fi
  chmod 755 "$bin"/*
}
make_bin "$work/bin-sudo" yes
make_bin "$work/bin-plain" no

if ((EUID == 0)); then
  as_nobody=(/usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  as_nobody=()  # an ordinary user already
fi

source "$(dirname "$0")/rows.sh"
# user | sudo on PATH | missing packages | argument | rc | a call that must be logged (grep -E;
# "none": no call at all) | a call that must not ("-": no such test)
rows=(
  "root|no|cmake zip|all|0|^apt-get update -q \(uid 0\)\$|sudo"
  "root|yes|cmake zip|all|0|^apt-get install -y -q --no-install-recommends cmake zip \(uid 0\)\$|sudo"
  "root|yes||all|0|none|-"
  "nobody|yes|g++|programs|0|^sudo\$|-"
  "nobody|yes|g++|programs|0|^apt-get install -y -q --no-install-recommends g\+\+ \(uid|-"
  "nobody|no|zip unzip|all|1|none|-"
  "nobody|no|cmake|programs|1|none|-"
  "nobody|no||all|0|none|-"
  "nobody|no|xvfb|programs|0|none|-"
)
for row in "${rows[@]}"; do
  IFS='|' read -r user sudo missing arg rc want refuse <<<"$row"
  if [[ $user == root && $EUID -ne 0 ]]; then
    echo "skip (not root): $row"
    continue
  fi
  : >"$log"
  chmod 666 "$log"
  runner=()
  [[ $user == nobody ]] && runner=("${as_nobody[@]}")
  bin="$work/bin-plain"
  [[ $sudo == yes ]] && bin="$work/bin-sudo"
  out=$(env -i PATH="$bin" CALLS="$log" FAKE_MISSING="$missing" "${runner[@]}" "$bin/bash" \
    "$work/install-deps.sh" "$arg" 2>&1)
  got=$?
  bad=""
  [[ $got == "$rc" ]] || bad+=" rc $got, not $rc;"
  if [[ $want == none ]]; then
    [[ ! -s $log ]] || bad+=" nothing was to be called;"
  else
    grep -qE -- "$want" "$log" || bad+=" no call matching '$want';"
  fi
  [[ $refuse == - ]] || ! grep -qE -- "$refuse" "$log" || bad+=" a call matching '$refuse';"
  if [[ $rc == 1 ]]; then
    # The user is told what is missing and the exact line to run as root.
    grep -qF "apt-get install -y --no-install-recommends $missing" <<<"$out" || bad+=" the message names no apt-get line;"
    grep -q "command not found" <<<"$out" && bad+=" a command was not found;"
  fi
  { echo "output: $out"; sed 's/^/call: /' "$log"; } >"$work/details"
  verdict "$row" "$bad" "$work/details"
done
exit $((failures > 0))
