#!/usr/bin/env bash
# corvantis-probe audio on the private PulseAudio server of tests/peers/pulse_fixture
# (PULSE_SERVER names it): the assistant's speech goes out through the speaker, comes back
# into the microphone through the room 60 ms later, and the server's echo canceller takes it
# out; after the probe the module is gone and the user's devices are as they were.
source "$(dirname "$0")/app_common.sh"
: "${PULSE_SERVER:?run through ctest: the pulse fixture names the server}"

espeak-ng -a 200 -w "$T/sp.wav" "The assistant is answering your question now, and it keeps talking for a while. \
It hopes that the microphone does not hear this reply coming back from the loudspeakers of the room."
sox "$T/sp.wav" -r 24000 -c 1 -b 16 -e signed -t raw "$T/speech.raw"
# The user's microphone as the user left it; only what the probe changes counts.
pactl set-source-volume room.monitor 100%
# The room as the fixture made it: a loopback that has run through a long, busy test run
# drifts far from its 60 ms, and no echo canceller follows an echo that late.
pactl unload-module module-loopback
pactl load-module module-loopback source=speaker.monitor sink=room latency_msec=60 \
  source_dont_move=1 sink_dont_move=1 >/dev/null

ORVANEL_AUDIO=pulse "$P" --app-log "$T/app.log" audio --mic-out "$T/mic.raw" '{"op":"start"}' \
  '{"op":"await","event":"started"}' '{"op":"play_file","file":"'$T'/speech.raw"}' '{"op":"wait","seconds":9}' \
  > "$T/ev" &
probe=$!
# While it runs the server holds exactly one canceller.
poll_until 20 grep -q '"started"' "$T/ev" 2>/dev/null || true
[ "$(pactl list short modules | grep -c module-echo-cancel)" = 1 ] || fail "modules while running: $(pactl list short modules)"
wait "$probe" || fail "probe exit"

check "started" 'map(select(.event == "started")) == [{"event":"started","running":true,"echo_cancelled":true}]' "$T/ev"
grep -Eq 'audio started \(input [0-9]+ Hz × 1, echo cancellation true\)' "$T/app.log" || fail "log: $(cat "$T/app.log")"
check "mic chunks" 'map(select(.event == "mic")) | length >= 65 and all(.bytes >= 4796 and .bytes <= 4804)' "$T/ev"
python3 - "$T/mic.raw" "$T/speech.raw" <<'PY' || fail "the echo is still there"
import math, struct, sys
def samples(path):
    d = open(path, "rb").read()
    return struct.unpack("<%dh" % (len(d) // 2), d)
def rms(values):
    return math.sqrt(sum(v * v for v in values) / max(1, len(values))) / 32768
mic, speech = samples(sys.argv[1]), samples(sys.argv[2])
span = slice(int(2.5 * 24000), int(6.5 * 24000))
heard, played = rms(mic[span]), rms(speech[span])
print("mic %.4f speech %.4f" % (heard, played))
sys.exit(0 if heard <= 0.25 * min(1, 4 * played) else 1)
PY

[ "$(pactl list short modules | grep -c module-echo-cancel || true)" = 0 ] || fail "module left: $(pactl list short modules)"
[ "$(pactl get-default-source)" = room.monitor ] || fail "default source $(pactl get-default-source)"
pactl get-source-volume room.monitor | grep -q ' 100% ' || fail "source volume: $(pactl get-source-volume room.monitor)"
echo ok
