#!/usr/bin/env bash
# scripts/slowest-tests on logs shaped like CTest's: the slowest first, a retried test with
# the time of both its runs, a test's own output never taken for CTest's lines, and nothing
# (with success) for a missing or empty log.
set -euo pipefail
source "${ORVANEL_SOURCE_DIR:?}/tests/e2e/e2e_lib.sh"
SRC=$SOURCE
T=$(scratch)
fail() { echo "FAIL: $*" >&2; exit 1; }
# entry NUMBER NAME SECONDS [OUTPUT-LINE…]: one test's section of the log.
entry() {
  local number=$1 name=$2 seconds=$3
  shift 3
  printf '%s/4 Testing: %s\n%s/4 Test: %s\nCommand: "/bin/true"\nDirectory: /b\n"%s" start time: Dec 17 05:00 UTC\nOutput:\n----------------------------------------------------------\n' \
    "$number" "$name" "$number" "$name" "$name"
  local line
  for line in "$@"; do printf '%s\n' "$line"; done
  printf '<end of output>\nTest time = %8.2f sec\n----------------------------------------------------------\nTest Passed.\n"%s" end time: Dec 17 05:01 UTC\n\n' \
    "$seconds" "$name"
}
{
  printf 'Start testing: Dec 17 05:00 UTC\n----------------------------------------------------------\n'
  entry 1 unit.quick 0.50
  entry 2 e2e.flaky 30.25 'Test time =  999.00 sec'
  entry 3 e2e.slow 45.00 '9/9 Test: e2e.fake' 'Test time =  500.00 sec'
  entry 2 e2e.flaky 20.00
  entry 4 unit.other 3.00
  printf 'End testing: Dec 17 05:02 UTC\n'
} > "$T/LastTest.log"

"$SRC/scripts/slowest-tests" "$T/LastTest.log" --count 3 > "$T/out"
cat > "$T/want" <<'TXT'
The 3 slowest tests (of 4, 99 s in all):
    50.25 s  e2e.flaky  (2 runs)
    45.00 s  e2e.slow
     3.00 s  unit.other
TXT
diff "$T/want" "$T/out" || fail "three slowest"
[ "$("$SRC/scripts/slowest-tests" "$T/LastTest.log" | wc -l)" = 5 ] || fail "all four when fewer than ten ran"

: > "$T/empty.log"
for log in "$T/empty.log" "$T/missing.log"; do
  status=0
  "$SRC/scripts/slowest-tests" "$log" > "$T/out" 2>&1 || status=$?
  [ "$status" = 0 ] && [ ! -s "$T/out" ] || fail "$log: status $status, printed $(cat "$T/out")"
done
echo PASS
