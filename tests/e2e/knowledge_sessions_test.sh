#!/usr/bin/env bash
# The session consumers end to end: launch plans, export, raw reads, telemetry,
# verification, translation (in memory and into a folder) and reconciliation, over small
# Codex and Claude transcripts written here.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

fresh
mkdir -p "$T/codex" "$T/claude/p"
# codex_lines EXPR...: the lines of a Codex transcript, each expression one or more of them
# made by meta and msg below; one jq run writes them all.
#   meta(ID) | meta(ID; EXTRA_PAYLOAD)   msg(TIMESTAMP; ROLE; TEXT) | msg(...; PAYLOAD_ID)
CODEX_LINES='
def meta($id; $extra): {timestamp:"2026-01-01T10:00:00Z",type:"session_meta",payload:({id:$id,cwd:"/w/cx"}+$extra)};
def meta($id): meta($id; {});
def msg($ts; $role; $text; $id): {timestamp:$ts,type:"response_item",payload:({type:"message",role:$role,
  content:[{type:(if $role == "user" then "input_text" else "output_text" end),text:$text}]}
  + (if $id == "" then {} else {id:$id} end))};
def msg($ts; $role; $text): msg($ts; $role; $text; "");
def two_digits: tostring | if length < 2 then "0" + . else . end;'
codex_lines() {
  local program="" line
  for line in "$@"; do program+="${program:+, }($line)"; done
  jq -cn "$CODEX_LINES $program"
}
{
  codex_lines 'meta("cx-s1")' 'msg("2026-01-01T10:00:01.250Z"; "user"; "hello")' 'msg("2026-01-01T10:00:02Z"; "assistant"; "hi")'
  echo '{"timestamp":"2026-01-01T10:00:03Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":10,"output_tokens":2}}}}'
  echo '{"timestamp":"2026-01-01T10:00:04Z","type":"turn_context","payload":{"model":"gpt-x"}}'
} >"$T/codex/s1.jsonl"
codex_lines 'meta("cx-p")' 'msg("2026-01-01T11:00:01Z"; "user"; "plan it"; "m1")' \
  'msg("2026-01-01T11:00:02Z"; "assistant"; "ok"; "m2")' >"$T/codex/p.jsonl"
codex_lines 'meta("cx-c"; {"forked_from_id":"cx-p"})' 'msg("2026-01-01T11:00:01Z"; "user"; "plan it"; "m1")' \
  'msg("2026-01-01T11:00:02Z"; "assistant"; "ok"; "m2")' 'msg("2026-01-01T12:00:03Z"; "user"; "and test it"; "m3")' \
  >"$T/codex/c.jsonl"
codex_lines 'meta("cx-sub"; {"source":{"subagent":{"thread_spawn":{"parent_thread_id":"cx-s1"}}}})' \
  'msg("2026-01-01T13:00:01Z"; "user"; "sub task")' >"$T/codex/sub.jsonl"
codex_lines 'meta("cx-evil"; {"parent_thread_id":"--full-auto"})' 'msg("2026-01-01T14:00:01Z"; "user"; "evil")' \
  >"$T/codex/evil.jsonl"
codex_lines 'meta("cx-empty")' >"$T/codex/empty.jsonl"
# 130 messages, user and assistant in turn, a second apart.
codex_lines 'meta("cx-long")' 'range(130) as $i
  | msg("2026-01-02T10:\($i / 60 | floor | two_digits):\($i % 60 | two_digits)Z";
        if $i % 2 == 0 then "user" else "assistant" end; "message \($i)")' >"$T/codex/long.jsonl"
jq -cn '{type:"user",sessionId:"cl-1",uuid:"u1",timestamp:"2026-01-03T10:00:00Z",
         message:{role:"user",content:"Le Résumé"}},
        {type:"assistant",sessionId:"cl-1",uuid:"a1",timestamp:"2026-01-03T10:00:05Z",
         message:{role:"assistant",model:"claude-x",
           content:[{type:"text",text:"Fixed"},5,{type:"text",text:"Done"}],
           usage:{input_tokens:5,cache_read_input_tokens:7,cache_creation_input_tokens:3,output_tokens:4}}}' \
  >"$T/claude/p/a.jsonl"

run memory index
expect_eq "index status" 0 "$STATUS"
fields .sessions .failures
expect_eq "indexed sessions" 8 "${ANSWER[0]}"
expect_eq "index failures" '[]' "${ANSWER[1]}"
expect_eq "cx-c parent" "cx-p" "$(q "select parent_session_id from session_lineage l join sessions s using(session_key) where s.session_id='cx-c'")"

# Launch plans.
run sessions resume-plan cx-s1
expect_eq "resume-plan status" 0 "$STATUS"
fields keys '[.operation,.schema,.executable,.args,.shell,.structured]'
expect_eq "plan keys" '["args","executable","mode","ok","operation","protocol","provider","remote","schema","session_id","shell","structured","target_session_id"]' "${ANSWER[0]}"
expect_eq "plan" '["sessions.resume-plan","orvanel.launch-plan.v1","codex",["resume","cx-s1"],false,true]' \
  "${ANSWER[1]}"
run sessions fork-plan cx-s1 --model ' gpt-5.1 '
expect_eq "fork-plan with a model" '["fork","cx-s1","--model","gpt-5.1"]' "$(field .args)"
run sessions resume-plan cx-sub
expect_eq "sub-agent resume" '["cx-sub","cx-s1",["resume","cx-s1"]]' "$(field '[.session_id,.target_session_id,.args]')"
run sessions fork-plan cl-1
expect_eq "claude fork" '["--resume","cl-1","--fork-session"]' "$(field .args)"
run sessions fresh-plan CODEX
expect_eq "fresh codex" '["-c","check_for_update_on_startup=false"]' "$(field .args)"
run sessions fresh-plan AGY
expect_eq "fresh agy" '["antigravity","agy",""]' "$(field '[.provider,.executable,.session_id]')"
expect_error model_override_unsupported "This provider does not support model overrides" sessions fresh-plan grok --model x
expect_error invalid_model "Model IDs contain an unsupported character or length" sessions resume-plan cx-s1 --model 'a b'
expect_error launch_target_unsafe "The session ID cannot be passed safely as a program argument" sessions resume-plan cx-evil
run sessions fork-plan cx-evil
expect_eq "fork of a session with an option-like parent" '["fork","cx-evil"]' "$(field .args)"

# Export.
run sessions export cx-s1 --format markdown
fields .content keys
expect_eq "markdown" '"# hello\n\n## User\n\nhello\n\n## Assistant\n\nhi\n"' "${ANSWER[0]}"
expect_eq "markdown keys" '["content","format","ok","operation","protocol","remote","session_id"]' "${ANSWER[1]}"
run sessions export cx-s1 --format json --tail 1
expect_eq "json tail" '["sessions.export",2,["hi"]]' "$(field '[.operation,.session.message_count,[.session.messages[].blocks[].text]]')"
expect_error usage "sessions export requires ID --format json|markdown [--tail N]" sessions export cx-s1 --format html

# Raw reads.
run sessions raw cx-s1 --max-bytes 4
expect_eq "raw status" 0 "$STATUS"
answers -r "$OUT" 'keys|length' '[.operation,.provider,.bytes,.next_offset,.eof,.source_size]' .chunk_sha256 .data
expect_eq "raw key count" 16 "${ANSWER[0]}"
expect_eq "raw chunk" "[\"sessions.raw\",\"codex\",4,4,false,$(stat -c %s "$T/codex/s1.jsonl")]" "${ANSWER[1]}"
expect_eq "raw digest" "$(head -c4 "$T/codex/s1.jsonl" | sha256sum | cut -d' ' -f1)" "${ANSWER[2]}"
expect_eq "raw data" "$(head -c4 "$T/codex/s1.jsonl")" "$(base64 -d <<<"${ANSWER[3]}")"
run sessions cat cx-s1 --offset 4 --max-bytes 8388608
answers -r "$OUT" .eof .data
expect_eq "cat rest" "true" "${ANSWER[0]}"
expect_eq "cat bytes" "$(tail -c +5 "$T/codex/s1.jsonl" | sha256sum | cut -d' ' -f1)" "$(base64 -d <<<"${ANSWER[1]}" | sha256sum | cut -d' ' -f1)"
expect_error invalid_offset "--offset must be zero or greater" sessions raw cx-s1 --offset -1
expect_error invalid_offset "--offset exceeds the native source size" sessions raw cx-s1 --offset $(($(stat -c %s "$T/codex/s1.jsonl") + 1))
expect_error invalid_limit "--max-bytes must be between 1 and 8388608" sessions raw cx-s1 --max-bytes 0

# Telemetry.
run sessions telemetry cx-s1
fields '[.token_usage,.models,.usage_events,.complete,has("reason")]' .cost
expect_eq "codex usage" '[{"input_tokens":10,"output_tokens":2,"total_tokens":12},["gpt-x"],1,true,false]' "${ANSWER[0]}"
expect_eq "cost" '{"amount":null,"currency":null,"reason":"Native transcripts do not contain authoritative billing rates","supported":false}' "${ANSWER[1]}"
run sessions telemetry cl-1
expect_eq "claude usage" '[{"cache_write_input_tokens":3,"cached_input_tokens":7,"input_tokens":5,"output_tokens":4,"total_tokens":19},["claude-x"]]' \
  "$(field '[.token_usage,.models]')"
run sessions telemetry-summary
fields '[.inspected_sessions,.failures,[.providers[].provider]]' '.providers[0].accounting_kind' \
  '.providers[1]|[.sessions,.complete_sessions,.usage_events,.accounting_kind]'
expect_eq "summary" '[8,[],["claude","codex"]]' "${ANSWER[0]}"
expect_eq "claude group" '"sum_of_native_message_usage"' "${ANSWER[1]}"
expect_eq "codex group" '[7,7,1,"sum_of_native_last_token_usage_events"]' "${ANSWER[2]}"

# Verification.
run sessions verify cx-s1
answers -r "$OUT" '[(keys|length),.verified,.indexed_messages,.source_messages,.completeness_checked,.indexed_digest==.source_digest,has("reason")]' \
  .indexed_digest
expect_eq "verify" '[16,true,2,2,true,true,false]' "${ANSWER[0]}"
digest=${ANSWER[1]}
expect_eq "digest form" 1 "$(echo "$digest" | grep -c '^[0-9a-f]\{64\}$')"
cp -p "$T/codex/s1.jsonl" "$T/s1.saved"
sed -i s/hello/jello/ "$T/codex/s1.jsonl"
touch -r "$T/s1.saved" "$T/codex/s1.jsonl"
run sessions verify cx-s1
expect_eq "verify a changed transcript" '[false,"message_digest_mismatch"]' "$(field '[.verified,.reason]')"
cp -p "$T/s1.saved" "$T/codex/s1.jsonl"

# Translation in memory.
for format in canonical codex claude grok opencode antigravity; do
  run sessions translate cx-s1 --to $format
  expect_eq "translate $format status" 0 "$STATUS"
  expect_eq "translate $format" '[18,true,true,true,true,"target_parser","session_header_lineage_messages",true,[],0,false]' \
    "$(field '[(keys|length),.lossless,.round_trip_verified,.message_round_trip_verified,.metadata_round_trip_verified,.round_trip,.lossless_scope,.source_verified,.external_records,.external_record_count,has("bounded_file_output")]')"
done
run sessions translate cx-s1 --to opencode
fields .records.info.id '[.records.info.title,.records.info.time.created,.records.messages[0].info.time.created]'
expect_eq "opencode id" "\"ses_$(printf %s cx-s1 | sha256sum | cut -c1-24)\"" "${ANSWER[0]}"
expect_eq "opencode header" '["transcoded from Orvanel/cx-s1",1767261600000,1767261601250]' "${ANSWER[1]}"
run sessions translate cx-s1 --to codex
expect_eq "codex records" '[3,"session_meta","orvanel_translation"]' "$(field '[(.records|length),.records[0].type,.records[0].payload.source]')"
expect_error usage "sessions translate requires ID --to canonical|codex|claude|grok|opencode|antigravity [--output ABSOLUTE_DIRECTORY]" sessions translate cx-s1 --to Codex
expect_eq "no fixture left" "" "$(ls -A "$T/k/tmp" | grep '^orvanel-translation-' || true)"

# Translation into a folder.
mkdir -m 755 "$T/ex"
run sessions translate cx-s1 --to claude --output "$T/ex/out1"
expect_eq "export status" 0 "$STATUS"
expect_eq "export" "[20,\"$T/ex/out1\",\"$T/ex/out1/records.jsonl\",2,2,true,\"target_parser_pages\",true,\"$digest\"]" \
  "$(field '[(keys|length),.output,.records_file,.messages,.records,.lossless,.round_trip,.bounded_file_output,.canonical_sha256]')"
expect_eq "modes" "755 700 700 600 600" "$(stat -c %a "$T/ex" "$T/ex/out1" "$T/ex/out1/source-records" "$T/ex/out1/records.jsonl" "$T/ex/out1/manifest.json" | tr '\n' ' ' | sed 's/ $//')"
expect_eq "source records" "" "$(ls -A "$T/ex/out1/source-records")"
M=$T/ex/out1/manifest.json
expect_eq "manifest" "[16,\"orvanel.translation.export.v1\",\"$(sha256sum <"$T/ex/out1/records.jsonl" | cut -d' ' -f1)\",$(stat -c %s "$T/ex/out1/records.jsonl"),2,[]]" \
  "$(jq -c '[(keys|length),.schema,.records_sha256,.records_bytes,.record_count,.external_records]' "$M")"
expect_eq "manifest bytes" "$(jq -cS . "$M" | sed 's|/|\\/|g')" "$(head -c -1 "$M")"
expect_eq "manifest ends in one line feed" "1" "$(tail -c 1 "$M" | wc -l)"
expect_error translation_output_exists "Refusing to overwrite translation output" sessions translate cx-s1 --to claude --output "$T/ex/out1"
expect_eq "no staging left" "" "$(ls -A "$T/ex" | grep '^\.orvanel-translation-' || true)"
expect_error invalid_path "Translation output must be an absolute directory" sessions translate cx-s1 --to claude --output rel/x
run sessions translate cx-s1 --to claude --output "$T/n1/n2/out"
expect_eq "new parents" "700 700" "$(stat -c %a "$T/n1" "$T/n1/n2" | tr '\n' ' ' | sed 's/ $//')"

# Empty and long sessions.
run sessions translate cx-empty --to codex --output "$T/ex/e"
expect_eq "empty codex export" '[0,1]' "$(field '[.messages,.records]')"
expect_eq "empty codex records" '["session_meta","cx-empty"]' "$(jq -sc '[.[0].type,.[0].payload.id]' "$T/ex/e/records.jsonl")"
expect_eq "empty lines" 1 "$(wc -l <"$T/ex/e/records.jsonl")"
expect_eq "empty digest" "$(printf '[]' | sha256sum | cut -d' ' -f1)" "$(jq -r .canonical_sha256 "$T/ex/e/manifest.json")"
expect_error translation_round_trip_failed "The streamed target digest does not match canonical data" sessions translate cx-empty --to claude --output "$T/ex/e2"
expect_eq "no failed output" "no" "$([ -e "$T/ex/e2" ] && echo yes || echo no)"
run sessions translate cx-long --to codex --output "$T/ex/long"
expect_eq "long export" '[130,131]' "$(field '[.messages,.records]')"
expect_eq "one session record" "1 1" "$(grep -c '"type":"session_meta"' "$T/ex/long/records.jsonl") $(grep -n '"type":"session_meta"' "$T/ex/long/records.jsonl" | cut -d: -f1)"

# Honest failure.
run sessions translate cl-1 --to claude
expect_eq "claude gap" '[0,false,false,true]' "$(field '[('"$STATUS"'),.lossless,.message_round_trip_verified,(.round_trip_diagnostics.reason|type=="string")]')"
expect_error translation_round_trip_failed "" sessions translate cl-1 --to claude --output "$T/ex/cl"
expect_eq "nothing under the name" "no" "$([ -e "$T/ex/cl" ] && echo yes || echo no)"
expect_eq "no staging after failures" "" "$(ls -A "$T/ex" | grep '^\.orvanel-translation-' || true)"
expect_eq "parent mode after failures" 755 "$(stat -c %a "$T/ex")"

# Reconciliation.
run sessions reconcile cx-p cx-c
expect_eq "reconcile" '[16,"fast_forward_right",2,0,1,"m2","timestamp_source_ordinal_stable",[["right","m3",2]],false,false]' \
  "$(field '[(keys|length),.relationship,.common_prefix_messages,.left_only_messages,.right_only_messages,.common_message_id,.merge_policy,[.merge_plan[]|[.source,.id,.ordinal]],.applied,has("derived_session")]')"
run sessions reconcile cx-c cx-p
expect_eq "reconcile swapped" '["fast_forward_left",[["left","m3",2]]]' "$(field '[.relationship,[.merge_plan[]|[.source,.id,.ordinal]]]')"
expect_error unrelated_sessions "Reconciliation requires identical, parent-child, or sibling lineage" sessions reconcile cx-s1 cx-p
run sessions reconcile cx-p cx-c --apply merged-1
expect_eq "applied" '[true,"orvanel","merged-1","Reconciled cx-p + cx-c",3]' \
  "$(field '[.applied,.derived_session.provider,.derived_session.id,.derived_session.title,.derived_session.message_count]')"
expect_eq "derived key" "derived:$(printf %s merged-1 | sha256sum | cut -d' ' -f1)" "$(q "select session_key from sessions where session_id='merged-1'")"
run sessions lineage merged-1
expect_eq "derived lineage" '["cx-p",2,{"common_prefix_messages":2,"merge_policy":"timestamp_source_ordinal_stable","parents":["cx-p","cx-c"],"relationship":"fast_forward_right"}]' \
  "$(field '[.lineage.parent_session_id,.lineage.fork_point_ordinal,.lineage.metadata]')"
expect_error session_exists "A session with the derived ID already exists" sessions reconcile cx-p cx-c --apply merged-1

# A derived session has no native source.
run sessions verify merged-1
expect_eq "verify derived" '[0,false,"derived_or_synced_session_has_no_native_source",false,"",3]' \
  "$(field '[('"$STATUS"'),.verified,.reason,.completeness_checked,.source_digest,.source_messages]')"
expect_error raw_source_unavailable "This session has no native source file" sessions raw merged-1
run sessions telemetry merged-1
expect_eq "telemetry derived" '[false,"native_usage_not_available_for_provider"]' "$(field '[.complete,.reason]')"

# The generator's lineage chains and usage records, in a home of their own: every way a
# Codex session names its parent, a cycle, a line deeper than the walk goes, and telemetry
# summed over both places a Codex record carries usage and every Claude usage key.
fresh
python3 "$SRC/tests/fixtures/transcript_fixtures.py" lineage "$T"
find "$T/codex" "$T/claude" -type f -exec touch -d '-1 hour' {} +
run memory index
for pair in lin-sub:lin-root lin-fork:lin-fork lin-snap:lin-snap lin-line-15:lin-line-00; do
  run sessions resume-plan "${pair%%:*}"
  expect_eq "resume target of ${pair%%:*}" "\"${pair#*:}\"" "$(field .target_session_id)"
done
expect_error cyclic_session_lineage "This session has cyclic parent metadata" sessions resume-plan lin-cycle-a
expect_error session_lineage_too_deep "This session has more than 16 parent levels" sessions resume-plan lin-line-17
run sessions lineage lin-fork
expect_eq "fork lineage" '["lin-root",1]' "$(field '[.lineage.parent_session_id,.lineage.fork_point_ordinal]')"
run sessions telemetry lin-root
expect_eq "codex telemetry" '[{"cached_input_tokens":40,"input_tokens":125,"output_tokens":12,"reasoning_output_tokens":3,"total_tokens":180},2,["gpt-lineage"],true]' \
  "$(field '[.token_usage,.usage_events,.models,.complete]')"
run sessions telemetry cl-usage
expect_eq "claude telemetry" '[{"cache_write_input_tokens":6,"cached_input_tokens":6,"input_tokens":12,"output_tokens":11,"reasoning_output_tokens":6,"total_tokens":41},2,["claude-lineage"],true]' \
  "$(field '[.token_usage,.usage_events,.models,.complete]')"

finish knowledge_sessions
