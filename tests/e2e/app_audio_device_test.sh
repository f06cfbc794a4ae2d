#!/usr/bin/env bash
# corvantis-probe audio, sounds and preview-play on the simulated audio device: capture,
# the echo-cancellation fallback, broken hardware, speech playback with flush, device
# changes, the sound effects and the voice sample's playback, read from the probe's events,
# the app log and the WAV files the device records.
source "$(dirname "$0")/app_common.sh"

mkdir -p "$T/out"
sim() { printf '%s' "$1" > "$T/audio.json"; rm -f "$T/out"/*.wav; : > "$T/app.log"; }
au() { ORVANEL_AUDIO=sim:$T/audio.json CORVANTIS_REPO=$R "$P" --app-log "$T/app.log" "$@"; }
values() { jq -r -s '[.[] | select(.event == "speech_playback") | .value] | map(tostring) | join(",")' "$1"; }
# wav_info FILE: "rate channels bits frames" of a 16-bit WAV file.
wav_info() { python3 -c '
import sys, wave
w = wave.open(sys.argv[1]); print(w.getframerate(), w.getnchannels(), 8 * w.getsampwidth(), w.getnframes())' "$1"; }

# The tone the probe plays: sample n is round(8192 sin(2π·440·n/24000)).
python3 - "$T" <<'PY'
import math, struct, sys, wave
root = sys.argv[1]
with wave.open(root + "/s48.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(struct.pack("<96000h", *[round(0.05 * 32767 * math.sin(2 * math.pi * 440 * n / 48000)) for n in range(96000)]))
with wave.open(root + "/s4.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(struct.pack("<192000h", *[round(0.05 * 32767 * math.sin(2 * math.pi * 440 * n / 48000)) for n in range(192000)]))
tone = [round(8192 * math.sin(2 * math.pi * 440 * n / 24000)) for n in range(24000)]
open(root + "/tone1s.raw", "wb").write(struct.pack("<24000h", *tone))
PY
# same_tone FILE FIRST COUNT: the last COUNT frames of FILE are tone samples FIRST…
tail_is_tone() { python3 - "$@" <<'PY'
import math, sys, wave
w = wave.open(sys.argv[1]); first, count = int(sys.argv[2]), int(sys.argv[3])
frames = w.readframes(w.getnframes())
values = [int.from_bytes(frames[i:i + 2], "little", signed=True) for i in range(0, len(frames), 2)][-count:]
tone = [round(8192 * math.sin(2 * math.pi * 440 * n / 24000)) for n in range(first, first + count)]
sys.exit(0 if values == tone else 1)
PY
}

# 1. Capture: 100 ms chunks of 2,400 samples at a gain of 4, and the log's two lines.
sim '{"input":"'$T'/s48.wav"}'
au audio --mic-out "$T/mic.raw" '{"op":"start"}' '{"op":"wait","seconds":1.05}' > "$T/ev"
[ "$(head -1 "$T/ev")" = '{"echo_cancelled":true,"event":"started","running":true}' ] || fail "capture start: $(head -3 "$T/ev")"
check "mic chunks" '[.[] | select(.event == "mic")] | length >= 9 and all(.bytes == 4800)' "$T/ev"
python3 - "$T/mic.raw" <<'PY' || fail "capture level"
import math, struct, sys
d = open(sys.argv[1], "rb").read()
s = struct.unpack("<%dh" % (len(d) // 2), d)
rms = math.sqrt(sum(v * v for v in s) / len(s)) / 32767
sys.exit(0 if abs(rms - 0.1414) <= 0.005 else 1)
PY
grep -q 'audio started (input 48000 Hz × 1, echo cancellation true)' "$T/app.log" || fail "started line: $(cat "$T/app.log")"
[ "$(grep -c 'mic audio flowing (2400 samples per chunk)' "$T/app.log")" = 1 ] || fail "flowing line"

# 2. An engine that fails with echo cancellation is set up again without it; a refused
#    switch goes on without a retry; broken rates end stopped.
sim '{"start":"fail_with_voice_processing"}'
au audio '{"op":"start"}' '{"op":"await","event":"started"}' > "$T/ev"
grep -n -e 'audio engine failed (voice processing true): simulated start failure' -e 'retrying audio without echo cancellation' \
  -e 'audio started (input 48000 Hz × 1, echo cancellation false)' "$T/app.log" | cut -d: -f1 | tr '\n' ' ' > "$T/lines"
[ "$(wc -w < "$T/lines")" = 3 ] && sort -n -c <(tr ' ' '\n' < "$T/lines" | sed '/^$/d') || fail "fallback: $(cat "$T/app.log")"
check "fallback started" 'map(select(.event == "started")) == [{"event":"started","running":true,"echo_cancelled":false}]' "$T/ev"
sim '{"voice_processing":"refuse"}'
au audio '{"op":"start"}' '{"op":"await","event":"started"}' > /dev/null
grep -q 'voice processing true: simulated refusal' "$T/app.log" && grep -q 'echo cancellation false)' "$T/app.log" &&
  ! grep -q retrying "$T/app.log" || fail "refusal: $(cat "$T/app.log")"
for rate in 0 -48000; do
  sim '{"input_rate":'$rate'}'
  au audio '{"op":"start"}' '{"op":"wait","seconds":0.3}' > "$T/ev" || fail "rate $rate exit"
  check "rate $rate" 'map(select(.event == "started")) == [{"event":"started","running":false,"echo_cancelled":false}] and
    (map(select(.event == "mic")) | length == 0)' "$T/ev"
  [ "$(grep -c 'audio engine failed (voice processing ' "$T/app.log")" = 2 ] && grep -q retrying "$T/app.log" ||
    fail "rate $rate log: $(cat "$T/app.log")"
done

# 3. Speech: a chunk before the start is dropped, three chunks report true three times and
#    false once, and the device played exactly the tone.
sim '{"output_dir":"'$T'/out"}'
au --speed 4 audio '{"op":"play","bytes":4800}' '{"op":"start"}' '{"op":"await","event":"started"}' \
  '{"op":"play","bytes":4800,"count":3}' '{"op":"wait","seconds":0.6}' > "$T/ev"
[ "$(values "$T/ev")" = true,true,true,false ] || fail "speech values: $(values "$T/ev")"
[ "$(wav_info "$T/out/speech.wav")" = '24000 1 16 7200' ] || fail "speech.wav: $(wav_info "$T/out/speech.wav")"
tail_is_tone "$T/out/speech.wav" 2400 7200 || fail "speech.wav is not the tone"
#    A flush cuts the speech; the 4,801-byte chunk plays 2,400 frames, the 1-byte one nothing.
#    The queued speech (19,200 frames, 0.2 s at this speed) outlasts the wait before the flush
#    by far, so that a loaded machine still flushes in the middle of it.
sim '{"output_dir":"'$T'/out"}'
au --speed 4 audio '{"op":"start"}' '{"op":"await","event":"started"}' '{"op":"play","bytes":4800,"count":8}' \
  '{"op":"wait","seconds":0.05}' '{"op":"flush"}' '{"op":"play","bytes":4801}' '{"op":"play","bytes":1}' \
  '{"op":"wait","seconds":0.4}' > "$T/ev"
[ "$(values "$T/ev")" = true,true,true,true,true,true,true,true,false,true,false ] || fail "flush values: $(values "$T/ev")"
frames=$(wav_info "$T/out/speech.wav" | cut -d' ' -f4)
[ "$frames" -gt 2400 ] && [ "$frames" -lt 21600 ] || fail "flushed speech frames $frames"
tail_is_tone "$T/out/speech.wav" 4800 2400 || fail "speech after the flush is not the tone"

# 4. Device changes: a simple restart keeps the microphone; failed restarts rebuild once,
#    then wait out the guard.
sim '{"input":"'$T'/s4.wav","changes":[{"at":0.5,"restart":"ok"}]}'
au audio '{"op":"start"}' '{"op":"wait","seconds":2}' > "$T/ev"
check "kept capturing" 'map(select(.event == "mic")) | length >= 17' "$T/ev"
! grep -q 'audio device changed' "$T/app.log" || fail "simple restart rebuilt"
sim '{"input":"'$T'/s4.wav","changes":[{"at":0.5,"restart":"fails"},{"at":1.0,"restart":"fails"}]}'
au audio '{"op":"start"}' '{"op":"wait","seconds":2}' > "$T/ev"
[ "$(grep -c 'audio device changed; restarting engine' "$T/app.log")" = 1 ] || fail "rebuilds: $(cat "$T/app.log")"
[ "$(grep -n -e 'audio device changed' -e 'audio stopped again; not restarting yet' "$T/app.log" | cut -d: -f2- |
  sed 's/.*\(audio device changed\|audio stopped again\).*/\1/' | tr '\n' ,)" = 'audio device changed,audio stopped again,' ] ||
  fail "guard order: $(cat "$T/app.log")"
check "stopped capturing" 'map(select(.event == "mic")) | length <= 12' "$T/ev"

# 5. Sounds: the thirteen files, the speech rule, the loop and the speech flag, the
#    preferences and damaged files.
for name in wait-ping key success transition listen-on listen-off done welcome notch-open notch-close type-open send draw; do
  file=$(dirname "$P")/Contents/Resources/Sounds/$name.mp3
  [ -f "$file" ] || fail "missing $name.mp3"
  mpg123 -q -w "$T/x.wav" "$file" || fail "$name does not decode"
  python3 - "$T/x.wav" <<'PY' || fail "$name length or level"
import math, struct, sys, wave
w = wave.open(sys.argv[1]); n = w.getnframes(); d = w.readframes(n); c = w.getnchannels()
s = struct.unpack("<%dh" % (len(d) // 2), d)
rms = math.sqrt(sum(v * v for v in s) / max(1, len(s))) / 32768
sys.exit(0 if 0.05 <= n / w.getframerate() <= 3 and rms > 0.01 else 1)
PY
done
sim '{}'
au sounds '{"op":"preload"}' '{"op":"speech","on":true}' '{"op":"play","sound":"draw"}' '{"op":"play","sound":"listen-on"}' > "$T/ev"
check "speech rule" 'map(select(.event == "started")) | length == 1 and .[0].sound == "listen-on"' "$T/ev"
au sounds '{"op":"preload"}' '{"op":"loop","sound":"wait-ping"}' '{"op":"speech","on":true}' '{"op":"speech","on":false}' \
  '{"op":"wait","seconds":0.5}' > "$T/ev"
check "loop and speech" '[.[] | select(.event == "started" or .event == "stopped") | [.event, .sound, .loops]] ==
  [["started","wait-ping",-1],["stopped","wait-ping",null]]' "$T/ev"
h prefs set soundsVolume 1.7
[ "$(au sounds '{"op":"prefs"}')" = '{"enabled":true,"event":"prefs","volume":1}' ] || fail "volume 1.7"
h prefs set soundsVolume -0.2
[ "$(au sounds '{"op":"prefs"}')" = '{"enabled":true,"event":"prefs","volume":0}' ] || fail "volume -0.2"
au sounds '{"op":"volume","value":0.3}' > /dev/null
[ "$(au sounds '{"op":"prefs"}')" = '{"enabled":true,"event":"prefs","volume":0.3}' ] || fail "volume 0.3"
au sounds '{"op":"preload"}' '{"op":"suppressed","on":true}' '{"op":"play","sound":"success"}' > "$T/ev"
! grep -q started "$T/ev" || fail "suppressed"
[ "$(au sounds '{"op":"play","sound":"bell"}')" = '{"event":"unknown","sound":"bell"}' ] || fail "unknown sound"
mkdir -p "$T/b/Contents/Resources/Sounds"
printf 'not an mp3' > "$T/b/Contents/Resources/Sounds/key.mp3"
: > "$T/app.log"
ORVANEL_AUDIO=sim:$T/audio.json "$P" --bundle "$T/b" --app-log "$T/app.log" sounds '{"op":"preload"}' > /dev/null
[ "$(grep -c 'Sound unavailable: ' "$T/app.log")" = 1 ] && grep -q 'Sound unavailable: key$' "$T/app.log" ||
  fail "damaged sound: $(cat "$T/app.log")"

# 6. The voice sample: a second play replaces the first, and the device played part of the
#    first and all of the second.
sim '{"output_dir":"'$T'/out"}'
au --speed 4 preview-play '{"op":"play","id":1,"file":"'$T'/tone1s.raw"}' '{"op":"wait","seconds":0.2}' \
  '{"op":"play","id":2,"file":"'$T'/tone1s.raw"}' '{"op":"wait","seconds":2}' > "$T/ev"
[ "$(jq -c -s 'map([.event, (if has("value") then .value else .id end)])' "$T/ev")" = \
  '[["speech_playing",true],["speech_playing",false],["finished",1],["speech_playing",true],["speech_playing",false],["finished",2]]' ] ||
  fail "preview events: $(cat "$T/ev")"
frames=$(wav_info "$T/out/preview.wav" | cut -d' ' -f4)
[ "$frames" -gt 24000 ] && [ "$frames" -lt 48000 ] || fail "preview frames $frames"

# 7. A backend that cannot be used stops the probe; none refuses every start.
set +e
ORVANEL_AUDIO=alsa "$P" audio '{"op":"start"}' > /dev/null 2>&1; [ $? = 1 ] || fail "unknown backend"
"$P" audio '{"op":"jump"}' > /dev/null 2>&1; [ $? = 2 ] || fail "unknown step"
set -e
ORVANEL_AUDIO=none "$P" --app-log "$T/app.log" audio '{"op":"start"}' '{"op":"await","event":"started"}' > "$T/ev"
check "none" 'map(select(.event == "started")) == [{"event":"started","running":false,"echo_cancelled":false}]' "$T/ev"
echo ok
