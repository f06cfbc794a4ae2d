#!/usr/bin/env bash
# corvantis-probe teach record on the simulated desktop: the recording folder and its modes,
# the event log and the activity lines, the H.264 screen video and its stills, the 720p
# archive, sampling without screen-capture permission or when the stream gives no picture,
# the screenshot children's time limit, test mode with a movable teaching folder, and the
# engine's screenshot of a scene with drawn texts.
source "$(dirname "$0")/app_common.sh"
L=${ORVANEL_LAUNCHER:?}
E=${ORVANEL_ENGINE:?}
SCENES=$SRC/tests/fixtures/desktop
export CORVANTIS_REPO=$R ORVANEL_BIN=$L ORVANEL_DESKTOP=sim:$SCENES/teach.json
unset CORVANTIS_TEACH_DIR CORVANTIS_SKILLS_DIR XDG_RUNTIME_DIR
t() { "$P" --app-log "$T/app.log" --service-log "$T/service.log" teach "$@"; }

# A fresh home for each run; TEACH is its teaching folder.
run=0
fresh_home() {
  run=$((run + 1))
  own_home "$T/home$run"
  mkdir -p "$HOME"
  TEACH="$HOME/.local/share/orvanel-corvantis/teach"
  : > "$T/app.log"
}
# The one recording folder in $1 (default $TEACH).
only_folder() {
  local root=${1:-$TEACH} found
  found=$(find "$root" -mindepth 1 -maxdepth 1 -type d)
  [ "$(printf '%s\n' "$found" | grep -c .)" = 1 ] || fail "one recording folder in $root, found: $found"
  printf '%s\n' "$found"
}
mode_of() { stat -c %a "$1"; }
# Every segment the recording folder $1's log names exists and is a finished MP4 that ffprobe
# reads to a duration.
named_segments_finished() {
  local segment duration
  for segment in $(jq -r 'select(.kind=="video" or .kind=="video_started") | .segment' "$1/events.jsonl" | sort -u); do
    [ -f "$1/$segment" ] || fail "the log names $segment, which does not exist"
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1/$segment") ||
      fail "ffprobe cannot read $segment"
    awk -v d="$duration" 'BEGIN {exit !(d > 0)}' || fail "$segment has no duration: $duration"
  done
}
expect_mode() { [ "$(mode_of "$2")" = "$1" ] || fail "$2 has mode $(mode_of "$2"), not $1"; }
logged() { grep -qE "$1" "$T/app.log" || fail "app log lacks /$1/: $(cat "$T/app.log")"; }

# The fake launchers answer `capture --output P`.
cat > "$T/alt" << EOF
#!/bin/sh
# Black and white in turn.
[ "\$1" = capture ] && [ "\$2" = --output ] || exit 2
n=\$(cat "$T/alt.count" 2>/dev/null || echo 0)
echo \$((n + 1)) > "$T/alt.count"
if [ \$((n % 2)) = 0 ]; then colour=black; else colour=white; fi
exec convert -size 96x60 "xc:\$colour" "png:\$3"
EOF
cat > "$T/hang" << EOF
#!/bin/sh
echo \$\$ >> "$T/pids"
exec sleep 300
EOF
chmod +x "$T/alt" "$T/hang"

# 0. What the checks below rely on.
fresh_home
"$P" --app-log "$T/app.log" --service-log "$T/service.log" hands '{"op":"learn","folder":"/x/F"}' > "$T/hands" || fail "hands learn exited with $?"
check "the stand-in's learn reply" '[.[] | select(.event=="result")] | length==1 and (.[0].status=="done")
  and (.[0].message | fromjson | .name=="Send the report" and .folder=="/x/F/skill")' "$T/hands"
jq -n --slurpfile s "$SCENES/teach.json" '$s[0] | del(.permissions.input_monitoring) | del(.timeline)' > "$T/plain.json"
ORVANEL_DESKTOP=sim:$T/plain.json "$E" frontmost > "$T/front" || fail "frontmost exited with $?"
grep -q Editor "$T/front" && grep -q 812 "$T/front" || fail "frontmost: $(cat "$T/front")"
status=0
CORVANTIS_TEST=1 "$P" store-check "$TEACH" TeachRecorder 2> "$T/err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$T/err")" = "tests must use a temporary TeachRecorder" ] ||
  fail "store-check: $status $(cat "$T/err")"

# 1–3. A recording on the simulated desktop, with stills. The simulated stream draws its
# samples on the loop's thread, slowly in a sanitizer build on a busy machine; at half speed
# the loop never falls so far behind that cmd+s (at 2.6 s) and the switch to Mail (at 2.9 s)
# reach the recorder in the same turn, where the key would read Mail as its app.
fresh_home
"$P" --app-log "$T/app.log" --service-log "$T/service.log" --speed 0.5 teach record --seconds 3.5 --extract > "$T/out" ||
  fail "record exited with $?"
F=$(only_folder)
N=$(basename "$F")
[[ $N =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}Z-[0-9A-F]{6}$ ]] || fail "folder name $N"
for path in "$TEACH" "$F" "$F/frames"; do expect_mode 700 "$path"; done
for path in "$F/events.jsonl" "$F/session.json" "$F/frames/001.png" "$F/screen-001.mp4"; do expect_mode 600 "$path"; done
[ "$(head -1 "$T/out")" = '{"event":"start","message":null}' ] || fail "first line: $(head -1 "$T/out")"
check "actions" '[.[] | select(.event=="action") | .line] == ["clicked Button “Save” · Editor",
  "typed “hello” into “Name” · Editor", "pressed cmd+s · Editor", "switched to Mail · Mail"]' "$T/out"
check "milestones" '[.[] | select(.event=="milestone") | .line] == ["switched to Mail"]' "$T/out"
check "summary" '[.[] | select(.event=="summary")] | length==1 and (.[0] | .actions==3 and .substantive==3
  and .directory==$f and .video==[$f+"/screen-001.mp4"] and .shown>0)' "$T/out" --arg f "$F"
check "extracted" 'last == {"event":"extracted"}' "$T/out"
EV=$F/events.jsonl
check "first line" '.[0] | (keys==["app","kind","t","text","window"]) and .kind=="note"
  and .text=="teaching started" and .app=="Editor" and .window=="Doc 1"' "$EV"
check "input lines" '[.[] | select(.kind=="click" or .kind=="type" or .kind=="key" or .kind=="app")] |
  length==4 and (.[0] | .x==30 and .y==90 and .target=={"label":"Save","role":"Button"} and .app=="Editor"
    and .window=="Doc 1" and (has("button")|not))
  and (.[1] | .kind=="type" and .text=="hello" and .target=={"label":"Name","role":"TextField"})
  and (.[2] | .kind=="key" and .keys=="cmd+s" and .app=="Editor")
  and (.[3] | .kind=="app" and .app=="Mail")' "$EV"
# "t" as written: at most two decimals on every line of the recording.
grep -v '"source":"video"' "$EV" | grep -Ev '"t":-?[0-9]+(\.[0-9]{1,2})?[,}]' && fail "a t with more than two decimals"
check "the end of the recording" '[.[] | select(.source!="video")] | .[-2:] as $e |
  ($e[0].kind=="frame" and ($e[0].frame|test("^frames/[0-9]{3}\\.png$"))) and $e[1]=={"kind":"note","text":"teaching ended","t":$e[1].t}' "$EV"
frames=$(jq -s '[.[] | select(.kind=="frame" and (.frame|test("^frames/[0-9]{3}\\.png$")))] | length' "$EV")
check "session.json" '.[0] | keys==["actions","frames","seconds"] and .actions==3 and .frames==$n' "$F/session.json" \
  --argjson n "$frames"
[ "$(tail -c 1 "$F/session.json")" = "}" ] || fail "session.json does not end with }"
logged "teach started: $N"
logged 'teach stopped: 3 actions, [0-9]+ frames, [0-9]+ s'

# 2. The screen video.
[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$F/screen-001.mp4")" = "h264,640,400" ] ||
  fail "video stream: $(ffprobe -v error -show_streams "$F/screen-001.mp4" 2>&1 | head -20)"
ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 "$F/screen-001.mp4" | cut -d, -f1 | grep . > "$T/keys"
awk -F, 'NR==1 && $1!=1 {bad=1} $1==1 {gap=0; next} {gap++; if (gap>=10) bad=1} END {exit bad || NR==0}' "$T/keys" ||
  fail "key frames: $(tr '\n' ' ' < "$T/keys")"
check "video events" '(map(.kind=="video" and .segment=="screen-001.mp4" and .fps==5 and .width==640 and .height==400
    and has("t")) | index(true)) as $v | (map(.kind=="video_started" and .segment=="screen-001.mp4") | index(true)) as $s |
  $v != null and $s != null and $s > $v' "$EV"
logged 'video segment screen-001.mp4 640×400 @ 5 fps'
named_segments_finished "$F"
file "$F/frames/001.png" | grep -q 'PNG image data, 641 x 401' || fail "frame 1: $(file "$F/frames/001.png")"

# 3. Stills.
file "$F/frames/v0001.jpg" | grep -q 'JPEG image data.*640x400' || fail "still 1: $(file "$F/frames/v0001.jpg")"
check "stills follow the end" '(map(.text=="teaching ended") | index(true)) as $ended |
  [to_entries[] | select(.value.source=="video") | .key] | length>0 and all(. > $ended)' "$EV"
check "the first still" '([.[] | select(.source=="video")][0]) as $first | ([.[] | select(.kind=="video_started")][0]) as $s |
  $first.frame=="frames/v0001.jpg" and $first.t==$s.t' "$EV"
logged 'teach: [1-9][0-9]* frames from 1 video segment\(s\)'

# 3. The archive, in a fresh home.
fresh_home
mkdir "$T/arch"
t record --seconds 3.5 --extract --archive "$T/arch" > "$T/out" || fail "record --archive exited with $?"
check "archived" 'last == {"event":"archived"}' "$T/out"
F=$(only_folder)
[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$T/arch/demo-1.mp4")" = "h264,640,400" ] ||
  fail "archive: $(ffprobe -v error -show_streams "$T/arch/demo-1.mp4" 2>&1 | head -20)"
expect_mode 600 "$T/arch/demo-1.mp4"
compgen -G "$F/screen-*.mp4" > /dev/null && fail "segments left after the archive"
compgen -G "$F/frames/v*" > /dev/null && fail "stills left after the archive"
[ -f "$F/frames/001.png" ] || fail "the archive removed frames/001.png"
logged 'teach: archived 1 segment\(s\) at 720p into arch'

# 4. Sampling without screen-capture permission.
fresh_home
rm -f "$T/alt.count"
ORVANEL_DESKTOP=sim:$SCENES/teach_nocap.json ORVANEL_BIN=$T/alt "$P" --app-log "$T/app.log" --service-log "$T/service.log" \
  --speed 2 teach record --seconds 3.5 > "$T/out" ||
  fail "record without capture exited with $?"
F=$(only_folder)
EV=$F/events.jsonl
check "the note" 'any(.kind=="note" and .text=="video unavailable: Screen Recording permission isn'"'"'t granted yet; screenshots every second")' "$EV"
sample=$(jq -r 'select(.kind=="frame" and .source=="sample") | .frame' "$EV" | head -1)
[ -n "$sample" ] || fail "no sampled frame: $(cat "$EV")"
file "$F/$sample" | grep -q 'PNG image data' || fail "sample $sample: $(file "$F/$sample")"
check "no video events" 'all(.kind!="video" and .kind!="video_started")' "$EV"
compgen -G "$F/screen-*.mp4" > /dev/null && fail "a segment without permission"
check "no video" '[.[] | select(.event=="summary")][0].video == []' "$T/out"
logged "teach video unavailable \(Screen Recording permission isn't granted yet\); sampling the screen every second instead"

# 4. Sampling when the stream gives no picture: the video gives way after 3 s of the probe's
# clock and names no segment.
fresh_home
rm -f "$T/alt.count"
jq '. + {"capture_fault": "no_image"}' "$SCENES/teach.json" > "$T/noimage.json"
ORVANEL_DESKTOP=sim:$T/noimage.json ORVANEL_BIN=$T/alt "$P" --app-log "$T/app.log" --service-log "$T/service.log" \
  --speed 2 teach record --seconds 6 > "$T/out" || fail "record without pictures exited with $?"
F=$(only_folder)
EV=$F/events.jsonl
check "the note" 'any(.kind=="note" and .text=="video unavailable: no picture of the screen within 3 s; screenshots every second")' "$EV"
jq -e -s 'any(.kind=="frame" and .source=="sample")' "$EV" > /dev/null || fail "no sampled frame: $(cat "$EV")"
check "no video events" 'all(.kind!="video" and .kind!="video_started")' "$EV"
compgen -G "$F/screen-*.mp4" > /dev/null && fail "a segment without a picture was left"
check "no video" '[.[] | select(.event=="summary")][0].video == []' "$T/out"
logged 'video start failed: no picture of the screen within 3 s'

# 5. Screenshot children have a time limit. The scene without screen capture: the simulated
# stream draws each sample on the loop's thread, which at ten times the speed in a sanitizer
# build falls behind without end. A frame's screenshot is ended once its picture would come
# over 1 s late; the sampler's, wanted while the recording runs, meet the 10 s limit when
# the recording lasts past it.
fresh_home
: > "$T/pids"
started=$SECONDS
ORVANEL_DESKTOP=sim:$SCENES/teach_nocap.json ORVANEL_BIN=$T/hang timeout 30 "$P" --app-log "$T/app.log" --service-log "$T/service.log" --speed 10 \
  teach record --seconds 12 > "$T/out" || fail "record with a hanging engine exited with $?"
[ $((SECONDS - started)) -le 30 ] || fail "the hanging engine held the recording"
check "frames counted" '[.[] | select(.event=="summary")][0].frames >= 2' "$T/out"
F=$(only_folder)
jq -e -s 'any(.kind=="frame")' "$F/events.jsonl" > /dev/null || fail "no frame lines"
compgen -G "$F/frames/[0-9][0-9][0-9].png" > /dev/null && fail "a frame file from a hanging engine"
[ -s "$T/pids" ] || fail "the hanging engine never started"
while read -r pid; do
  kill -0 "$pid" 2> /dev/null && fail "screenshot child $pid still runs"
done < "$T/pids"
logged 'teach screenshot timed out after 10 s'

# 6. Test mode, the movable folder, no desktop. What the screenshots hold does not matter
# here: the quick fake launcher and a faster clock keep these runs short.
fresh_home
export ORVANEL_BIN=$T/alt
t() { "$P" --app-log "$T/app.log" --service-log "$T/service.log" --speed 4 teach "$@"; }
status=0
CORVANTIS_TEST=1 t record --seconds 1 > "$T/out" 2> "$T/err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$T/err")" = "tests must use a temporary TeachRecorder" ] ||
  fail "test mode: $status $(cat "$T/err")"
[ -e "$TEACH" ] && fail "test mode made $TEACH"
CORVANTIS_TEST=1 CORVANTIS_TEACH_DIR=$T/teach t record --seconds 1 > "$T/out" || fail "a movable folder: exit $?"
only_folder "$T/teach" > /dev/null
expect_mode 700 "$T/teach"
[ -e "$TEACH" ] && fail "the movable folder made $TEACH"
mkdir -p "$T/cwd"
(cd "$T/cwd" && CORVANTIS_TEACH_DIR=rel/t t record --seconds 1 > "$T/out") || fail "a relative folder: exit $?"
only_folder > /dev/null
[ -e "$T/cwd/rel" ] && fail "a relative CORVANTIS_TEACH_DIR was used"
fresh_home
status=0
ORVANEL_DESKTOP=none t record > "$T/out" || status=$?
[ "$status" = 1 ] && [ "$(cat "$T/out")" = '{"event":"start","message":"Teaching needs Accessibility permission for Orvanel Corvantis."}' ] ||
  fail "no desktop: $status $(cat "$T/out")"
[ -e "$TEACH" ] && fail "no desktop made $TEACH"

# Usage errors exit 2.
for bad in "--seconds -1" "--ignore-rect 1,2,3"; do
  status=0
  # shellcheck disable=SC2086
  t record $bad > /dev/null 2>&1 || status=$?
  [ "$status" = 2 ] || fail "teach record $bad exited $status"
done

# 13. The engine's screenshot of the scene with drawn texts.
export ORVANEL_BIN=$L
status=0
"$L" capture --output "$T/c.png" 2> "$T/err" || status=$?
[ "$status" = 0 ] || fail "capture exited $status: $(head -c 2000 "$T/err")"
file "$T/c.png" | grep -q 'PNG image data, 641 x 401' || fail "capture: $(file "$T/c.png")"
expect_mode 600 "$T/c.png"

echo ok
