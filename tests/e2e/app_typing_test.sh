#!/usr/bin/env bash
# Text typed into the pill's field on a real X display (Xvfb, openbox) arrives whole: xdotool
# types characters the keyboard map lacks (umlauts, ß, accents, CJK) by binding each to a
# spare key code for one key event and unbinding it right after, as remote-typing tools and
# some input methods do. The app is kept busy meanwhile by the realtime stand-in's stream, so
# it handles each key event well after the code was unbound, and draws no frame between the
# opening of the field and the first keys; the request the stand-in receives is exactly the
# typed text.
source "$(dirname "$0")/app_common.sh"
unset SSL_CERT_DIR ORVANEL_DESKTOP WAYLAND_DISPLAY


start_desktop

# The stand-in streams a long spoken answer from the start of the session: the app decodes
# and handles a stream of deltas the whole time the text is typed.
"$SRC/tests/peers/make_test_ca" "$T/tls" 127.0.0.1
jq -n -c '{rules: [{when: "session.update", once: true, do: [
  {audio: {item_id: "busy", bytes: 4800, count: 3000, gap_ms: 5}}]}]}' > "$T/script.json"
start_realtime_standin

LOG=$XDG_STATE_HOME/orvanel-corvantis/orvanel-corvantis-app.log
logged() { grep -q -- "$1" "$LOG" 2> /dev/null; }
printf '{}' > "$T/audio.json"
h prefs set onboardingDone true > /dev/null
SSL_CERT_FILE=$T/tls/ca.pem AZURE_OPENAI_ENDPOINT=https://127.0.0.1:$PORT/openai AZURE_OPENAI_REALTIME_DEPLOYMENT=dep \
  AZURE_OPENAI_API_KEY=k1 CORVANTIS_REPO=$R ORVANEL_AUDIO=sim:$T/audio.json "$A" > "$T/app.out" 2>&1 &
APP_PID=$!
poll "no key listener: $(tail -c 2000 "$LOG" 2> /dev/null)" logged 'Right Ctrl tap installed'
streaming() { [ "$(grep -c '"response.output_audio.delta"' "$T/rec.jsonl" 2> /dev/null)" -gt 20 ]; }
poll "the stand-in does not stream: $(tail -c 2000 "$LOG")" streaming

# A double tap of Right Ctrl (105 in Xvfb's keymap) opens the field, which takes the focus. A
# loaded machine may take the two taps for two single ones (each one a toggle the app logs):
# then, and only then, the double tap is tried again. One tried again while the app had yet
# to handle the first would open the field a second time, emptying it while the text is typed.
focused() { [ "$(xdotool getwindowfocus getwindowpid 2> /dev/null)" = "$APP_PID" ]; }
toggles() { grep -c 'toggle from Right Ctrl' "$LOG" 2> /dev/null || true; }
for attempt in 1 2 3 4 5; do
  before=$(toggles)
  xdotool keydown 105 keyup 105 sleep 0.15 keydown 105 keyup 105
  handled() { focused || [ "$(toggles)" -ge $((before + 2)) ]; }
  poll "the app did not handle the taps: $(tail -c 2000 "$LOG")" handled
  focused && break
  [ "$attempt" -lt 5 ] || fail "the pill's field did not take the focus: $(tail -c 2000 "$LOG")"
done

TEXT='Grüße, wie spät ist es? ça coûte 5 €, naïve, 東京'
xdotool type "$TEXT"
xdotool key Return
# The typed request as the stand-in received it.
typed() {
  jq -r 'select(.event == "received") | .text | fromjson? | select(.type == "conversation.item.create")
    | .item | select(.role == "user") | .content[0].text' "$T/rec.jsonl" > "$T/typed" 2> /dev/null &&
    [ -s "$T/typed" ]
}
poll "no typed request reached the stand-in: $(tail -c 2000 "$LOG")" typed
[ "$(head -1 "$T/typed")" = "$TEXT" ] || fail "typed \"$TEXT\", the app sent \"$(head -1 "$T/typed")\""

kill -TERM "$APP_PID"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ $status -eq 0 ] || fail "the app ended with $status: $(app_output "$T/app.out")"
echo "PASS"
