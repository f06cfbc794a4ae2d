#!/usr/bin/env bash
# The pill drawn on a real X display (Xvfb, openbox) without a compositing manager, compared
# pixel for pixel with the same pill under one (picom): nothing of it shows darker than the
# compositor shows it. The pill holds its typing field while the assistant works, so its
# glow gathers into one orb beneath it, and its edge is antialiased; a window that cannot
# be blended shows such half-transparent pixels in their own colours, never dimmed to black.
source "$(dirname "$0")/app_common.sh"
unset WAYLAND_DISPLAY

PILL_PID=
BACKDROP_PID=
CM_PID=
end_at_exit PILL_PID CM_PID BACKDROP_PID

start_desktop
# A white desktop under everything: a pixel dimmed towards black stands out against it.
/usr/bin/python3 "$SRC/tests/peers/click_backdrop.py" FFFFFF > "$T/backdrop.out" 2> "$T/backdrop.err" &
BACKDROP_PID=$!
poll "the backdrop never appeared: $(cat "$T/backdrop.err")" grep -q '^ready$' "$T/backdrop.out"

# The pill at rest (reduced motion): working, with its typing field open.
"$P" pill --windows --reduce-motion '{"op":"set","mode":"working"}' '{"op":"open_typing"}' \
  '{"op":"wait","seconds":5}' '{"op":"state"}' '{"op":"wait","seconds":600}' > "$T/pill.out" 2> "$T/pill.err" &
PILL_PID=$!
poll "the pill never settled: $(cat "$T/pill.out" "$T/pill.err")" grep -q '"event":"state"' "$T/pill.out"
xid=$(grep -o '"role":"pill","xid":[0-9]*' "$T/pill.out" | head -1 | grep -o '[0-9]*$')
[ -n "$xid" ] || fail "no pill window: $(cat "$T/pill.out")"
info=$(xwininfo -id "$xid")
left=$(sed -n 's/.*Absolute upper-left X: *//p' <<< "$info")
top=$(sed -n 's/.*Absolute upper-left Y: *//p' <<< "$info")
AREA=460x150+$left+$top
shot() { import -window root -crop "$AREA" +repage -depth 8 "ppm:$1" 2> /dev/null; }
composited() {
  /usr/bin/python3 -c 'import gi; gi.require_version("Gdk", "3.0"); from gi.repository import Gdk
import sys; sys.exit(0 if Gdk.Screen.get_default().is_composited() else 1)'
}
# compare PLAIN BLENDED: whether no pixel of the plain picture is darker than the same pixel
# blended by the compositor (by more than 0.3 of the luminance), and the blended glow and the
# pill's frame both show, so the comparison is not over an empty picture.
compare() {
  /usr/bin/python3 - "$1" "$2" << 'PY'
import sys

def read(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    pixels = parts[4][:width * height * 3]
    return width, height, pixels

w, h, plain = read(sys.argv[1])
_, _, blended = read(sys.argv[2])
lum = lambda p, i: (0.2126 * p[i] + 0.7152 * p[i + 1] + 0.0722 * p[i + 2]) / 255
darker = [(i // 3 % w, i // 3 // w) for i in range(0, len(plain), 3) if lum(plain, i) < lum(blended, i) - 0.3]
# The glow: blended pixels below the pill (8 points from the window's top, 44 high) tinted
# blue against the white desktop.
glow = sum(1 for y in range(54, min(h, 110)) for x in range(w)
           if blended[3 * (y * w + x) + 2] > blended[3 * (y * w + x)] + 20)
drawn = sum(1 for i in range(0, len(plain), 3) if plain[i:i + 3] != b"\xff\xff\xff")
print("darker %d glow %d drawn %d first %s" % (len(darker), glow, drawn, darker[:5]))
sys.exit(0 if not darker and glow > 0 and drawn > 1000 else 1)
PY
}
shot "$T/plain.ppm"

/usr/bin/picom --backend xrender --no-fading-openclose > "$T/picom.log" 2>&1 &
CM_PID=$!
poll "picom did not take the screen: $(cat "$T/picom.log")" composited
# The pill redraws for the compositor on its next frames; the comparison holds once it has.
compared() { shot "$T/blended.ppm" && compare "$T/plain.ppm" "$T/blended.ppm" > "$T/compare.out"; }
POLL_SECONDS=30 poll "the plain pill shows darker than the blended one: $(cat "$T/compare.out")" compared
echo "PASS"
