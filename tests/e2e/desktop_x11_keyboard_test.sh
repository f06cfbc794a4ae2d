#!/usr/bin/env bash
# Keys go only into the target: the built engine's `act` with a value into a WebKitGTK page's
# field (which takes text only as typed keys) and `type` into a GTK entry, while another
# window covers the target or a prompt (tests/peers/keyboard_prompt_app.py) grabs the
# keyboard, inside a session of its own (tests/x11_session/run_in_session.sh). Nothing meant
# for the target may reach the prompt, and no answer may call such a write done.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
[ -n "${ORVANEL_X11_SESSION:-}" ] || { echo "runs inside tests/x11_session/run_in_session.sh"; exit 1; }
export ORVANEL_DESKTOP=x11
WAIT_SECONDS=120

# start_peer NAME SCRIPT: the peer with its standard input on a pipe ($NAME_IN, a
# descriptor) and its lines in $SCRATCH_ROOT/NAME.out; its pid in $NAME_PID.
start_peer() {
  local name=$1 script=$2 fifo
  fifo=$SCRATCH_ROOT/$name.in
  mkfifo "$fifo"
  exec {descriptor}<>"$fifo"
  /usr/bin/python3 "$SOURCE/tests/peers/$script" <&"$descriptor" >"$SCRATCH_ROOT/$name.out" 2>&1 &
  started_pids+=($!)
  printf -v "${name}_PID" '%s' "$!"
  printf -v "${name}_IN" '%s' "$descriptor"
}
said() { grep -qxF -- "$2" "$SCRATCH_ROOT/$1.out"; }
# last NAME PREFIX: the peer's last line that begins with PREFIX and a blank, without them.
last() { grep -- "^$2 " "$SCRATCH_ROOT/$1.out" | tail -n 1 | cut -d' ' -f2-; }
lines() { grep -c -- "^$2 " "$SCRATCH_ROOT/$1.out"; }

start_peer PAGE webkit_page_app.py
wait_until "the WebKitGTK page's line \"ready\"" said PAGE ready
start_peer PROMPT keyboard_prompt_app.py
wait_until "the prompt owner's line \"ready\"" said PROMPT ready
svc ORVANEL_DESKTOP=x11

# act_on_field VALUE: a fresh snapshot of the page's field and an act with VALUE on it; the
# answer in $R.
act_on_field() {
  local taken
  taken=$("$E" targets --pid "$PAGE_PID" --role AXTextField --label "Your email" --socket "$S")
  check_jq "the page's field is a target" "$taken" '.ok==true and (.targets|length)==1'
  R=$("$E" act "$(jq -r '.targets[0].target_id' <<<"$taken")" --snapshot "$(jq -r .snapshot_id <<<"$taken")" \
    --value "$1" --socket "$S")
}

echo "== the field's window covered by another application's active window"
echo cover >&"$PROMPT_IN"
wait_until "the prompt owner's line \"covering\"" said PROMPT covering
value=$'Zo\u00eb \u00c5ngstr\u00f6m \u6771\u4eac'
act_on_field "$value"
check "the covered field took the value" "$(jq -r '"\(.ok) \(.observed_value)"' <<<"$R")" "true $value"
wait_until "the page's line \"field $value\"" said PAGE "field $value"
check "the covering window got no key" "$(lines PROMPT entry)" "0"

echo "== a prompt holds the keyboard before the first key"
echo "prompt 0" >&"$PROMPT_IN"
wait_until "the prompt owner's line \"prompt grabbed\"" said PROMPT "prompt grabbed"
act_on_field "secret words"
check_jq "the write is refused and says why" "$R" \
  '.ok==false and .error.code=="ax_write_failed" and (.error.message|contains("another window holds the keyboard"))'
check "the prompt got no key" "$(lines PROMPT password)" "0"
check "the field kept its value" "$(last PAGE field)" "$value"
echo close >&"$PROMPT_IN"
wait_until "the prompt owner's line \"prompt closed\"" said PROMPT "prompt closed"

echo "== a prompt takes the keyboard while text is typed"
echo present >&"$PROMPT_IN"
wait_until "the prompt owner's line \"active 1\"" said PROMPT "active 1"
# The prompt is mapped beforehand and grabs the keyboard in the same step as the third key,
# so that X routes every key after that one to it, however late the application reads them.
echo "prompt-at 3" >&"$PROMPT_IN"
wait_until "the prompt owner's line \"prompt armed\"" said PROMPT "prompt armed"
entry_focused() {
  "$E" focused --socket "$S" | jq -e --argjson pid "$PROMPT_PID" '.pid==$pid and .role=="AXTextField"' >/dev/null
}
wait_until "the prompt owner's entry holding the focus" entry_focused
# A text long enough that typing still runs when the application, however loaded, reads the
# third key: the keys it has not read by then were sent before the grab and reach the entry.
text=$(printf 'abcdefghijklmnopqrstuvwxyz0123456789%.0s' $(seq 60))
R=$("$E" type "$text" --expect-value "$text" --socket "$S")
check_jq "typing stops and says so" "$R" \
  '.ok==false and .error.code=="input_focus_changed" and .commit_dispatched==true and .retry_safe==false'
grabbed_again() { [ "$(grep -cxF "prompt grabbed" "$SCRATCH_ROOT/PROMPT.out")" -ge 2 ]; }
wait_until "the prompt owner's second line \"prompt grabbed\"" grabbed_again
typed=$(last PROMPT entry)
check_jq "the entry took the first characters only" "$(jq -n --arg t "$typed" --arg all "$text" \
  '($t|length)>=3 and ($t|length)<($all|length) and ($all|startswith($t))')" '.'
# X tells of a grab only after it began: a key already on its way may still reach the prompt.
# The prompt's text is named, so that a failure says how many keys went past the grab.
prompt_text=$(last PROMPT password)
check "the prompt got at most the key on its way" \
  "$(jq -rn --arg p "$prompt_text" 'if ($p|length)<=1 then "at most one" else "the keys \($p)" end')" "at most one"
echo close >&"$PROMPT_IN"
verdict
