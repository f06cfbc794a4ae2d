#!/usr/bin/env bash
# Applications, windows, scrolling, dragging and dialogs on the simulated desktop: each
# checked against the desktop's event log, in processes of their own and through the
# service, whose applications, frames and dialogs persist across commands; and with no
# desktop at all. The inner calls of a dialog action leave no audit records.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

D=$(scratch)
cp "$SOURCE/tests/fixtures/desktop/apps.json" "$D/"
mkdir "$D/Calculator.app" "$D/docs"
touch "$D/docs/a.txt" "$D/docs/zzz.txt" "$D/readme.txt"
L=$D/ev.jsonl
export ORVANEL_AUDIT_PATH=$(scratch)/audit/audit.jsonl
variant untrusted '.permissions.accessibility=false'
variant refuseopen '.refuse_open=true'
variant badopen '.refuse_open="yes"'
variant badlauncher '.launcher_error=1'
variant dragfail '.refuse_events=[{"kind":"mouse_dragged","after":1}]'
write_variants "$D/apps.json" "$D"

# on VARIANT ARGS...: the engine in a process of its own on that scene, with a fresh log.
on() {
  local scene=$1
  shift
  rm -f "$L"
  ORVANEL_DESKTOP=sim:$D/$scene.json ORVANEL_DESKTOP_LOG=$L "$E" "$@"
}
log() { if [ -s "$L" ]; then jq -s -c "$1" "$L"; else jq -n -c "[] | $1"; fi; }

echo "== the scene format"
check "the scene loads" "$(on apps frontmost | jq .pid)" "812"
check_jq "refuse_open must be a boolean" "$(on badopen frontmost)" \
  '.error.code=="desktop_backend_invalid" and (.error.message|contains("refuse_open must be a boolean"))'
check_jq "launcher_error must be a text" "$(on badlauncher frontmost)" \
  '.error.code=="desktop_backend_invalid" and (.error.message|contains("launcher_error must be a text"))'

echo "== app list"
check "rows" "$(on apps app-list | jq -c '[.count, .apps[0], .apps[6].hidden]')" \
  '[8,{"active":true,"bundle_id":"org.example.editor","hidden":false,"name":"Editor","pid":812,"terminated":false},true]'
check "limit 0" "$(on apps app-list --limit 0 | jq -c '[.count,(.apps|length)]')" "[1,1]"

echo "== launch"
check "by path" "$(on apps app-launch "$D/Calculator.app")" \
  '{"bundle_id":"org.example.calculator","exactly_once":true,"name":"Calculator","ok":true,"operation":"app_launch","pid":1200,"protocol":"orvanel.local.v1","status":"verified","verified":true}'
check "logged by path" "$(log '[.[]|select(.kind=="app_launch")|[.how,.result]]')" '[["path",0]]'
out=$(on apps app-launch Calc); status=$?
check "no such name" "$out" \
  '{"error":{"code":"app_launch_failed","message":"the system application launcher did not succeed"},"ok":false,"protocol":"orvanel.local.v1"}'
check "failure status" "$status" "1"
check "logged by name" "$(log '[.[]|select(.kind=="app_launch")|[.how,.result]]')" '[["name",1]]'
check "missing path" "$(on apps app-launch /no/such/App.app)" \
  '{"error":{"code":"app_not_found","message":"the requested application path does not exist"},"ok":false,"protocol":"orvanel.local.v1"}'
check "nothing launched" "$(log .)" "[]"
check "dry run" "$(on apps app-launch Anything --dry-run)" \
  '{"dry_run":true,"ok":true,"operation":"app_launch","protocol":"orvanel.local.v1","status":"planned"}'

echo "== open"
check "a path" "$(on apps open "$D/readme.txt")" \
  '{"exactly_once":true,"ok":true,"operation":"open_resource","protocol":"orvanel.local.v1","scheme":"file","status":"dispatched_unverified","verified":false}'
check "its URL" "$(log '[.[]|select(.kind=="open")|.url]')" "[\"file://$D/readme.txt\"]"
check "mailto" "$(on apps open mailto:someone@example.org | jq -r .scheme)" "mailto"
check "capitals planned" "$(on apps open HTTPS://example.org/a --dry-run)" \
  '{"dry_run":true,"ok":true,"operation":"open_resource","protocol":"orvanel.local.v1","status":"planned"}'
check "ftp" "$(on apps open ftp://example.org --dry-run | jq -c .error)" \
  '{"code":"unsupported_url_scheme","message":"only http, https, file, and mailto URLs are accepted"}'
check "missing path" "$(on apps open /no/such --dry-run | jq -c .error)" \
  '{"code":"resource_not_found","message":"the requested path does not exist"}'
check "refused" "$(on refuseopen open https://example.org | jq -c .error)" \
  '{"code":"open_failed","message":"GIO'\''s launcher rejected the resource"}'

echo "== scroll and gestures"
check "scroll" "$(on apps scroll --dy 2.5 --x 10 --y 10)" \
  '{"dx":0,"dy":2.5,"exactly_once":true,"ok":true,"operation":"scroll","point":{"x":10,"y":10},"protocol":"orvanel.local.v1","status":"dispatched_unverified","verified":false}'
check "its wheels" "$(log '[.[]|select(.kind=="scroll")|.wheels]')" '[[3,0]]'
check_jq "at the pointer" "$(on apps scroll --dy -2.5 --dx 0.4)" '.point=={"x":700,"y":450} and .dx==0.4'
check "rounded away from zero" "$(log '[.[]|select(.kind=="scroll")|.wheels]')" '[[-3,0]]'
for args in "--dy 0 --dx 0" "--dy 10001"; do
  check "delta $args" "$(on apps scroll $args | jq -c .error)" \
    '{"code":"invalid_scroll_delta","message":"dx/dy must be finite, non-zero, and within 10000 pixels"}'
done
check "off the desktop" "$(on apps scroll --dy 1 --x 1440 --y 0 | jq -c .error)" \
  '{"code":"invalid_coordinates","message":"scroll point must be on an active display"}'
check "rotate planned" "$(on apps gesture rotate --dry-run)" \
  '{"dry_run":true,"kind":"rotate","ok":true,"operation":"gesture","protocol":"orvanel.local.v1","status":"planned"}'
check "rotate refused" "$(on apps gesture rotate | jq -c .error)" \
  '{"code":"gesture_profile_required","message":"rotate and application-specific gestures require a local Orvanel profile"}'
on apps gesture magnify --amount -50 >/dev/null
check "magnify" "$(log '[.[]|select(.kind=="scroll")|[.wheels,.flags,.x,.y]]')" '[[[-50],262144,700,450]]'
on apps gesture swipe-left --amount -50 >/dev/null
check "swipe left" "$(log '[.[]|select(.kind=="scroll")|.wheels]')" '[[0,50]]'
on apps gesture swipe-right --amount 50 >/dev/null
check "swipe right" "$(log '[.[]|select(.kind=="scroll")|.wheels]')" '[[0,-50]]'

echo "== drag"
check "no pauses" "$(on apps drag --from 10,10 --to 110,50 --duration-ms 0)" \
  '{"duration_ms":0,"exactly_once":true,"from":{"x":10,"y":10},"ok":true,"operation":"drag","protocol":"orvanel.local.v1","status":"dispatched_unverified","to":{"x":110,"y":50},"verified":false}'
check "its events" "$(log '[.[]|[.kind,.x,.y]]')" \
  '[["mouse_down",10,10],["mouse_dragged",60,30],["mouse_dragged",110,50],["mouse_up",110,50]]'
on apps drag --from 10,10 --to 110,50 >/dev/null
check "31 steps" "$(log '[.[]|select(.kind=="mouse_dragged")]|[length,(last|[.x,.y])]')" '[31,[110,50]]'
for duration in 2000.5 abc; do
  check "duration $duration" "$(on apps drag --from 10,10 --to 110,50 --duration-ms $duration | jq -c .error)" \
    '{"code":"invalid_duration","message":"duration_ms must be between 0 and 2000"}'
done
check "off the desktop" "$(on apps drag --from 10,10 --to 1440,10 | jq -c .error)" \
  '{"code":"invalid_coordinates","message":"drag endpoints must be finite coordinates on active displays"}'
check "a failed movement" "$(on dragfail drag --from 10,10 --to 110,50 --duration-ms 0)" \
  '{"commit_dispatched":true,"error":{"code":"event_creation_failed","message":"drag movement event creation failed"},"ok":false,"protocol":"orvanel.local.v1","retry_safe":false}'
check "released" "$(log '[.[].kind]')" '["mouse_down","mouse_dragged","mouse_up"]'

echo "== windows without permission"
check "move" "$(on untrusted window-move --app editor --x 1 --y 1 | jq -c .error)" \
  '{"code":"accessibility_denied","message":"Accessibility permission is required"}'
check "tile planned" "$(on untrusted window-tile --app editor --position left --dry-run | jq -c .target)" \
  '{"height":875,"width":720,"x":0,"y":25}'

echo "== through the service"
V=$D/svc.jsonl
W=$D
svc ORVANEL_DESKTOP="sim:$D/apps.json" ORVANEL_DESKTOP_LOG="$V"
c() { "$E" "$@" --socket "$S"; }
seen() { jq -s -c "$1" "$V"; }

check_jq "launch by bundle id" "$(c app-launch org.example.calculator)" '.status=="verified" and .pid==1200'
check "logged by bundle id" "$(seen '[.[]|select(.kind=="app_launch")|.how]')" '["bundle_id"]'
check "it runs" "$(c app-list | jq -c '[.count,.apps[-1].name]')" '[9,"Calculator"]'

check_jq "activate" "$(c app-activate notes)" '.status=="verified" and .verified and .pid==950 and .exactly_once'
check "in front" "$(c frontmost | jq .pid)" "950"
for args in "terminal" "terminal --dry-run"; do
  check "ambiguous $args" "$(c app-activate $args | jq -c .error)" \
    '{"code":"app_ambiguous","message":"exactly one running app must match"}'
done
check "no such app" "$(c app-activate nosuch | jq -c .error)" \
  '{"code":"app_not_found","message":"exactly one running app must match"}'
check "too slow" "$(c app-activate mail)" \
  '{"error":{"code":"app_activation_timeout","message":"application did not acquire foreground before the deadline"},"ok":false,"operation":"app_activate","pid":900,"protocol":"orvanel.local.v1","retry_safe":false,"status":"dispatched_unverified","verified":false}'
c app-activate files >/dev/null
check "quit unverified" "$(c app-quit mail)" \
  '{"exactly_once":true,"ok":true,"operation":"app_quit","pid":900,"protocol":"orvanel.local.v1","status":"dispatched_unverified","verified":false}'
check "quit refused" "$(c app-quit keeper | jq -c .error)" \
  '{"code":"app_quit_failed","message":"the application'\''s windows could not be asked to close"}'
answers -r /dev/stdin '.targets[0].target_id' .snapshot_id <<<"$(c targets --app notes --role AXButton)"
T=${ANSWER[0]} I=${ANSWER[1]}
check "quit" "$(c app-quit notes)" \
  '{"exactly_once":true,"ok":true,"operation":"app_quit","pid":950,"protocol":"orvanel.local.v1","status":"verified","verified":true}'
check "gone" "$(c app-list | jq '[.apps[].pid]|index(950)')" "null"
check "its target" "$(c act "$T" --snapshot "$I" | jq -c .error)" \
  '{"code":"target_app_closed","message":"the target application is no longer running"}'

check "move" "$(c window-move --app editor --x 200 --y 150)" \
  '{"app":"Editor","before":{"height":600,"width":800,"x":100,"y":100},"exactly_once":true,"observed":{"height":600,"width":800,"x":200,"y":150},"ok":true,"operation":"window_move","protocol":"orvanel.local.v1","status":"verified","verified":true}'
check "a position write" "$(seen '[.[]|select(.kind=="ax_set")]|last|[.attribute,.element,.value]')" \
  '["AXPosition","w1",{"x":200,"y":150}]'
check_jq "snapped off" "$(c window-resize --app editor --width 803 --height 600)" \
  '.ok and .status=="dispatched_unverified" and .verified==false and .observed.width==805'
check_jq "snapped within" "$(c window-resize --app editor --width 801 --height 600)" \
  '.status=="verified" and .observed.width==800'
check "too narrow" "$(c window-resize --app editor --width 99 --height 300 | jq -c .error)" \
  '{"code":"invalid_window_geometry","message":"window coordinates must be finite and size must be between 100 and 20000"}'
check "two terminals" "$(c window-move --app terminal --x 1 --y 1 | jq -c .error)" \
  '{"code":"window_unavailable","message":"exactly one target application with a focused or main window is required"}'
check "no such tile" "$(c window-tile --app editor --position diagonal | jq -c .error)" \
  '{"code":"invalid_tile","message":"position must be left, right, top, bottom, or full"}'
check "tile planned" "$(c window-tile --app editor --position right --dry-run)" \
  '{"dry_run":true,"ok":true,"operation":"window_tile","position":"right","protocol":"orvanel.local.v1","status":"planned","target":{"height":875,"width":720,"x":720,"y":25}}'
check_jq "tiled" "$(c window-tile --app editor --position right)" \
  '.status=="verified" and .observed=={"height":875,"width":720,"x":720,"y":25} and .position=="right" and .app=="Editor"'

status=$(c dialog-status --app editor)
check_jq "the sheet" "$status" \
  '.state.dialog and .state.role=="AXSheet" and .state.subrole=="" and .state.title=="Save changes?" and .state.app=="Editor" and .state.bundle_id=="org.example.editor" and .state.pid==812 and (.state.token|test("^[0-9a-f]{64}$")) and (.state|keys|length)==8'
check "the same token" "$(c dialog-status --app editor | jq -r .state.token)" "$(jq -r .state.token <<<"$status")"
check "no such button" "$(c dialog-action Maybe --app editor | jq -c .error)" \
  '{"code":"dialog_action_not_found","message":"exactly one dialog action must match"}'
# presses [FILTER]: the presses in the service's log, through the filter when one is given.
presses() { seen "[.[]|select(.kind==\"ax_action\")|[.action,.element]]${1:+ | $1}"; }
before=$(presses)
check_jq "planned" "$(c dialog-action '  SAVE ' --app editor --dry-run)" \
  '(keys==["before","dry_run","ok","operation","protocol","selected_path_sha256","snapshot_id","status","target_id"]) and .status=="planned" and .selected_path_sha256==null and .before.dialog'
check "nothing pressed" "$(presses)" "$before"
check_jq "saved" "$(c dialog-action Save --app editor)" \
  '.status=="verified" and .verified and .exactly_once and .before.role=="AXSheet" and .after.role=="AXWindow" and .after.title=="Doc 1" and .after.dialog==false and .selected_path_sha256==null'
check "one press" "$(presses ".[($before | length):]")" '[["AXPress","ssave"]]'
check "no sheet now" "$(c dialog-action OK --app editor | jq -c .error)" \
  '{"code":"not_a_dialog","message":"the selected window is not exposed as a native dialog or sheet"}'
check "no such app" "$(c dialog-status --app nosuch | jq -c .error)" \
  '{"code":"dialog_unavailable","message":"no focused or main application window is available"}'

c app-activate files >/dev/null
D=$W
H=$(printf %s "$D/docs/a.txt" | sha256sum | cut -c1-64)
replies=()
replies+=("$(c dialog-action Open --app files --select-path /etc)")
check "a folder" "$(jq -c .error <<<"${replies[-1]}")" \
  '{"code":"select_path_not_found","message":"the selected path must be an existing regular file"}'
replies+=("$(c dialog-action Open --app files --select-path "$D/docs/zzz.txt")")
check "not shown" "$(jq -c .error <<<"${replies[-1]}")" \
  '{"code":"dialog_file_not_visible","message":"the exact file must resolve to one selectable row in the current dialog"}'
lines=$(wc -l <"$V")
replies+=("$(c dialog-action Open --app files --select-path "$D/docs/a.txt" --dry-run)")
check_jq "file planned" "${replies[-1]}" ".status==\"planned\" and .selected_path_sha256==\"$H\""
check "nothing logged" "$(wc -l <"$V")" "$lines"
replies+=("$(c dialog-action Open --app files --select-path "$D/docs/a.txt")")
check_jq "file opened" "${replies[-1]}" \
  ".status==\"verified\" and .selected_path_sha256==\"$H\" and (has(\"commit_method\")|not) and .after.title==\"Files\" and .after.dialog==false"
check "selected, clicked, pressed" \
  "$(tail -n +$((lines + 1)) "$V" | jq -s -c '[.[]|select(.kind=="ax_set" or .kind=="mouse_down" or .kind=="mouse_up" or .kind=="ax_action")|[.kind,.attribute // .action // .x,.element]]')" \
  '[["ax_set","AXSelected","frowa"],["mouse_down",450,"fa"],["mouse_up",450,"fa"],["ax_action","AXPress","fopen"]]'
c app-activate picker >/dev/null
lines=$(wc -l <"$V")
replies+=("$(c dialog-action Open --app picker --select-path "$D/docs/a.txt")")
check_jq "double-clicked" "${replies[-1]}" \
  ".status==\"verified\" and .commit_method==\"exact_file_double_click\" and .selected_path_sha256==\"$H\""
check "click states" "$(tail -n +$((lines + 1)) "$V" | jq -s -c '[.[]|select(.kind=="mouse_up")|.click_state]')" "[1,1,2]"
check "no path in any reply" "$(printf '%s\n' "${replies[@]}" | grep -c "$D/docs")" "0"

echo "== inner calls are not audited"
answers -s "$ORVANEL_AUDIT_PATH" '[.[]|select(.operation=="dialog_action")|.phase]' \
  '[.[]|select(.operation=="act" or .operation=="coordinate_click" or .operation=="double_click")|[.operation,.phase]]'
check_jq "dialog actions audited" "${ANSWER[0]}" \
  '(map(select(.=="intent"))|length)>=3 and (map(select(.=="result"))|length)>=3'
# The one "act" typed above leaves its own pair; the presses and clicks inside dialog actions none.
check "no inner records" "${ANSWER[1]}" '[["act","intent"],["act","result"]]'

echo "== no desktop"
export ORVANEL_DESKTOP=none
check "app list" "$("$E" app-list)" '{"apps":[],"count":0,"ok":true,"operation":"app_list","protocol":"orvanel.local.v1"}'
check "launch" "$("$E" app-launch Foo | jq -r .error.code)" "app_launch_failed"
check "activate" "$("$E" app-activate Foo | jq -r .error.code)" "app_not_found"
check "open" "$("$E" open https://example.org | jq -r .error.code)" "open_failed"
check "dialog" "$("$E" dialog-status | jq -r .error.code)" "dialog_unavailable"
check "move" "$("$E" window-move --x 1 --y 1 | jq -r .error.code)" "accessibility_denied"
check "tile plan" "$("$E" window-tile --position left --dry-run | jq -c .target)" '{"height":0,"width":0,"x":0,"y":0}'
check "scroll" "$("$E" scroll --dy 1 | jq -r .error.code)" "invalid_coordinates"
check "gesture" "$("$E" gesture magnify | jq -c .error)" \
  '{"code":"gesture_failed","message":"XTest could not make the gesture event"}'

verdict
