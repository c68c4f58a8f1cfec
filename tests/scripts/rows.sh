# The verdict of one row of a script test: "ok", or "FAIL" with what went wrong and the details
# (a file's lines, indented). Counts the failures in $failures.
failures=0
verdict() {
  local row=$1 bad=$2 details=$3
  if [[ -z $bad ]]; then
    echo "ok: $row"
    return
  fi
  echo "FAIL: $row:$bad"
  sed 's/^/  /' "$details"
  failures=$((failures + 1))
}
