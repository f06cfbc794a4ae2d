#!/usr/bin/env bash
# Acting like a user at the keyboard and the mouse on the simulated desktop: typing with its
# receipts, chords, clicks, the pointer, focus, paste with its clipboard lease and the
# clipboard, each checked against what the desktop's event log saw, in single processes and
# through the service, and with no desktop at all.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

SCENE=$SOURCE/tests/fixtures/desktop/input.json
W=$(scratch)
L=$W/ev.jsonl
export ORVANEL_AUDIT_PATH=$(scratch)/audit/audit.jsonl
variant input '.'
variant untrusted '.permissions.accessibility=false'
variant offset '.pointer_offset={"x":3,"y":0}'
variant nopointer 'del(.pointer)'
variant keyfail '.refuse_events=[{"kind":"key_down","after":2}]'
variant keyfail0 '.refuse_events=[{"kind":"key_down","after":0}]'
variant lease '.timeline=[{"at_ms":40,"effects":[{"pasteboard":{"items":[{"public.utf8-plain-text":{"text":"other"}}]}}]}]'
variant big '.pasteboard.items=[{"public.tiff":{"size":9000000}}]'
variant image '.pasteboard.items=[{"public.png":{"base64":"iVBORw0KGgo="}}]'
variant refuse '.pasteboard.refuse_writes=true'
variant badoffset '.pointer_offset={"x":"3","y":0}'
variant badkeys '.apps[0].keys={"cmd+hyper":[]}'
write_variants "$SCENE" "$W"

# on VARIANT ARGS...: the engine in a process of its own on that scene, with a fresh log.
on() {
  local scene=$1
  shift
  : >"$L"
  ORVANEL_DESKTOP=sim:$W/$scene.json ORVANEL_DESKTOP_LOG=$L "$E" "$@"
}
# log FILTER: the filter over the log's lines as one list.
log() { if [ -s "$L" ]; then jq -s -c "$1" "$L"; else jq -n -c "[] | $1"; fi; }
downs() { log '[.[]|select(.kind=="key_down")|.text]'; }

echo "== the scene format"
check "the scene loads" "$(on input frontmost | jq .pid)" "812"
check "without a pointer" "$(on nopointer frontmost | jq .pid)" "812"
check_jq "a text offset" "$(on badoffset frontmost)" \
  '.error.code=="desktop_backend_invalid" and (.error.message|contains("pointer_offset.x must be a number"))'
check_jq "a key that is no chord" "$(on badkeys frontmost)" \
  '.error.code=="desktop_backend_invalid" and (.error.message|contains("apps[0].keys.cmd+hyper is not a key chord"))'

echo "== typing"
check_jq "type" "$(on input type ' wörld' --expect-value 'hello wörld')" \
  '.ok and .operation=="type" and .status=="verified" and .verified and .exactly_once and .commit_dispatched and .retry_safe==false and .verification_scope=="focused_field_value" and .observed_value=="hello wörld" and .backend=="cg_keyboard" and .pid==812 and (.elapsed_ms|type)=="number" and .protocol=="orvanel.local.v1"'
check "twelve events" "$(log '[.[]|[.kind,.pid,.key_code,.flags]]|unique')" \
  '[["key_down",812,0,0],["key_up",812,0,0]]'
check "alternating, one per character" "$(log '[.[].kind] | length, .[0:2]')" $'12\n["key_down","key_up"]'
check "typed texts" "$(downs)" '[" ","w","ö","r","l","d"]'
check "clusters" "$(on input type $'e\u0301\U0001F44D\U0001F3FD' --expect-value $'hello\u00e9\U0001F44D\U0001F3FD' | jq -r .status)" "verified"
check "one pair per cluster" "$(downs)" $'["e\u0301","\U0001F44D\U0001F3FD"]'

echo "== receipts"
out=$(on input type x --expect-value nope); status=$?
check_jq "unverified" "$out" \
  '.ok==false and .status=="dispatched_unverified" and .verified==false and .observed_value=="hellox" and .commit_dispatched and .retry_safe==false and .protocol=="orvanel.local.v1" and .error=={"code":"text_verification_failed","message":"text was dispatched but the expected field value was not observed; do not replay"}'
check "unverified status" "$status" "1"
check "focus moved" "$(on input type 'ab!cd')" \
  '{"backend":"cg_keyboard","commit_dispatched":true,"error":{"code":"input_focus_changed","message":"focus changed during text input; do not replay"},"ok":false,"operation":"type","retry_safe":false,"status":"dispatched_unverified","verified":false}'
check "typed up to the move" "$(downs)" '["a","b","!"]'
check "expect app" "$(on input type x --expect-app Mail)" \
  '{"error":{"code":"frontmost_mismatch","message":"expected Mail, found Editor"},"ok":false,"protocol":"orvanel.local.v1"}'
check "nothing typed" "$(log .)" "[]"
check "expect a part of the name" "$(on input type x --expect-app dIT | jq -r .status)" "dispatched_unverified"

echo "== typing that stops on a failed event"
check "after two" "$(on keyfail type abcd)" \
  '{"commit_dispatched":true,"error":{"code":"event_creation_failed","message":"XTest could not make the keyboard events"},"ok":false,"protocol":"orvanel.local.v1","retry_safe":false}'
check "two typed" "$(downs)" '["a","b"]'
check "at once" "$(on keyfail0 type abcd)" \
  '{"error":{"code":"event_creation_failed","message":"XTest could not make the keyboard events"},"ok":false,"protocol":"orvanel.local.v1"}'
check "none typed" "$(log .)" "[]"

echo "== no input focus"
for verb in type paste; do
  check "$verb untrusted" "$(on untrusted $verb x)" \
    '{"error":{"code":"input_focus_required","message":"a focused editable field and Accessibility permission are required"},"ok":false,"protocol":"orvanel.local.v1"}'
done
check "paste dry run" "$(on untrusted paste x --dry-run)" \
  '{"dry_run":true,"ok":true,"operation":"paste","protocol":"orvanel.local.v1","status":"planned","utf8_bytes":1}'
check "paste dry run bytes" "$(on untrusted paste é --dry-run | jq .utf8_bytes)" "2"

echo "== key chords"
none() { ORVANEL_DESKTOP=none "$E" "$@"; }
check "planned" "$(none key CMD+Z --dry-run)" \
  '{"dry_run":true,"key":"CMD+Z","ok":true,"operation":"key","protocol":"orvanel.local.v1","status":"planned"}'
while IFS='|' read -r chord error; do
  check "chord $chord" "$(none key "$chord" --dry-run | jq -c .error)" "$error"
done <<'TABLE'
cmd+|{"code":"invalid_key","message":"unsupported key: cmd"}
+|{"code":"invalid_key","message":"empty key chord"}
hyper+a|{"code":"invalid_modifier","message":"unsupported modifier: hyper"}
cmd + z|{"code":"invalid_key","message":"unsupported key:  z"}
f5|{"code":"invalid_key","message":"unsupported key: f5"}
TABLE
check "no desktop creates no event" "$(none key a | jq -c .error)" \
  '{"code":"event_creation_failed","message":"XTest could not make the key events"}'
check "chord" "$(on input key ctrl+shift+ctrl+left)" \
  '{"exactly_once":true,"key":"ctrl+shift+ctrl+left","ok":true,"operation":"key","protocol":"orvanel.local.v1","status":"dispatched_unverified","verified":false}'
check "chord events" "$(log '[.[]|[.kind,.pid,.key_code,.flags,.text]]')" \
  '[["key_down",812,123,393216,""],["key_up",812,123,393216,""]]'

echo "== clicks and the pointer"
check "click" "$(on input coordinate-click --x 60 --y 92)" \
  '{"exactly_once":true,"ok":true,"operation":"coordinate_click","point":{"x":60,"y":92},"protocol":"orvanel.local.v1","status":"dispatched_unverified","verified":false}'
check "click events" "$(log '[.[]|[.kind,.button,.x,.y,.element,.pid]]')" \
  '[["mouse_down",0,60,92,"save",812],["mouse_up",0,60,92,"save",812]]'
check "off the desktop" "$(on input coordinate-click --x 2304 --y 0 | jq -c .error)" \
  '{"code":"invalid_coordinates","message":"x and y must be finite coordinates on an active display"}'
check "in a gap" "$(on input coordinate-click --x 2000 --y 700 --dry-run)" \
  '{"dry_run":true,"ok":true,"operation":"coordinate_click","point":{"x":2000,"y":700},"protocol":"orvanel.local.v1","status":"planned"}'
check "double click" "$(on input double-click --x 60 --y 92)" \
  '{"exactly_once":true,"ok":true,"operation":"double_click","protocol":"orvanel.local.v1","status":"dispatched_unverified","verified":false}'
check "double click events" "$(log '[.[]|[.kind,.click_state]]')" \
  '[["mouse_down",1],["mouse_up",1],["mouse_down",2],["mouse_up",2]]'
check "move" "$(on input pointer-move --x 100 --y 200)" \
  '{"exactly_once":true,"ok":true,"operation":"pointer_move","protocol":"orvanel.local.v1","status":"verified","verified":true,"x":100,"y":200}'
check_jq "move with an offset" "$(on offset pointer-move --x 100 --y 200)" \
  '.ok and .status=="dispatched_unverified" and .verified==false'
check "move off the desktop" "$(on input pointer-move --x 0 --y 800 | jq -c .error)" \
  '{"code":"invalid_coordinates","message":"pointer coordinates must be finite and on the desktop"}'

echo "== mouse buttons"
check "middle" "$(on input mouse-button click --button middle --x 5 --y 5 | jq -c .error)" \
  '{"code":"invalid_button","message":"button must be left, right, or center"}'
check "press" "$(on input mouse-button press | jq -c .error)" \
  '{"code":"invalid_mouse_action","message":"mouse action must be down, up, or click"}'
check "down off the desktop" "$(on input mouse-button down --x 5000 --y 5)" \
  '{"action":"down","button":"left","exactly_once":true,"ok":true,"operation":"mouse_button","protocol":"orvanel.local.v1","status":"dispatched_unverified","verified":false}'
check "at the pointer" "$(log '[.[]|[.kind,.x,.y]]')" '[["mouse_down",640,400]]'
check_jq "right click" "$(on input right-click --x 60 --y 92)" \
  '.operation=="right_click" and .button=="right" and .action=="click"'
check "right click events" "$(log '[.[]|[.kind,.button,.element]]')" \
  '[["mouse_down",1,"save"],["mouse_up",1,"save"]]'
out=$(on nopointer right-click --x 99999 --y 0); status=$?
check "no pointer" "$out $status" \
  '{"error":{"code":"pointer_unavailable","message":"current pointer location is unavailable"},"ok":false,"operation":"right_click","protocol":"orvanel.local.v1"} 1'

echo "== in processes of their own"
check_jq "lease broken" "$(on lease paste xyz)" '.ok and .clipboard_restored==false'
check "nothing restored" "$(log '[.[].kind] | .[-1]')" '"key_up"'
check "too large to keep" "$(on big paste xyz)" \
  '{"error":{"code":"clipboard_too_large","message":"the current clipboard is too large to save and restore; nothing was pasted"},"ok":false,"protocol":"orvanel.local.v1"}'
check "nothing touched" "$(log .)" "[]"
check_jq "image" "$(on image clipboard-read --include-image)" \
  '.image_base64=="iVBORw0KGgo=" and .image_sha256=="4c4b6a3be1314ab86138bef4314dde022e600960d8689a2c8f8631802d20dab6" and .has_text==false'
check "image over the limit" "$(on image clipboard-read --include-image --max-bytes 4 | jq -c .error)" \
  '{"code":"clipboard_too_large","message":"clipboard image exceeds the configured byte limit"}'
check "refused write" "$(on refuse clipboard-write x | jq -c .error)" \
  '{"code":"clipboard_write_failed","message":"the CLIPBOARD selection refused the payload"}'

echo "== through the service"
svc ORVANEL_DESKTOP="sim:$W/input.json" ORVANEL_DESKTOP_LOG="$W/svc.jsonl"
c() { "$E" "$@" --socket "$S"; }
value() { c focused | jq -r .value; }
c coordinate-click --x 60 --y 92 >/dev/null
check "click reaction" "$(value)" "clicked"
c right-click --x 60 --y 92 >/dev/null
check "right click reaction" "$(value)" "menu"
c key cmd+z >/dev/null
check "chord reaction" "$(value)" "undone"
c double-click --x 60 --y 92 >/dev/null
check "double click reaction" "$(value)" "double"

# target ARGS...: the first target and its snapshot that targets ARGS... lists, in T and I.
target() {
  answers -r /dev/stdin '.targets[0].target_id' .snapshot_id <<<"$(c targets "$@")"
  T=${ANSWER[0]} I=${ANSWER[1]}
}
target --app editor --role AXTextArea
export T I
check "focus dry run" "$(c focus-input "$T" --snapshot "$I" --dry-run)" \
  '{"dry_run":true,"ok":true,"operation":"focus_input","protocol":"orvanel.local.v1","status":"planned"}'
check_jq "focus" "$(c focus-input "$T" --snapshot "$I")" \
  '.status=="verified" and .verified and .pid==812 and .target_id==env.T and .snapshot_id==env.I and .stable_ms==100 and .verification_scope=="exact_editor_focus" and (.focus_identity|test("^812:[0-9]+:[0-9]+$"))'
check "focus written" "$(jq -s -c '[.[]|select(.kind=="ax_set")|[.attribute,.element]]|last' "$W/svc.jsonl")" '["AXFocused","notes"]'
check "focused" "$(c focused | jq -r .role)" "AXTextArea"
check "bogus snapshot" "$(c focus-input "$T" --snapshot bogus | jq -c .error)" \
  '{"code":"stale_snapshot","message":"focus-input requires a fresh target and its owning service"}'
target --app editor --role AXButton
check "not an editor" "$(c focus-input "$T" --snapshot "$I" | jq -c .error)" \
  '{"code":"input_target_invalid","message":"target must be an enabled editor with an owning window"}'
target --app mail --role AXTextField
check "refused activation" "$(c focus-input "$T" --snapshot "$I" | jq -c .error)" \
  '{"code":"app_activate_failed","message":"application rejected activation"}'

lines=$(wc -l <"$W/svc.jsonl")
check_jq "paste" "$(c paste 'hi there' --expect-value 'hi there')" \
  '.status=="verified" and .backend=="clipboard_cmd_v" and .clipboard_restored==true and .utf8_bytes==8 and .observed_value=="hi there"'
check "the lease in the log" "$(tail -n +$((lines + 1)) "$W/svc.jsonl" | jq -s -c '[.[]|[.kind,.types,.key_code,.flags,.pid]]')" \
  '[["pasteboard_clear",null,null,null,null],["pasteboard_write",["public.utf8-plain-text"],null,null,null],["key_down",null,9,1048576,812],["key_up",null,9,1048576,812],["pasteboard_clear",null,null,null,null],["pasteboard_write",["public.rtf","public.utf8-plain-text"],null,null,null]]'
check "given back" "$(c clipboard-read | jq -c '[.text,.types,.change_count]')" \
  '["keep",["public.rtf","public.utf8-plain-text"],9]'

check_jq "clipboard write" "$(c clipboard-write héllo)" \
  '.status=="verified" and .verified and .exactly_once and (.change_count|type)=="number"'
check "clipboard read" "$(c clipboard-read | jq -c '[.text,.has_text,.types]')" '["héllo",true,["public.utf8-plain-text"]]'
check "over the limit" "$(c clipboard-read --max-bytes 5 | jq -c .error)" \
  '{"code":"clipboard_too_large","message":"clipboard text exceeds the configured byte limit"}'
check "at the limit" "$(c clipboard-read --max-bytes 6 | jq -r .text)" "héllo"
check "write dry run" "$(c clipboard-write x --dry-run)" \
  '{"dry_run":true,"ok":true,"operation":"clipboard_write","protocol":"orvanel.local.v1","status":"planned"}'
check_jq "clear" "$(c clipboard-clear)" '.status=="verified" and .verified'
check_jq "cleared" "$(c clipboard-read)" '.types==[] and .has_text==false and (has("text")|not)'

echo "== text from standard input, never on the command line"
check "type from standard input" "$(printf 'pass wörd' | on input type --stdin --expect-value 'hellopass wörd' | jq -r .status)" "verified"
check "typed from standard input" "$(downs)" '["p","a","s","s"," ","w","ö","r","d"]'
check "an empty input types nothing" "$(on input type --stdin </dev/null | jq -r .ok) $(downs)" "true []"
# A writer that holds its input open while every local user may look at its /proc entry.
secret='correct horse battery staple'
mkfifo "$W/feed"
exec {feed}<>"$W/feed"
# The writer keeps no copy of the feed's write end: closing ours ends its input.
"$ORVANEL_LAUNCHER" clipboard-write --stdin --socket "$S" <"$W/feed" >"$W/written.json" {feed}>&- &
writer=$!; started_pids+=($writer)
reads_input() { [ "$(readlink "/proc/$writer/exe")" == "$(readlink -f "$E")" ]; }
wait_until "the engine waits for its input" reads_input
check "its command line" "$(tr '\0' ' ' <"/proc/$writer/cmdline")" "$ORVANEL_LAUNCHER clipboard-write --stdin --socket $S "
check "its environment holds no text" "$(grep -c horse "/proc/$writer/environ")" "0"
printf '%s' "$secret" >&"$feed"
exec {feed}>&-
wait "$writer"
check_jq "written from standard input" "$(<"$W/written.json")" '.status=="verified"'
check "read back" "$(c clipboard-read | jq -r .text)" "$secret"

echo "== text from standard input: one limit, what the service's line carries once escaped"
# The line the service reads for "clipboard-write --stdin" is this frame around the escaped
# text; a line feed is escaped to two bytes, a control character to six.
frame='{"dry_run":false,"op":"clipboard_write","text":""}'
room=$((1048576 - ${#frame}))
# stdin_text SPARE: line feeds and control characters filling the room, SPARE bytes more.
stdin_text() {
  /usr/bin/python3 -c 'import sys
room = int(sys.argv[1]) + int(sys.argv[2])
unit, escaped = "\n\x01", 2 + 6
sys.stdout.write(unit * (room // escaped) + "p" * (room % escaped))' "$room" "$1" >"$W/stdin_text"
}
writes() { "$E" audit-read --limit 1000 | jq '[.entries[]|select(.operation=="clipboard_write")]|length'; }
stdin_text 0
before=$(writes)
check_jq "at the limit: carried and written" "$(c clipboard-write --stdin <"$W/stdin_text")" \
  '.ok and .status=="verified"'
check "at the limit: audited" "$(writes)" "$((before + 2))"
too_long='{"error":{"code":"invalid_request","message":"the text on standard input is too long: its request must fit the local service'"'"'s line of 1048576 bytes once escaped"},"ok":false,"protocol":"orvanel.local.v1"}'
stdin_text 1
c clipboard-write --stdin <"$W/stdin_text" >"$W/over.out"; status=$?
check "one byte over: refused before sending" "$(<"$W/over.out") $status" "$too_long 1"
check "one byte over: nothing reached the service" "$(writes)" "$((before + 2))"
none clipboard-write --stdin <"$W/stdin_text" >"$W/over.out"; status=$?
check "one byte over, no service: the same refusal" "$(<"$W/over.out") $status" "$too_long 1"

echo "== no desktop, and the audit"
check "type" "$(none type x | jq -r .error.code)" "input_focus_required"
check "click" "$(none coordinate-click --x 1 --y 1 | jq -r .error.code)" "invalid_coordinates"
check "button" "$(none mouse-button click | jq -r .error.code)" "pointer_unavailable"
check "read" "$(none clipboard-read)" \
  '{"change_count":0,"has_text":false,"ok":true,"operation":"clipboard_read","protocol":"orvanel.local.v1","types":[]}'
check "write" "$(none clipboard-write x | jq -r .error.code)" "clipboard_write_failed"
answers -s "$ORVANEL_AUDIT_PATH" '[.[]|select(.operation=="paste" and .text_utf8_bytes==8)|[.phase,.text_utf8_bytes]]' \
  '[.[]|select(.operation=="focus_input")]|length'
check "paste audited" "${ANSWER[0]}" '[["intent",8],["result",8]]'
check "focus not audited" "${ANSWER[1]}" "0"
check "no text in the audit" "$(grep -c -e 'hi there' -e keep -e héllo "$ORVANEL_AUDIT_PATH")" "0"

verdict
