#!/usr/bin/env bash
# Where the programs keep their files in a home of their own: a fresh run leaves no
# "~/Library", the service's default socket lies in the user's own runtime folder, and a
# home of the older "~/Library" layout is carried over to the XDG folders at the first run
# of each program with every record intact (a knowledge store with a session and a memory
# entry, the audit log, a chat archive, the app's data and preferences).
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
PROBE=${ORVANEL_PROBE:?}
export TZ=UTC
unset ORVANEL_AUDIT_PATH ORVANEL_CHAT_HOME CORVANTIS_TEST CORVANTIS_DEFAULTS_SUITE CORVANTIS_CHATS_DIR
OUT=$(scratch)
mode() { stat -c %a "$1"; }

# --- a fresh home -------------------------------------------------------------------------
"$E" type x >/dev/null 2>&1
printf '[12/01/2024, 10:15:29] North Desk: Hello\n' >"$OUT/trip.txt"
"$E" chat-ingest "$OUT/trip.txt" >/dev/null
"$PROBE" prefs set userName '"Bo"' >/dev/null
check "fresh: no Library" "$(ls -A "$HOME" | grep -c '^Library$')" "0"
check "fresh: the audit log's place" "$(mode "$XDG_STATE_HOME/orvanel")" "700"
check "fresh: the chats' place" "$(ls "$XDG_DATA_HOME/orvanel/chats" | wc -l)" "1"
check "fresh: the preferences' place" \
  "$(jq -r .userName "$XDG_CONFIG_HOME/orvanel-corvantis/org.orvanel.corvantis.json")" "Bo"

# The service's socket: in the user's own runtime folder, else in the data folder.
RUNTIME=$(scratch)
chmod 700 "$RUNTIME"
XDG_RUNTIME_DIR=$RUNTIME background "$E" serve >"$OUT/serve.out" 2>&1
wait_until "the socket in the runtime folder" is_socket "$RUNTIME/orvanel/orvanel.sock"
check "runtime socket folder owner-only" "$(mode "$RUNTIME/orvanel")" "700"
check_jq "a command finds the service there" "$(XDG_RUNTIME_DIR=$RUNTIME "$E" ping)" \
  ".pid == ${started_pids[-1]}"
check_jq "doctor names the folders" "$(XDG_RUNTIME_DIR=$RUNTIME "$E" doctor)" \
  ".folders == {\"data\": \"$XDG_DATA_HOME/orvanel\", \"logs\": \"$XDG_STATE_HOME/orvanel\",
    \"service_socket\": \"$RUNTIME/orvanel/orvanel.sock\"}"
chmod 755 "$RUNTIME"
check_jq "a runtime folder open to others is not used" "$(XDG_RUNTIME_DIR=$RUNTIME "$E" doctor)" \
  ".folders.service_socket == \"$XDG_DATA_HOME/orvanel/runtime/orvanel.sock\""
check_jq "memory doctor names the store" "$("$E" memory doctor)" \
  ".store == \"$ORVANEL_KNOWLEDGE_HOME\""

# --- a home of the older layout -----------------------------------------------------------
own_home "$(scratch)"
unset ORVANEL_AUDIT_PATH
MADE=$(scratch)  # the older layout is made here, then put in place in one go
mkdir -p "$ORVANEL_CODEX_SESSIONS_ROOT/2026/01/01"
printf '%s\n' \
  '{"type":"session_meta","timestamp":"2026-01-01T10:00:00Z","payload":{"id":"cx-old","cwd":"/w/old"}}' \
  '{"type":"response_item","timestamp":"2026-01-01T10:00:01Z","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"carried over intact"}]}}' \
  >"$ORVANEL_CODEX_SESSIONS_ROOT/2026/01/01/rollout-old.jsonl"
K=(env ORVANEL_KNOWLEDGE_HOME="$MADE/data/knowledge" ORVANEL_AUDIT_PATH="$MADE/logs/audit.jsonl")
"${K[@]}" "$E" memory index >/dev/null
"${K[@]}" "$E" memory remember note "Kept across the move" --body first >/dev/null
"${K[@]}" "$E" type x >/dev/null 2>&1
ORVANEL_CHAT_HOME=$MADE/data/chats "$E" chat-ingest "$OUT/trip.txt" >/dev/null
before_status=$("${K[@]}" "$E" memory status | jq -c '[.sessions, .messages, .blocks]')
before_chats=$(ORVANEL_CHAT_HOME=$MADE/data/chats "$E" chat-list)
before_audit=$(cat "$MADE/logs/audit.jsonl")
mkdir -p "$MADE/app/skills" "$MADE/prefs"
printf '{"name":"kept"}' >"$MADE/app/skills/kept.json"
printf '{"userName":"Ada"}' >"$MADE/prefs/org.orvanel.corvantis.json"
mkdir -p "$HOME/Library/Application Support" "$HOME/Library/Logs" "$HOME/Library/Mine"
mv "$MADE/data" "$HOME/Library/Application Support/Orvanel"
mv "$MADE/app" "$HOME/Library/Application Support/OrvanelCorvantis"
mv "$MADE/logs" "$HOME/Library/Logs/Orvanel"
mv "$MADE/prefs" "$HOME/Library/Preferences"

# The engine's first run carries its two folders; the knowledge store lands where
# ORVANEL_KNOWLEDGE_HOME of own_home names it, the default place below HOME.
check "engine run" "$("$E" chat-list)" "$before_chats"
check "knowledge intact" "$("$E" memory status | jq -c '[.sessions, .messages, .blocks]')" "$before_status"
check_jq "the memory entry is found" "$("$E" memory search Kept)" '.memory_count == 1'
check "one session" "$(printf '%s' "$before_status" | jq '.[0]')" "1"
check "audit log intact" "$(head -c ${#before_audit} "$XDG_STATE_HOME/orvanel/audit.jsonl")" "$before_audit"
check "data folder owner-only" "$(mode "$XDG_DATA_HOME/orvanel")" "700"
# The app's first run carries its data and preferences.
check_jq "preferences intact" "$("$PROBE" prefs show)" '.userName == "Ada"'
check "app data intact" "$(cat "$XDG_DATA_HOME/orvanel-corvantis/skills/kept.json")" '{"name":"kept"}'
check "only the user's own folder is left in Library" "$(ls -A "$HOME/Library")" "Mine"
rmdir "$HOME/Library/Mine"

# A carry-over that cannot be made leaves the older folder in use and says so.
own_home "$(scratch)"
unset ORVANEL_AUDIT_PATH
ORVANEL_CHAT_HOME="$HOME/Library/Application Support/Orvanel/chats" "$E" chat-ingest "$OUT/trip.txt" >/dev/null
rm -rf "$HOME/.local"
printf 'not a folder' >"$HOME/.local"
run failed "$E" chat-list
check "failed carry-over answers" "$status $(jq '.archives | length' "$OUT/failed.out")" "0 1"
check "failed carry-over says why" "$(cat "$OUT/failed.err")" \
  "orvanel-engine: carry over $HOME/Library/Application Support/Orvanel to $HOME/.local/share/orvanel: create $HOME/.local/share: Not a directory; the older folder stays in use"

# What stands at an older place and is not the user's own stays there, is named once, and a
# new folder is used: a file for the engine's data folder, a link above its logs, a file for
# the app's data folder; of the preferences only the app's own file moves.
own_home "$(scratch)"
unset ORVANEL_AUDIT_PATH
mkdir -p "$HOME/Library/Application Support" "$HOME/Library/Preferences" "$HOME/elsewhere/Orvanel"
printf 'not a folder' >"$HOME/Library/Application Support/Orvanel"
printf 'not a folder' >"$HOME/Library/Application Support/OrvanelCorvantis"
ln -s "$HOME/elsewhere" "$HOME/Library/Logs"
printf '{"userName":"Ada"}' >"$HOME/Library/Preferences/org.orvanel.corvantis.json"
printf 'theirs' >"$HOME/Library/Preferences/com.other.tool.plist"
run hostile "$E" chat-list
check "not the user's own: answers" "$status $(jq '.archives | length' "$OUT/hostile.out")" "0 0"
check "not the user's own: named" "$(cat "$OUT/hostile.err")" \
  "orvanel-engine: carry over $HOME/Library/Application Support/Orvanel to $XDG_DATA_HOME/orvanel: $HOME/Library/Application Support/Orvanel is not a folder; it is left where it is and a new folder is used
orvanel-engine: carry over $HOME/Library/Logs/Orvanel to $XDG_STATE_HOME/orvanel: $HOME/Library/Logs is a link; it is left where it is and a new folder is used"
run hostile_again "$E" chat-list
check "not the user's own: named once" "$status $(cat "$OUT/hostile_again.err")" "0 "
check "not the user's own: the file stays" "$(cat "$HOME/Library/Application Support/Orvanel")" "not a folder"
check "not the user's own: a new data folder" \
  "$(mode "$XDG_DATA_HOME/orvanel") $(stat -c %F "$XDG_DATA_HOME/orvanel")" "700 directory"
check_jq "the app's own preferences move" "$("$PROBE" prefs show)" '.userName == "Ada"'
"$PROBE" prefs show >/dev/null
check "another program's preferences stay" "$(ls -A "$HOME/Library/Preferences")" "com.other.tool.plist"
check "only the app's preferences move" "$(ls -A "$XDG_CONFIG_HOME/orvanel-corvantis")" "org.orvanel.corvantis.json"
check "the app's log names its data folder once" \
  "$(grep -c "OrvanelCorvantis is not a folder; it is left where it is and a new folder is used" \
    "$XDG_STATE_HOME/orvanel-corvantis/orvanel-corvantis-app.log")" "1"

# Two engines started together onto another file system (a copy): one has looked for the
# set-aside name and not yet for the older folder when the other sets that aside and copies
# it. The first waits for the copy instead of making a new, empty store, and neither says
# anything; the older entry is found by both.
own_home "$(scratch)"
unset ORVANEL_AUDIT_PATH
MADE=$(scratch)
ORVANEL_KNOWLEDGE_HOME="$MADE/data/knowledge" ORVANEL_AUDIT_PATH="$MADE/logs/audit.jsonl" \
  "$E" memory remember note "Kept across the race" --body first >/dev/null
mkdir -p "$HOME/Library/Application Support"
mv "$MADE/data" "$HOME/Library/Application Support/Orvanel"
H=$(scratch)
held() { ORVANEL_TEST_MODE=1 ORVANEL_TEST_CARRY_OVER_COPY=1 ORVANEL_TEST_CARRY_OVER_HOLD=$1 "${@:2}"; }
# waits_for_lock FOLDER: some process waits for an flock on FOLDER.
waits_for_lock() { grep -q -- "-> FLOCK.*:$(stat -c %i "$1") " /proc/locks; }
held "between-looks:$H/looker" "$E" memory search Kept >"$OUT/looker.out" 2>"$OUT/looker.err" &
looker=$!; started_pids+=($looker)
wait_until "the first engine between its two looks" test -e "$H/looker.held"
held "before-publishing:$H/carrier" "$E" memory search Kept >"$OUT/carrier.out" 2>"$OUT/carrier.err" &
carrier=$!; started_pids+=($carrier)
wait_until "the second engine's copy ready to publish" test -e "$H/carrier.held"
touch "$H/looker"
looker_ended_or_waits() { is_dead "$looker" || waits_for_lock "$XDG_DATA_HOME"; }
wait_until "the first engine ended or waits for the copy" looker_ended_or_waits
touch "$H/carrier"
wait_until "the first engine ended" is_dead "$looker"
wait_until "the second engine ended" is_dead "$carrier"
for run in looker carrier; do
  check_jq "engines started together: $run finds the older entry" "$(cat "$OUT/$run.out")" '.memory_count == 1'
  check "engines started together: $run says nothing" "$(cat "$OUT/$run.err")" ""
done
check "engines started together: the older folder is carried over" "$(ls -A "$HOME" | grep -c '^Library$')" "0"

# An own folder the stores refuse: each refusal names it, the rule it breaks and what to
# do, and doctor reports it. Another owner is made only when the test runs as root.
for how in 0777 0770 nobody; do
  [ "$how" != nobody ] || [ "$(id -u)" = 0 ] || continue
  own_home "$(scratch)"
  "$E" chat-list >/dev/null
  data=$XDG_DATA_HOME/orvanel
  case $how in
    0777) chmod 777 "$data"; why="$data is writable by others (mode 0777): close it to writes (chmod go-w)" ;;
    0770) chmod 770 "$data"; why="$data is writable by its group (mode 0770): close it to writes (chmod go-w)" ;;
    nobody) chown 65534 "$data"; why="$data is owned by uid 65534, not by you (uid 0): make it yours (chown) or move it aside" ;;
  esac
  run refused "$E" memory doctor
  check_jq "$how: the knowledge store names it" "$(cat "$OUT/refused.err")" \
    ".error.code == \"store_path_unsafe\" and .error.message == \"Knowledge store path component is unsafe: orvanel (errno 13): $why\""
  check_jq "$how: chat-list names it" "$("$E" chat-list)" \
    ".error.code == \"chat_list_failed\" and .error.message == \"local chat archives are unavailable: $why\""
  check_jq "$how: serve names it" "$(timeout 10 "$E" serve 2>/dev/null)" \
    ".error.code == \"serve_failed\" and .error.message == \"cannot keep the socket in $data/runtime: $why\""
  run refused_usage "$E" usage totals --json --offline
  check_jq "$how: usage totals names it" "$(cat "$OUT/refused_usage.err")" \
    ".error.code == \"usage_cache_permissions\" and .error.message == \"usage cache path contains an unsafe component: $why\""
  check_jq "$how: doctor reports it" "$("$E" doctor)" \
    ".ok and .folder_problems == [\"the engine's stores cannot be kept in $data: $why\"]"
done

# A store's own folder that the store refuses: the store names it as doctor lists it.
while IFS='|' read -r folder how what refusal; do
  [ "$how" != nobody ] || [ "$(id -u)" = 0 ] || continue
  own_home "$(scratch)"
  "$E" chat-list >/dev/null
  "$E" memory status >/dev/null
  "$E" usage totals --json --offline >/dev/null
  path=$XDG_DATA_HOME/orvanel/$folder
  case $how in
    nobody) chown 65534 "$path"; why="$path is owned by uid 65534, not by you (uid 0): make it yours (chown) or move it aside" ;;
    *) chmod "$how" "$path"; why="$path is open to its group or others (mode $how): make it owner-only (chmod 700)" ;;
  esac
  case $folder in
    knowledge) run refused "$E" memory status; said=$(cat "$OUT/refused.err") ;;
    chats) said=$("$E" chat-list) ;;
    usage) run refused "$E" usage totals --json --offline; said=$(cat "$OUT/refused.err") ;;
  esac
  check_jq "$folder $how: the store names it" "$said" ".error.message == \"$refusal: $why\""
  check_jq "$folder $how: doctor lists it" "$("$E" doctor)" \
    ".ok and .folder_problems == [\"$what cannot be kept in $path: $why\"]"
done <<TABLE
knowledge|0755|the knowledge store|Knowledge store must be a private owner-owned directory, not a link
knowledge|nobody|the knowledge store|Knowledge store must be a private owner-owned directory, not a link
chats|0750|the chat archives|local chat archives are unavailable
usage|0711|the usage cache|usage cache directory must be owner-owned and private
TABLE
if [ "$(id -u)" = 0 ]; then
  own_home "$(scratch)"
  "$E" type x >/dev/null 2>&1
  state=$XDG_STATE_HOME/orvanel
  chown 65534 "$state"
  why="$state is owned by uid 65534, not by you (uid 0): make it yours (chown) or move it aside"
  check_jq "another user's state folder: an audited command names it" "$("$E" type x)" \
    ".error.code == \"audit_unavailable\" and .error.message == \"local audit intent could not be persisted; write refused: the audit log cannot be kept in $state: $why\""
  check_jq "another user's state folder: doctor reports it" "$("$E" doctor)" \
    ".audit == false and .folder_problems == [\"the audit log cannot be kept in $state: $why\"]"
fi

verdict
