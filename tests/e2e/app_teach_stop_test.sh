#!/usr/bin/env bash
# Ending a demonstration with a speech key on a real X display (Xvfb, openbox), under a busy
# loop on each processor the app runs on: Right Alt starts teaching, Right Alt a few seconds
# later ends it, the recording stops (its video thread and writer queue call the desktop
# meanwhile), Right Ctrl then starts listening and SIGTERM ends the app within a bound
# (END_SECONDS); every video segment the recording's log names exists and ffprobe reads it,
# or none is named. One round also draws a pointing stroke just before the end, so that the desktop
# is busy with its capture; another sends SIGTERM while the demonstration is still recorded: the
# app ends as soon, and the recording it cut is left whole (its log closed, every video segment
# finished) or without the segment it could not finish.
#
#   ORVANEL_TEACH_STOP_ROUNDS=N   loaded rounds before the one with the stroke (default 1)
source "$(dirname "$0")/app_common.sh"
source "$(dirname "$0")/cpu_load.sh"
source "$(dirname "$0")/keyed_app.sh"
source "$(dirname "$0")/teach_video.sh"
unset SSL_CERT_DIR ORVANEL_DESKTOP WAYLAND_DISPLAY


keyed_app_setup

# The gestures' keys in Xvfb's keymap.
RIGHT_CTRL=105
RIGHT_ALT=108
tap() { xdotool keydown "$1" keyup "$1"; }
# A pointing stroke: Right Ctrl held while the left button drags across the display.
stroke() {
  xdotool keydown $RIGHT_CTRL mousemove 200 200 mousedown 1 mousemove 260 230 mousemove 340 280 \
    mousemove 420 300 mouseup 1 keyup $RIGHT_CTRL
}

# The bound from SIGTERM to the app's exit, in seconds. Generous: a loaded sanitizer build's
# exit takes many seconds in the kernel after the app has ended its work (the times are
# printed); a hung app never ends.
END_SECONDS=60
# sigterm LABEL: SIGTERM to the app; waits for its exit, which must come within END_SECONDS
# and with status 0.
sigterm() {
  local label=$1 status=0 began=${EPOCHREALTIME/./} took
  kill -TERM "$APP_PID"
  wait "$APP_PID" || status=$?
  took=$(( (${EPOCHREALTIME/./} - began) / 1000 ))
  APP_PID=
  stop_cpu_load
  echo "$label: ended $took ms after SIGTERM"
  [ $status -eq 0 ] || fail "$label: the app ended with $status: $(app_output "$T/app.out")"
  [ "$took" -le $((END_SECONDS * 1000)) ] || fail "$label: SIGTERM took $took ms: $(lines | tail -30)"
}

# The recording folder the app's last demonstration made.
recording() { dirname "$(find "$HOME" -name events.jsonl -path '*/teach/*' | head -1)"; }
# A recording left whole: its log ends with the end note, and each video segment is a
# finished MP4 (its index written at the end).
recording_is_whole() {
  local folder segment
  folder=$(recording)
  [ -f "$folder/events.jsonl" ] || fail "no recording folder: $(lines | tail -20)"
  tail -1 "$folder/events.jsonl" | grep -q '"text":"teaching ended"' ||
    fail "the cut recording's log has no end: $(tail -3 "$folder/events.jsonl")"
  for segment in "$folder"/screen-*.mp4; do
    [ -e "$segment" ] || continue
    grep -qa moov "$segment" || fail "an unfinished video segment was left: $segment"
  done
}

# The finished demonstration's video: each segment its log names is an MP4 that ffprobe reads
# to a duration (a video that could not run names none). Prints how much of the
# demonstration the video covers.
named_segments_finished() {
  local label=$1 folder seconds
  folder=$(recording)
  [ -f "$folder/session.json" ] || fail "$label: no finished recording: $(lines | tail -20)"
  count_video "$label" "$folder"
  seconds=$(jq -r .seconds "$folder/session.json")
  echo "$label: video covers $VIDEO_SECONDS s of the $seconds s demonstration"
}

# round LABEL [stroke|during]: one run of the app through a demonstration and its end, under
# load; with "during", SIGTERM ends the app while it still records.
round() {
  local label=$1 variant=${2:-}
  # A desktop session of the round's own.
  start_desktop
  start_keyed_app
  poll "$label: no key listener: $(lines | tail -20)" logged 'tap installed'
  start_cpu_load 120
  tap $RIGHT_ALT
  poll "$label: Right Alt did not start teaching: $(lines | tail -20)" logged 'teach started: '
  # The demonstration: a few seconds, as a user shows a short task.
  sleep 3
  if [ "$variant" = during ]; then
    sigterm "$label"
    recording_is_whole
  else
    [ "$variant" != stroke ] || stroke
    tap $RIGHT_ALT
    poll "$label: the demonstration did not end: $(lines | tail -20)" logged 'teach stopped: '
    named_segments_finished "$label"
    # The keys still work: Right Ctrl starts listening (a first tap pauses it when the end of
    # the demonstration left the conversation listening).
    tap $RIGHT_CTRL
    poll "$label: Right Ctrl did nothing: $(lines | tail -20)" logged 'toggle from right'
    if ! logged 'toggle from right .* (paused=true)'; then
      # Two taps within the double-tap window (350 ms by the events' own times) are one
      # double tap: the second comes after it, as a user's would.
      sleep 0.5
      tap $RIGHT_CTRL
      poll "$label: Right Ctrl did not start listening: $(lines | tail -20)" logged 'toggle from right .* (paused=true)'
    fi
    sigterm "$label"
  fi
  stop_desktop
}

for n in $(seq "${ORVANEL_TEACH_STOP_ROUNDS:-1}"); do round "round $n"; done
round "round with a pointing stroke" stroke
round "SIGTERM while teaching" during
echo "PASS"
