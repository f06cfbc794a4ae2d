#!/usr/bin/env bash
# Runs a command inside a desktop session of its own: a private session bus
# (dbus-run-session, which activates the accessibility bus and its registry on demand), an
# Xvfb server on a display number the server picks itself, and openbox as the EWMH window
# manager. The caller's display and session bus are never used.
#
#   run_in_session.sh [--no-accessibility-bus] [--no-shared-memory] [--no-composite] [--dconf-settings]
#                     [--whole-leak-stacks] [--depth BITS] [--] COMMAND [ARG...]
#
# The command sees DISPLAY, DBUS_SESSION_BUS_ADDRESS (unless --no-accessibility-bus, which
# leaves it without any session bus) and ORVANEL_X11_SESSION=1; --no-shared-memory starts
# the X server without its MIT-SHM extension, as a remote server looks; --no-composite without
# its Composite extension, so no window keeps its pixels off screen; --depth its screen with
# BITS bits a pixel (16: a 5-6-5 TrueColor screen) instead of 24; toolkit accessibility is
# switched on in the private session. Settings (GSettings) live in memory, each process's
# its own; with --dconf-settings they live in dconf, in the session's folder, written by the
# dconf-service that the session bus starts, as in a desktop session. The exit status is the
# command's. Readiness is polled, never waited for by a fixed sleep.
#
# Leaks of libatspi itself (lsan_suppressions.txt) are not reported. A program that lists
# the desktop's libraries for the leak checker itself (base/leak_suppressions.cc) has those
# leaks suppressed at their allocating frame in GLib or libdbus, which the sanitizer's fast
# unwinder always sees. A program without that list, or one whose toolkit allocates through
# libraries the list does not name (the X libraries, cairo), needs --whole-leak-stacks: its
# allocations record whole stacks, unwound through GLib and libdbus (no frame pointers) at
# a high cost per allocation, so that the library frame of such a leak is found.
set -euo pipefail

with_bus=1
settings_backend=memory
while true; do
  case "${1:-}" in
    --no-accessibility-bus) with_bus=0; shift ;;
    # Kept in the environment: the bus's own run of this script sees only the command.
    --no-shared-memory)
      export ORVANEL_X11_SESSION_XVFB_OPTIONS="${ORVANEL_X11_SESSION_XVFB_OPTIONS:-} -extension MIT-SHM"; shift ;;
    --no-composite)
      export ORVANEL_X11_SESSION_XVFB_OPTIONS="${ORVANEL_X11_SESSION_XVFB_OPTIONS:-} -extension Composite"; shift ;;
    --depth)
      export ORVANEL_X11_SESSION_DEPTH=${2:?--depth needs a number of bits}; shift 2 ;;
    --dconf-settings) settings_backend=dconf; shift ;;
    --whole-leak-stacks)
      export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0; shift ;;
    *) break ;;
  esac
done
[ "${1:-}" = -- ] && shift
[ $# -gt 0 ] || { echo "usage: $0 [--no-accessibility-bus] [--no-shared-memory] [--no-composite] [--dconf-settings] [--whole-leak-stacks] [--depth BITS] [--] COMMAND [ARG...]" >&2; exit 2; }

# Everything the session's own programs (the buses, the accessibility launcher, dconf,
# openbox) would keep under a home or runtime folder stays in a folder of this session.
if [ -z "${ORVANEL_X11_SESSION_DIR:-}" ]; then
  session=$(mktemp -d)
  mkdir -m 0700 "$session/runtime" "$session/home"
  export ORVANEL_X11_SESSION_DIR=$session ORVANEL_X11_CALLER_HOME=${HOME:-$session/home}
  export HOME=$session/home XDG_RUNTIME_DIR=$session/runtime \
    XDG_CONFIG_HOME=$session/home/.config XDG_CACHE_HOME=$session/home/.cache \
    XDG_DATA_HOME=$session/home/.local/share XDG_STATE_HOME=$session/home/.local/state \
    GSETTINGS_BACKEND=$settings_backend
  unset WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS NO_AT_BRIDGE
  if [ "$with_bus" = 1 ]; then
    exec dbus-run-session -- "$0" -- "$@"
  fi
  unset DBUS_SESSION_BUS_ADDRESS
fi
session=$ORVANEL_X11_SESSION_DIR
xvfb_pid=
wm_pid=
finish() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$session"
}
trap finish EXIT

here=$(dirname "$(realpath "$0")")
source "$here/../e2e/poll_until.sh" "$session"
# The waits below are poll_quietly's (poll_until.sh). Their bounds are generous: a loaded
# machine takes many seconds to start a server.

mkfifo "$session/displayfd"
# shellcheck disable=SC2086  # the options are words
Xvfb -displayfd 3 -screen 0 "1280x800x${ORVANEL_X11_SESSION_DEPTH:-24}" -nolisten tcp -noreset ${ORVANEL_X11_SESSION_XVFB_OPTIONS:-} \
  3>"$session/displayfd" >"$session/xvfb.log" 2>&1 &
xvfb_pid=$!
exec {display_fd}<"$session/displayfd"
read -r -t 120 number <&$display_fd || { echo "Xvfb did not start" >&2; cat "$session/xvfb.log" >&2; exit 1; }
exec {display_fd}<&-
export DISPLAY=:$number

# The window manager composes no text. Without the locale's compose table (thousands of
# lines) it does not read that table anew at every change of the keyboard mapping, which
# typing a character the layout lacks makes twice.
: >"$session/compose"
XCOMPOSEFILE=$session/compose openbox --sm-disable >"$session/openbox.log" 2>&1 &
wm_pid=$!
poll_quietly 120 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  { echo "openbox did not start" >&2; cat "$session/openbox.log" >&2; exit 1; }

if [ "$with_bus" = 1 ]; then
  # Programs the bus starts on demand (the accessibility bus, its registry) draw on this
  # display too.
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.UpdateActivationEnvironment "{'DISPLAY': '$DISPLAY'}" >/dev/null
  # Toolkit accessibility on, for this private session only; the call also starts the
  # accessibility bus.
  poll_quietly 120 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' ||
    { echo "the accessibility bus did not start" >&2; exit 1; }
  poll_quietly 120 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress
fi

# The session's programs load the toolkit's and the buses' libraries (dozens, many of them
# after start); the leak checker scans their globals itself, once, instead of taking them
# as root regions, which it finds by reading the process's memory map anew for each.
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan_suppressions.txt:use_globals=1:use_root_regions=0
# Tests that must see a moment before the window manager reads its events pause it.
export ORVANEL_X11_SESSION=1 HOME=$ORVANEL_X11_CALLER_HOME ORVANEL_X11_SESSION_WM_PID=$wm_pid
unset ORVANEL_X11_SESSION_DIR ORVANEL_X11_CALLER_HOME ORVANEL_X11_SESSION_XVFB_OPTIONS ORVANEL_X11_SESSION_DEPTH
status=0
"$@" || status=$?
exit $status
