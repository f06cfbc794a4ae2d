#!/usr/bin/env bash
# OrvanelCorvantis --selftest without its world: no key ends the run at once with an empty
# report, the report replaces a link instead of writing through it, the video chain on the
# absent desktop stops with the recorder's error without needing a key, and no code of the
# app kills processes by name.
source "$(dirname "$0")/selftest_common.sh"

# No key, and the report is a fresh private file even where a link was placed; the report and
# the log lie in the app's private folder, the log's lines carrying the pid.
echo keep > "$T/victim"
start=$(mark)
mkdir -p -m 700 "$(dirname "$REPORT")"
rm -f "$REPORT"
ln -s "$T/victim" "$REPORT"
mkdir -p "$T/speech"
rc=0
CORVANTIS_REPO=$T/r setsid "$A" --selftest "$T/speech" > "$T/out" 2> "$T/err" || rc=$?
[ "$rc" = 1 ] || fail "no key: rc=$rc $(cat "$T/err")"
expect_lines "FATAL OPENAI_API_KEY missing" "FAILED"
[ "$(cat "$T/victim")" = keep ] || fail "the report was written through the link"
[ -f "$REPORT" ] && [ ! -L "$REPORT" ] || fail "the report is not a regular file"
[ "$(stat -c %a "$REPORT" "$LOG" "$(dirname "$REPORT")" | tr '\n' ' ')" = '600 600 700 ' ] ||
  fail "modes of the report, the log and their folder: $(stat -c %a "$REPORT" "$LOG" "$(dirname "$REPORT")")"
check "no key report" '.[0] | .passed==false and .fatal=="OPENAI_API_KEY missing" and .scenarios==[] and
  .heard==[] and .states==[] and .results==[] and (.seconds|type=="number")' "$REPORT"
new_lines "$start" | grep -qx "selftest start" || fail "no start line: $(new_lines "$start")"

# The key check names OPENAI_API_KEY whatever else is configured, and needs no display.
start=$(mark)
selftest 20 "$T/speech" --only teach
[ "$rc" = 1 ] || fail "teach without key: rc=$rc"
expect_lines "FATAL OPENAI_API_KEY missing" "FAILED"

# A folder of speech that is not there is named, not the key.
selftest 20 "$T/none"
[ "$rc" = 1 ] || fail "no folder: rc=$rc"
expect_lines "FATAL the recorded speech folder $T/none cannot be used: No such file or directory" "FAILED"

# The video chain needs no key: on the absent desktop the recorder cannot start.
ORVANEL_DESKTOP=none selftest 20 "$T/none" --only video
[ "$rc" = 1 ] || fail "video: rc=$rc $(cat "$T/err")"
expect_lines "FATAL Teaching needs Accessibility permission for Orvanel Corvantis." "FAILED"
check "video report" '.[0] | .fatal=="Teaching needs Accessibility permission for Orvanel Corvantis." and
  .scenarios==[] and .passed==false' "$REPORT"

# No name-matching kill anywhere in the app outside its tests.
found=$(grep -rn -e pkill -e killall "$SRC/app/" --include='*.cc' --include='*.h' | grep -v "^$SRC/app/[^:]*/tests/" || true)
[ -z "$found" ] || fail "name-matching kill: $found"
echo ok
