#!/usr/bin/env bash
# Drives the built engine's memory commands: remember, entries, context and work on the
# memory log, its refusals, its lock against another holder and concurrent writers, the
# repair of interrupted appends, the private-file rules and a waiting sync import.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

fresh
K=$T/k
LOG=$K/memory-entries.jsonl
mkdir -m 700 "$T/proj"
cd "$T/proj"

lines() { wc -l <"$LOG" | tr -d ' '; }
digest() { sha256sum "$LOG" | cut -d' ' -f1; }

# --- remember ---
run memory remember note "Alpha plan" --body first --project /p
expect_eq "remember status" 0 "$STATUS"
fields 'keys | length' '.entry | keys' '[.operation,.entry.kind,.entry.status,.entry.project,.entry.body,
  (.entry.id | test("^mem-[0-9a-f]{20}$")), (.entry.created_at == .entry.updated_at),
  (.entry.created_at | test("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))]' .entry
expect_eq "remember keys" 7 "${ANSWER[0]}"
expect_eq "remember entry keys" '["body","created_at","id","kind","project","status","title","updated_at"]' \
  "${ANSWER[1]}"
expect_eq "remember fields" '["memory.remember","note","accepted","/p","first",true,true,true]' "${ANSWER[2]}"
ALPHA=${ANSWER[3]}
expect_eq "modes" "700 600 600" "$(stat -c %a "$K" "$LOG" "$K/memory-entries.lock" | tr '\n' ' ' | sed 's/ $//')"
expect_eq "empty lock" 0 "$(stat -c %s "$K/memory-entries.lock")"
expect_eq "one line" 1 "$(lines)"
expect_eq "last byte" 0a "$(tail -c 1 "$LOG" | od -An -tx1 | tr -d ' ')"
expect_eq "log record" '["body","createdAt","id","kind","project","status","title","updatedAt"] true' \
  "$(answers "$LOG" keys '[.[] | type == "string"] | all'; echo "${ANSWER[*]}")"

run memory recall alpha PLAN
expect_eq "recall finds the entry" "[1,$ALPHA]" "$(field '[.memory_count, .memories[0]]')"
run memory search zzzz
expect_eq "search without a match" '[0,[]]' "$(field '[.memory_count, .memories]')"

run memory remember decision " D1 "
expect_eq "remember defaults" "[\"$T/proj\",\" D1 \",\"\",\"decision\"]" \
  "$(field '[.entry.project,.entry.title,.entry.body,.entry.kind]')"
run memory remember note same
FIRST=$(field .entry.id)
run memory remember note same
expect_eq "two ids" true "$([ "$FIRST" != "$(field .entry.id)" ] && echo true || echo false)"

# --- refusals leave the log as it was ---
before=$(digest)
expect_error invalid_memory_kind "kind must be note, decision, research, or work" memory remember Note x
expect_error empty_title "memory title cannot be empty" memory remember note $' \n\t'
expect_error invalid_memory_kind "kind must be note, decision, research, or work" memory remember Note ' '
expect_error usage "remember requires note|decision|research TITLE [--body TEXT] [--project PATH]" \
  memory remember note
expect_error duplicate_option "Option '--body' was supplied more than once" \
  memory remember note x --body a --body b
expect_eq "refusals wrote nothing" "$before" "$(digest)"

# --- work ---
run memory work start Ship --project /p
answers -r "$OUT" .entry.id '[.operation,.entry.kind,.entry.status]' .entry.created_at
W=${ANSWER[0]}
expect_eq "work start" '["memory.work.start","work","active"]' "${ANSWER[1]}"
STARTED=${ANSWER[2]}
run memory work note "$W" --x-text
expect_eq "work note" '["memory.work.note","--x-text"]' "$(field '[.operation,.entry.body]')"
run memory work finish "$W" --body done
expect_eq "work finish" "[\"memory.work.finish\",\"complete\",\"--x-text\\ndone\",\"$STARTED\",true]" \
  "$(field "[.operation,.entry.status,.entry.body,.entry.created_at,(.entry.updated_at >= \"$STARTED\")]")"
expect_error memory_not_found "no local memory entry matches '${W:0:20}'" memory work finish "${W:0:20}"
run memory entries read "${W:0:20}"
expect_eq "read by prefix" "[\"memory.entries.read\",\"$W\"]" "$(field '[.operation,.entry.id]')"
expect_error usage "work requires start, note, finish, list, or diffs" memory work
expect_error unknown_work_command "work does not provide 'stop'" memory work stop
run memory work diffs
expect_eq "no imported diffs" '["memory.work.diffs",0,[]]' "$(field '[.operation,.count,.diffs]')"

# --- entries ---
run memory entries list
expect_eq "list keys" 8 "$(field 'keys | length')"
distinct=$(jq -r .id "$LOG" | sort -u | wc -l | tr -d ' ')
expect_eq "list" "[\"memory.entries.list\",$distinct,true,1,\"complete\"]" \
  "$(field "[.operation,.count,([.entries[].updated_at] | . == (sort | reverse)),
            ([.entries[] | select(.id == \"$W\")] | length),
            (.entries[] | select(.id == \"$W\") | .status)]")"
run memory entries list --kind note --project /p
expect_eq "list filtered" '["Alpha plan"]' "$(field '[.entries[].title]')"
expect_error invalid_limit "--limit must be between 1 and 1000" memory entries list --limit 0
expect_error usage "entries list accepts only named options" memory entries list extra
run memory entries search ALPHA plan
expect_eq "search" '[9,"memory.entries.search","ALPHA plan",1]' \
  "$(field '[(keys | length),.operation,.query,.count]')"
run memory entries search mem-
expect_eq "ids are not searched" 0 "$(field .count)"
expect_error ambiguous_memory "memory prefix is ambiguous" memory entries read mem-
expect_error memory_not_found "no local memory entry matches 'nope'" memory entries read nope
expect_error usage "entries read requires ID" memory entries read a b
expect_error usage "entries requires list, read, or search" memory entries
expect_error unknown_entries_command "entries does not provide 'delete'" memory entries delete

# --- context and work list ---
run memory work start Second --project /p
run memory context --project /p
expect_eq "context" '[9,"memory.context","/p",["Second"],["Alpha plan","Ship"]]' \
  "$(field '[(keys | length),.operation,.project,[.active_work[].title],([.accepted_memory[].title] | sort)]')"
expect_error usage "context accepts only --project PATH" memory context extra
run memory work list more words
expect_eq "work list" '[10,"memory.work.list",true,0,[]]' \
  "$(field '[(keys | length),.operation,([.entries[].kind] | all(. == "work")),.imported_count,.imported_records]')"
q "insert into imported_work_records values('h1','legacy-work-h1','/p','Old','b','complete','{\"k\":1}','2020-01-01T00:00:00Z','2020-01-02T00:00:00Z','d')"
q "insert into imported_work_records values('h2','legacy-work-h2','/q','Older','','active','not json','2019-01-01T00:00:00Z','2019-01-02T00:00:00Z','d')"
run memory work list
expect_eq "imported work" '[2,{"annotations":{"k":1},"body":"b","created_at":"2020-01-01T00:00:00Z","id":"legacy-work-h1","project":"/p","record_hash":"h1","status":"complete","title":"Old","updated_at":"2020-01-02T00:00:00Z"},false]' \
  "$(field '[.imported_count,.imported_records[0],(.imported_records[1] | has("annotations"))]')"
run memory help
expect_eq "usage text keeps its lines" 0 "$(jq -r .help "$OUT" | grep -c 'work list' || true)"

# --- the lock: a writer waits for another holder ---
flock -x "$K/memory-entries.lock" -c 'sleep 3' &
holder=$!
started_pids+=("$holder")
# Ready once the holder has the lock: a request that may not wait then fails.
lock_held() { ! flock -n "$K/memory-entries.lock" true; }
poll_until 60 lock_held || true
"$E" memory remember note waiting >"$T/waiting.out" 2>&1 &
waiter=$!
started_pids+=("$waiter")
sleep 1
expect_eq "the writer still waits" true "$(kill -0 "$waiter" 2>/dev/null && echo true || echo false)"
expect_eq "nothing written while it waits" 0 "$(grep -c waiting "$LOG" || true)"
wait "$holder"
wait "$waiter"
expect_eq "the writer ends well" 0 "$?"
expect_eq "its entry is last" waiting "$(tail -n 1 "$LOG" | jq -r .title)"

# --- writers at once ---
before=$(lines)
pids=()
for n in $(seq 1 20); do
  "$E" memory remember note "n$n" >/dev/null 2>"$T/concurrent.$n.err" &
  pids+=("$!")
done
ok=0
n=0
for pid in "${pids[@]}"; do
  n=$((n + 1))
  if wait "$pid"; then
    ok=$((ok + 1))
  else
    fail "writer $n failed: $(<"$T/concurrent.$n.err")"
  fi
done
expect_eq "one more line per writer" $((before + ok)) "$(lines)"
expect_eq "every line is eight strings" "$(lines)" \
  "$(jq -c 'select((keys | length) == 8 and ([.[] | type == "string"] | all))' "$LOG" | wc -l | tr -d ' ')"
expect_eq "distinct ids" "$ok" "$(tail -n "$ok" "$LOG" | jq -r .id | sort -u | wc -l | tr -d ' ')"

# --- torn and unterminated logs ---
run memory entries list
count=$(field .count)
printf '{"id":"zz-torn-piece","kind":"no' >>"$LOG"
run memory entries list
expect_eq "a torn tail is skipped" "[0,$count]" "$(printf '[%s,%s]' "$STATUS" "$(field .count)")"
run memory remember note after-torn
expect_eq "an append after a torn tail" 0 "$STATUS"
expect_eq "the torn tail is gone" 0 "$(grep -c zz-torn-piece "$LOG" || true)"
expect_eq "every line decodes" "$(lines)" "$(jq -c . "$LOG" | wc -l | tr -d ' ')"
expect_eq "last byte again" 0a "$(tail -c 1 "$LOG" | od -An -tx1 | tr -d ' ')"
truncate -s -1 "$LOG"
run memory remember note after-cut
expect_eq "an append after a cut line feed" 0 "$STATUS"
run memory entries list --limit 1000
expect_eq "both listed" '[1,1]' \
  "$(field '[([.entries[] | select(.title == "after-torn")] | length), ([.entries[] | select(.title == "after-cut")] | length)]')"
cp "$LOG" "$T/log.saved"
printf '{"id":"x"}\n' >>"$LOG"
expect_error memory_log_corrupt "local memory log contains invalid JSON" memory entries list
cp "$T/log.saved" "$LOG"

# --- private files ---
chmod 640 "$LOG"
expect_error memory_log_invalid "local memory log must be private, regular, and within its limit" \
  memory entries list
expect_error memory_write_failed "local memory log is not a private regular file" memory remember note x
chmod 600 "$LOG"
mv "$K/memory-entries.lock" "$T/lock.saved"
ln -s "$T/victim" "$K/memory-entries.lock"
expect_error memory_lock_failed "could not open the local memory lock" memory remember note x
expect_eq "no victim" false "$([ -e "$T/victim" ] && echo true || echo false)"
rm "$K/memory-entries.lock"
mv "$T/lock.saved" "$K/memory-entries.lock"
mv "$LOG" "$T/log.saved"
mkfifo -m 600 "$LOG"
set +e
timeout 10 "$E" memory entries list >"$T/out" 2>"$T/err"
status=$?
set -e
expect_eq "a FIFO is refused at once" "2 memory_log_invalid" "$status $(jq -r .error.code "$T/err")"
rm "$LOG"
mv "$T/log.saved" "$LOG"

# --- a sync import journal that recovery cannot settle stops every command ---
before=$(digest)
printf 'not json' >"$K/.sync-import-journal.json"
chmod 600 "$K/.sync-import-journal.json"
expect_error knowledge_failed "" memory remember note x
expect_error knowledge_failed "" memory work note "$W" y
expect_error knowledge_failed "" memory entries list
expect_eq "the log is unchanged" "$before" "$(digest)"
expect_eq "the journal stays" "not json" "$(<"$K/.sync-import-journal.json")"
rm "$K/.sync-import-journal.json"
run memory entries list
expect_eq "commands go on once it is gone" 0 "$STATUS"

finish knowledge_memory
