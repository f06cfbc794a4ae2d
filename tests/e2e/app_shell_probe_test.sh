#!/usr/bin/env bash
# corvantis-probe app: the app's delegate driven headless against the stand-in action
# service, checked by the calls it makes on its neighbours.
source "$(dirname "$0")/app_common.sh"

a() { h app "$@" > "$T/out"; }
# in_order FILE CALL…: each "Name" or "Name ARGS-JSON" appears as a call line, in this order.
in_order() {
  local file=$1
  shift
  jq -e -s '[.[] | select(.call) | if (.args | length) == 0 then .call else .call + " " + (.args | tojson) end]
    as $calls | reduce $ARGS.positional[] as $want ({at: 0, ok: true};
      ($calls[.at:] | index($want)) as $i | if .ok and $i != null then {at: (.at + $i + 1), ok: true}
      else {at: .at, ok: false, missing: $want} end) | .ok' --args "$@" < "$file" > /dev/null ||
    fail "not in order: $* in $(jq -c 'select(.call)' "$file")"
}
calls_of() { jq -c --arg n "$2" 'select(.call==$n) | .args' "$1"; }
lines() { sed -E 's/^[^ ]+ [^ ]+ \+0000 \[[0-9]+\] //' "$T/app.log"; }

# Launch without a key. The mark ships with the build, so the item shows it in every state.
fresh
a '{"op":"launch"}'
in_order "$T/out" ChatStore.removeLegacyFixtures Account.start Sounds.preload GlowPill.prepare \
  'Escape.install ["global"]' HomePanel.init SettingsWindow.init \
  'StatusItem.set ["mark","Orvanel Corvantis · Starting"]' HistoryMenu.makeMenu 'RightCommandTap.start [false]' \
  'StatusItem.set ["mark","Orvanel Corvantis · Setup needed"]' \
  "Panel.show [\"Setup needed\",\"Add OPENAI_API_KEY to $R/.env, then reopen Orvanel.\",null]"
[ -z "$(calls_of "$T/out" Live.init)" ] || fail "a conversation without a key"
[ "$(lines | head -1)" = launched ] || fail "first line: $(lines | head -1)"
[ ! -e "$REC" ] || fail "an action service without a key"

# Launch with a key, then terminate; with history off no recording starts.
fresh
OPENAI_API_KEY=sk-test a '{"op":"launch"}' '{"op":"terminate"}'
# The end stops listening first (the conversation, then the microphone), then the rest.
in_order "$T/out" Live.init ActivityHistory.configureSummaries ActivityHistory.start Live.start \
  Live.pause AudioIO.stopAsync PointedContext.cancel PointingOverlay.hide 'Escape.remove ["global"]' \
  ActivityHistory.stop Hands.stop
check "service start" '[.[] | select(.event=="start")] | length==1 and .[0].argv==["hands"]' "$REC"
check "service stopped" 'any(.event=="signal" and .signal=="TERM")' "$REC"
h prefs set historyEnabled false
fresh
OPENAI_API_KEY=sk-test a '{"op":"launch"}'
in_order "$T/out" Live.init Live.start
[ -z "$(calls_of "$T/out" ActivityHistory.start)" ] || fail "history started while turned off"
h prefs set historyEnabled true

# Menus, and Quit from the status menu.
fresh
a '{"op":"launch"}' '{"op":"menus"}'
check "status menu" '[.[] | select(.event=="menu" and .which=="status") | .items[] | (.title // "-") + "|" + (.key // "")]
  == ["Turn on / off  (tap Right Ctrl)|", "Teach a task  (tap Right Alt)|", "History|", "Home|", "Settings…|,", "-|",
      "Quit Orvanel Corvantis|q"]' "$T/out"
check "main menu" '[.[] | select(.event=="menu")] as $m | ($m[1].items | length)==1 and $m[1].items[0].title=="Orvanel Corvantis"
  and $m[1].items[0].items==$m[0].items' "$T/out"
a '{"op":"launch"}' '{"op":"menu","title":"Quit Orvanel Corvantis"}' '{"op":"menus"}'
in_order "$T/out" Application.terminate AudioIO.stopAsync PointedContext.cancel 'Escape.remove ["local"]'
[ -z "$(jq -c 'select(.event=="menu")' "$T/out")" ] || fail "steps ran after Quit"

# State display and toggles.
fresh
steps=('{"op":"launch"}')
for state in connecting live hearing thinking working paused offline; do
  steps+=("{\"op\":\"fire\",\"callback\":\"Live.onState\",\"args\":[\"$state\"]}")
done
OPENAI_API_KEY=sk-test a "${steps[@]}"
check "status words" '[.[] | select(.call=="StatusItem.set") | .args[1] | sub("Orvanel Corvantis · "; "")][1:]
  == ["Starting","Listening","Hearing you","Thinking","Working","Paused","Reconnecting"]' "$T/out"
in_order "$T/out" 'GlowPill.set ["working","Connecting…",0.9]' 'GlowPill.set ["idle","Reconnecting…",3]'
for state in connecting live hearing thinking working paused offline; do
  lines | grep -qx "state $state" || fail "no state line for $state"
done
fresh
OPENAI_API_KEY=sk-test a '{"op":"launch"}' '{"op":"set","path":"Live.teaching","value":true}' \
  '{"op":"fire","callback":"Live.onState","args":["live"]}' '{"op":"set","path":"GlowPill.isTyping","value":true}' \
  '{"op":"fire","callback":"Live.onState","args":["thinking"]}'
in_order "$T/out" "GlowPill.set [\"listening\",\"Teaching · tap Right Alt when you're done\",0.9]"
check "typing keeps the display" '[.[] | select(.call=="StatusItem.set")] | length==2' "$T/out"
lines | grep -qx "state thinking" || fail "no state line while typing"
fresh
OPENAI_API_KEY=sk-test a '{"op":"launch"}' '{"op":"set","path":"Live.paused","value":true}' '{"op":"icon","click":"left"}' \
  '{"op":"icon","click":"control"}'
lines | grep -qx "toggle from icon (paused=true)" || fail "no toggle line: $(lines)"
in_order "$T/out" Live.togglePause 'Sounds.play ["listenOn"]' StatusItem.openMenu
[ "$(calls_of "$T/out" Live.togglePause | wc -l)" -eq 1 ] || fail "a Control-click toggled"

# Health check against the stand-in.
fresh
OPENAI_API_KEY=sk-test a '{"op":"launch"}' \
  '{"op":"set","path":"Permissions","value":{"microphone":true,"accessibility":false,"screenRecording":true}}' \
  '{"op":"fire","callback":"SettingsWindow.onHealth"}'
lines | grep -qx "health Audio: ok" || fail "no Audio line"
lines | grep -qx "health Browser: FAIL Chromium missing" || fail "no Browser line"
in_order "$T/out" "Panel.show [\"Needs attention\",\"Accessibility: Needed for the Right Ctrl/Right Alt keys and teaching. Turn on assistive technologies in your desktop's accessibility settings.\\nBrowser: Chromium missing Install chromium\",null]"
fresh
echo '{"results":{"doctor":{"status":"done","message":"[{\"name\":\"Audio\",\"ok\":true,\"message\":\"\",\"fix\":\"\"}]"}}}' > "$SCRIPT"
OPENAI_API_KEY=sk-test a '{"op":"launch"}' '{"op":"fire","callback":"SettingsWindow.onHealth"}' \
  '{"op":"set","path":"ActivityHistory.health","value":{"capturing":true,"problem":null,"status":"Recording"}}' \
  '{"op":"fire","callback":"SettingsWindow.onHealth"}'
in_order "$T/out" 'Panel.show ["Checks complete","Orvanel is ready.\nHistory: Not available",null]' \
  'Panel.show ["All checks passed","Orvanel is ready.\nHistory: Recording",null]'
fresh
mv "$R/.venv/bin/corvantis" "$T/corvantis"
OPENAI_API_KEY=sk-test h app '{"op":"launch"}' '{"op":"fire","callback":"SettingsWindow.onHealth"}' \
  '{"op":"wait","seconds":0}' > "$T/out" &
app_pid=$!
wait $app_pid
in_order "$T/out" "Panel.show [\"Needs attention\",\"Python setup: The action service is not installed: Orvanel looks for it at $R/.venv/bin/corvantis. It is a separate program that this project does not include; conversation, chats, history and teaching recordings work without it.\",null]"
mv "$T/corvantis" "$R/.venv/bin/corvantis"

# Escape.
fresh
a '{"op":"launch"}' '{"op":"escape","monitor":"global","window":"none","modifiers":[],"repeat":false}'
lines | grep -qx "Escape: dismiss voice" || fail "no dismiss line"
in_order "$T/out" GlowPill.dismiss 'TeachCard.hide [0]' 'Panel.hide [0]' ThinkingTrace.hide AgentCursor.hide
for modifier in shift control alt super; do
  fresh
  a '{"op":"launch"}' "{\"op\":\"escape\",\"monitor\":\"global\",\"window\":\"none\",\"modifiers\":[\"$modifier\"],\"repeat\":false}"
  check "$modifier" '[.[] | select(.event=="escape")] == [{"event":"escape","handled":false}]' "$T/out"
  ! lines | grep -q "^Escape" || fail "$modifier acted"
done
fresh
a '{"op":"launch"}' '{"op":"escape","monitor":"global","window":"none","modifiers":[],"repeat":true}' \
  '{"op":"escape","monitor":"local","window":"home","modifiers":[],"repeat":false}'
check "repeat and home" '[.[] | select(.event=="escape") | .handled] == [true,false]' "$T/out"
! lines | grep -q "^Escape" || fail "a repeat or the home window acted"
for gap in 0 0.7; do
  fresh
  OPENAI_API_KEY=sk-test a '{"op":"launch"}' '{"op":"set","path":"Live.teaching","value":true}' \
    '{"op":"escape","monitor":"global","window":"none","modifiers":[],"repeat":false}' \
    "{\"op\":\"wait\",\"seconds\":$gap}" '{"op":"escape","monitor":"global","window":"none","modifiers":[],"repeat":false}'
  if [ "$gap" = 0 ]; then
    lines | grep -qx "Escape: double press cancelled teaching" || fail "no cancel"
    [ -n "$(calls_of "$T/out" Live.cancelTeaching)" ] || fail "teaching not cancelled"
  else
    [ -z "$(calls_of "$T/out" Live.cancelTeaching)" ] || fail "cancelled 0.7 s apart"
  fi
done
fresh
OPENAI_API_KEY=sk-test a '{"op":"launch"}' '{"op":"set","path":"Live.interruptReply","value":true}' \
  '{"op":"escape","monitor":"global","window":"none","modifiers":[],"repeat":false}'
lines | grep -qx "Escape: interrupted reply" || fail "no interrupt line"
in_order "$T/out" 'GlowPill.set ["listening","Listening…",0.9]'

# Addresses and reopen.
fresh
a '{"op":"launch"}' '{"op":"open","urls":["orvanel-corvantis://settings","orvanel-corvantis://settings/x","ORVANEL-CORVANTIS://settings","orvanel-corvantis://auth-callback?code=x"]}' \
  '{"op":"set","path":"Onboarding.isActive","value":true}' '{"op":"open","urls":["orvanel-corvantis://settings"]}'
in_order "$T/out" SettingsWindow.show 'Account.handle ["orvanel-corvantis://settings/x"]' \
  'Account.handle ["ORVANEL-CORVANTIS://settings"]' 'Account.handle ["orvanel-corvantis://auth-callback?code=x"]' \
  Onboarding.yieldToExternalUI SettingsWindow.show
fresh
OPENAI_API_KEY=sk-test a '{"op":"launch"}' '{"op":"set","path":"Live.paused","value":true}' '{"op":"reopen"}'
lines | grep -qx "toggle from reopen (paused=true)" || fail "no reopen toggle"
check "reopen answer" 'any(.event=="reopen" and .value==false)' "$T/out"

# Wiring.
fresh
q70=$(printf 'q%.0s' $(seq 70))
q71=$(printf 'q%.0s' $(seq 71))
OPENAI_API_KEY=sk-test a '{"op":"launch"}' '{"op":"set","path":"Live.paused","value":true}' \
  "{\"op\":\"fire\",\"callback\":\"Live.onTaskQuestion\",\"args\":[\"$q70\"]}" \
  "{\"op\":\"fire\",\"callback\":\"Live.onTaskQuestion\",\"args\":[\"$q71\"]}" \
  '{"op":"set","path":"Live.paused","value":false}' \
  "{\"op\":\"fire\",\"callback\":\"Live.onTaskQuestion\",\"args\":[\"$q70\"]}" \
  '{"op":"fire","callback":"Live.onResult","args":[{"status":"done","message":"ok"}]}' \
  '{"op":"fire","callback":"Hands.onCursor","args":[{"x":10,"y":20}]}' '{"op":"fire","callback":"Hands.onCursor","args":[null]}'
in_order "$T/out" 'Sounds.play ["waitPing"]' "GlowPill.pin [\"Your task asks: $q70 · Right Ctrl to answer\"]" \
  'Sounds.play ["waitPing"]' "GlowPill.pin [\"Your task asks: ${q71:0:69}… · Right Ctrl to answer\"]" \
  'Sounds.play ["done"]' AgentCursor.hide 'GlowPill.caption ["ok"]' 'ThinkingTrace.finish ["done"]' \
  'AgentCursor.move [{"x":10,"y":20}]' AgentCursor.hide
[ "$(calls_of "$T/out" GlowPill.pin | wc -l)" -eq 2 ] || fail "a question pinned while listening"
fresh
a '{"op":"launch"}' '{"op":"fire","callback":"SettingsWindow.onPreview"}'
check "preview without a key" 'any(.event=="completion" and .callback=="SettingsWindow.onPreview"
  and .value=="Voice setup is needed before previewing.")' "$T/out"
# Pointing: a stroke's snapshot reaches the conversation, unless Escape came in between.
fresh
draw='{"op":"fire","callback":"RightCommandTap.onDrawEnd","args":[[{"x":10,"y":20},{"x":30,"y":50}]]}'
done_capture='{"op":"complete","call":"PointedContext.capture"}'
OPENAI_API_KEY=sk-test a '{"op":"launch"}' "$draw" "$done_capture"
in_order "$T/out" 'PointedContext.capture [{"height":54,"width":44,"x":-2,"y":8}]' VoicePreview.stop \
  'Live.point [{"height":54,"width":44,"x":-2,"y":8}]' 'GlowPill.set ["hearing","What about it?",0.9]'
fresh
OPENAI_API_KEY=sk-test a '{"op":"launch"}' "$draw" \
  '{"op":"escape","monitor":"global","window":"none","modifiers":[],"repeat":false}' "$done_capture"
calls_of "$T/out" PointedContext.capture | grep -q . || fail "no capture: $(cat "$T/out")"
[ -z "$(calls_of "$T/out" Live.point)" ] || fail "a snapshot after Escape reached the conversation"
echo ok
