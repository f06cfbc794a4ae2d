#!/usr/bin/env bash
# The files and folders that the engine, the launcher and the app make under a fresh home:
# every one that holds the user's data is owner-only whatever the umask, and no path the
# engine writes follows a link planted there in advance.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
L=$ORVANEL_LAUNCHER
A=$ORVANEL_APP
P=$ORVANEL_PROBE
umask 022
unset XDG_DATA_HOME XDG_RUNTIME_DIR

H=$(scratch)/home
own_home "$H"
mkdir -m 700 "$H"
SCENE=$(scratch)/scene.json
cp "$SOURCE/tests/fixtures/desktop/editor.json" "$SCENE"

echo "== what a first run makes"
ORVANEL_DESKTOP=none "$E" type x >/dev/null
ORVANEL_DESKTOP=sim:$SCENE ORVANEL_DESKTOP_LOG=$H/.local/state/orvanel/desktop.jsonl \
  "$E" capture --region 0,0,4,4 --output "$H/Pictures/shots/a.png" >/dev/null
"$E" memory index >/dev/null
background_group "$L" serve --socket "$H/.local/share/orvanel/runtime/orvanel.sock"
SOCKET="$H/.local/share/orvanel/runtime/orvanel.sock"
wait_until "the launcher's service" is_socket "$SOCKET"
check_jq "the service answers" "$("$E" ping)" '.ok'
(umask 077 && printf 'notes' >"$H/notes.txt")
"$A" --trash-file "$H/notes.txt" >/dev/null
CORVANTIS_REPO=$(scratch) "$P" prefs set CORVANTIS_REALTIME_VOICE '"v"' >/dev/null
CORVANTIS_REPO=$(scratch) "$P" trace "first start" >/dev/null

echo "made:"
(cd "$H" && find . -mindepth 1 -printf '  %M %p\n' | sort -k2)
check "paths open to group or others" "$(cd "$H" && find . -mindepth 1 ! -type l -perm /077 | sort)" ""
check "nothing but the user's own" "$(find "$H" ! -user "$(id -u)" | sort)" ""

echo "== links planted in advance"
# plant NAME PATH: makes PATH a link to a fresh file outside the home holding "kept".
T=$(scratch)
plant() {
  printf kept >"$T/$1"
  mkdir -p "$(dirname "$2")"
  ln -sfn "$T/$1" "$2"
}
untouched() {
  check "$1: the link's target untouched" "$(cat "$T/$1")" kept
}
G=$(scratch)/home
mkdir -m 700 "$G"
own_home "$G"
LOG=$ORVANEL_AUDIT_PATH
mkdir -p "$(dirname "$LOG")"
chmod 700 "$(dirname "$LOG")"

plant log "$LOG"
check_jq "a linked audit log refuses the intent" "$(ORVANEL_DESKTOP=none "$E" type x)" '.error.code=="audit_unavailable"'
check_jq "a linked audit log is not read" "$("$E" audit-read)" '.error.code=="audit_read_failed"'
untouched log
rm "$LOG"

plant lock "$LOG.lock"
check_jq "a linked audit lock refuses the intent" "$(ORVANEL_DESKTOP=none "$E" type x)" '.error.code=="audit_unavailable"'
untouched lock
rm "$LOG.lock"

ORVANEL_DESKTOP=none "$E" type x >/dev/null
ln "$LOG" "$T/second-link"
check_jq "an audit log with a second link refuses the intent" "$(ORVANEL_DESKTOP=none "$E" type x)" '.error.code=="audit_unavailable"'
check "the linked log keeps its records" "$(wc -l <"$T/second-link")" 2
rm "$T/second-link"

plant shot "$G/Pictures/shot.png"
check_jq "a linked capture output is refused" \
  "$(ORVANEL_DESKTOP=sim:$SCENE "$E" capture --region 0,0,4,4 --output "$G/Pictures/shot.png")" \
  '.error.code=="capture_write_failed"'
untouched shot

plant events "$G/events.jsonl"
check_jq "a linked desktop event log is refused" \
  "$(ORVANEL_DESKTOP=sim:$SCENE ORVANEL_DESKTOP_LOG=$G/events.jsonl "$E" capture --region 0,0,4,4)" '.ok==false'
untouched events

verdict
