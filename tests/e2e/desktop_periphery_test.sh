#!/usr/bin/env bash
# The desktop's edges through the built engine, each command in its own process: the desktop
# picture with its rollback on the periphery scene, the Shortcuts folder, and (as root, in a
# private mount namespace) the exact argument vectors handed to espeak-ng and notify-send.
set -euo pipefail

source "${ORVANEL_SOURCE_DIR:?}/tests/e2e/e2e_lib.sh"
D=$(scratch)
own_home "$D/home"
mkdir -p "$HOME"
unset ORVANEL_DESKTOP ORVANEL_DESKTOP_LOG ORVANEL_SHORTCUTS_ROOT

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

# The periphery scene beside its pictures.
S=$D/scene
mkdir -p "$S/installed/sub" "$S/pics"
cp "$SOURCE/tests/fixtures/desktop/periphery.json" "$S/"
touch "$S/installed/9.png" "$S/installed/10.png" "$S/installed/a.PNG" "$S/installed/b.jpg" \
  "$S/installed/.hidden.png" "$S/installed/x.gif" "$S/installed/sub/c.heic" "$S/pics/old2.jpg" \
  "$S/new.png" "$S/new.gif"
ln -s 9.png "$S/installed/link.png"
jq '.displays[1].refuse_picture = true | .displays[1].picture_error = "display 2 is locked"' \
  "$S/periphery.json" >"$S/refuse2.json"
jq 'del(.displays[].picture_options, .wallpaper_folders)' "$S/periphery.json" >"$S/plain.json"
jq '.displays[0].picture_options = []' "$S/periphery.json" >"$S/bad.json"
export ORVANEL_DESKTOP=sim:$S/periphery.json
L=$D/events.jsonl

ORVANEL_DESKTOP=sim:$S/plain.json FILTER=.pid expect "scene without the picture entries" 0 812 "$E" frontmost
ORVANEL_DESKTOP=sim:$S/bad.json FILTER='.error.code' expect "picture options not an object" 1 \
  '"desktop_backend_invalid"' "$E" frontmost
grep -q 'displays\[0\].picture_options' <(ORVANEL_DESKTOP=sim:$S/bad.json "$E" frontmost 2>&1 || true) ||
  fail "picture options not an object: the message names its place"

rm -f "$L"
ORVANEL_DESKTOP_LOG=$L FILTER='del(.elapsed_ms)' expect "wallpaper-set" 0 \
  "{\"changed\":true,\"commit_dispatched\":true,\"display_count\":2,\"exactly_once\":true,\"ok\":true,\"operation\":\"wallpaper_set\",\"previous_wallpaper\":\"$S/installed/9.png\",\"previous_wallpapers\":[\"$S/installed/9.png\",\"$S/pics/old2.jpg\"],\"protocol\":\"orvanel.local.v1\",\"selection\":\"explicit\",\"status\":\"verified\",\"verified\":true,\"wallpaper\":\"$S/new.png\",\"wallpaper_name\":\"new\"}" \
  "$E" wallpaper-set --path "$S/new.png"
[ "$(jq -c -s '[.[] | select(.kind=="desktop_picture") | [.display, .picture, .options, .result]]' "$L")" = \
  "[[0,\"$S/new.png\",{\"scaling\":\"fill\"},0],[1,\"$S/new.png\",{\"fill_color\":\"#000000\",\"scaling\":\"fit\"},0]]" ] ||
  fail "wallpaper-set: the log's picture sets: $(cat "$L")"
FILTER='[.selection, .wallpaper, .status]' expect "wallpaper-set chooses" 0 \
  "[\"automatic_installed\",\"$S/installed/10.png\",\"planned\"]" "$E" wallpaper-set --dry-run
FILTER=.error expect "wallpaper-set relative" 1 \
  '{"code":"invalid_wallpaper_path","message":"wallpaper path must be absolute"}' "$E" wallpaper-set --path rel.png --dry-run

rm -f "$L"
ORVANEL_DESKTOP=sim:$S/refuse2.json ORVANEL_DESKTOP_LOG=$L expect "wallpaper-set refused" 1 \
  '{"commit_dispatched":true,"error":{"code":"wallpaper_set_failed","message":"display 2 is locked"},"ok":false,"operation":"wallpaper_set","protocol":"orvanel.local.v1","retry_safe":true,"rollback_attempted":true,"rollback_verified":true}' \
  "$E" wallpaper-set --path "$S/new.png"
[ "$(jq -c -s '[.[] | [.display, .picture, .result]]' "$L")" = \
  "[[0,\"$S/new.png\",0],[1,\"$S/new.png\",-1],[0,\"$S/installed/9.png\",0]]" ] ||
  fail "wallpaper-set refused: the log: $(cat "$L")"

# Shortcuts in the default folder.
SC="$HOME/.local/share/orvanel/shortcuts"
mkdir -p "$SC"
chmod 700 "$SC"
printf '#!/bin/sh\nprintf '"'"'hi there\\n'"'"'\n' >"$SC/hello"
printf '#!/bin/sh\nexit 3\n' >"$SC/fail"
printf '#!/bin/sh\ntouch "$HOME/ran"\n' >"$HOME/evil"
cp "$SC/fail" "$SC/.hidden"
cp "$SC/fail" "$SC/plain"
chmod 700 "$SC/hello" "$SC/fail" "$SC/.hidden" "$HOME/evil"
chmod 600 "$SC/plain"
ln -s hello "$SC/link"
expect "shortcut-list" 0 \
  '{"count":2,"ok":true,"operation":"shortcut_list","protocol":"orvanel.local.v1","shortcuts":["fail","hello"]}' \
  "$E" shortcut-list
expect "shortcut-run" 0 \
  '{"exactly_once":true,"ok":true,"operation":"shortcut_run","output":"hi there\n","protocol":"orvanel.local.v1","status":"completed","verified":true}' \
  "$E" shortcut-run hello
for name in fail .hidden plain link ../shortcuts/hello ../../../../evil; do
  FILTER=.error expect "shortcut-run $name" 1 \
    '{"code":"shortcut_failed","message":"the named Shortcut failed or exceeded its bounds"}' "$E" shortcut-run "$name"
done
[ ! -e "$HOME/ran" ] || fail "shortcut-run ran a file outside the folder"
chmod 777 "$SC"
FILTER=.error expect "shortcut-list open folder" 1 \
  '{"code":"shortcut_list_failed","message":"Permission denied"}' "$E" shortcut-list
chmod 700 "$SC"

# The argument vectors, seen by a recorder bound over each program's path.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  cat >"$D/recorder" <<'RECORDER'
#!/usr/bin/python3
import json, os, sys
with open(os.environ["RECORD"], "a") as out:
    out.write(json.dumps(sys.argv[1:], separators=(",", ":")) + "\n")
RECORDER
  chmod 755 "$D/recorder"
  touch "$D/record"
  RECORD=$D/record unshare -m bash -c '
    mount --make-rprivate /
    for program in /usr/bin/espeak-ng /usr/bin/notify-send; do
      [ -e "$program" ] || exit 3
      mount --bind "$0" "$program"
    done
    "$1" say -wpwn.wav --voice en >/dev/null
    "$1" say --stdout >/dev/null
    "$1" notify "a\\b" --title -x >/dev/null
  ' "$D/recorder" "$E" || fail "the recorder could not run: $?"
  expected='["-v","en","--","-wpwn.wav"]
["--","--stdout"]
["--","-x","a\\\\b"]'
  [ "$(cat "$D/record")" = "$expected" ] || fail "argument vectors: $(cat "$D/record")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "desktop periphery: all checks passed"
