#!/usr/bin/env bash
# message-send through the built engine on simulated chat windows, each command in its own
# process: the one send it posts, what the event log shows of it, the refusals before
# anything is written and the failures around the send. The clock is virtual, so every
# answer is the same each run.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
SCENE=$SOURCE/tests/fixtures/desktop/chat.json
W=$(scratch)
L=$W/events.jsonl
COMPOSER='.apps[0].children[0].children[0].children[1].children[2]'
jq '.apps[0].refuse_notifications=["AXCreated","AXValueChanged","AXTitleChanged","AXSelectedTextChanged"]' \
  "$SCENE" >"$W/polling.json"
jq "$COMPOSER |= del(.actions, .on)" "$SCENE" >"$W/return.json"
jq "$COMPOSER.value=\"draft\"" "$SCENE" >"$W/draft.json"
jq "$COMPOSER.on={\"set:AXValue\": [{\"fail\": -25200}]}" "$SCENE" >"$W/writefail.json"
jq "$COMPOSER.on={\"AXConfirm\": [{\"fail\": -25204}]}" "$SCENE" >"$W/confirmfail.json"
jq 'del(.apps[0].frontmost) | .apps[1].frontmost=true' "$SCENE" >"$W/background.json"
jq '.permissions.accessibility=false' "$SCENE" >"$W/untrusted.json"

# send SCENE ARGS...: a message (TEMPLATE, else "hello") to RECIPIENT (else "Design Team")
# on a fresh event log; the output in OUT and the status in RC.
send() {
  local scene=$1
  shift
  rm -f "$L"
  RC=0
  OUT=$(ORVANEL_DESKTOP=sim:$scene ORVANEL_DESKTOP_LOG=$L "$E" message-send --app chat \
    --recipient "${RECIPIENT:-Design Team}" --template "${TEMPLATE:-hello}" "$@" 2>/dev/null) || RC=$?
}
exactly() { printf '{"error":{"code":"%s","message":"%s"},"ok":false,"protocol":"orvanel.local.v1"}' "$1" "$2"; }
events() { [ -s "$L" ] && jq -c '[.kind, .element, .attribute // .action // .key_code, .result]' "$L" || true; }
log_lines() { [ -s "$L" ] && wc -l <"$L" || echo 0; }

# A delivered send.
send "$SCENE" --no-activate
check "delivered status" "$RC" 0
check_jq "delivered" "$OUT" '.operation=="message_send" and .status=="delivered" and .verified==true
  and .completion=="delivered" and .sent_proof_new==true and .delivery_proof_new==true
  and .send_backend=="ax_confirm" and .verification_mode=="event_driven_ax_with_polling"
  and .verification_scans==3 and .verification_elapsed_ms==60 and .exactly_once==true
  and .commit_dispatched==true and .retry_safe==false and .recipient_verified==true
  and .conversation_bound==true and .composer_empty_before_write==true and .traversal_truncated==false
  and .message_sha256=="2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"
  and .message_utf8_bytes==5 and .reported_elapsed_seconds==null and .elapsed_ms_at_dispatch==null'
check "delivered posts the draft and one confirm" "$(events | jq -sc .)" \
  '[["ax_set","composer","AXFocused",0],["ax_set","composer","AXValue",0],["ax_action","composer","AXConfirm",0]]'
check "the draft written" "$(jq -sc '.[1].value' "$L")" '"hello"'
send "$W/polling.json" --no-activate
check_jq "delivered by polling" "$OUT" '.status=="delivered" and .verification_mode=="bounded_polling"
  and .verification_scans==2 and .verification_elapsed_ms==100'
send "$SCENE" --no-activate --dry-run
check_jq "planned" "$OUT" '.status=="planned" and .dry_run==true and .visited==11 and .composer_empty==true
  and .exactly_once==true and .verified==false and .traversal_truncated==false'
check "a plan posts nothing" "$(log_lines)" 0

# Return key and activation.
send "$W/return.json" --no-activate --completion sent --timeout-ms 250
check "Return status" "$RC" 0
check_jq "Return" "$OUT" '.status=="sent_unverified" and .verified==false and .send_backend=="guarded_return_key"
  and .commit_dispatched==true and .retry_safe==false and .verification_elapsed_ms>=250'
check "one Return into the general input stream" \
  "$(jq -sc 'map(select(.kind!="ax_set")) | map([.kind, .key_code, .flags, .pid])' "$L")" \
  '[["key_down",36,0,null],["key_up",36,0,null]]'
check "the draft comes before the Return" "$(jq -sc 'map(.kind)' "$L")" '["ax_set","ax_set","key_down","key_up"]'
send "$W/background.json"
check_jq "activated and delivered" "$OUT" '.status=="delivered"'
check "the activation comes first" "$(head -n 1 "$L" | jq -c '[.kind, .pid, .options, .result]')" \
  '["app_activate",700,["ignoring_other_apps"],0]'
send "$W/background.json" --no-activate
check "in the background" "$OUT" "$(exactly frontmost_mismatch 'the messaging app could not be bound as frontmost')"
check "in the background posts nothing" "$(log_lines)" 0

# The binding refuses before anything is written.
unique="recipient and composer must bind uniquely inside the same conversation container"
refused() {
  check "$1 status" "$RC" 1
  check "$1 posts nothing" "$(log_lines)" 0
}
RECIPIENT="Support Desk" send "$SCENE" --no-activate
check "a name only in the list" "$OUT" "$(exactly conversation_binding_ambiguous "$unique (recipients=1, composers=1, bindings=0)")"
refused "a name only in the list"
RECIPIENT="Night Shift" send "$SCENE" --no-activate
check "an unknown recipient" "$OUT" "$(exactly recipient_not_found "$unique (recipients=0, composers=1, bindings=0)")"
refused "an unknown recipient"
send "$SCENE" --no-activate --max-nodes 3
check_jq "a small budget" "$OUT" '.error.code=="ui_tree_truncated"
  and (.error.message|test("^the bounded Accessibility scan omitted [0-9]+ children; increase max_nodes$"))'
refused "a small budget"
send "$W/draft.json" --no-activate
check "a draft" "$OUT" "$(exactly composer_not_empty 'an existing draft was preserved; no message was sent')"
refused "a draft"
send "$SCENE" --no-activate --completion Delivered
check "a completion in capitals" "$OUT" "$(exactly invalid_completion 'completion must be sent or delivered')"
refused "a completion in capitals"
send "$W/untrusted.json" --no-activate --completion Delivered
check "a completion in capitals, untrusted" "$OUT" "$(exactly invalid_completion 'completion must be sent or delivered')"
send "$W/untrusted.json" --no-activate
check "untrusted" "$OUT" "$(exactly accessibility_denied 'Accessibility permission is required')"
refused "untrusted"
TEMPLATE="   " send "$SCENE" --no-activate
check "a blank template" "$OUT" "$(exactly invalid_request 'message-send requires app, recipient, and a non-empty template')"
refused "a blank template"

# Failures around the send.
send "$W/writefail.json" --no-activate
check "a failed write" "$OUT" "$(exactly composer_write_failed 'the exact message draft could not be verified; no send key was posted')"
check "a failed write posts no send" "$(events | jq -sc .)" \
  '[["ax_set","composer","AXFocused",0],["ax_set","composer","AXValue",-25200]]'
send "$W/confirmfail.json" --no-activate
check "a failed confirm status" "$RC" 1
check_jq "a failed confirm is marked dispatched" "$OUT" '.error=={"code":"ax_confirm_failed","message":"the composer advertised AXConfirm but dispatch failed"}
  and .commit_dispatched==true and .retry_safe==false'
check "a failed confirm was performed once" "$(tail -n 1 "$L" | jq -c '[.kind, .action, .result]')" '["ax_action","AXConfirm",-25204]'
check "a failed confirm is the last line" "$(jq -sc 'map(select(.kind=="ax_action")) | length' "$L")" 1
TEMPLATE='t={{elapsed_seconds}}' send "$SCENE" --no-activate
check "an elapsed template without a clock" "$OUT" "$(exactly benchmark_clock_required 'the elapsed template requires the shared monotonic harness clock')"
TEMPLATE='t={{elapsed_seconds}}' send "$SCENE" --no-activate --started-uptime-ns 18446744073709551615
check "a start in the future" "$OUT" "$(exactly invalid_benchmark_clock 'the shared monotonic start is in the future')"
TEMPLATE='t={{elapsed_seconds}}' send "$SCENE" --no-activate --started-uptime-ns 0 --completion sent --timeout-ms 250
check_jq "an elapsed template" "$OUT" '(.reported_elapsed_seconds|type)=="number" and .reported_elapsed_seconds==(.reported_elapsed_seconds|floor)
  and (.elapsed_ms_at_dispatch|type)=="number"'
n=$(printf '%s' "$OUT" | jq .reported_elapsed_seconds)
check "the elapsed seconds written" "$(jq -sc 'map(select(.attribute=="AXValue")) | map(.value)' "$L")" "[\"t=$n\"]"

verdict
