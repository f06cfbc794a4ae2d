# Waiting on a condition without a process per check, shared by the test scripts and their
# libraries. poll_until tries a command until it holds: quickly at first, then less often the
# longer it has waited, pausing in bash's own read -t on a FIFO that no one writes to rather
# than in a sleep process. Sourced with the folder for that FIFO, one the script removes when
# it ends:  source tests/e2e/poll_until.sh FOLDER
# Defines only the poll_ names and is_dead, so that any script may source it beside its own
# helpers.

POLL_UNTIL_FIFO=$1/poll-pause

# poll_pause MICROSECONDS: returns after that long, having started no process. The FIFO,
# opened for reading and writing, never ends and never holds a line, so read waits its whole
# time; when the FIFO cannot be made or opened (its folder already gone), sleep waits instead.
poll_pause() {
  local _poll_seconds _poll_status=0
  printf -v _poll_seconds '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000))
  [ -p "$POLL_UNTIL_FIFO" ] || mkfifo "$POLL_UNTIL_FIFO" 2> /dev/null || true
  read -r -t "$_poll_seconds" 2> /dev/null <> "$POLL_UNTIL_FIFO" || _poll_status=$?
  [ "$_poll_status" -gt 128 ] || sleep "$_poll_seconds"
}

# poll_until SECONDS COMMAND...: runs the command until it succeeds, then returns 0; returns 1
# when SECONDS (a whole number) have passed without it, the last try coming at that time.
# The first tries come 50 ms apart, so a condition that holds within moments is seen as soon;
# after that the pause is a tenth of the time waited so far, up to half a second, so a long
# wait on a loaded machine costs tens of tries rather than hundreds. The bound is time, not a
# count of tries, and each caller's is generous: a loaded machine takes many seconds to start
# a program.
poll_until() {
  local _poll_limit=$(($1 * 1000000)) _poll_start=${EPOCHREALTIME/[.,]/} _poll_waited _poll_gap
  shift
  until "$@"; do
    _poll_waited=$((${EPOCHREALTIME/[.,]/} - _poll_start))
    ((_poll_waited < _poll_limit)) || return 1
    _poll_gap=$((_poll_waited / 10))
    ((_poll_gap >= 50000)) || _poll_gap=50000
    ((_poll_gap <= 500000)) || _poll_gap=500000
    ((_poll_gap <= _poll_limit - _poll_waited)) || _poll_gap=$((_poll_limit - _poll_waited))
    poll_pause "$_poll_gap"
  done
}

# poll_quietly SECONDS COMMAND...: poll_until with the command's output dropped.
poll_quietly() { poll_until "$1" poll_without_output "${@:2}"; }
poll_without_output() { "$@" > /dev/null 2>&1; }

# is_dead PID: the process has ended (or was never one of this user's).
is_dead() { ! kill -0 "$1" 2> /dev/null; }
