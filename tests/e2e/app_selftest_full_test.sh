#!/usr/bin/env bash
# OrvanelCorvantis --selftest: the whole conversation chain against its world of stand-ins
# passes, kills only its own action service for the crash check (a process named like the
# service survives), and leaves no service of its run behind.
source "$(dirname "$0")/selftest_common.sh"
WORLD_PIDS=
DECOY=
end_at_exit WORLD_PIDS DECOY
output=$(timeout 60 "$SRC/tests/peers/selftest_world" "$T/w") || fail "selftest_world"
eval "$output"

bash -c 'exec -a "corvantis hands" sleep 600' &
DECOY=$!
selftest 180 "$T/w/utterances"
[ "$rc" = 0 ] || fail "rc=$rc: $(cat "$T/out") $(tail -c 3000 "$T/err")"
[ "$(grep -c '^PASS ' "$T/out")" = 16 ] && [ "$(tail -1 "$T/out")" = "ALL PASSED" ] &&
  [ "$(wc -l < "$T/out")" = 17 ] || fail "lines: $(cat "$T/out")"
kill -0 "$DECOY" || fail "the crash check killed a process it did not start"
REC=$CORVANTIS_REPO/.venv/bin/action-service.jsonl
[ "$(jq -s '[.[] | select(.event=="start")] | length' "$REC")" -ge 2 ] || fail "no restart after the crash"
check "report" '.[0] | .passed==true and .fatal==null and (.scenarios | length==16)' "$REPORT"

# Nothing started for the run is left: no process but the decoy (started here after the
# world's settings were exported) has the world's repository in its environment.
left=
for environ in /proc/[0-9]*/environ; do
  pid=${environ#/proc/}
  pid=${pid%/environ}
  [ "$pid" = "$DECOY" ] && continue
  if { tr '\0' '\n' < "$environ"; } 2> /dev/null | grep -qxF "CORVANTIS_REPO=$CORVANTIS_REPO"; then
    left="$left $pid"
  fi
done
[ -z "$left" ] || fail "left running:$left"
echo ok
