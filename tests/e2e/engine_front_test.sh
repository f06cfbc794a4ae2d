#!/usr/bin/env bash
# The engine's front seen from outside: help texts, namespace routing, usage errors, the
# input-plan failure, the system summary and the refusal to bypass an existing socket path.
source "$(dirname "$0")/lib.sh"
E=${ORVANEL_ENGINE:?}
G="$ORVANEL_SOURCE_DIR/tests/e2e/golden"
source "$(dirname "$0")/own_home.sh"
own_home "$(scratch)"
# The knowledge home of this script's own, in the temp home.
export ORVANEL_KNOWLEDGE_HOME=$HOME/knowledge
unset ORVANEL_BENCHMARK_HEARTBEAT_PATH

# nest N: N nested objects; deep N: an object holding N nested arrays.
nest() { local i s=""; for ((i = 1; i < $1; i++)); do s+='{"a":'; done; s+='{}'; for ((i = 1; i < $1; i++)); do s+='}'; done; printf '%s' "$s"; }
deep() { printf '{"a":%s}' "$(printf '%*s' "$1" '' | tr ' ' '[')"; }

case_name="ping"
run "$E" ping
expect_status 0; expect_err_empty
[[ "$out" =~ ^\{\"ok\":true,\"operation\":\"ping\",\"pid\":[0-9]+,\"protocol\":\"orvanel.local.v1\"\}$'\n'$ ]] || fail "ping: $out"

case_name="top help"
top_help=$(<"$G/top_help.txt")$'\n'
for words in "" "help" "--help" "-h"; do
  run "$E" $words
  expect_status 0; expect_err_empty
  expect_out "$top_help"
done

case_name="namespace help"
computer_help=$(<"$G/computer_help.txt")$'\n'
browser_help=$(<"$G/browser_help.txt")$'\n'
run "$E" computer; expect_status 0; expect_out "$computer_help"
run "$E" computer help; expect_status 0; expect_out "$computer_help"
run "$E" browser help x; expect_status 0; expect_out "$browser_help"
run "$E" browser; expect_status 0; expect_out "$browser_help"
run "$E" chat --help; expect_status 0; expect_out "$(<"$G/chat_help.txt")"$'\n'
[ "$(wc -l <"$G/top_help.txt")" -eq 26 ] && [ "$(wc -l <"$G/computer_help.txt")" -eq 11 ] || fail "golden help sizes"

case_name="usage errors"
usage=$(<"$ORVANEL_SOURCE_DIR/engine/tests/golden/usage.txt")$'\n'
for cmd in "Ping" "help now" "--socket /tmp/s ping" "targets --pid 0" "targets --pid 2147483648" \
           "scroll --dy 10 --x 5" "act T1" "effect-trace []" "web-batch {} --cdp x" "chat-export A1" \
           "await-target --pid 12 --role AXButton --label Save --timeout-ms 2s" "computer help x" \
           "scrollx" "read_text" "route"; do
  run "$E" $cmd
  expect_status 2; expect_out_empty
  [ "$err" = "$usage" ] || fail "'$cmd' did not print the usage text"
done
[ "$(printf '%s' "$usage" | wc -l)" -eq 75 ] || fail "usage text is not 75 lines"

case_name="command help and options that are no options"
for cmd in "targets --help" "notify --help" "notify hello --title T --help" "browser tabs --help" "file-copy --help"; do
  verb=${cmd%% *}; [ "$verb" = browser ] && verb=web-targets
  run "$E" $cmd
  expect_status 0; expect_err_empty
  expect_out "Usage:"$'\n'"$(grep -E "^  orvanel ([^|]* \| )*$verb( |$)" <<<"$usage")"$'\n'
done
run "$E" notify --title T --body B
expect_status 2; expect_err_empty
expect_out '{"error":{"code":"invalid_request","message":"unknown option --body for notify; usage: orvanel notify BODY [--title TITLE] [--dry-run] | say TEXT [--voice VOICE] [--dry-run]"},"ok":false,"protocol":"orvanel.local.v1"}'$'\n'
# Refused before anything is read: standard input is never waited for.
run "$E" type --stdin --bogus </dev/zero
expect_status 2; expect_err_empty
[[ "$out" == *'"message":"unknown option --bogus for type; usage: orvanel type (TEXT | --stdin) '* ]] || fail "type --stdin --bogus: $out"

case_name="namespace failures"
run "$E" browser open
expect_status 2; expect_out_empty
expect_err '{"error":{"code":"unknown_browser_command","message":"Orvanel Browser does not provide '"'"'open'"'"'"},"ok":false,"protocol":"orvanel.local.v1","remote":false}'$'\n'
run "$E" chat nope
expect_status 2; expect_out_empty
expect_err '{"error":{"code":"unknown_chat_command","message":"Orvanel Chat does not provide '"'"'nope'"'"'"},"ok":false,"protocol":"orvanel.local.v1","remote":false}'$'\n'
run "$E" browser a/b
expect_status 2; [[ "$err" == *"does not provide 'a\\/b'"* ]] || fail "slash not escaped: $err"
run "$E" browser $'\xff'
expect_status 2; [[ "$err" == *$'provide \'\xef\xbf\xbd\''* ]] || fail "invalid UTF-8 not replaced: $err"

case_name="input-plan failure"
plan_failure='{"error":{"code":"invalid_input_plan","message":"use input-plan JSON_ARRAY; each step needs op, not kind; do not wrap the array in steps"},"ok":false,"protocol":"orvanel.local.v1"}'$'\n'
for arg in '{"steps":[]}' '' 'nope' '[1]'; do
  if [ -z "$arg" ]; then run "$E" input-plan; else run "$E" input-plan "$arg"; fi
  expect_status 1; expect_err_empty; expect_out "$plan_failure"
done

case_name="system summary"
run "$E" system and more words
expect_status 0
expect_jq out 'keys==["brand","components","local_only","remote_administration","schema"] and .schema=="orvanel.system.v1" and .brand=="Orvanel" and .local_only==true and .remote_administration==false and [.components[].name]==["computer","browser","chat","memory","sessions","sync","code","docs","git","map","usage","library","fetch","tools","vault"] and .components[8].mode=="source_owned_system_git" and .components[14].mode=="source_owned_keychain"'
git_available=false; [ -f /usr/bin/git ] && [ -x /usr/bin/git ] && git_available=true
expect_jq out ".components[8].available==$git_available"
[ "$(printf '%s' "$out" | sed -n 2p)" = '  "brand" : "Orvanel",' ] || fail "pretty layout: $(printf '%s' "$out" | sed -n 2p)"

case_name="local-tool namespaces"
git_help=$'Orvanel git\n\nCommands: status, branches, diff, log, show, search QUERY, compare LEFT RIGHT, stats\n'
for words in "git" "git help" "git --help"; do
  run "$E" $words; expect_status 0; expect_out "$git_help"
done
run "$E" git -h
expect_status 2; expect_out_empty
expect_jq err 'keys==["error","ok","protocol","remote","source_owned"] and .ok==false and .protocol=="orvanel.local-tools.v1" and .source_owned==true and .remote==false'

case_name="knowledge namespaces"
for words in "memory index help" "sessions bogus" "sync"; do
  run "$E" $words
  expect_status 2; expect_out_empty
  expect_jq err 'keys==["error","ok","protocol","remote"] and .ok==false and .protocol=="orvanel.knowledge.v1" and .remote==false'
done

case_name="a namespace word reaches its operation"
run "$E" browser profile --profile /tmp/p
expect_status 1
expect_jq out '.error.code=="profile_inactive" and .ok==false'

case_name="socket path is never bypassed"
F=$(scratch)/f; touch "$F"
run "$E" ping --socket "$F"
expect_status 1
expect_jq out '.error.code=="local_service_unavailable" and (.error.message|startswith("local service socket exists but the request failed; direct fallback refused: ")) and (has("pid")|not)'
runtime="$HOME/.local/share/orvanel/runtime"
mkdir -p "$runtime"; touch "$runtime/orvanel.sock"
run "$E" ping
expect_status 1; expect_jq out '.error.code=="local_service_unavailable"'
run "$E" targets --pid x
expect_status 2; expect_out_empty

case_name="request grammar through the socket route"
built=( "type --dry-run" "key --dry-run" "act --snapshot S7 T3" "app-quit --app Mail" "settle --pid 3000000000"
        "snapshot --pid x" "web-targets --cdp a --profile b" "coordinate-click --x 1e2 --y 0x10"
        "drag --from ,1,,2, --to 3,4 --duration-ms abc" "message-send --app M --recipient R --template Hi --started-uptime-ns abc" )
for cmd in "${built[@]}"; do
  run "$E" $cmd
  [ "$status" -eq 1 ] || fail "'$cmd' gave status $status: ${err:0:200}"
done
for doc in "$(nest 512)" '{"a":"\ud800"}'; do
  run "$E" effect-trace "$doc"; [ "$status" -eq 1 ] || fail "effect-trace of a valid document gave $status"
done
for doc in "$(nest 513)" "$(deep 60000)"; do
  run "$E" effect-trace "$doc"; [ "$status" -eq 2 ] || fail "effect-trace of an over-deep document gave $status"
done
rm -f "$runtime/orvanel.sock"

finish
