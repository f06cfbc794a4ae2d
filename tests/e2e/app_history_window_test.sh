#!/usr/bin/env bash
# corvantis-probe history-window: the real History window on a history folder, under an X
# server of its own (Xvfb): the empty window and its palette in both schemes, the journal of
# a fixture history (day cards, rows, away gaps), the recording status, clearing the last
# hour in two presses, the search, deleting a block from its row, snapshots with the sheet
# and the clipboard, a question answered by the stand-in action service with its sources
# revealed, Ctrl+F, Escape, and closing that only hides.
source "$(dirname "$0")/app_common.sh"
export TZ=UTC LANG=C.UTF-8 NO_AT_BRIDGE=1

# 2026-03-02T10:35:00Z, and the local (UTC) midnight that starts that day.
NOW=1772447700
TODAY=1772409600
# jc DESCRIPTION JQ-FILTER FILE: the filter must hold for the dump.
jc() { jq -e "$2" "$3" > /dev/null || fail "$1: $(head -c 3000 "$3")"; }
# run NAME DIR ARG…: starts one run of the window on the folder DIR in the background, its
# final dump in $T/NAME.json; ran waits for every run started and fails for any that failed.
declare -A RUNS=()
run() {
  local name=$1 dir=$2
  shift 2
  timeout 60 "$P" --app-log "$T/$name.log" --service-log "$T/$name.service.log" history-window --dir "$dir" \
    --now "$NOW" --dump "$T/$name.json" "$@" 2> "$T/$name.err" &
  RUNS[$name]=$!
}
ran() {
  local name
  for name in "${!RUNS[@]}"; do
    wait "${RUNS[$name]}" || fail "the run $name exited with $?: $(cat "$T/$name.err")"
  done
  RUNS=()
}
# count DIR [WHERE]: the snapshots stored in DIR.
count() { sqlite3 "$1/history.sqlite" "select count(*) from entries ${2:-}"; }
# pixel PNG X Y: the pixel's colour as #rrggbb.
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | tail -1 | grep -o '#[0-9A-Fa-f]\{6\}' | tr 'A-F' 'a-f'; }

# The fixture F: Editor's "Doc 1" every 30 s from 10:00 to 10:09:30 today, Mail's "Inbox" every
# 30 s from 10:30 to 10:34:30, Editor's "Notes" four times from 15:00 yesterday, and "Old" on
# Friday 27 February.
steps=()
entry() {
  steps+=("{\"op\":\"append\",\"entry\":{\"timestamp\":$1,\"app\":\"$2\",\"window\":\"$3\",\"bundle\":\"$4\",\"text\":\"$5\"}}")
}
for n in $(seq 0 19); do entry $((1772445600 + 30 * n)) Editor "Doc 1" org.example.editor "draft line $n"; done
for n in $(seq 0 9); do entry $((1772447400 + 30 * n)) Mail Inbox org.example.mail "invoice 4471 message $n"; done
for n in 0 1 2; do entry $((1772377200 + 30 * n)) Editor Notes org.example.editor "note $n"; done
entry 1772377290 Editor Notes org.example.editor "note 3 invoice"
entry 1772193600 Editor Old org.example.editor old
F=$T/fixture
h history --dir "$F" "${steps[@]}" > "$T/fixture.out" || fail "the fixture was not written: $(cat "$T/fixture.out")"
[ "$(count "$F")" = 35 ] || fail "the fixture holds $(count "$F") snapshots"
# fresh_f NAME: a copy of the fixture of its own.
fresh_f() {
  cp -a "$F" "$T/$1"
  echo "$T/$1"
}

# 0. The stand-in answers a history question and records it.
echo '{"results":{"ask_history":{"status":"done","message":"{\"answer\":\"You paid invoice 4471.\",\"sources\":[1772447400]}","evidence":"","ms":1}}}' > "$SCRIPT"
h hands '{"op":"ask_history","question":"What was that invoice?"}' > "$T/hands.out" || fail "hands exited with $?"
jq -e -s '[.[] | select(.event == "result")][0] | .status == "done"
  and (.message | fromjson) == {"answer":"You paid invoice 4471.","sources":[1772447400]}' "$T/hands.out" > /dev/null ||
  fail "the stand-in's answer: $(cat "$T/hands.out")"
asked() {
  jq -e -s 'any(.[]; .event == "received" and (.line | fromjson | .type == "ask_history"
    and .question == "What was that invoice?"))' "$REC" > /dev/null
}
asked || fail "the stand-in's record: $(cat "$REC")"

# Without a display: one line and status 1.
status=0
env -u DISPLAY "$P" history-window --dir "$T/none" --dump "$T/none.json" > /dev/null 2> "$T/nodisplay.err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$T/nodisplay.err")" = "corvantis-probe: cannot open display" ] ||
  fail "without a display: status $status, $(cat "$T/nodisplay.err")"
# A malformed command line: status 2.
for bad in "--dump $T/x.json" "--dir $T/x --dump $T/x.json {\"do\":\"fly\"}" \
  "--dir $T/x --dump $T/x.json {\"do\":\"clear\",\"item\":\"week\"}"; do
  status=0
  # shellcheck disable=SC2086
  "$P" history-window $bad > /dev/null 2>&1 || status=$?
  [ "$status" = 2 ] || fail "history-window $bad exited $status"
done

start_display 1280x1024
export DISPLAY=$XVFB_DISPLAY

# The runs, side by side: each on an empty folder or on a copy of the fixture of its own. The
# question's run starts first, as it waits on the stand-in.
fresh
echo '{"results":{"ask_history":{"status":"done","message":"{\"answer\":\"You paid invoice 4471.\",\"sources\":[1772447400]}","evidence":"","ms":1}}}' > "$SCRIPT"
CORVANTIS_REPO=$R run ask "$(fresh_f ask)" --hands '{"do":"ask","text":"What was that invoice?"}' \
  '{"do":"dump","file":"'"$T"'/a.json"}' '{"do":"sources"}' '{"do":"dump","file":"'"$T"'/b.json"}' \
  '{"do":"key","keys":"escape"}'
run light "$T/light" --shot "$T/light.png" '{"do":"dump","file":"'"$T"'/fresh.json"}' '{"do":"key","keys":"ctrl+f"}' \
  '{"do":"dump","file":"'"$T"'/keys.json"}' '{"do":"close"}' '{"do":"dump","file":"'"$T"'/closed.json"}' '{"do":"show"}'
run dark "$T/dark" --dark --record --shot "$T/dark.png"
run journal "$(fresh_f journal)" '{"do":"dump","file":"'"$T"'/days.json"}' '{"do":"search","text":"invoice"}'
ran
HOUR1=$(fresh_f hour1)
run hour1 "$HOUR1" '{"do":"clear","item":"hour"}'
HOUR2=$(fresh_f hour2)
run hour2 "$HOUR2" '{"do":"clear","item":"hour"}' '{"do":"clear","item":"hour"}'
ROWS=$(fresh_f rows)
run rows "$ROWS" '{"do":"hover","start":1772445600}' '{"do":"dump","file":"'"$T"'/h1.json"}' \
  '{"do":"delete_block","start":1772445600}' '{"do":"unhover","start":1772445600}' \
  '{"do":"dump","file":"'"$T"'/h2.json"}' '{"do":"delete_block","start":1772445600}' \
  '{"do":"dump","file":"'"$T"'/h3.json"}' '{"do":"click_block","start":1772447400}' \
  '{"do":"snapshot","start":1772447400,"index":0}' '{"do":"dump","file":"'"$T"'/s1.json"}' '{"do":"copy"}' \
  '{"do":"dump","file":"'"$T"'/s2.json"}' '{"do":"done"}'
ran

# 1. The empty window and its palette.
jc "the window" '.window == {"title":"History","visible":true,"width":880,"height":720,"min_width":640,
  "min_height":480,"toplevels":1}' "$T/fresh.json"
jc "the header" '.view.header == {"title":"History","status":"Paused","dot":false,"clear":[
  {"label":"Last hour","destructive":false},{"label":"Today","destructive":false},
  {"label":"All history","destructive":false}]}' "$T/fresh.json"
jc "the empty state" '.view.empty == "Nothing recorded yet. History records what'"'"'s on screen while it'"'"'s on (Settings › History)."
  and .view.days == [] and .view.search.placeholder == "Search apps, pages, people, or screen text"
  and .view.ask_bar == false and .view.answer == null and .view.sheet == null' "$T/fresh.json"
[ "$(pixel "$T/light.png" 5 5)" = "#f4f0ea" ] || fail "light page pixel $(pixel "$T/light.png" 5 5)"
[ "$(pixel "$T/dark.png" 5 5)" = "#1c1b1a" ] || fail "dark page pixel $(pixel "$T/dark.png" 5 5)"

# 2. The journal of the fixture.
jc "today opened" ".model.opened == [$TODAY]" "$T/days.json"
jc "the day cards" '[.view.days[] | [.title, .count, .open]] ==
  [["Today","· 2 blocks",true],["Yesterday","· 1 block",false],["Fri 27 Feb","· 1 block",false]]' "$T/days.json"
jc "today's rows" '.view.days[0].rows as $r | ($r | length) == 3
  and ($r[0] | .kind == "block" and .start == 1772447400 and .time == "10:30" and .title == "Now"
    and .chip == "summarising at 10:40" and .dot == "red" and .summary == "Inbox" and .italic == true
    and .apps == [{"kind":"initial","text":"M","tooltip":"Mail"}])
  and $r[1] == {"kind":"gap","text":"Away · 10:10–10:30"}
  and ($r[2] | .kind == "block" and .start == 1772445600 and .time == "10:00" and .title == "Work in Editor"
    and .chip == null and .dot == "muted" and .summary == "Doc 1")' "$T/days.json"

# 3. The recording status.
jc "recording" '.view.header.status == "Recording" and .view.header.dot == true and .model.recording' "$T/dark.json"

# 4. Clearing the last hour takes two presses.
jc "armed hour" '.view.header.clear == [{"label":"Delete last hour?","destructive":true},
  {"label":"Today","destructive":false},{"label":"All history","destructive":false}]
  and .model.confirmation == "hour"' "$T/hour1.json"
[ "$(count "$HOUR1")" = 35 ] || fail "one press deleted: $(count "$HOUR1") left"
jc "cleared hour" '.view.status_line == "Deleted 30 snapshots." and .model.confirmation == null' "$T/hour2.json"
[ "$(count "$HOUR2")" = 5 ] || fail "two presses left $(count "$HOUR2") snapshots"

# 5. The search.
jc "matches" '.model.matches == [1772377200,1772447400]' "$T/journal.json"
jc "filtered rows" '(.view.days[0].rows | map(.start) == [1772447400] and all(.kind == "block"))
  and (.view.days[1] | .title == "Yesterday" and .open and (.rows | map(.start)) == [1772377200])' "$T/journal.json"

# 6. Deleting one block from its row.
row='[.view.days[0].rows[] | select(.start == 1772445600)][0]'
jc "hover controls" "$row.controls == {\"delete\":\"trash\",\"snapshots\":\"list\"}" "$T/h1.json"
jc "armed row" "$row.controls == {\"delete\":\"Delete?\",\"snapshots\":\"list\"}
  and .model.confirmation == \"block-1772445600.0\"" "$T/h2.json"
jc "block deleted" '.view.status_line == "Deleted 20 snapshots."' "$T/h3.json"
[ "$(count "$ROWS" 'where ts >= 1772445600 and ts < 1772446200')" = 0 ] || fail "the block's snapshots are left"

# 7. Snapshots and the sheet.
jc "snapshot lines" '.view.days[0].rows[0].snapshots | length == 10
  and .[0] == {"heading":"Mail · Inbox","text":"invoice 4471 message 0","time":"10:30"}' "$T/s1.json"
jc "the sheet" '.view.sheet == {"heading":"Mail · Inbox","text":"invoice 4471 message 0"}' "$T/s1.json"
jc "copied" '.view.sheet == {"heading":"Mail · Inbox","text":"invoice 4471 message 0"}
  and .clipboard == "invoice 4471 message 0"' "$T/s2.json"
jc "sheet done" ".view.sheet == null and .model.expanded == [1772447400]" "$T/rows.json"

# 8. Asking the action service, revealing the sources, Escape.
jc "the answer" '.view.ask_bar == true and .question.loading == false and .view.answer ==
  {"sources":{"enabled":true,"label":"1 sources"},"text":"You paid invoice 4471."}' "$T/a.json"
asked || fail "the window's question was not sent: $(cat "$REC")"
jc "sources revealed" ".model.highlighted == [1772447400] and .model.query == \"\"
  and (.model.opened | index($TODAY)) != null
  and ([.view.days[0].rows[] | select(.start == 1772447400)][0].background == \"highlight\")" "$T/b.json"
jc "escape" '.view.ask_bar == false and .view.answer == null and .question.answer == ""' "$T/ask.json"

# 9. Ctrl+F.
jc "search focused" '.view.focus == "search"' "$T/keys.json"

# 10. Closing only hides.
jc "closed" '.window.visible == false' "$T/closed.json"
jc "shown again" '.window.visible == true and .window.toplevels == 1' "$T/light.json"

echo "history window: all checks passed"
