# Chromium as a benchmark's peer (sourced by the benchmarks that start it). Debian's
# /usr/bin/chromium is a wrapper script, and it can fail before the browser is up on a
# machine it did not expect (a shell test on a figure it computes, a missing font), or the
# browser can crash at its start: either way the fault is the peer's. The benchmark then
# says "peer failed to start: …" and tries the browser's own binary with the same
# arguments, once.

CHROMIUM_WRAPPER=${CHROMIUM_WRAPPER:-/usr/bin/chromium}
CHROMIUM_BINARY=${CHROMIUM_BINARY:-/usr/lib/chromium/chromium}

# chromium_start LOG ARGS...: starts the browser through the wrapper with ARGS, in a session
# of its own, its output in LOG; CHROMIUM_PID is the browser's process (the wrapper execs
# the browser), the leader of that session.
chromium_start() {
  CHROMIUM_LOG=$1
  shift
  CHROMIUM_ARGS=("$@")
  CHROMIUM_PROGRAM=$CHROMIUM_WRAPPER
  setsid "$CHROMIUM_PROGRAM" "$@" >"$CHROMIUM_LOG" 2>&1 </dev/null &
  CHROMIUM_PID=$!
}

# chromium_running: true while the browser runs. Once it has ended, says "peer failed to
# start: PROGRAM: its last lines" on standard error; the first time, it then starts the
# browser's own binary with the same arguments (CHROMIUM_PID changes) and is true, the
# second time it is false.
chromium_running() {
  kill -0 "$CHROMIUM_PID" 2>/dev/null && return 0
  local said
  said=$(tail -n 3 "$CHROMIUM_LOG" 2>/dev/null | tr '\n' ' ')
  echo "peer failed to start: $CHROMIUM_PROGRAM: ${said:-it ended without a word}" >&2
  [ "$CHROMIUM_PROGRAM" != "$CHROMIUM_BINARY" ] || return 1
  CHROMIUM_PROGRAM=$CHROMIUM_BINARY
  echo "starting the browser's own binary $CHROMIUM_PROGRAM instead" >&2
  setsid "$CHROMIUM_PROGRAM" "${CHROMIUM_ARGS[@]}" >>"$CHROMIUM_LOG" 2>&1 </dev/null &
  CHROMIUM_PID=$!
}
