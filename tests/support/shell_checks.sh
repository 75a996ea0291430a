# shellcheck shell=bash
# Sourced by the shell tests.
#
#   $work                             a scratch folder, removed at exit
#   pids+=(PID)                       a process to end at exit
#   check DESCRIPTION EXPECTED ACTUAL prints "ok: ..." or "FAIL: ..." and
#                                     counts the failures in $failures

work="$(mktemp -d)"
pids=()
failures=0

end_test_processes() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap end_test_processes EXIT

check() {
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
