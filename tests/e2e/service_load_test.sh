#!/usr/bin/env bash
# The local service under load: fifty clients for ten seconds doing pings, reads and
# mutating operations on the simulated desktop, beside clients that stall, never read,
# send oversized or garbage requests, or run as another user. Every request must get
# exactly one well-formed answer, no slow client may hold up the others beyond the
# service's own deadlines, nothing may leak, and the audit log must hold one record pair
# per admitted mutating request.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
LOAD=$ORVANEL_LOAD_CLIENT
AUDIT=$ORVANEL_AUDIT_PATH

# The time one request may take to arrive whole; no answer may wait longer.
request_deadline_us=5000000

# A sanitized build holds freed memory back for a while to catch its later use; a small
# quarantine keeps that from looking like growth.
svc ORVANEL_DESKTOP="sim:$SOURCE/tests/fixtures/desktop/editor.json" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=4"
for line in '{"op":"ping"}' '{"limit":5,"op":"windows"}' '{"dry_run":false,"key":"a","op":"key"}'; do
  raw "$S" "$line" >/dev/null
done
# A short warm-up fills the allocator's and the threads' caches, so that what the main run
# adds to resident memory is what it keeps.
"$LOAD" "$S" --clients 50 --seconds 2 --mix mixed >/dev/null
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$P/status"; }
descriptors() { find "/proc/$P/fd" -mindepth 1 | wc -l; }
threads() { awk '/^Threads:/ {print $2}' "/proc/$P/status"; }
phase_count() { if [ -s "$AUDIT" ]; then jq -s "map(select(.phase==\"$1\")) | length" "$AUDIT"; else echo 0; fi; }
fds_before=$(descriptors)
threads_before=$(threads)
intents_before=$(phase_count intent)
results_before=$(phase_count result)
rss_before=$(rss)

foreign=()
if [ "$(id -u)" -eq 0 ]; then
  # The folders let another user reach the socket, so only the service's peer check can
  # refuse it.
  chmod 711 "$SCRATCH_ROOT" "$D" "$D/run"; chmod 666 "$S"
  foreign=(--foreign-uid 65534)
else
  echo "skip the client of another user: switching users needs root"
fi
out=$("$LOAD" "$S" --clients 50 --seconds 10 --mix mixed --hostile "${foreign[@]}")
chmod 700 "$SCRATCH_ROOT" "$D" "$D/run"; chmod 600 "$S"
echo "$out"

check_jq "every request answered once and well-formed" "$out" \
  '.missing==0 and .malformed==0 and .not_connected==0 and .requests>0
   and .requests==(.results+.failures+.busy_operation+.busy_connections)'
check_jq "operations were admitted" "$out" '.answered_pings>0 and .mutating_admitted>0'
check_jq "hostile clients answered as expected" "$out" \
  '.hostile_unexpected==[] and .hostile_requests>0 and .hostile_expected==.hostile_requests'
check_jq "no answer waited beyond the request deadline" "$out" ".slowest_us < $request_deadline_us"

wait_until "threads back to $threads_before" bash -c "[ \$(awk '/^Threads:/ {print \$2}' /proc/$P/status) -eq $threads_before ]"
wait_until "descriptors back to $fds_before" bash -c "[ \$(find /proc/$P/fd -mindepth 1 | wc -l) -eq $fds_before ]"
admitted=$(printf '%s' "$out" | jq .mutating_admitted)
check "one intent and one result per admitted mutating request" \
  "$(($(phase_count intent) - intents_before)) $(($(phase_count result) - results_before))" "$admitted $admitted"
check_jq "service still answers" "$("$E" ping --socket "$S")" ".pid==$P"
# Memory stays flat: what the run adds must stay far below one kilobyte per request (a leak
# of a request's buffers, a reply or a thread's stack would pass it), plus the allocator's
# and the sanitizers' own bookkeeping: a few hundred bytes per thread started and the
# quarantine.
rss_after=$(rss)
requests=$(printf '%s' "$out" | jq '.requests + .hostile_requests')
echo "resident memory before and after: $rss_before kB $rss_after kB over $requests requests"
check "resident memory stays flat" \
  "$(( (rss_after - rss_before) < requests + 8192 ))" 1

verdict
