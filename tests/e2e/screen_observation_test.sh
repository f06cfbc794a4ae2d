#!/usr/bin/env bash
# Screen capture, text and barcode reading, snapshots, tables and event watching through the
# built engine, each command in its own process, on the acceptance scene with a drawn screen.
set -euo pipefail

source "${ORVANEL_SOURCE_DIR:?}/tests/e2e/e2e_lib.sh"
BASE=$SOURCE/tests/fixtures/desktop/editor.json
D=$(scratch)
own_home "$D/home"
export ORVANEL_AUDIT_PATH=$D/home/audit/audit.jsonl
mkdir -p "$HOME"
unset ORVANEL_DESKTOP ORVANEL_DESKTOP_LOG

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# expect NAME EXPECTED_STATUS EXPECTED_OUTPUT COMMAND...: compares standard output (after the
# jq filter in $FILTER, when set) and the exit status.
expect() {
  local name=$1 status=$2 expected=$3
  shift 3
  local output actual=0
  output=$("$@" 2>"$D/stderr") || actual=$?
  if [ -n "${FILTER:-}" ]; then output=$(printf '%s' "$output" | jq -c "$FILTER"); fi
  if [ "$output" != "$expected" ] || [ "$actual" != "$status" ]; then
    fail "$name: status $actual (want $status)"
    echo "  got:  $output"
    echo "  want: $expected"
  fi
}

qrencode -s 6 -o "$D/q.png" orvanel-42
convert -size 1280x800 xc:white -font DejaVu-Sans -pointsize 40 -fill black \
  -annotate +100+120 'HELLO ORVANEL 42' "$D/q.png" -geometry +800+400 -composite "$D/screen.png"

cells='[["a.txt","12"],["b.txt","7"],["c.txt","3"]]'
jq --arg png "$D/screen.png" --argjson cells "$cells" '
  .framebuffer = {"background": "#ffffff", "png": $png}
  | .apps[0].children[0].children += [
      {"id": "paint", "role": "AXButton", "title": "Paint", "actions": ["AXPress"],
       "frame": {"x": 20, "y": 160, "width": 80, "height": 24},
       "on": {"AXPress": [{"draw": {"x": 400, "y": 600, "width": 200, "height": 100, "color": "#ff0000"}}]}},
      {"id": "files", "role": "AXTable", "title": "Files",
       "children": [$cells | to_entries[] | .key as $i | {"id": "r\($i)", "role": "AXRow",
         "children": [.value | to_entries[] | {"id": "r\($i)c\(.key)", "role": "AXStaticText", "value": .value}]}]}]
  | .apps += [{"pid": 950, "name": "Quiet", "bundle_id": "org.example.quiet",
               "refuse_notifications": ["AXFocusedUIElementChanged", "AXFocusedWindowChanged",
                 "AXWindowCreated", "AXValueChanged", "AXTitleChanged", "AXSelectedTextChanged"],
               "children": []}]
  | .timeline = [
      {"at_ms": 50, "effects": [{"notify": {"element": "field", "notification": "AXFocusedUIElementChanged"}}]},
      {"at_ms": 100, "effects": [{"notify": {"element": "field", "notification": "AXValueChanged"}}]},
      {"at_ms": 150, "effects": [{"notify": {"element": "w1", "notification": "AXTitleChanged"}}]},
      {"at_ms": 200, "effects": [{"notify": {"element": "field", "notification": "AXValueChanged"}}]},
      {"at_ms": 250, "effects": [{"notify": {"element": "field", "notification": "AXSelectedTextChanged"}}]}]
' "$BASE" >"$D/scene.json"
jq '.permissions.screen_capture = false' "$D/scene.json" >"$D/no-capture.json"

# No desktop at all.
for verb in capture read-text read-barcodes; do
  FILTER=.error expect "$verb without a desktop" 1 \
    '{"code":"screen_recording_denied","message":"Screen Recording permission is required"}' "$E" $verb
done
for verb in snapshot table ax-watch; do
  FILTER=.error expect "$verb without a desktop" 1 \
    '{"code":"accessibility_denied","message":"Accessibility permission is required"}' "$E" $verb
done

export ORVANEL_DESKTOP=sim:$D/scene.json

# Capture inline: size, digest and Base64 agree.
"$E" capture --region 0.5,0.5,10,10 >"$D/c.json"
answers -r "$D/c.json" \
  '.format=="png" and .width==11 and .height==11 and .region=={"x":0,"y":0,"width":11,"height":11} and (has("output")|not)' \
  .base64 .bytes .sha256
[ "${ANSWER[0]}" = true ] || fail "capture inline: $(cat "$D/c.json")"
base64 -d <<<"${ANSWER[1]}" >"$D/c.png"
[ "$(stat -c %s "$D/c.png")" = "${ANSWER[2]}" ] || fail "capture inline: byte count"
[ "$(head -c 8 "$D/c.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "capture inline: signature"
[ "$(sha256sum "$D/c.png" | cut -d' ' -f1)" = "${ANSWER[3]}" ] || fail "capture inline: digest"

# Capture to a file in folders that do not exist yet: private folders and file.
"$E" capture --output "$D/out/a/s.png" >"$D/f.json"
answers -r "$D/f.json" \
  ".output==\"$D/out/a/s.png\" and (has(\"base64\")|not) and .width==1280 and .height==800 and .region=={\"x\":0,\"y\":0,\"width\":1280,\"height\":800}" \
  .bytes .sha256
[ "${ANSWER[0]}" = true ] || fail "capture to file: $(cat "$D/f.json")"
[ "$(identify -format '%w %h' "$D/out/a/s.png")" = "1280 800" ] || fail "capture file size"
[ "$(stat -c %s "$D/out/a/s.png")" = "${ANSWER[1]}" ] || fail "capture file bytes"
[ "$(sha256sum "$D/out/a/s.png" | cut -d' ' -f1)" = "${ANSWER[2]}" ] || fail "capture file digest"
[ "$(stat -c %a "$D/out/a/s.png" "$D/out/a" "$D/out" | tr '\n' ' ')" = "600 700 700 " ] || fail "capture modes"
# Writing a file is a mutation: only a new file at an absolute path, never one of the
# engine's own files; a refusal changes nothing, and every attempt leaves its records.
LOG=$ORVANEL_AUDIT_PATH
mkdir -p "$D/folder.png"
printf kept >"$D/kept.png"
ln -s "$D/kept.png" "$D/link.png"
own='{"code":"invalid_path","message":"capture output may not be one of the engine'"'"'s own files"}'
relative='{"code":"invalid_path","message":"capture output must be an absolute path"}'
cd "$D"  # where a relative output would land
while IFS='|' read -r output expected; do
  size=$(stat -c %s "$LOG")
  digest=$(sha256sum <"$LOG")
  kept=$(sha256sum <"$D/kept.png")
  FILTER=.error expect "capture --output $output" 1 "$expected" "$E" capture --region 0,0,4,4 --output "$output"
  [ "$(head -c "$size" "$LOG" | sha256sum)" = "$digest" ] || fail "$output: the audit log lost records"
  [ "$(sha256sum <"$D/kept.png")" = "$kept" ] || fail "$output: kept.png changed"
  [ "$(jq -sc '.[-2:] | map([.phase, .operation, .output, .ok])' "$LOG")" = "[[\"intent\",\"capture\",\"$output\",false],[\"result\",\"capture\",\"$output\",false]]" ] || fail "$output: records $(tail -2 "$LOG")"
done <<TABLE
$D/kept.png|{"code":"capture_write_failed","message":"create $D/kept.png: File exists"}
$D/link.png|{"code":"capture_write_failed","message":"create $D/link.png: File exists"}
$D/folder.png|{"code":"capture_write_failed","message":"create $D/folder.png: File exists"}
$LOG|$own
$LOG.lock|$own
rel/./x/../s.png|$relative
TABLE
cd - >/dev/null
[ ! -e "$D/rel" ] || fail "relative output made a folder"
"$E" capture --region 0,0,4,4 --output "$D/new/n.png" >"$D/n.json"
[ -f "$D/new/n.png" ] && [ "$(jq -r .output "$D/n.json")" = "$D/new/n.png" ] || fail "fresh output: $(cat "$D/n.json")"
[ "$(jq -sc '.[-2:] | map([.phase, .output, .ok])' "$LOG")" = "[[\"intent\",\"$D/new/n.png\",false],[\"result\",\"$D/new/n.png\",true]]" ] || fail "fresh output records: $(tail -2 "$LOG")"
lines=$(wc -l <"$LOG")
"$E" capture --region 0,0,4,4 >/dev/null
[ "$(wc -l <"$LOG")" = "$lines" ] || fail "an inline capture left records"

expect "capture three numbers" 1 \
  '{"error":{"code":"invalid_region","message":"region must be finite x,y,width,height with positive size"},"ok":false,"protocol":"orvanel.local.v1"}' \
  "$E" capture --region 1,2,3
FILTER=.error expect "capture too large" 1 \
  '{"code":"capture_region_too_large","message":"capture region exceeds the 32 megapixel or 16384 pixel dimension limit"}' \
  "$E" capture --region 0,0,16385,1
FILTER=.error expect "capture over the inline limit" 1 \
  '{"code":"capture_too_large","message":"capture exceeds inline byte limit; provide --output"}' "$E" capture --max-bytes 1
ORVANEL_DESKTOP=sim:$D/no-capture.json FILTER=.error expect "capture without permission" 1 \
  '{"code":"screen_recording_denied","message":"Screen Recording permission is required"}' "$E" capture

# Text recognition on the drawn screen.
"$E" read-text --find orvanel >"$D/t.json"
jq -e '.operation=="read_text" and .engine=="vision" and .region=={"x":0,"y":0,"width":1280,"height":800} and .count>=1 and .count==(.matches|length) and (.matches[0]|keys)==["bounds","center","confidence","text"] and (.matches[0].text|test("ORVANEL")) and .matches[0].confidence>0 and .matches[0].confidence<=1 and (.matches[0].bounds.x>=90 and .matches[0].bounds.x<=115 and .matches[0].bounds.y>=80 and .matches[0].bounds.y<=125 and .matches[0].bounds.width>=200) and .matches[0].center.x==(.matches[0].bounds.x+.matches[0].bounds.width/2) and .matches[0].center.y==(.matches[0].bounds.y+.matches[0].bounds.height/2)' \
  "$D/t.json" >/dev/null || fail "read-text: $(cat "$D/t.json")"
"$E" read-text --region 60,60,700,200 --find orvanel >"$D/t2.json"
jq -e --slurpfile full "$D/t.json" '.region=={"x":60,"y":60,"width":700,"height":200} and
    ((.matches[0].bounds.x - $full[0].matches[0].bounds.x) | fabs) <= 4 and
    ((.matches[0].bounds.y - $full[0].matches[0].bounds.y) | fabs) <= 4' \
  "$D/t2.json" >/dev/null || fail "read-text region: $(cat "$D/t2.json")"
FILTER='[.ok,.count,.matches]' expect "read-text nothing found" 0 '[true,0,[]]' "$E" read-text --region 0,0,300,50 --find zzzz
FILTER=.error.code expect "read-text unknown language" 1 '"ocr_failed"' "$E" read-text --region 0,0,300,50 --lang xx-ZZ

# Barcodes.
"$E" read-barcodes >"$D/b.json"
jq -e '.operation=="read_barcodes" and .count==1 and (has("region")|not) and (has("engine")|not) and (.barcodes[0]|keys)==["bounds","confidence","payload","symbology"] and .barcodes[0].payload=="orvanel-42" and .barcodes[0].symbology=="QRCode" and .barcodes[0].confidence==1 and (.barcodes[0].bounds|.x>=800 and .y>=400 and .x+.width<=974 and .y+.height<=574 and .width>=80)' \
  "$D/b.json" >/dev/null || fail "read-barcodes: $(cat "$D/b.json")"
[ "$(zbarimg -q --raw "$D/screen.png")" = orvanel-42 ] || fail "zbarimg reads another payload"
FILTER=.error expect "read-barcodes three numbers" 1 \
  '{"code":"invalid_region","message":"barcode region must be finite x,y,width,height"}' "$E" read-barcodes --region 1,2,3
too_large='{"code":"capture_failed","message":"CaptureGeometryError(code: \"capture_region_too_large\", message: \"capture region exceeds the 32 megapixel or 16384 pixel dimension limit\")"}'
FILTER=.error expect "read-barcodes too large" 1 "$too_large" "$E" read-barcodes --region 0,0,20000,20000

# Snapshots.
FILTER='.operation=="snapshot" and .mode=="semantic" and .screenshot=={"skipped":true} and .ocr=={"skipped":true} and .diff.base_snapshot_id==null and .diff.screen_changed==null and .bounded==true and .targets.ok==true and .snapshot_id==.targets.snapshot_id' \
  expect "snapshot semantic" 0 true "$E" snapshot --mode semantic --app editor
FILTER=.error expect "snapshot mode with a capital" 1 \
  '{"code":"invalid_request","message":"snapshot mode must be semantic, visual, or full"}' "$E" snapshot --mode Semantic
FILTER=.error expect "snapshot too large" 1 "$too_large" "$E" snapshot --mode visual --app editor --region 0,0,20000,20000
FILTER='.mode=="full" and .ocr.ok==true and .ocr.region==.screenshot.region and ([.ocr.matches[].text]|any(test("ORVANEL"))) and .frontmost.pid==812 and .windows.ok==true and .diff.screen_changed==null' \
  expect "snapshot full" 0 true "$E" snapshot --app editor

# Tables.
FILTER='.operation=="table" and .app=="Editor" and .title=="Files" and .row_count==3 and .truncated==false and .rows[0]=={"row":1,"cells":[{"cell_id":"r1c1","column":1,"role":"AXStaticText","row":1,"title":"","value":"a.txt"},{"cell_id":"r1c2","column":2,"role":"AXStaticText","row":1,"title":"","value":"12"}]}' \
  expect "table" 0 true "$E" table --app editor --title "  FILES "
FILTER='[.row_count,.truncated]' expect "table --max-rows 0" 0 '[1,true]' "$E" table --app editor --title files --max-rows 0
FILTER=.error expect "table ambiguous" 1 '{"code":"app_ambiguous","message":"exactly one app must match"}' "$E" table --app org.example
FILTER=.error expect "table not found" 1 '{"code":"table_not_found","message":"no accessible table matched"}' "$E" table --app mail

# Event watching on the virtual clock.
FILTER='.operation=="ax_watch" and .app=="Editor" and .pid==812 and .count==2 and .registered==["AXFocusedUIElementChanged","AXFocusedWindowChanged","AXWindowCreated","AXValueChanged","AXTitleChanged","AXSelectedTextChanged"] and .duration_ms>=300 and .bounded==true and ([.events[].notification]==["AXFocusedUIElementChanged","AXValueChanged"]) and (.events|all(has("value")|not)) and .events[0].role=="AXTextField" and .events[0].value_sha256=="2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824" and .events[0].bounds=={"height":24,"width":200,"x":20,"y":40}' \
  expect "ax-watch" 0 true "$E" ax-watch --app editor --duration-ms 300 --limit 2
FILTER='[.events[].notification]' expect "ax-watch hears the timeline in order" 0 \
  '["AXFocusedUIElementChanged","AXValueChanged","AXTitleChanged","AXValueChanged"]' "$E" ax-watch --app editor --duration-ms 220
expect "ax-watch nothing registers" 1 \
  '{"error":{"code":"ax_watch_unavailable","message":"the application exposes no requested AX notifications"},"ok":false,"protocol":"orvanel.local.v1"}' \
  "$E" ax-watch --app quiet

# Texts drawn by the simulated desktop: the capture and the reading of them end the process
# cleanly, with nothing on stderr (a sanitizer build reports leaks there and exits 1).
jq '.framebuffer = {"background": "#ffffff", "texts": [{"text": "DRAWN 73", "x": 40, "y": 90, "size": 48}]}' \
  "$BASE" >"$D/texts.json"
for verb in capture read-text; do
  status=0
  ORVANEL_DESKTOP=sim:$D/texts.json "$E" $verb --region 0,0,400,120 >"$D/texts.out" 2>"$D/texts.err" || status=$?
  [ "$status" = 0 ] && [ ! -s "$D/texts.err" ] || fail "$verb of drawn texts: status $status: $(head -c 2000 "$D/texts.err")"
done
jq -e '[.matches[].text] | any(test("DRAWN"))' "$D/texts.out" >/dev/null || fail "drawn text not read: $(cat "$D/texts.out")"
# The whole screen of such a scene written to a file, as a user would ask for it.
status=0
ORVANEL_DESKTOP=sim:$D/texts.json "$E" capture --output "$D/texts.png" >"$D/texts.out" 2>"$D/texts.err" || status=$?
[ "$status" = 0 ] && [ ! -s "$D/texts.err" ] || fail "capture --output of drawn texts: status $status: $(head -c 2000 "$D/texts.err")"
[ "$(identify -format '%w %h' "$D/texts.png" 2>/dev/null)" = "1280 800" ] || fail "capture --output of drawn texts: not a 1280 × 800 PNG"

# The scene and its framebuffer picture must be regular files: a FIFO or a device there
# answers a failure at once instead of blocking the engine or reading without end.
mkfifo "$D/fifo"
for png in "$D/fifo" /dev/zero; do
  jq --arg png "$png" '.framebuffer = {"background": "#ffffff", "png": $png}' "$BASE" >"$D/bad-png.json"
  ORVANEL_DESKTOP=sim:$D/bad-png.json FILTER=.error.code expect "capture of a picture at $png" 1 \
    '"capture_failed"' timeout 10 "$E" capture --region 0,0,4,4
done
for scene in "$D/fifo" /dev/zero; do
  ORVANEL_DESKTOP=sim:$scene FILTER=.ok expect "capture with a scene at $scene" 1 false \
    timeout 10 "$E" capture --region 0,0,4,4
done

# An engine without its imaging module beside it still starts, and a capture fails cleanly.
mkdir -p "$D/alone/bin"
cp "$E" "$D/alone/bin/"
FILTER=.ok expect "engine without its imaging module" 0 true "$D/alone/bin/orvanel-engine" ping
FILTER=.error.code expect "capture without the imaging module" 1 '"capture_failed"' \
  "$D/alone/bin/orvanel-engine" capture --region 0,0,4,4

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "screen observation: all checks passed"
