#!/usr/bin/env bash
# Runs one end-to-end script in a process group of its own and ends that whole group when
# the script ends, so nothing the script started (an X server, an app, a stand-in) outlives
# it holding the test's output open. A script still running after ORVANEL_E2E_LIMIT seconds
# (default 400, under CTest's own limit) is ended with everything it started, and fails.
#   own_group.sh SCRIPT [ARG...]
set -u
limit=${ORVANEL_E2E_LIMIT:-400}
# timeout(1) makes itself the leader of a new process group, signals that whole group when
# the limit passes and sends SIGKILL ten seconds later to a script that did not stop.
timeout --kill-after=10 "$limit" bash "$@" &
group=$!
wait "$group"
status=$?
kill -KILL -- "-$group" 2>/dev/null
# 124 and 137 are also what a script answers when a timeout(1) of its own ended a command:
# only a run that lasted the whole limit was ended by this one.
if { [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; } && [ "$SECONDS" -ge "$limit" ]; then
  echo "own_group.sh: $1 did not end within $limit s; it and everything it started were stopped" >&2
elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "own_group.sh: $1 ended with status $status after $SECONDS s: a command it bounds itself ran out of time or was killed" >&2
fi
exit "$status"
