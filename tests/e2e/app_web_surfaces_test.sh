#!/usr/bin/env bash
# The app's pages in the real WebKit view on a display of their own (Xvfb): the snapshot
# mode's lines and pictures, a page that never answers, the bridge's handshake and queue, a
# name kept while typed, outside text that stays text, links, file access and the content
# policy, and typing into a keyable panel under a window manager.
source "$(dirname "$0")/app_common.sh"
H=$(dirname "$A")/corvantis-page-host

# A check that fails while a page host runs in the background ends that host too: it holds
# the test's error stream, and the test is not over while it lives.
HOST_PID=
end_at_exit HOST_PID
# pixels FILE: "WIDTH HEIGHT DISTINCT" of a PNG.
pixels() { identify -format '%w %h %k' "$1"; }

# The checks that need no window answer without a display: a command line the app cannot
# take ends with status 2, a page or section it does not know with status 1.
# expect_failure STATUS MESSAGE ARGUMENT...
expect_failure() {
  local wanted=$1 expected=$2
  shift 2
  local status=0
  env -u DISPLAY "$A" "$@" > "$T/out" 2> "$T/err" || status=$?
  [ $status -eq "$wanted" ] || fail "$*: status $status"
  [ "$(cat "$T/err")" = "$expected" ] || fail "$*: $(cat "$T/err")"
  [ ! -s "$T/out" ] || fail "$*: printed $(cat "$T/out")"
}
expect_failure 2 "Usage: --snapshot home|home:skills|settings|notch|onboarding output.png [--section general]" --snapshot settings
expect_failure 1 "Unknown page nonsense: choose home, home:skills, settings, notch or onboarding." --snapshot nonsense "$T/x.png"
expect_failure 1 "Unknown Settings section Privacy: choose general, voice, shortcuts, privacy, history, permissions, account or about." \
  --snapshot settings "$T/s.png" --section Privacy
[ ! -e "$T/x.png" ] && [ ! -e "$T/s.png" ] || fail "a failing snapshot wrote its file"
status=0
env -u DISPLAY "$A" --snapshot settings "$T/s.png" > "$T/out" 2> "$T/err" || status=$?
[ $status -eq 1 ] && [ "$(wc -l < "$T/err")" = 1 ] && [ ! -s "$T/out" ] || fail "no display: $status $(cat "$T/err")"

unset WAYLAND_DISPLAY
start_display
export DISPLAY=$XVFB_DISPLAY

echo "== snapshots"
"$A" --snapshot settings "$T/d/e/s.png" --section privacy > "$T/out" 2> "$T/err" || fail "settings: $(cat "$T/err")"
[ "$(cat "$T/out")" = "Snapshot: $T/d/e/s.png" ] || fail "settings printed $(cat "$T/out")"
read -r w h k <<< "$(pixels "$T/d/e/s.png")"
[ "$w $h" = "760 540" ] && [ "$k" -ge 20 ] || fail "settings picture $w $h $k"
"$A" --snapshot onboarding "$T/o.png" --section permissions > "$T/out" 2> "$T/err" || fail "onboarding: $(cat "$T/err")"
[ "$(cat "$T/out")" = "Snapshot: $T/o.png" ] || fail "onboarding printed $(cat "$T/out")"
[ "$(pixels "$T/o.png" | cut -d' ' -f1,2)" = "720 520" ] || fail "onboarding picture $(pixels "$T/o.png")"
"$A" --snapshot onboarding "$T/w.png" > /dev/null 2> "$T/err" || fail "welcome: $(cat "$T/err")"
! cmp -s "$T/o.png" "$T/w.png" || fail "the welcome scene looks like the permissions scene"
"$A" --snapshot notch "$T/n/pill.png" > "$T/out" 2> "$T/err" || fail "notch: $(cat "$T/err")"
expected=
for state in idle hearing working speaking typing; do
  expected+="Snapshot: $T/n/pill-$state.png"$'\n'
  [ "$(pixels "$T/n/pill-$state.png" | cut -d' ' -f1,2)" = "920 300" ] || fail "notch $state $(pixels "$T/n/pill-$state.png")"
done
[ "$(cat "$T/out")"$'\n' = "$expected" ] && [ ! -e "$T/n/pill.png" ] || fail "notch printed $(cat "$T/out")"
! cmp -s "$T/n/pill-working.png" "$T/n/pill-typing.png" || fail "the typing pill looks like the working pill"

echo "== WebKit keeps its files owner-only below the app's home, never in the working folder"
mkdir -p "$T/work"
(cd "$T/work" && XDG_DATA_HOME=data XDG_CACHE_HOME=cache XDG_CONFIG_HOME=. \
  "$A" --snapshot settings "$T/ws.png" > "$T/out" 2> "$T/err") || fail "settings from a working folder: $(cat "$T/err")"
[ -z "$(ls -A "$T/work")" ] || fail "files in the working folder: $(find "$T/work" | head -20)"
WEB_CACHE=$HOME/.cache/orvanel-corvantis/webkit
for folder in "$D" "$D/webkit" "$WEB_CACHE"; do
  [ "$(stat -c %a "$folder" 2> /dev/null)" = 700 ] || fail "$folder: mode $(stat -c %a "$folder" 2>&1)"
done
[ -n "$(find "$D/webkit" "$WEB_CACHE" -type f -print -quit)" ] || fail "WebKit kept no file: $(find "$D" "$HOME/.cache")"
wide=$(find "$D/webkit" "$WEB_CACHE" \( -type d ! -perm 700 -o -type f ! -perm 600 \) -printf '%m %p\n' | head -20)
[ -z "$wide" ] || fail "not owner-only: $wide"

echo "== a page that never becomes ready (waits out its 25 seconds beside the checks below)"
B=$T/B
mkdir -p "$B/Contents/MacOS" "$B/Contents/Resources"
cp "$A" "$B/Contents/MacOS/OrvanelCorvantis"
cp -r "$(dirname "$A")/Contents/Resources/web" "$B/Contents/Resources/web"
rm "$B/Contents/Resources/web/settings.html"
# The stalled app keeps a home of its own, so that its WebKit files never meet those of the
# pages below; its status and how long it ran go to a file, read before the window manager
# starts.
(
  own_home "$T/stalled-home"
  mkdir -p "$HOME"
  began=$SECONDS
  status=0
  "$B/Contents/MacOS/OrvanelCorvantis" --snapshot settings "$T/n.png" > "$T/n.out" 2> "$T/n.err" || status=$?
  echo "$status $((SECONDS - began))" > "$T/n.result"
) &
STALLED_PID=$!
end_at_exit STALLED_PID

echo "== the onboarding scene from a minimal state"
"$H" onboarding '{"op":"send","message":{"type":"state","state":{"scene":"permissions","soundOn":false}}}' \
  '{"op":"ready"}' '{"op":"js","script":"return document.body.dataset.view"}' > "$T/host" || fail "host: $(cat "$T/host")"
check "onboarding scene" 'map(select(.event=="js"))[0].value == "permissions"' "$T/host"

echo "== the onboarding keeps a typed name through a redraw, and offers typing only without a microphone"
OS='{"scene":"yours","name":"","voice":"marin","voices":["marin","cedar"],"soundOn":true}'
PS='{"scene":"permissions","permissions":{"microphone":false,"accessibility":true,"screen":false},"canContinue":false}'
"$H" onboarding "{\"op\":\"send\",\"message\":{\"type\":\"state\",\"state\":$OS}}" '{"op":"ready"}' \
  '{"op":"js","script":"const n=document.getElementById(\"name\"); n.focus(); n.value=\"Ada\"; n.dispatchEvent(new Event(\"input\")); return 1"}' \
  '{"op":"send","message":{"type":"previewing","voice":"marin"}}' \
  '{"op":"js","script":"return [document.getElementById(\"name\").value, document.querySelector(\"#scene > button\").textContent]"}' \
  "{\"op\":\"send\",\"message\":{\"type\":\"state\",\"state\":$PS}}" \
  '{"op":"js","script":"const b=document.getElementById(\"typingOnly\"); b.click(); return [b.textContent, document.getElementById(\"scene\").textContent.includes(\"Settings › Permissions\")]"}' \
  "{\"op\":\"send\",\"message\":{\"type\":\"state\",\"state\":$(jq -c '.permissions.microphone = true' <<< "$PS")}}" \
  '{"op":"js","script":"return document.getElementById(\"typingOnly\") === null"}' \
  '{"op":"wait","seconds":0.3}' > "$T/host" || fail "host: $(cat "$T/host")"
check "kept name and typing only" '(map(select(.event=="js")) | map(.value)) ==
  [1, ["Ada","Playing…"], ["Continue with typing only", true], true]' "$T/host"
check "typing only asked" 'map(select(.event=="message" and .type=="typingOnly")) | length == 1' "$T/host"

echo "== every onboarding scene fits above its buttons, the permissions with nothing allowed too"
# fits: whether the scene's content ends above the button bar (nothing cut, nothing to scroll).
FITS='const s=document.getElementById(\"scene\"), f=document.querySelector(\"footer\"); const last=s.lastElementChild; return [document.body.dataset.view, s.scrollHeight <= s.clientHeight && (!last || last.getBoundingClientRect().bottom <= f.getBoundingClientRect().top)]'
steps=()
for scene in signIn welcome voice say type handOff teach notch permissions yours finish; do
  for permissions in '{"microphone":false,"accessibility":false,"screen":false}' \
    '{"microphone":true,"accessibility":false,"screen":false}'; do
    st=$(jq -c -n --arg s "$scene" --argjson p "$permissions" '{scene:$s,permissions:$p,canContinue:false,soundOn:true,
      name:"",voice:"marin",voices:["marin","cedar","alloy","ash","ballad","coral","echo","sage","shimmer","verse"],
      accountAvailable:true,auth:"signedOut",authError:"The sign-in link expired. Ask for a new one."}')
    steps+=("{\"op\":\"send\",\"message\":{\"type\":\"state\",\"state\":$st}}" "{\"op\":\"js\",\"script\":\"$FITS\"}")
  done
done
"$H" onboarding '{"op":"ready"}' "${steps[@]}" > "$T/host" || fail "host: $(cat "$T/host")"
check "scenes that fit" '[map(select(.event=="js")) | .[].value | select(.[1] != true)] == []' "$T/host"
check "every scene measured" 'map(select(.event=="js")) | length == 22' "$T/host"

echo "== handshake, queue and a kept name"
h surface settings '{"type":"ready"}' > "$T/handshake"
S=$(jq -c -s 'map(select(.event=="sent"))[0].message.state' "$T/handshake")
state() { jq -c -n --argjson s "$S" --arg n "$1" --arg sec "${2:-}" \
  '{type:"state",state:($s|.name=$n)} + (if $sec=="" then {} else {section:$sec} end)'; }
"$H" settings "{\"op\":\"send\",\"message\":$(state First)}" "{\"op\":\"send\",\"message\":$(state Second privacy)}" \
  '{"op":"ready"}' \
  '{"op":"js","script":"return [document.getElementById(\"name\").value, document.body.dataset.view]"}' \
  '{"op":"js","script":"const n=document.getElementById(\"name\"); n.focus(); n.value=\"Ad\"; n.setSelectionRange(1,2); return 1"}' \
  "{\"op\":\"settings\",\"message\":$(state Bob)}" \
  '{"op":"js","script":"const n=document.getElementById(\"name\"); return [n.value, document.activeElement===n, n.selectionStart, n.selectionEnd, document.body.dataset.view]"}' \
  '{"op":"js","script":"document.getElementById(\"name\").blur(); return 1"}' \
  "{\"op\":\"settings\",\"message\":$(state Cy)}" \
  '{"op":"js","script":"return document.getElementById(\"name\").value"}' > "$T/host" || fail "host: $(cat "$T/host")"
check "kept name" '(map(select(.event=="js")) | [.[0].value, .[2].value, .[4].value]) == [["Second","privacy"],["Ad",true,1,2,"privacy"],"Cy"]' "$T/host"
check "one ready before onReady" '(map(select(.event=="message" and .type=="ready")) | length) == 1 and
  ([.[] | .event + ":" + (.type // "")] | index("message:ready")) < ([.[] | .event] | index("ready"))' "$T/host"

echo "== home: the skills view, a kept reply, outside text that stays text"
H0='{"chats":[{"id":"T1","kind":"request","title":"<img src=x onerror=\"window.webkit.messageHandlers.orvanel.postMessage({type:'"'"'pwned'"'"'})\">","last":"<b>bold</b> & more","updated":978307400500,"status":"done","thumb":"","result":false}],"skills":[],"running":null}'
TH='{"id":"T1","title":"Chat","messages":[{"role":"user","text":"<script>x</script>","at":978307300000},{"role":"assistant","text":"hello","at":978307301000}],"result":false}'
"$H" --fragment skills home '{"op":"ready"}' "{\"op\":\"home\",\"message\":{\"type\":\"home\",\"home\":$H0},\"only_open_thread\":false}" \
  '{"op":"js","script":"return document.body.dataset.view"}' > "$T/host" || fail "host: $(cat "$T/host")"
check "skills view" 'map(select(.event=="js"))[0].value == "skills"' "$T/host"
"$H" home '{"op":"ready"}' "{\"op\":\"home\",\"message\":{\"type\":\"thread\",\"thread\":$TH},\"only_open_thread\":true}" \
  '{"op":"js","script":"return [document.body.dataset.view, !!document.getElementById(\"replyText\")]"}' \
  "{\"op\":\"send\",\"message\":{\"type\":\"home\",\"home\":$H0}}" \
  '{"op":"js","script":"return [document.querySelectorAll(\"img[src=\\\"x\\\"]\").length, document.body.textContent.includes(\"<img src=x onerror\"), document.body.textContent.includes(\"<b>bold</b> & more\")]"}' \
  "{\"op\":\"send\",\"message\":{\"type\":\"thread\",\"thread\":$TH}}" \
  '{"op":"js","script":"const r=document.getElementById(\"replyText\"); r.focus(); r.value=\"half a re\"; r.setSelectionRange(2,5); return 1"}' \
  "{\"op\":\"home\",\"message\":{\"type\":\"home\",\"home\":$H0},\"only_open_thread\":false}" \
  "{\"op\":\"home\",\"message\":{\"type\":\"thread\",\"thread\":$TH},\"only_open_thread\":true}" \
  '{"op":"js","script":"const r=document.getElementById(\"replyText\"); return [document.body.dataset.view, r.value, document.activeElement===r, r.selectionStart, r.selectionEnd, document.body.textContent.includes(\"<script>x</script>\")]"}' \
  '{"op":"wait","seconds":0.5}' > "$T/host" || fail "host: $(cat "$T/host")"
check "home steps" '(map(select(.event=="js")) | map(.value)) == [["chats",false],[0,true,true],1,["thread","half a re",true,2,5,true]]' "$T/host"
check "no markup ran" 'map(select(.event=="message" and .type=="pwned")) | length == 0' "$T/host"

echo "== links, file access and the content policy"
mkdir -p "$T/xdg/data/applications" "$T/xdg/config"
printf '#!/bin/sh\necho "$1" >> %s/opened\n' "$T" > "$T/xdg/record.sh"
chmod +x "$T/xdg/record.sh"
printf '[Desktop Entry]\nType=Application\nName=Record\nExec=%s/xdg/record.sh %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/plain;\n' \
  "$T" > "$T/xdg/data/applications/record.desktop"
printf '[Default Applications]\nx-scheme-handler/http=record.desktop\nx-scheme-handler/https=record.desktop\ntext/plain=record.desktop\n' \
  > "$T/xdg/config/mimeapps.list"
XDG_DATA_HOME=$T/xdg/data XDG_CONFIG_HOME=$T/xdg/config "$H" settings '{"op":"ready"}' \
  '{"op":"js","script":"for (const u of [\"https://example.org/a\",\"file:///etc/hostname\",\"orvanel-corvantis://settings\"]) { const a=document.createElement(\"a\"); a.href=u; document.body.appendChild(a); a.click(); } return location.href"}' \
  '{"op":"wait","seconds":1}' '{"op":"js","script":"location.href=\"https://example.org/b\"; return 1"}' '{"op":"wait","seconds":1}' \
  '{"op":"js","script":"return [location.href, location.protocol]"}' \
  '{"op":"js","script":"for (const u of [\"file:///etc/hostname\", location.href]) { try { await fetch(u); return \"fetched \" + u } catch (e) {} } return \"blocked\""}' \
  '{"op":"js","script":"const s=document.createElement(\"script\"); s.textContent=\"window.webkit.messageHandlers.orvanel.postMessage({type:\\\"inline\\\"})\"; document.body.appendChild(s); return 1"}' \
  '{"op":"wait","seconds":0.5}' > "$T/host" || fail "host: $(cat "$T/host")"
check "one link opened" '[.[] | select(.event=="open") | .uri] == ["https://example.org/a"]' "$T/host"
check "the page stayed" '(map(select(.event=="js")) | .[0].value == .[2].value[0]) and
  (map(select(.event=="js"))[2].value[1] | IN("file:","http:","https:") | not)' "$T/host"
check "fetch blocked" 'map(select(.event=="js"))[3].value == "blocked"' "$T/host"
check "no inline script" 'map(select(.event=="message" and .type=="inline")) | length == 0' "$T/host"
poll "the browser did not get the link" test -s "$T/opened"
sleep 0.5
[ "$(cat "$T/opened")" = "https://example.org/a" ] || fail "opened: $(cat "$T/opened")"

echo "== the page that never became ready"
wait "$STALLED_PID" || true
STALLED_PID=
read -r status took < "$T/n.result" || fail "stalled page: no result"
[ "$status" -eq 1 ] && [ "$took" -ge 24 ] || fail "stalled page: status $status after $took s"
[ "$(cat "$T/n.err")" = "Surface did not become ready within 25 seconds." ] && [ ! -s "$T/n.out" ] &&
  [ ! -e "$T/n.png" ] || fail "stalled page: $(cat "$T/n.err")"

echo "== a keyable panel takes typing"
start_window_manager
# The page reads the field once it holds as many characters as are typed, and once more a
# second later, so that a key that arrives twice shows.
"$H" --panel --timeout 120 settings "{\"op\":\"send\",\"message\":$(state "")}" '{"op":"ready"}' \
  '{"op":"js","script":"const n=document.getElementById(\"name\"); n.value=\"\"; n.focus(); return 1"}' \
  '{"op":"js","script":"const n=document.getElementById(\"name\"); const pause=(ms)=>new Promise(r=>setTimeout(r,ms)); for (let i=0; i<2000 && n.value.length<5; i++) await pause(50); await pause(1000); return n.value"}' > "$T/host" &
HOST_PID=$!
poll "the panel's page did not run its script" grep -q '"js"' "$T/host"
WID=$(xdotool search --sync --onlyvisible --name '^corvantis-page-host$' | head -1)
activate_window "$WID"
poll "the panel did not get the input focus" bash -c "[ \"\$(xdotool getwindowfocus 2> /dev/null)\" = $WID ]"
# The web process learns of the focus a little after the window gets it; key presses that
# insert nothing (Shift) carry it over that moment.
xdotool key --delay 100 shift shift shift shift shift shift shift shift shift shift
xdotool type --delay 100 hello
host_status=0
wait $HOST_PID || host_status=$?
HOST_PID=
[ "$host_status" -eq 0 ] || fail "panel host: $(cat "$T/host")"
check "typed into the panel" 'map(select(.event=="js"))[-1].value == "hello"' "$T/host"
echo PASS
