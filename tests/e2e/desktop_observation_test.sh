#!/usr/bin/env bash
# Desktop observation through the built engine, each command in its own process, against
# the simulated desktop of the acceptance scene and a few variants of it.
set -euo pipefail

source "${ORVANEL_SOURCE_DIR:?}/tests/e2e/e2e_lib.sh"
SCENE=$SOURCE/tests/fixtures/desktop/editor.json
WORK=$(scratch)
own_home "$WORK/home"
export ORVANEL_AUDIT_PATH=$WORK/home/audit/audit.jsonl
mkdir -p "$HOME"
unset ORVANEL_DESKTOP ORVANEL_DESKTOP_LOG

failures=0
# expect NAME EXPECTED_STATUS EXPECTED_OUTPUT COMMAND...: runs the command, compares its
# standard output (after an optional jq filter in $FILTER) and its exit status.
expect() {
  local name=$1 status=$2 expected=$3
  shift 3
  local output actual=0
  output=$("$@" 2>"$WORK/stderr") || actual=$?
  if [ -n "${FILTER:-}" ]; then output=$(printf '%s' "$output" | jq -c "$FILTER"); fi
  if [ "$output" != "$expected" ] || [ "$actual" != "$status" ]; then
    echo "FAIL $name: status $actual (want $status)"
    echo "  got:  $output"
    echo "  want: $expected"
    failures=$((failures + 1))
  fi
}

# No desktop: unset, then "none".
for setting in unset none; do
  if [ "$setting" = none ]; then export ORVANEL_DESKTOP=none; fi
  expect "frontmost/$setting" 1 \
    '{"error":{"code":"frontmost_unavailable","message":"the window manager names no active window"},"ok":false,"protocol":"orvanel.local.v1"}' \
    "$E" frontmost
  FILTER=.error expect "windows/$setting" 1 \
    '{"code":"windows_unavailable","message":"the X server'\''s window list is unavailable"}' "$E" windows
  FILTER=.error expect "focused/$setting" 1 \
    '{"code":"focused_unavailable","message":"focused accessibility element is unavailable"}' "$E" focused
  FILTER=.error expect "targets/$setting" 1 \
    '{"code":"accessibility_denied","message":"Accessibility permission is required"}' "$E" targets --app editor
done

export ORVANEL_DESKTOP=sim:$SCENE
expect frontmost 0 \
  '{"bundle_id":"org.example.editor","name":"Editor","ok":true,"operation":"frontmost","pid":812,"protocol":"orvanel.local.v1"}' \
  "$E" frontmost
FILTER='[.count,.truncated,(.windows[0]|keys)]' expect "windows --limit 0" 0 \
  '[1,true,["app","bounds","layer","pid","title","window_id"]]' "$E" windows --limit 0
FILTER='[.count,.truncated,.windows[0].bounds,.windows[2]]' expect windows 0 \
  '[3,false,{"Height":600,"Width":800,"X":0,"Y":0},{"app":"Editor","bounds":{},"layer":0,"pid":812,"title":"","window_id":13}]' \
  "$E" windows
FILTER='del(.ok,.protocol)' expect focused 0 \
  '{"enabled":true,"frame":{"height":24,"width":200,"x":20,"y":40},"operation":"focused","pid":812,"role":"AXTextField","title":"","value":"hello"}' \
  "$E" focused

FILTER='.snapshot_max_age_ms==15000 and (.snapshot_id|test("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")) and ([.targets[0:2][]|[.label,.score,.role]]==[["Save",150,"AXButton"],["Save As…",150,"AXButton"]]) and .targets[0].target_id=="ax:812:2" and .app_scoped==true and .coverage=="complete" and .visited==7 and .cached==4 and .matched_count==4 and ([.semantic_matches[].label]==["Save","Save As…"]) and .focused_window_bound==true and (.focused_window_token|test("^[0-9a-f]{64}$"))' \
  expect "targets --intent save" 0 true "$E" targets --app editor --intent save
first=$("$E" targets --app editor --intent save)
second=$("$E" targets --app editor --intent save)
same() { jq -r "$1" <<<"$first"; }
if [ "$(same .semantic_fingerprint)" != "$(jq -r .semantic_fingerprint <<<"$second")" ] ||
   [ "$(same .focused_window_token)" != "$(jq -r .focused_window_token <<<"$second")" ] ||
   [ "$(same .snapshot_id)" = "$(jq -r .snapshot_id <<<"$second")" ]; then
  echo "FAIL: two runs must share fingerprint and window token and differ in snapshot id"
  failures=$((failures + 1))
fi

FILTER='.app_scoped==false and .pid==812' expect "targets of the frontmost" 0 true "$E" targets
FILTER='.pid==812 and .app_scoped' expect "targets --app blanks and capitals" 0 true "$E" targets --app "  EDITOR "
FILTER=.error expect "targets ambiguous" 1 \
  '{"code":"app_ambiguous","message":"more than one running application matches org.example"}' "$E" targets --app org.example
FILTER=.error expect "targets not found" 1 \
  '{"code":"app_not_found","message":"no running application matches nosuch"}' "$E" targets --app nosuch
FILTER='[.visited,.coverage,.traversal_truncated,.omitted_children]' expect "targets --max-depth 0" 0 \
  '[1,"partial",true,1]' "$E" targets --app editor --max-depth 0
FILTER='.matched_count==1 and .returned_count==1 and .targets[0].label=="Save As…" and .cached==4' \
  expect "targets filtered" 0 true "$E" targets --app editor --role AXButton --label "  save  AS…"

# Permission and configuration.
jq '.permissions.accessibility=false' "$SCENE" >"$WORK/untrusted.json"
export ORVANEL_DESKTOP=sim:$WORK/untrusted.json
FILTER=.error expect "focused untrusted" 1 \
  '{"code":"focused_unavailable","message":"focused accessibility element is unavailable"}' "$E" focused
FILTER=.pid expect "frontmost untrusted" 0 812 "$E" frontmost
FILTER=.error.code expect "targets untrusted" 1 '"accessibility_denied"' "$E" targets --app editor
FILTER='[.accessibility,.screen_recording]' expect "doctor untrusted" 0 '[false,true]' "$E" doctor
# A session whose accessibility is off until asked: switched on, and the answer says so.
jq '.permissions.accessibility=false | .permissions.accessibility_on_request=true' "$SCENE" >"$WORK/on_request.json"
FILTER='[.ok, .accessibility_enabled_now]' ORVANEL_DESKTOP=sim:$WORK/on_request.json \
  expect "targets switch accessibility on" 0 '[true,true]' "$E" targets --app editor
FILTER='[.accessibility,.screen_recording]' ORVANEL_DESKTOP=sim:$SCENE expect "doctor trusted" 0 '[true,true]' "$E" doctor

printf '{not json' >"$WORK/broken.json"
jq '.apps[0].pid="812"' "$SCENE" >"$WORK/mistyped.json"
for setting in "sim:relative/scene.json" "sim:$WORK/broken.json" "x11" "sim:$WORK/missing.json"; do
  FILTER=.error.code ORVANEL_DESKTOP=$setting expect "configuration $setting" 1 '"desktop_backend_invalid"' "$E" frontmost
done
FILTER=.error.message ORVANEL_DESKTOP=sim:$WORK/mistyped.json expect "mistyped scene" 1 \
  "\"scene $WORK/mistyped.json: apps[0].pid must be an integer\"" "$E" frontmost
FILTER=.error.message ORVANEL_DESKTOP=sim:$SCENE ORVANEL_DESKTOP_LOG=events.jsonl expect "relative log" 1 \
  '"ORVANEL_DESKTOP_LOG must be an absolute path, not events.jsonl"' "$E" frontmost
# Operations that never touch the desktop never read the scene.
FILTER=.ok ORVANEL_DESKTOP=sim:$WORK/broken.json expect "ping with a broken scene" 0 true "$E" ping

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
