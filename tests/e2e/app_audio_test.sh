#!/usr/bin/env bash
# corvantis-probe mic-convert, wav-wrap and mic-switch: the microphone conversion, the voice
# sample's WAV image and the microphone switch as a shell sees them.
source "$(dirname "$0")/app_common.sh"

# floats N VALUE...: N float32 samples, cycling through the values.
floats() { python3 -c '
import struct, sys
n = int(sys.argv[1]); values = [float(v) for v in sys.argv[2:]]
sys.stdout.buffer.write(struct.pack("<%df" % n, *[values[i % len(values)] for i in range(n)]))' "$@"; }
samples() { od -An -td2 -v "$1" | tr -s ' ' '\n' | sed '/^$/d'; }

# 1. The exact table, and steady levels at 48 kHz.
floats 4 0.1 0.3 | "$P" mic-convert --rate 48000 --out "$T/o.raw" > "$T/out"
[ "$(cat "$T/out")" = '{"samples":2}' ] || fail "four samples: $(cat "$T/out")"
[ "$(samples "$T/o.raw" | tr '\n' ' ')" = '6553 26213 ' ] || fail "table: $(samples "$T/o.raw")"
for level in '0.1 13106' '0.25 32767' '-0.3 -32767'; do
  set -- $level
  rm -f "$T/l.raw"
  floats 4800 "$1" | "$P" mic-convert --rate 48000 --out "$T/l.raw" > /dev/null
  [ "$(samples "$T/l.raw" | tail -n +2 | sort -u)" = "$2" ] || fail "level $1: $(samples "$T/l.raw" | sort | uniq -c)"
  [ "$(samples "$T/l.raw" | wc -l)" = 2400 ] || fail "level $1 count"
done

# 2. Ten buffers at 44.1 kHz and at 16 kHz each give 2,400 samples.
floats 44100 0.1 | "$P" mic-convert --rate 44100 --frames 4410 --out "$T/a.raw" > "$T/out"
[ "$(sort -u "$T/out")" = '{"samples":2400}' ] && [ "$(wc -l < "$T/out")" = 10 ] || fail "44.1 kHz: $(sort "$T/out" | uniq -c)"
floats 16000 0.1 | "$P" mic-convert --rate 16000 --frames 1600 --out "$T/b.raw" > "$T/out"
[ "$(sort -u "$T/out")" = '{"samples":2400}' ] && [ "$(wc -l < "$T/out")" = 10 ] || fail "16 kHz: $(sort "$T/out" | uniq -c)"

# 3. The WAV image of one second, and of an odd byte count.
head -c 48000 /dev/zero | "$P" wav-wrap > "$T/s.wav"
[ "$(stat -c %s "$T/s.wav")" = 48044 ] || fail "image size $(stat -c %s "$T/s.wav")"
python3 - "$T/s.wav" <<'PY' || fail "header"
import struct, sys
d = open(sys.argv[1], "rb").read(44)
assert d[0:4] == b"RIFF" and struct.unpack("<I", d[4:8])[0] == 48036
assert d[8:16] == b"WAVEfmt "
assert struct.unpack("<IHHIIHH", d[16:36]) == (16, 1, 1, 24000, 48000, 2, 16)
assert d[36:40] == b"data" and struct.unpack("<I", d[40:44])[0] == 48000
PY
head -c 4801 /dev/zero | "$P" wav-wrap > "$T/o.wav"
[ "$(stat -c %s "$T/o.wav")" = 4845 ] || fail "odd image size"
[ "$(od -An -tu4 -j40 -N4 "$T/o.wav" | tr -d ' ')" = 4801 ] || fail "odd data size"

# 4. The microphone switch: one access request for two switches on, only the current
#    generation starts, and the user's texts when access or the engine fails.
ms() { "$P" mic-switch "$@" | jq -c . | tr '\n' ' '; }
on='{"op":"set","on":true}'
off='{"op":"set","on":false}'
[ "$(ms "$on" "$on")" = '{"event":"request_access","request":1} ' ] || fail "twice on: $(ms "$on" "$on")"
out=$(ms "$on" "$off" '{"op":"access","answer":true,"request":1}')
[ "$out" = '{"event":"request_access","request":1} {"event":"stop"} {"event":"ready","value":false} ' ] || fail "on off: $out"
out=$(ms "$on" "$off" "$on" '{"op":"access","answer":true,"request":1}' '{"op":"access","answer":true,"request":2}' \
  '{"op":"engine","answer":true}')
[ "$out" = '{"event":"request_access","request":1} {"event":"stop"} {"event":"ready","value":false} {"event":"request_access","request":2} {"event":"start","request":1} {"event":"ready","value":true} ' ] ||
  fail "on off on: $out"
out=$(ms "$on" '{"op":"access","answer":false}')
[ "$out" = '{"event":"request_access","request":1} {"event":"failed","text":"Start the sound server (PipeWire or PulseAudio) with a microphone, and allow Orvanel Corvantis in your desktop'"'"'s privacy settings where it has them, then enable voice again."} ' ] ||
  fail "access refused: $out"
out=$(ms "$on" '{"op":"access","answer":true}' '{"op":"engine","answer":false}')
[ "$out" = '{"event":"request_access","request":1} {"event":"start","request":1} {"event":"ready","value":false} {"event":"failed","text":"The microphone didn'"'"'t start. Check the input device, then enable voice again."} ' ] ||
  fail "engine failed: $out"

# 5. Malformed command lines are usage errors.
set +e
"$P" mic-convert --rate 0 --out "$T/x.raw" < /dev/null 2> /dev/null; [ $? = 2 ] || fail "rate 0"
"$P" wav-wrap extra < /dev/null > /dev/null 2>&1; [ $? = 2 ] || fail "wav-wrap argument"
"$P" mic-switch '{"op":"jump"}' > /dev/null 2>&1; [ $? = 2 ] || fail "mic-switch unknown step"
set -e
echo ok
