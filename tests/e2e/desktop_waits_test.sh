#!/usr/bin/env bash
# wait, click-text, await-target and settle through the built engine on the simulated
# desktop, each command in its own process; recognition is real (tesseract on the drawn
# framebuffer) and the clock virtual, so every answer and "elapsed_ms" is the same each run.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
SCENE=$SOURCE/tests/fixtures/desktop/waits.json
W=$(scratch)
jq '.permissions.screen_capture=false' "$SCENE" >"$W/nocapture.json"
L=$W/events.jsonl

# run SCENE ARGS...: a fresh event log; the output in OUT and the status in RC.
run() {
  local scene=$1
  shift
  rm -f "$L"
  RC=0
  OUT=$(ORVANEL_DESKTOP=sim:$scene ORVANEL_DESKTOP_LOG=$L "$E" "$@" 2>/dev/null) || RC=$?
}
exactly() { printf '{"error":{"code":"%s","message":"%s"},"ok":false,"protocol":"orvanel.local.v1"}' "$1" "$2"; }
events() { [ -s "$L" ] && jq -c '{kind, button, x, y}' "$L" || true; }

run "$SCENE" wait
check "wait without a condition" "$OUT" "$(exactly invalid_request 'wait requires text, app, or changed=true')"
run "$SCENE" wait --text ready --timeout-ms 1000
check_jq "wait for text" "$OUT" '.operation=="wait" and .status=="observed" and .condition=="text" and .elapsed_ms==150'
run "$SCENE" wait --changed --region 280,0,100,65
check_jq "wait for a change" "$OUT" '.condition=="changed" and .elapsed_ms==150'
run "$SCENE" wait --changed --region 0,100,100,100 --timeout-ms 300
check "an unchanged region" "$OUT" "$(exactly wait_timeout 'the requested state was not observed before the bounded deadline')"
run "$SCENE" wait --changed --region 1,2,3
check "a malformed region" "$OUT" "$(exactly invalid_region 'region must be finite x,y,width,height with positive size')"
run "$SCENE" wait --app mail
check_jq "wait for an application" "$OUT" '.condition=="app"'
run "$SCENE" wait --app org.example --timeout-ms 100
check_jq "three applications contain the name" "$OUT" '.error.code=="wait_timeout"'
run "$W/nocapture.json" wait --changed
check "no screen capture" "$OUT" "$(exactly capture_failed 'wait-for-change could not capture the initial state')"

run "$SCENE" click-text Proceed --dry-run
check_jq "click-text plan" "$OUT" '.operation=="click_text" and .status=="planned" and .dry_run==true and .x>=60 and .x<=160
  and .y>=20 and .y<=55 and (.match.text|test("Proceed"))'
check "click-text plan posts nothing" "$(events)" ""
x=$(printf '%s' "$OUT" | jq .x)
y=$(printf '%s' "$OUT" | jq .y)
run "$SCENE" click-text Proceed
check_jq "click-text" "$OUT" '.status=="dispatched_unverified" and .exactly_once==true and .verified==false'
check "click-text posts one click" "$(events | jq -sc 'map([.kind, .button])')" '[["mouse_down",0],["mouse_up",0]]'
check "click-text clicks the planned point" "$(events | jq -sc "all(.x==$x and .y==$y)")" true
run "$SCENE" click-text e
check "click-text ambiguous" "$OUT" "$(exactly text_ambiguous 'exactly one OCR text match is required')"
run "$SCENE" click-text zebra
check "click-text not found" "$OUT" "$(exactly text_not_found 'exactly one OCR text match is required')"
run "$SCENE" click-text Proceed --expect-text ready --timeout-ms 1000
check_jq "click-text verified" "$OUT" '.status=="verified" and .verified==true and .exactly_once==true and .postcondition.condition=="text"'
run "$SCENE" click-text Proceed --expect-text zzzz --timeout-ms 200
check "click-text unverified status" "$RC" 0
check_jq "click-text unverified" "$OUT" '.ok==true and .status=="dispatched_unverified" and .retry_safe==false and .postcondition.error.code=="wait_timeout"'
run "$SCENE" click-text Proceed --expect-app Mail
check "click-text expected app" "$OUT" "$(exactly frontmost_mismatch 'expected Mail, found Editor')"
check "click-text refused posts nothing" "$(events)" ""

run "$SCENE" await-target --pid 812 --role AXButton --label go --poll-ms 100 --timeout-ms 1000
check_jq "await-target" "$OUT" '.ok==true and .operation=="await_target" and .status=="observed" and .verified==true
  and .polls==3 and .elapsed_ms==200 and .verification_scope=="unique_enabled_ax_target"
  and .predicate=={"count":1,"enabled":true,"label":"go","role":"AXButton"} and .dispatch=="none"
  and .retry_safe==true and .wait_strategy=="bounded_polling" and .task_complete==false
  and .timeout_ms==1000 and .poll_ms==100 and .targets[0].label=="Go"'
run "$SCENE" await-target --pid 812 --role AXButton --label go --timeout-ms 150 --poll-ms 50
check "await-target timeout status" "$RC" 1
check_jq "await-target timeout" "$OUT" '.status=="timeout" and .polls==3
  and .error=={"code":"await_target_timeout","message":"the unique enabled target was not observed before the deadline"}'
run "$SCENE" await-target --pid 812 --role AXButton --label ok
check_jq "await-target ambiguous" "$OUT" '.status=="ambiguous" and .polls==1
  and .error=={"code":"await_target_ambiguous","message":"more than one exact target matches; refine the scope"}'
run "$SCENE" await-target --pid 812 --role Button --label go
check "await-target role" "$OUT" "$(exactly invalid_request 'await-target requires an exact PID, AX role and nonempty label')"
run "$SCENE" await-target --pid 812 --role AXButton --label go --timeout-ms 49
check "await-target limits" "$OUT" "$(exactly invalid_request 'await-target observation limits are out of range')"

run "$SCENE" settle --pid 812
check_jq "settle" "$OUT" '.status=="stable" and .polls==10 and .elapsed_ms==450 and .quiet_ms==250 and .poll_ms==50
  and .pid_bound==true and .window_bound==true and .stabilization_only==true and .task_postcondition==false
  and .ax_busy_exposed==false and .ax_busy==null'
run "$SCENE" settle --pid 812 --timeout-ms 150
check "settle timeout status" "$RC" 1
check_jq "settle timeout" "$OUT" '.status=="timeout" and .polls==3
  and .error=={"code":"settle_timeout","message":"the bound UI did not remain quiet before the bounded timeout"}
  and .stabilization_only==true'

verdict
