#!/usr/bin/env bash
# The first-run onboarding: its flow, page contract and practice in the probe's virtual time,
# and the panel a new user sees at the first launch, where the onboarding places it.
source "$(dirname "$0")/app_common.sh"

XVFB_PID=
APP_PID=
finish() {
  local status=$?
  # The bus session's children (the app and its bus) by their ids, then the session itself;
  # the app is killed outright, as a user's session would end it here.
  if [ -n "$APP_PID" ]; then
    kill -KILL $(pgrep -P "$APP_PID") 2> /dev/null || true
    kill "$APP_PID" 2> /dev/null || true
    wait "$APP_PID" 2> /dev/null || true
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2> /dev/null || true
    wait "$XVFB_PID" 2> /dev/null || true
  fi
  [ ! -f "$T/pulse/pulse.pid" ] || "$SRC/tests/peers/pulse_fixture" stop "$T/pulse" 2> /dev/null || true
  rm -rf "$T"
  exit "$status"
}
trap finish EXIT

echo "== a walk through the scenes with their gates"
h surface onboarding --permissions '{"microphone":true,"accessibility":false,"screen":false}' \
  '{"op":"start"}' '{"type":"ready"}' '{"type":"back"}' '{"type":"signInGoogle"}' '{"type":"next"}' \
  '{"type":"next"}' '{"type":"next"}' '{"type":"demo","name":"handOff"}' '{"type":"demo","name":"say"}' \
  '{"op":"wait","seconds":3}' '{"type":"next"}' '{"type":"skip"}' '{"type":"next"}' \
  '{"type":"setVoice","voice":"nobody"}' '{"type":"allow","permission":"camera"}' \
  '{"op":"permissions","value":{"microphone":true,"accessibility":true,"screen":false}}' \
  '{"op":"wait","seconds":1}' '{"type":"next"}' '{"type":"setName","name":"  Ann "}' '{"type":"next"}' \
  '{"op":"command_tap"}' '{"type":"back"}' '{"op":"wait","seconds":1}' > "$T/a.jsonl"
states='[.[] | select(.event == "sent" and .message.type == "state")]'
check "the first state" "$states"'[0].message.state == {"scene":"welcome","accountAvailable":false,"auth":"signedOut",
  "email":"","authError":"","permissions":{"microphone":true,"accessibility":false,"screen":false},"name":"",
  "voice":"marin","voices":["marin","cedar","alloy","ash","ballad","coral","echo","sage","shimmer","verse"],
  "soundOn":true,"introVideo":null,"canContinue":true,"typingOnly":false}' "$T/a.jsonl"
check "the scenes" "[$states[] | .message.state.scene] | reduce .[] as \$s ([]; if .[-1] == \$s then . else . + [\$s] end)
  == [\"welcome\",\"voice\",\"say\",\"type\",\"permissions\",\"yours\",\"finish\"]" "$T/a.jsonl"
check "the say captions" '[.[] | select(.target == "pill" and .name == "set") | [.t, .args]] ==
  [[0,["hearing","open the context cache file"]],[1.3,["working","Opening context-cache.html"]],
   [2.8,["speaking","Opened context-cache.html"]]]' "$T/a.jsonl"
check "demoDone" '[.[] | select(.message.type == "demoDone") | [.t, .message.name]] == [[2.8,"say"]]' "$T/a.jsonl"
check "permissions in front" "[$states[] | select(.message.state.permissions.accessibility) | .t][0] == 4" "$T/a.jsonl"
check "five transitions, no account" '([.[] | select(.target == "sounds" and .name == "play" and .args == ["transition"])]
  | length == 5) and ([.[] | select(.target == "account")] | length == 0)' "$T/a.jsonl"
check "the final key" '([.[] | select(.message.type == "key") | [.t, .message.key]] == [[4,"command"]])
  and ([.[] | select(.event == "sent") | .message.type] | .[(index("key") + 1):] | index("state") == null)
  and ([.[] | select(.target == "owner" and .name == "onFinish") | .t] == [4.5])' "$T/a.jsonl"
check "stored" '.[0].onboardingDone == true and .[0].userName == "Ann"' "$HOME/.config/orvanel-corvantis/org.orvanel.corvantis.json"

echo "== microphone practice and a hand-off left half way"
h surface onboarding --permissions '{"microphone":true,"accessibility":true,"screen":true}' \
  '{"op":"start"}' '{"type":"ready"}' '{"type":"next"}' '{"op":"command_tap"}' \
  '{"op":"mic","sample":0,"count":2400,"repeat":10,"every":0.1}' '{"op":"wait","seconds":0.1}' \
  '{"op":"mic","sample":3768,"count":2400}' '{"op":"wait","seconds":0.1}' \
  '{"op":"mic","sample":100,"count":2400,"repeat":20,"every":0.1}' '{"op":"command_tap"}' '{"type":"skip"}' \
  '{"type":"back"}' '{"type":"back"}' '{"type":"back"}' '{"type":"demo","name":"handOff"}' \
  '{"op":"wait","seconds":3}' '{"type":"back"}' '{"op":"wait","seconds":5}' > "$T/b.jsonl"
check "one key" '[.[] | select(.message.type == "key") | [.t, .message.key]] == [[0,"command"]]' "$T/b.jsonl"
check "heard" '([.[] | select(.message.type == "micDone") | .t] == [2.5])
  and ([.[] | select(.target == "pill" and .args == ["speaking","Hi! I heard you."]) | .t] == [2.5])' "$T/b.jsonl"
check "levels" '[.[] | select(.message.type == "micLevel")] | (map(select(.t == 1)) | length == 1 and
  (.[0].message.value - 0.5 | fabs) <= 0.01) and (map(select(.t != 1) | .message.value) | all(. == 0))' "$T/b.jsonl"
check "the trace" '([.[] | select(.target == "trace" and .name == "begin") | [.t, .args]] == [[3,["Uploading three videos"]]])
  and ([.[] | select(.target == "trace" and .name == "step")] | length == 3 and (map(.t) == [3.4,4.5,5.6])
  and (.[0].args[0] | startswith("Opening ")) and (map(.args[0])[1:] == ["Clicking New","Choosing File upload"]))
  and ([.[] | select(.message.type == "demoDone")] | length == 0)' "$T/b.jsonl"

echo "== the microphone as the sound server has it"
# The permissions read from this computer: the microphone is there while a sound server
# answers with an input. The server is the test's own; before it starts and after it stops
# nothing answers at its address.
export PULSE_SERVER="unix:$T/pulse/run/pulse/native"
unset ORVANEL_AUDIO
microphone_state() {
  h surface onboarding '{"op":"start"}' '{"type":"ready"}' '{"type":"skip"}' '{"type":"allow","permission":"microphone"}' \
    '{"op":"wait","seconds":1}' > "$T/mic.jsonl"
  jq -s -c "[$states[] | select(.message.state.scene == \"permissions\") | .message.state.permissions.microphone]
    | unique" "$T/mic.jsonl"
}
[ "$(microphone_state)" = '[false]' ] || fail "the microphone is allowed with no sound server: $(microphone_state)"
"$SRC/tests/peers/pulse_fixture" start "$T/pulse" > /dev/null
[ "$(microphone_state)" = '[true]' ] || fail "the microphone is not allowed with a sound server: $(microphone_state)"
"$SRC/tests/peers/pulse_fixture" stop "$T/pulse"
[ "$(microphone_state)" = '[false]' ] || fail "the microphone is still allowed once the server stopped: $(microphone_state)"
unset PULSE_SERVER

echo "== the panel at the first launch"
unset WAYLAND_DISPLAY
start_display
export DISPLAY=$XVFB_DISPLAY
own_home "$T/new-user"
mkdir -p "$HOME"
# app_wait DESCRIPTION COMMAND…: as poll, with the app's last lines of output in the failure.
app_wait() { poll_until "${POLL_SECONDS:-60}" "${@:2}" || fail "$1: $(tail -5 "$T/app.out")"; }
# The app on a private session bus (no status-item watcher runs there), in a session of its own.
# The session's accessibility bus answers before the app starts, as a desktop session starts it
# at login: the app and its toolkit join that bus while they start, so a bus launched on demand
# by the app's first call holds the app's first window back for as long as the bus takes to
# start on a loaded machine (the toolkit gives up on it after 25 s, and the app asks again).
setsid dbus-run-session -- bash -c 'source "$3" "$4"; poll_until 120 gdbus call --session --dest org.a11y.Bus \
    --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress > /dev/null || exit 1; : > "$1"; exec "$2"' \
  _ "$T/a11y-bus" "$A" "$SRC/tests/e2e/poll_until.sh" "$T" > "$T/app.out" 2>&1 &
APP_PID=$!
app_wait "the session's accessibility bus did not answer" test -e "$T/a11y-bus"
# The app's panel: a viewable top-level window of 720 × 520 (the tree also lists windows that
# are made but not yet mapped, nor moved to their place).
found=
onboarding_panel() {
  local id
  # Top-level windows: "0x… "OrvanelCorvantis": (…)  WxH+X+Y  +X+Y".
  for id in $(xwininfo -root -tree | awk '/"OrvanelCorvantis": \(/ && / 720x520\+/ {print $1}'); do
    found=$(xwininfo -id "$id" | awk '/Map State: IsViewable/ {v = 1} /Absolute upper-left X/ {x = $NF}
      /Absolute upper-left Y/ {y = $NF} END {if (v) print "+" x "+" y}')
    [ -z "$found" ] || return 0
  done
  return 1
}
# Bounded generously for a loaded machine; how fast it appears is not what is checked here.
app_wait "no viewable 720 × 520 window of the app" onboarding_panel
IFS=+ read -r _ wx wy <<< "$found"
[ $((wx - 280)) -ge -2 ] && [ $((wx - 280)) -le 2 ] && [ $((wy - 108)) -ge -2 ] && [ $((wy - 108)) -le 2 ] ||
  fail "the onboarding panel is at $wx, $wy"
echo "PASS"
