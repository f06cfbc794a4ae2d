#!/usr/bin/env bash
# What the built engine says on a plain X session about what it cannot reach, inside a session
# of its own (tests/x11_session/run_in_session.sh): X clients that show windows but have no
# accessibility (tests/peers/plain_x_window.py, drawn with Xlib alone, one naming its process
# and one not), and the tray before and after a tray host (tests/peers/sni_watcher.py)
# appears on the session bus.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
[ -n "${ORVANEL_X11_SESSION:-}" ] || { echo "runs inside tests/x11_session/run_in_session.sh"; exit 1; }
export ORVANEL_DESKTOP=x11

# start_window NAME CLASS [--pid]: a plain X window titled NAME of class CLASS, its standard
# input held open by a FIFO until the script ends; its lines in $SCRATCH_ROOT/NAME.out.
start_window() {
  local name=$1 fifo=$SCRATCH_ROOT/$1.in
  mkfifo "$fifo"
  exec {descriptor}<>"$fifo"
  /usr/bin/python3 "$SOURCE/tests/peers/plain_x_window.py" "$2" "$name" ${3:+"$3"} \
    <&"$descriptor" >"$SCRATCH_ROOT/$name.out" 2>&1 &
  started_pids+=($!)
}
ready() { grep -qx ready "$SCRATCH_ROOT/$1.out"; }
listed() { "$E" windows | jq -e --arg t "$1" '[.windows[].title] | index($t) != null' >/dev/null; }

echo "== an X client with windows and nothing on the accessibility bus"
start_window plain-named PlainNamed --pid
start_window plain-nameless PlainNameless
wait_until "the named window's line \"ready\"" ready plain-named
wait_until "the nameless window's line \"ready\"" ready plain-nameless
both_listed() { listed plain-named && listed plain-nameless; }
wait_until "both windows in the window list" both_listed
svc ORVANEL_DESKTOP=x11
unexposed='.ok==false and .error.code=="app_controls_unavailable" and (.error.message|startswith("this application exposes no accessibility (it has 1 window)"))'
for app in PlainNamed plainnameless; do
  check_jq "targets --app $app" "$("$E" targets --app "$app" --socket "$S")" "$unexposed"
  check_jq "snapshot --app $app" "$("$E" snapshot --mode semantic --app "$app" --socket "$S")" "$unexposed"
done
NAMED=$("$E" windows | jq '.windows[] | select(.title=="plain-named") | .pid')
check_jq "targets --pid of the named one" "$("$E" targets --pid "$NAMED" --socket "$S")" "$unexposed"
check_jq "no such application" "$("$E" targets --app NoSuchThing --socket "$S")" \
  '.error.code=="app_not_found" and .error.message=="no running application matches NoSuchThing"'

echo "== the tray without a tray host, then with one"
check_jq "no host" "$("$E" tray --socket "$S")" \
  '.ok==true and .host==false and .count==0 and .reason=="this desktop has no tray host: nothing owns org.kde.StatusNotifierWatcher on the session bus"'
check_jq "no host, no menu" "$("$E" tray --menu Mail --socket "$S")" \
  '.error.code=="tray_item_not_found" and (.error.message|endswith("nothing owns org.kde.StatusNotifierWatcher on the session bus"))'
background /usr/bin/python3 "$SOURCE/tests/peers/sni_watcher.py" "$SCRATCH_ROOT/watcher.jsonl"
wait_until "the tray host's line \"ready\"" grep -qs '"ready"' "$SCRATCH_ROOT/watcher.jsonl"
check_jq "a host" "$("$E" tray --socket "$S")" '.ok==true and .host==true and .count==0 and (has("reason")|not)'
verdict
