#!/usr/bin/env bash
# Observing and acting on the simulated desktop through the local service: the service owns
# the desktop, so its state, the snapshot cache and the observations carry from one command to
# the next; a broken desktop setting keeps the service from starting at all.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

SCENE=$SOURCE/tests/fixtures/desktop/editor.json
W=$(scratch)
printf '{not json' >"$W/broken.json"
jq '.apps[0].pid="812"' "$SCENE" >"$W/mistyped.json"

echo "== a broken desktop setting stops serve before it binds"
# setting | event log setting | what the message must be
while IFS='|' read -r setting log message; do
  socket=$W/refused/s.sock
  out=$(ORVANEL_DESKTOP=$setting ORVANEL_DESKTOP_LOG=$log timeout 10 "$E" serve --socket "$socket" 2>/dev/null)
  status=$?
  check_jq "serve with $setting $log" "$out" \
    ".ok==false and .error.code==\"desktop_backend_invalid\" and (.error.message|$message)"
  check "status and no socket for $setting $log" "$status $([ -e "$socket" ] && echo bound || echo none)" "1 none"
done <<TABLE
wayland||.=="ORVANEL_DESKTOP must be none, x11 or sim: followed by an absolute scene path, not wayland"
sim:relative/scene.json||.=="ORVANEL_DESKTOP names a scene by a relative path: relative/scene.json"
sim:$W/broken.json||startswith("scene $W/broken.json: ")
sim:$W/missing.json||startswith("scene $W/missing.json: ")
sim:$W/mistyped.json||.=="scene $W/mistyped.json: apps[0].pid must be an integer"
sim:$SCENE|events.jsonl|.=="ORVANEL_DESKTOP_LOG must be an absolute path, not events.jsonl"
TABLE

LOG=$W/events.jsonl
svc ORVANEL_DESKTOP="sim:$SCENE" ORVANEL_DESKTOP_LOG="$LOG"
# The commands' own setting names a broken scene: a forwarded command must never read it,
# since the service's desktop is the one that counts.
export ORVANEL_DESKTOP=sim:$W/broken.json
c() { "$E" "$@" --socket "$S"; }
events() { if [ -s "$LOG" ]; then jq -s -c . "$LOG"; else echo "[]"; fi; }

echo "== doctor reports the service's desktop"
check "doctor" "$(c doctor | jq -c '[.accessibility,.screen_recording]')" "[true,true]"

echo "== targets, then act"
R=$(c targets --app editor --intent save)
T=$(jq -r '.targets[0].target_id' <<<"$R")
I=$(jq -r .snapshot_id <<<"$R")
check_jq "dry run plans" "$(c act "$T" --snapshot "$I" --dry-run)" \
  '.status=="planned" and .dry_run==true and .label=="Save" and .role=="AXButton" and .app=="Editor" and .bundle_id=="org.example.editor" and .app_scoped==true and (has("exactly_once")|not)'
check "dry run acts on nothing" "$(events)" "[]"
check_jq "press" "$(c act "$T" --snapshot "$I")" \
  '.status=="dispatched" and .verb=="press" and .exactly_once==true and .verified==false and .commit_dispatched==true and .retry_safe==false and .foreground_classification=="unchanged" and .foreground_before.pid==812 and (has("dry_run")|not)'
check_jq "one press in the event log" "$(events)" \
  'length==1 and (.[0]|.kind=="ax_action" and .action=="AXPress" and .element=="save" and .pid==812 and .result==0)'
out=$(c act "$T" --snapshot "$I"); status=$?
check "the same act again" "$out $status" \
  '{"error":{"code":"stale_snapshot","message":"snapshot does not match the current target cache"},"ok":false,"protocol":"orvanel.local.v1"} 1'

echo "== set, read back, and a verb with the wrong case"
R=$(c targets --app editor --role AXTextField)
F=$(jq -r '.targets[0].target_id' <<<"$R")
check_jq "set" "$(c act "$F" --snapshot "$(jq -r .snapshot_id <<<"$R")" --verb set --value abc)" \
  '.status=="verified" and .verified==true and .verb=="set" and .observed_value=="abc"'
check_jq "the write in the event log" "$(events)" \
  'length==2 and (.[1]|.kind=="ax_set" and .element=="field" and .attribute=="AXValue" and .value=="abc" and .result==0)'
check "the desktop keeps the value" "$(c focused | jq -r .value)" "abc"
R=$(c targets --app editor --intent save)
out=$(c act "$(jq -r '.targets[0].target_id' <<<"$R")" --snapshot "$(jq -r .snapshot_id <<<"$R")" --verb Press)
status=$?
check "verb Press" "$(jq -c .error <<<"$out") $status" \
  '{"code":"invalid_verb","message":"supported verbs are auto, press, set, or an advertised AX action"} 1'

echo "== compact differences between commands"
C1=$(c targets --app editor --compact)
C2=$(c targets --app editor --compact)
check_jq "nothing changed" "$C2" \
  ".diff.base_snapshot_id==\"$(jq -r .snapshot_id <<<"$C1")\" and .diff.added==[] and .diff.changed==[] and .diff.removed==[] and .diff.added_count==0 and .diff.changed_count==0 and .diff.removed_count==0 and .diff.truncated==false and .diff.unchanged_count==.cached"
field=$(jq -c '[.targets[]|select(.role=="AXTextField")][0]' <<<"$C2")
check_jq "set xyz" "$(c act "$(jq -r .target_id <<<"$field")" --snapshot "$(jq -r .snapshot_id <<<"$C2")" --verb set --value xyz)" \
  '.status=="verified"'
check_jq "the field changed" "$(c targets --app editor --compact)" \
  ".diff.changed==[$(jq -c .semantic_id <<<"$field")] and .diff.added==[] and .diff.removed==[] and .diff.unchanged_count==3"
out=$(c targets --app editor --since 00000000-0000-0000-0000-000000000000); status=$?
check "unknown baseline" "$(jq -c .error <<<"$out") $status" \
  '{"code":"baseline_not_found","message":"the requested compact target baseline is unavailable for this app"} 1'

echo "== a press that brings another application to the front"
R=$(c targets --app mail)
check_jq "send" "$(c act "$(jq -r '.targets[]|select(.label=="Send")|.target_id' <<<"$R")" --snapshot "$(jq -r .snapshot_id <<<"$R")")" \
  '.status=="dispatched_with_focus_side_effect" and .verified==false and .foreground_side_effect==true and .foreground_unchanged==false and .foreground_classification=="target_focus_side_effect" and .foreground_before.pid==812 and .foreground_after.pid==900 and .commit_dispatched==true'
check "Mail is in front" "$(c frontmost | jq .pid)" "900"

verdict
