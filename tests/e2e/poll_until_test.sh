#!/usr/bin/env bash
# poll_until, the wait of every test script: it returns as soon as its command holds, gives up
# at its bound with a last try at that time, tries less and less often as the wait goes on,
# and waits between tries without starting a process, also under set -e; when its FIFO's
# folder is gone it still waits rather than spinning.
set -euo pipefail
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
source "${ORVANEL_SOURCE_DIR:?}/tests/e2e/poll_until.sh" "$T/pauses"
mkdir "$T/pauses"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Every process the pauses start is counted here (a real sleep still waits).
sleeps=0 fifos=0
sleep() { sleeps=$((sleeps + 1)); command sleep "$@"; }
mkfifo() { fifos=$((fifos + 1)); command mkfifo "$@"; }
# try_number N: holds at its Nth try; tries counts them, last_try_at is the time of the last.
tries=0 last_try_at=0
try_number() { tries=$((tries + 1)) last_try_at=${EPOCHREALTIME/[.,]/}; [ "$tries" -ge "$1" ]; }

start=${EPOCHREALTIME/[.,]/}
status=0
poll_until 60 try_number 4 || status=$?
[ "$status" = 0 ] && [ "$tries" = 4 ] || fail "a command that holds at its 4th try: status $status after $tries tries"
[ $((last_try_at - start)) -ge 150000 ] || fail "three pauses took $((last_try_at - start)) µs, less than 50 ms each"
[ "$sleeps" = 0 ] && [ "$fifos" = 1 ] || fail "the pauses started $sleeps sleep and $fifos mkfifo processes"

tries=0 start=${EPOCHREALTIME/[.,]/} status=0
poll_until 2 try_number 1000 || status=$?
waited=$((last_try_at - start))
[ "$status" = 1 ] || fail "a command that never holds: status $status"
[ "$waited" -ge 2000000 ] || fail "the last try came $waited µs in, before the bound of 2 s"
# At a steady 50 ms, 2 s would take 40 tries.
[ "$tries" -le 30 ] || fail "$tries tries in 2 s"
[ "$sleeps" = 0 ] && [ "$fifos" = 1 ] || fail "the pauses started $sleeps sleep and $fifos mkfifo processes"

rm -rf "$T/pauses"
tries=0 start=${EPOCHREALTIME/[.,]/} status=0
poll_until 1 try_number 1000 2> /dev/null || status=$?
waited=$((last_try_at - start))
[ "$status" = 1 ] && [ "$waited" -ge 1000000 ] || fail "without its folder: status $status, last try $waited µs in"
[ "$tries" -le 30 ] && [ "$sleeps" -gt 0 ] || fail "without its folder: $tries tries and $sleeps sleeps in 1 s"

[ "$failures" = 0 ] || exit 1
echo "all checks passed"
