#!/usr/bin/env bash
# OrvanelCorvantis --selftest against its world of stand-ins (tests/peers/selftest_world):
# a missing utterance after connecting ends the run, any chain name but "teach" and "video"
# runs the conversation chain, and the chain's first checks pass up to the next missing
# utterance: a quick action with its spoken reply, a long reply and talking over it.
source "$(dirname "$0")/selftest_common.sh"
WORLD_PIDS=
end_at_exit WORLD_PIDS
world() {
  local output
  output=$(timeout 60 "$SRC/tests/peers/selftest_world" "$@") || fail "selftest_world $*"
  eval "$output"
}
end_world() {
  for p in $WORLD_PIDS; do kill "$p" 2> /dev/null || true; done
  WORLD_PIDS=
}
CONNECTS='^PASS connects \([0-9]+\.[0-9] s\)$'

# One world serves every run: its utterances lack "math"; a folder of utterances without
# "command" holds the others but that one.
world "$T/w" --without math
mkdir "$T/no-command"
for name in story interrupt question; do cp "$T/w/utterances/$name.wav" "$T/no-command/"; done

# A missing utterance after connecting, for the default chain and for any other chain name.
# (An --only without its name is refused before anything starts: app_command_line.)
for only in "" "--only recall"; do
  # shellcheck disable=SC2086
  selftest 40 "$T/no-command" $only
  [ "$rc" = 1 ] || fail "[$only] rc=$rc $(tail -c 2000 "$T/err")"
  [ "$(wc -l < "$T/out")" = 3 ] && grep -Eq "$CONNECTS" <(head -1 "$T/out") &&
    [ "$(sed -n 2,3p "$T/out")" = $'FATAL missing command.wav\nFAILED' ] ||
    fail "[$only] $(cat "$T/out") $(tail -c 2000 "$T/err")"
  check "[$only] report" '.[0] | (.scenarios | length==1 and .[0].scenario=="connects" and .[0].passed==true) and
    .fatal=="missing command.wav" and (.states | index("live") != null)' "$REPORT"
done

# The first checks of the conversation chain, up to the missing "math".
selftest 90 "$T/w/utterances"
[ "$rc" = 1 ] || fail "chain: rc=$rc $(tail -c 2000 "$T/err")"
names=$(sed -E 's/ \([0-9]+\.[0-9] s\)$//' "$T/out")
expected="PASS connects
PASS command: open calculator → verified action + spoken reply
PASS story reply starts speaking
PASS barge-in: talking over it stops the speech
PASS barge-in: answers the new question
FATAL missing math.wav
FAILED"
[ "$names" = "$expected" ] || fail "chain: $(cat "$T/out") $(tail -c 3000 "$T/err")"
jq -c 'select(.event=="received") | .line | fromjson?' "$CORVANTIS_REPO/.venv/bin/action-service.jsonl" > "$T/requests"
check "quick request" '[.[] | select(.type=="quick" and (.request | contains("Calculator")))] | length >= 1' "$T/requests"
check "chain report" '.[0] | (.results | map(select(.status=="done")) | length >= 1) and (.heard | length > 0)' "$REPORT"
end_world
echo ok
