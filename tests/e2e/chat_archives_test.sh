#!/usr/bin/env bash
# The chat-export archives end to end: the built engine ingests small made-up exports (text
# files and zips), answers the queries from them and exports them, in a chat home of its own.
set -uo pipefail
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

T=$(scratch)
F=$T/fx
mkdir -p "$F" "$T/out"
export T TZ=UTC ORVANEL_CHAT_HOME=$T/chats
/usr/bin/python3 "$SOURCE/tests/fixtures/chat_export_fixtures.py" acceptance "$F"
printf '\xff\xfe\x00' >"$F/bad.txt"

run() {
  local name=$1
  shift
  "$@" >"$T/$name.out" 2>"$T/$name.err"
  status=$?
  out=$(<"$T/$name.out")
}
expect_failure() {
  check "$1 status" "$status" 1
  check_jq "$1 error" "$out" ".ok==false and .error.code==\"$2\" and (\"$3\"==\"\" or .error.message==\"$3\")"
}
archive_id() { printf '%s\0' "$1" | cat - "$1" | sha256sum | cut -c1-20; }

echo "== ingest"
run ios "$E" chat-ingest "$F/ios-24h.txt"
check "ingest status" "$status" 0
check_jq "ingest reply" "$out" 'keys==["archive_id","complete","header_like_lines","leading_lines","local_only","messages","name","ok","operation","participants","protocol","source_owned","undated_records"] and .operation=="chat_ingest" and .messages==4 and .complete and .header_like_lines==4 and .leading_lines==0 and .undated_records==0 and .name=="ios-24h" and .participants==["North Desk","South Desk","Trip Planning"] and .local_only and .source_owned'
I=$(archive_id "$F/ios-24h.txt")
export I
check "archive id" "$(jq -r .archive_id <<<"$out")" "$I"
check_jq "archive file" "$(<"$ORVANEL_CHAT_HOME/$I.json")" ".schema==\"orvanel.chat.v1\" and .source_name==\"ios-24h.txt\" and .source_sha256==\"$(sha256sum <"$F/ios-24h.txt" | cut -c1-64)\" and (.ingested_at|test(\"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$\")) and ([.messages[].line]==[1,2,3,7])"
run again "$E" chat ingest "$F/ios-24h.txt" --name Trip
check_jq "again" "$out" ".archive_id==env.I and .name==\"Trip\""
check "one archive" "$(ls "$ORVANEL_CHAT_HOME" | wc -l)" 1
check "modes" "$(stat -c %a "$ORVANEL_CHAT_HOME") $(stat -c %a "$ORVANEL_CHAT_HOME/$I.json")" "700 600"
run tokyo env TZ=Asia/Tokyo ORVANEL_CHAT_HOME="$T/tokyo" "$E" chat-ingest "$F/ios-24h.txt"
check_jq "tokyo" "$(<"$T/tokyo/$I.json")" '[.messages[].timestamp]==["2024-01-12T01:15:29Z","2024-01-12T01:15:30Z","2024-01-12T01:16:02Z","2024-01-12T01:17:45Z"]'

echo "== byte-order marks and dates read once per export"
for file in android-de-bom.txt android-de-utf16le.txt; do
  run "$file" env ORVANEL_CHAT_HOME="$T/marks" "$E" chat-ingest "$F/$file"
  check_jq "$file" "$(cat "$T/marks/$(jq -r .archive_id <<<"$out").json")" \
    ".source_sha256==\"$(sha256sum <"$F/android-de.txt" | cut -c1-64)\" and [.messages[].raw_timestamp]==[\"12.01.24, 10:15\",\"12.01.24, 10:16\"] and ([.messages[].timestamp]==[\"2024-01-12T10:15:00Z\",\"2024-01-12T10:16:00Z\"])"
done
run fault3 env ORVANEL_CHAT_HOME="$T/marks" "$E" chat-ingest "$F/fault-3.txt"
check_jq "fault 3" "$(cat "$T/marks/$(jq -r .archive_id <<<"$out").json")" \
  '[.messages[].timestamp]==["2024-12-31T21:05:00Z","2024-01-12T15:04:00Z"]'

echo "== refusals"
ln -s "$F/ios-24h.txt" "$F/link.txt"
cp "$F/ios-24h.txt" "$F/chat.json"
export ORVANEL_CHAT_HOME=$T/refused
run relative "$E" chat-ingest chat.txt
expect_failure relative invalid_chat_path "chat ingest requires an absolute .txt or .zip path"
run json "$E" chat-ingest "$F/chat.json"; expect_failure json chat_ingest_failed ""
run empty "$E" chat-ingest "$F/not-an-export.txt"
expect_failure empty chat_parse_empty "the export contained no recognizable messages"
run bad "$E" chat-ingest "$F/bad.txt"; expect_failure bad chat_ingest_failed ""
run link "$E" chat-ingest "$F/link.txt"; expect_failure link chat_ingest_failed ""
check "nothing written" "$(ls -A "$ORVANEL_CHAT_HOME" 2>/dev/null | wc -l)" 0

echo "== zips"
export ORVANEL_CHAT_HOME=$T/zips
mkdir -p "$T/z1" "$T/z2" "$T/z3"
cp "$F/ios-24h.txt" "$T/z1/_chat.txt"
head -c 100 /dev/zero >"$T/z1/00000012-PHOTO-2024-01-12-10-17-45.jpg"
(cd "$T/z1" && zip -q "$T/trip.zip" _chat.txt 00000012-PHOTO-2024-01-12-10-17-45.jpg)
run zip "$E" chat-ingest "$T/trip.zip"
check_jq "zip" "$out" '.messages==4 and .name=="trip"'
check_jq "zip archive" "$(cat "$ORVANEL_CHAT_HOME/$(jq -r .archive_id <<<"$out").json")" '.source_name=="trip.zip" and ([.messages[].line]==[1,2,3,7])'
cp "$T/trip.zip" "$T/TRIP2.ZIP"
run upper "$E" chat ingest "$T/TRIP2.ZIP"; check "upper-case zip" "$status" 0
echo a >"$T/z2/a.txt"; echo b >"$T/z2/b.txt"
(cd "$T/z2" && zip -q "$T/two.zip" a.txt b.txt)
run two "$E" chat-ingest "$T/two.zip"; expect_failure two chat_ingest_failed ""
cp "$F/android-de.txt" "$T/z3/chat[1].txt"; echo p >"$T/z3/photo.jpg"
/usr/bin/python3 - "$T" <<'PY'
import sys, zipfile
T = sys.argv[1]
with zipfile.ZipFile(f"{T}/climb.zip", "w") as z:
    z.writestr("../x.txt", "12/01/2024, 10:15 - North Desk: Hallo\n")
with zipfile.ZipFile(f"{T}/brackets.zip", "w") as z:
    z.write(f"{T}/z3/chat[1].txt", "chat[1].txt")
    z.write(f"{T}/z3/photo.jpg", "photo.jpg")
with zipfile.ZipFile(f"{T}/crlf.zip", "w") as z:
    z.writestr("_chat.txt", open(f"{T}/z3/chat[1].txt").read().replace("\n", "\r\n"))
PY
run climb "$E" chat-ingest "$T/climb.zip"; expect_failure climb chat_ingest_failed ""
run brackets "$E" chat-ingest "$T/brackets.zip"; check_jq "brackets" "$out" '.messages==2'
run crlf env UNZIP=-a UNZIPOPT=-a "$E" chat-ingest "$T/crlf.zip"
check_jq "crlf kept" "$(cat "$ORVANEL_CHAT_HOME/$(jq -r .archive_id <<<"$out").json")" \
  ".source_sha256==\"$(sed 's/$/\r/' "$F/android-de.txt" | sha256sum | cut -c1-64)\" and (.messages|length)==2"

echo "== hostile lines"
run hostile timeout 20 "$E" chat-ingest "$F/hostile.txt"
check "hostile status" "$status" 0
check_jq "hostile" "$out" '.messages==2'
check_jq "hostile text" "$(cat "$ORVANEL_CHAT_HOME/$(jq -r .archive_id <<<"$out").json")" \
  '(.messages[0].text|split("\n")|length)==4 and (.messages[0].text|length)>300000'

echo "== queries"
export ORVANEL_CHAT_HOME=$T/queries
I=$("$E" chat-ingest "$F/ios-24h.txt" | jq -r .archive_id)
S=$("$E" chat-ingest "$F/android-es.txt" | jq -r .archive_id)
export I S
run list "$E" chat-list
check_jq "list" "$out" '.count==2 and ([.archives[].id]==([env.I,env.S]|sort)) and ([.archives[]|select(.id==env.I)][0]|.messages==4 and .name=="ios-24h" and .source_name=="ios-24h.txt")'
run read "$E" chat-read "$I" --offset 1 --limit 2
check_jq "read" "$out" '.count==2 and .offset==1 and .total==4 and [.messages[].line]==[2,3] and .name=="ios-24h" and .archive_id==env.I'
run badread "$E" chat-read xyz
expect_failure badread invalid_archive_id "chat read requires a valid archive id"
run search "$E" chat-search 'QUE tal'
check_jq "search" "$out" '.count==1 and .query=="QUE tal" and .matches[0].archive_id==env.S and .matches[0].archive_name=="android-es" and .matches[0].sender=="South Desk" and .matches[0].line==2'
run sender "$E" chat-search 'trip planning' --archive "$I"
check_jq "search by sender" "$out" '.count==1 and .matches[0].line==1'
run stats "$E" chat-stats "$I"
check_jq "stats" "$out" '.total_messages==4 and .participants==[{"sender":"North Desk","messages":2,"words":3},{"sender":"South Desk","messages":1,"words":8},{"sender":"Trip Planning","messages":1,"words":6}]'
run timeline "$E" chat-timeline "$I"
check_jq "timeline" "$out" '.reply_latency==[{"transition":"North Desk -> South Desk","replies":1,"median_seconds":32,"average_seconds":32},{"transition":"South Desk -> North Desk","replies":1,"median_seconds":103,"average_seconds":103},{"transition":"Trip Planning -> North Desk","replies":1,"median_seconds":1,"average_seconds":1}]'
run timeline2 "$E" chat-timeline "$S"
check_jq "timeline of a 12-hour export" "$out" '.reply_latency==[{"transition":"North Desk -> South Desk","replies":1,"median_seconds":120,"average_seconds":120}]'

echo "== through the local service"
ES=$S  # svc names its socket S
svc ORVANEL_CHAT_HOME="$T/queries"
SOCKET=$S
S=$ES
run served env ORVANEL_CHAT_HOME="$T/elsewhere" "$E" chat-list --socket "$SOCKET"
check "served status" "$status" 0
check_jq "served list" "$out" '.count==2 and ([.archives[].id]==([env.I,env.S]|sort))'
run servedsearch "$E" chat search 'QUE tal' --socket "$SOCKET"
check_jq "served search" "$out" '.count==1 and .matches[0].archive_id==env.S'
check "no archive folder beside" "$(ls -d "$T/elsewhere" 2>/dev/null)" ""

echo "== export"
run csv "$E" chat-export "$I" --format csv --output "$T/out/i.csv"
check_jq "csv reply" "$out" ".operation==\"chat_export\" and .format==\"csv\" and .archive_id==env.I and .output==(env.T+\"/out/i.csv\") and .verified==true and .sha256==\"$(sha256sum <"$T/out/i.csv" | cut -c1-64)\" and .bytes==$(stat -c %s "$T/out/i.csv")"
check "csv rows" "$(/usr/bin/python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1], newline=""))); print(len(r), r[0], r[3][2].count("\n"))' "$T/out/i.csv")" "5 ['timestamp', 'sender', 'text'] 3"
run md "$E" chat-export "$I" --format md --output "$T/out/i.md"
check "md" "$(sha256sum <"$T/out/i.md" | cut -c1-64)" "$(printf '%s\n' '# ios-24h' '' \
  '- **Trip Planning** (2024-01-12T10:15:29Z): Messages and calls are end-to-end encrypted.' \
  '- **North Desk** (2024-01-12T10:15:30Z): Hello' \
  '- **South Desk** (2024-01-12T10:16:02Z): Hi: there<br>bring the \*maps\*<br><br>and a \\backslash' \
  '- **North Desk** (2024-01-12T10:17:45Z): <attached: 00000012-PHOTO-2024-01-12-10-17-45.jpg>' | sha256sum | cut -c1-64)"
run json "$E" chat-export "$I" --output "$T/out/i.json"
check "json" "$(jq -S . "$T/out/i.json" | sha256sum)" "$(jq -S . "$ORVANEL_CHAT_HOME/$I.json" | sha256sum)"
run scsv "$E" chat-export "$S" --format csv --output "$T/out/s.csv"
check "csv row" "$(sed -n 2p "$T/out/s.csv" | cut -c1-42)" '"2024-01-12T15:04:00Z","North Desk","Hola"'
run upperjson "$E" chat-export "$I" --format JSON --output "$T/out/x"
expect_failure upperjson invalid_chat_export "format must be json, md, or csv"
run relout "$E" chat-export "$I" --output rel.md
expect_failure relout invalid_chat_export "chat export requires an archive id and absolute output path"
run missing "$E" chat-export "$I" --format csv --output "$T/missing/x.csv"
expect_failure missing chat_export_parent_missing "the export parent directory does not exist"
echo old >"$T/out/e.csv"
run existing "$E" chat-export "$I" --format csv --output "$T/out/e.csv"
expect_failure existing chat_export_failed "create $T/out/e.csv: File exists"
check "an existing file is kept" "$(<"$T/out/e.csv")" old
(umask 000 && ASAN_OPTIONS=detect_leaks=0 strace -f -y -e trace=openat,open,creat -o "$T/strace.log" "$E" chat-export "$I" --format csv --output "$T/out/m.csv" >/dev/null)
check "export mode" "$(stat -c %a "$T/out/m.csv")" 600
check "staged opens are owner-only" "$(grep "O_CREAT" "$T/strace.log" | grep -F "$T/out" | grep -vc ', 0600)')" 0
check "a staged open was seen" "$(grep "O_CREAT" "$T/strace.log" | grep -cF "$T/out")" 1

echo "== every variant of the fixture generator"
V=$T/variants
/usr/bin/python3 "$SOURCE/tests/fixtures/chat_export_fixtures.py" variants "$V"
# Each variant's file name and records (keys sorted), a line each, read by one jq.
mapfile -t expected < <(jq -rcS '.[] | .file, .records' "$V/expected.json")
for ((index = 0; index < ${#expected[@]} / 2; index++)); do
  file=${expected[2 * index]}
  run "variant-$index" env ORVANEL_CHAT_HOME="$T/variant-chats" "$E" chat-ingest "$V/$file"
  check "$file status" "$status" 0
  check "$file records" "$(jq -cS .messages "$T/variant-chats/$(jq -r .archive_id <<<"$out").json")" \
    "${expected[2 * index + 1]}"
done

verdict
