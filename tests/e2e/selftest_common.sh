# Shared by the self-test's end-to-end checks: runs of `OrvanelCorvantis --selftest` in a
# process group of their own, the lines they added to the app's log, and the report.
source "$(dirname "$0")/app_common.sh"
unset DISPLAY SSL_CERT_DIR
# The app's log and the report lie in its private folder in the runtime folder, here the test's own.
export XDG_RUNTIME_DIR=$T/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
LOG=$XDG_RUNTIME_DIR/orvanel-corvantis/orvanel-corvantis-app.log
REPORT=$XDG_RUNTIME_DIR/orvanel-corvantis/orvanel-selftest.json
mark() { if [ -f "$LOG" ]; then wc -c < "$LOG"; else echo 0; fi; }
new_lines() { tail -c +$(($1 + 1)) "$LOG" 2> /dev/null | sed -E 's/^[^ ]+ [^ ]+ \+0000 \[[0-9]+\] //'; }

# selftest LIMIT ARG…: runs the self-test with these arguments in a new process group, its
# output in $T/out and $T/err and its status in $rc; after LIMIT seconds it is killed. What
# is left of its group afterwards (the app's children) is ended too.
selftest() {
  local limit=$1
  shift
  rm -f "$REPORT"
  rc=0
  setsid "$A" --selftest "$@" > "$T/out" 2> "$T/err" &
  local pid=$!
  poll_until "$limit" is_dead "$pid" || true
  kill -KILL "$pid" 2> /dev/null || true
  wait "$pid" || rc=$?
  kill -KILL -- "-$pid" 2> /dev/null || true
}
# The self-test's standard output, one line at a time, must be exactly these lines.
expect_lines() {
  local expected
  expected=$(printf '%s\n' "$@")
  [ "$(cat "$T/out")" = "$expected" ] || fail "expected:
$expected
got:
$(cat "$T/out")
stderr: $(tail -c 2000 "$T/err")"
}
