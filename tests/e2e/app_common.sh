# Shared setup of the app's end-to-end tests: a fresh home, a development repository with
# the stand-in action service, and the probe wrapper h.
set -euo pipefail
P=${ORVANEL_PROBE:?}
A=${ORVANEL_APP:?}
SRC=${ORVANEL_SOURCE_DIR:?}
T=$(mktemp -d)
source "$SRC/tests/e2e/poll_until.sh" "$T"
source "$SRC/tests/e2e/own_home.sh"
own_home "$T/home"
mkdir -p "$HOME"
# A session bus is each test's own too: one it inherits would be its runner's, where two
# tests' apps would meet and the runner's own programs answer. Inside a desktop session the
# test started (tests/x11_session/run_in_session.sh) the bus is that session's.
[ "${ORVANEL_X11_SESSION:-}" = 1 ] || unset DBUS_SESSION_BUS_ADDRESS
unset CORVANTIS_REPO ORVANEL_BIN CORVANTIS_TEST CORVANTIS_DEFAULTS_SUITE XDG_DATA_HOME OPENAI_API_KEY \
  AZURE_OPENAI_API_KEY AZURE_OPENAI_ENDPOINT AZURE_OPENAI_REALTIME_DEPLOYMENT CORVANTIS_REALTIME_MODEL \
  CORVANTIS_REALTIME_VOICE
D="$HOME/.local/share/orvanel-corvantis"
# The app's own log and the self-test's report go to its private folder: the runtime folder a
# test gives it, else this state folder of the test's own.
export XDG_STATE_HOME=$T/state
R=$T/repo
mkdir -p "$R/.venv/bin"
ln -s "$SRC/tests/peers/action_service.py" "$R/.venv/bin/corvantis"
SCRIPT=$R/.venv/bin/action-service.json
REC=$R/.venv/bin/action-service.jsonl
h() { CORVANTIS_REPO=$R "$P" --app-log "$T/app.log" --service-log "$T/service.log" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# What the app wrote to FILE, for a failure message: a sanitizer's report whole (its first
# stack frames name the fault), else the last 2000 bytes.
app_output() {
  if grep -q '^==[0-9]*==ERROR: ' "$1" 2> /dev/null; then
    sed -n '/^==[0-9]*==ERROR: /,$p' "$1" | head -c 20000
  else
    tail -c 2000 "$1" 2> /dev/null
  fi
}
# poll DESCRIPTION COMMAND…: waits until the command succeeds (poll_until), and fails when
# POLL_SECONDS of time (60 unless the script sets another) pass without it. The bound is
# generous: it only matters when a check fails, and a loaded machine takes many seconds to
# start an app or a server.
poll() { poll_until "${POLL_SECONDS:-60}" "${@:2}" || fail "$1"; }
# check DESCRIPTION JQ-FILTER FILE [jq args…]: the filter must hold for the file's JSON.
check() {
  local what=$1 filter=$2 file=$3
  shift 3
  jq -e -s "$@" "$filter" "$file" > /dev/null || fail "$what: $(head -c 2000 "$file")"
}
# Resets the service's script, record and the app log between runs.
fresh() {
  rm -f "$SCRIPT" "$REC"
  : > "$T/app.log"
}

# start_display [SIZE]: an Xvfb display of the test's own (default 1280x800); sets
# XVFB_DISPLAY (":N") and XVFB_PID, and leaves DISPLAY as it was.
XVFB_PID=
start_display() {
  exec 3> "$T/display"
  Xvfb -displayfd 3 -screen 0 "${1:-1280x800}x24" -nolisten tcp > /dev/null 2> "$T/xvfb.err" &
  XVFB_PID=$!
  exec 3>&-
  poll "Xvfb did not start: $(cat "$T/xvfb.err")" grep -q '[0-9]' "$T/display"
  XVFB_DISPLAY=:$(head -1 "$T/display")
}
# start_session_bus: a session bus of the test's own, exported; sets BUS_PID.
BUS_PID=
start_session_bus() {
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --fork --print-address=1 --print-pid=1 > "$T/bus"
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$T/bus")
  BUS_PID=$(sed -n 2p "$T/bus")
  export DBUS_SESSION_BUS_ADDRESS
}
# start_window_manager: openbox on $DISPLAY, closing and stacking windows as a user's window
# manager does; sets WM_PID once openbox has taken the display (the root's
# _NET_SUPPORTING_WM_CHECK names its window). An openbox that ends before that (on a loaded
# machine one may fail to connect) is started again, twice at most.
WM_PID=
window_manager_settled() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id #' || ! kill -0 "$WM_PID" 2> /dev/null
}
start_window_manager() {
  local attempt
  for attempt in 1 2 3; do
    openbox --sm-disable > "$T/openbox.log" 2>&1 &
    WM_PID=$!
    poll_until "${POLL_SECONDS:-60}" window_manager_settled ||
      fail "openbox did not take the display: $(tail -c 1000 "$T/openbox.log")"
    kill -0 "$WM_PID" 2> /dev/null && return 0
    wait "$WM_PID" 2> /dev/null || true
  done
  fail "openbox ended before it took the display, three times: $(tail -c 1000 "$T/openbox.log")"
}

# start_desktop [SIZE]: a display, a session bus and a window manager of the test's own, as a
# user's X session has them, with DISPLAY naming the display; stop_desktop ends all three.
start_desktop() {
  start_display "$@"
  export DISPLAY=$XVFB_DISPLAY
  start_session_bus
  start_window_manager
}
# activate_window ID: makes the window the active one, as a user's click would, asking again
# until the window manager has done it (on a busy machine it may take the first request
# too early).
activate_window() {
  poll "window $1 did not become active" bash -c \
    "xdotool windowactivate $1 > /dev/null 2>&1; [ \"\$(xdotool getactivewindow 2> /dev/null)\" = $1 ]"
}
# The servers' own exit statuses say nothing of the test: a display server that ends
# uncleanly at the end of a passed test must not fail it. A stopped desktop's ids are
# forgotten, so that a test may start and stop one desktop after another.
stop_desktop() {
  [ -z "$WM_PID" ] || { kill "$WM_PID" 2> /dev/null; wait "$WM_PID" 2> /dev/null || true; }
  [ -z "$BUS_PID" ] || kill "$BUS_PID" 2> /dev/null || true
  [ -z "$XVFB_PID" ] || { kill "$XVFB_PID" 2> /dev/null; wait "$XVFB_PID" 2> /dev/null || true; }
  WM_PID= BUS_PID= XVFB_PID=
}

# The realtime stand-in (tests/peers/realtime_service.py) on a port of its own, with the
# certificate and key of the folder $1 (default $T/tls), following $T/script.json and
# recording to $T/rec.jsonl; sets SP (its process) and PORT. stop_realtime_standin ends it.
SP=
standin_listening() {
  [ -s "$T/port" ] && return 0
  kill -0 "$SP" 2>/dev/null || fail "the stand-in did not start"
  return 1
}
start_realtime_standin() {
  local tls=${1:-$T/tls}
  rm -f "$T/port" "$T/rec.jsonl"
  /usr/bin/python3 "$SRC/tests/peers/realtime_service.py" --cert "$tls/server.pem" --key "$tls/server.key" \
    --port-file "$T/port" --record "$T/rec.jsonl" --script "$T/script.json" &
  SP=$!
  poll "the stand-in did not start" standin_listening
  PORT=$(cat "$T/port")
}
stop_realtime_standin() {
  if [ -n "$SP" ]; then
    kill "$SP" 2>/dev/null || true
    wait "$SP" 2>/dev/null || true
    SP=
  fi
}

# The app a test started (APP_PID), killed outright if it still runs; APP_PID is emptied.
APP_PID=
stop_app() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2> /dev/null; then
    kill -KILL "$APP_PID" 2> /dev/null || true
  fi
  [ -z "$APP_PID" ] || wait "$APP_PID" 2> /dev/null || true
  APP_PID=
}
# What a test started ends with it. end_at_exit NAME… names variables that hold the ids of
# other processes the test starts (one id, or several apart by spaces). At the script's exit
# a processor load the test started ends, then the app (stop_app, which a test may define its
# own way), then each process still named is killed outright and waited for, then the
# realtime stand-in and the desktop stop, and the test's folder goes; the exit status stays
# the script's own. A variable the test emptied (having ended that process itself) is passed
# over.
EXIT_PID_NAMES=()
end_at_exit() { EXIT_PID_NAMES+=("$@"); }
end_test() {
  local status=$? name pid
  set +e
  [ "$(type -t stop_cpu_load)" != function ] || stop_cpu_load
  stop_app
  for name in "${EXIT_PID_NAMES[@]}"; do
    for pid in ${!name:-}; do
      kill -KILL "$pid" 2> /dev/null
      wait "$pid" 2> /dev/null
    done
  done
  stop_realtime_standin
  stop_desktop
  rm -rf "$T"
  exit "$status"
}
trap end_test EXIT
