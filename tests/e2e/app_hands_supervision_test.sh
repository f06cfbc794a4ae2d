#!/usr/bin/env bash
# corvantis-probe hands against the stand-in action service: a service that stops reading
# never freezes the client, and the watchdog ends and restarts a service that stops answering.
source "$(dirname "$0")/app_common.sh"

fresh
echo '{"stop_reading":true}' > "$SCRIPT"
head -c 1048576 /dev/zero | tr '\0' 'q' > "$T/big"
steps=()
for _ in $(seq 40); do steps+=("{\"op\":\"run\",\"request_file\":\"$T/big\",\"timeout\":3}"); done
h hands "${steps[@]}" > "$T/out" || fail "stop_reading run failed"
check "stop reading" '[.[] | select(.event=="result")] | length==40 and all(.status=="failed")
  and any(.message=="Couldn'"'"'t reach the action service.")
  and any(.message=="That took too long, so I stopped waiting.")' "$T/out"

for variant in plain ignore_term; do
  fresh
  if [ $variant = plain ]; then
    echo '{"ping":"ignore"}' > "$SCRIPT"
    signal=15
  else
    echo '{"ping":"ignore","ignore_term":true}' > "$SCRIPT"
    signal=9
  fi
  h --speed 20 hands --linger 90 '{"op":"start"}' > /dev/null
  sed -E 's/^[^ ]+ [^ ]+ \+0000 \[[0-9]+\] //' "$T/app.log" > "$T/lines"
  n=$(grep -n '^hands ready$' "$T/lines" | head -1 | cut -d: -f1)
  [ -n "$n" ] || fail "$variant: no ready line: $(cat "$T/lines")"
  restart=$(sed -n "$((n + 1))p" "$T/lines")
  [[ $restart =~ ^hands\ not\ answering\ for\ ([0-9]+)\ s:\ restarting\ it$ ]] || fail "$variant: $(cat "$T/lines")"
  [ "${BASH_REMATCH[1]}" -gt 40 ] || fail "$variant: silence ${BASH_REMATCH[1]}"
  [ "$(sed -n "$((n + 2))p" "$T/lines")" = "hands exited ($signal)" ] || fail "$variant: $(cat "$T/lines")"
  sed -n "$((n + 3))p" "$T/lines" | grep -q '^hands started (pid ' || fail "$variant: no restart: $(cat "$T/lines")"
  grep -q '\\"type\\":\\"ping\\"' "$REC" || fail "$variant: no ping received"
done
echo ok
