#!/usr/bin/env bash
# Input plans, undo, trajectories, profiles and effect traces through the command line and
# the service on the simulated desktop: what lasts across requests only inside the service
# (the undo stack, a recording), the files a recording writes and a replay reads, and the
# event log that shows what reached the desktop.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

T=$(scratch)
export ORVANEL_DESKTOP=sim:$SOURCE/tests/fixtures/desktop/plans.json
export ORVANEL_PROFILE_HOME=$T/profiles
jq '.timeline=[{"at_ms": 10, "effects": [{"focus": "field2"}]}]' \
  "$SOURCE/tests/fixtures/desktop/plans.json" >"$T/F.json"
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

echo "== input plans in a process of their own"
L=$T/plan.jsonl
out=$(ORVANEL_DESKTOP_LOG=$L "$E" input-plan '[]'); status=$?
check "an empty plan" "$out" \
  '{"error":{"code":"invalid_input_plan","message":"input plan requires between 1 and 32 JSON operation objects"},"ok":false,"protocol":"orvanel.local.v1"}'
check "its status" "$status" "1"
out=$(ORVANEL_DESKTOP_LOG=$L "$E" input-plan '[{"op":"key","key":"right"}]' --observe-after semantic --pid 4242)
check_jq "a dead pid" "$out" '.error.message=="observe_after requires a live positive application pid"'
check "nothing reached the desktop" "$(lines "$L")" "0"
check_jq "a plan runs" "$(ORVANEL_DESKTOP_LOG=$L "$E" input-plan '[{"op":"type","text":"hi"},{"op":"key","key":"right"}]')" \
  '.status=="completed" and .completed_steps==2 and [.receipts[].operation]==["type","key"]'
rm -f "$L"
out=$(ORVANEL_DESKTOP=sim:$T/F.json ORVANEL_DESKTOP_LOG=$L "$E" input-plan \
  '[{"op":"type","text":"hi"},{"op":"key","key":"right"},{"op":"key","key":"cmd+a"}]'); status=$?
check "a moved focus ends the plan" "$status" "1"
check_jq "the refused chord" "$out" \
  '.error.code=="input_plan_step_failed" and .failed_step==3 and .receipts[2].error.code=="input_focus_changed"'
check "no cmd+a posted" "$(jq -s -c '[.[]|select(.kind=="key_down" and .flags==1048576)]|length' "$L")" "0"
check_jq "undo in its own process finds nothing" "$("$E" undo)" '.error.code=="undo_empty"'

echo "== undo through the service"
svc ORVANEL_DESKTOP_LOG="$T/events.jsonl"
L=$T/events.jsonl
c() { "$E" "$@" --socket "$S"; }
press() {
  local targets
  targets=$(c targets --app mail --label "$1")
  c act "$(jq -r '.targets[0].target_id' <<<"$targets")" --snapshot "$(jq -r .snapshot_id <<<"$targets")" >/dev/null
}
c clipboard-write first >/dev/null
c clipboard-write second >/dev/null
check_jq "clipboard undo" "$(c undo)" '.inverse_operation=="clipboard_write" and .remaining==1 and .verified==true'
check "the old text is back" "$(c clipboard-read | jq -r .text)" "first"
check_jq "then a clear" "$(c undo)" '.inverse_operation=="clipboard_clear" and .remaining==0'
check "empty" "$(c undo)" \
  '{"error":{"code":"undo_empty","message":"no reversible local operation is available"},"ok":false,"protocol":"orvanel.local.v1"}'
c type hi >/dev/null
check "planned" "$(c undo --dry-run)" '{"ok":true,"operation":"undo","protocol":"orvanel.local.v1","remaining":1,"status":"planned"}'
press send
before=$(lines "$L")
check "another application in front" "$(c undo)" \
  '{"error":{"code":"undo_target_changed","message":"the application, window or field of this undo entry is no longer in front; nothing was undone"},"ok":false,"protocol":"orvanel.local.v1"}'
check "nothing posted" "$(lines "$L")" "$before"
press back
before=$(lines "$L")
check_jq "typing undone" "$(c undo)" '.status=="completed" and .receipt.key=="cmd+z" and .remaining==0'
check "one chord to Editor" "$(tail -n +$((before + 1)) "$L" | jq -s -c '[.[]|select(.kind=="key_down" or .kind=="key_up")|[.kind,.pid,.key_code,.flags]]')" \
  '[["key_down",812,6,1048576],["key_up",812,6,1048576]]'
check_jq "a window move" "$(c window-move --x 50 --y 60)" '.ok'
press send
check_jq "its window is behind" "$(c undo)" '.error.code=="undo_target_changed"'
press back
before=$(lines "$L")
check_jq "window restored" "$(c undo)" '.inverse_operation=="window_restore_geometry" and .receipt.operation=="window_resize"'
check "position then size" "$(tail -n +$((before + 1)) "$L" | jq -s -c '[.[]|select(.kind=="ax_set")|[.attribute,.element]]')" \
  '[["AXPosition","w1"],["AXSize","w1"]]'
c app-activate mail >/dev/null
check_jq "activation undone" "$(c undo)" '.inverse_operation=="app_activate" and .remaining==0'
check "Editor in front" "$(c frontmost | jq .pid)" "812"

echo "== recording and replay through the service"
check_jq "start" "$(c trajectory-record-start)" '.recording==true and .name=="trajectory"'
c type hi >/dev/null
c key nokey >/dev/null
c key right --dry-run >/dev/null
c clipboard-write x >/dev/null
c input-plan '[{"op":"key","key":"right"}]' >/dev/null
out=$(c trajectory-record-stop --output "$T/t.json")
check_jq "the steps" "$out" '.trajectory.schema=="orvanel.trajectory.v1" and [.trajectory.steps[].op]==["type","key"]'
check "owner-only" "$(stat -c %a "$T/t.json")" "600"
check "the file is the document" "$(cat "$T/t.json")" "$(jq -c .trajectory <<<"$out" | sed 's#/#\\/#g')"
remaining=$(c undo --dry-run | jq .remaining)
check_jq "replay" "$(c trajectory-replay "$T/t.json")" '.status=="completed" and .completed_steps==2'
check "replayed steps leave no undo entry" "$(c undo --dry-run | jq .remaining)" "$remaining"
ln -s "$T/t.json" "$T/link.json"
check_jq "a link is refused" "$(c trajectory-replay "$T/link.json")" '.error.code=="trajectory_read_failed"'
c trajectory-record-start >/dev/null
c type x >/dev/null
check_jq "a relative output keeps the steps" "$(c trajectory-record-stop --output rel/t.json)" \
  '.error.code=="invalid_trajectory_path" and .trajectory.steps[0].text=="x"'
check_jq "and ends the recording" "$(c trajectory-record-stop)" '.error.code=="trajectory_not_recording"'

echo "== profiles"
check "an empty folder" "$("$E" profile-list)" \
  '{"count":0,"ok":true,"online_registry":false,"operation":"profile_list","profiles":[],"protocol":"orvanel.local.v1","registry":"local_files_only"}'
check "made owner-only" "$(stat -c %a "$ORVANEL_PROFILE_HOME")" "700"
echo '{"steps":[{"op":"key","key":"right"}],"note":"n"}' >"$ORVANEL_PROFILE_HOME/daily.json"
check_jq "run" "$("$E" profile-run daily --dry-run)" '.operation=="trajectory_replay" and .status=="planned"'
chmod 770 "$ORVANEL_PROFILE_HOME"
check_jq "a shared folder is not listed" "$("$E" profile-list)" '.error.code=="profile_list_failed"'
check_jq "nor read" "$("$E" profile-show daily)" '.error.code=="profile_not_found"'
chmod 700 "$ORVANEL_PROFILE_HOME"
check_jq "private again" "$("$E" profile-show daily)" '.profile.note=="n"'

echo "== effect traces"
check_jq "a pointer move" "$("$E" effect-trace '{"op":"pointer_move","x":40,"y":40}')" \
  '.changed==true and .before.pointer=={"x":600,"y":380} and .after.pointer=={"x":40,"y":40}'
check_jq "a key" "$("$E" effect-trace '{"op":"key","key":"right"}')" '.changed==false and .elapsed_ms==30'
c effect-trace '{"op":"type","text":"x"}' >/dev/null
check_jq "a traced step is undone" "$(c undo)" '.status=="completed" and .inverse_operation=="key"'

verdict
