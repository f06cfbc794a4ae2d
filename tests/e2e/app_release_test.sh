#!/usr/bin/env bash
# A release-shaped bundle: Hands starts the launcher's engine service in an owner-only data
# folder, then the action service, and removes the socket when it stops. Uses the built
# launcher when there is one (ORVANEL_LAUNCHER), else the launcher stand-in.
source "$(dirname "$0")/app_common.sh"
LAUNCHER=${ORVANEL_LAUNCHER:-}
[ -n "$LAUNCHER" ] && [ -x "$LAUNCHER" ] || LAUNCHER=$SRC/tests/peers/launcher_stand_in.py

B=$T/Apps/OrvanelCorvantis.app
mkdir -p "$B/Contents/Resources/python/bin" "$B/Contents/Helpers"
ln -s "$SRC/tests/peers/action_service.py" "$B/Contents/Resources/python/bin/corvantis"
ln -s "$LAUNCHER" "$B/Contents/Helpers/orvanel"
echo '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>CORVANTIS_REALTIME_MODEL</key><string>pm</string></dict></plist>' \
  > "$B/Contents/Info.plist"
BREC=$B/Contents/Resources/python/bin/action-service.jsonl
mkdir -p -m 755 "$D"
env -i HOME="$HOME" PATH=/usr/bin:/bin OPENAI_API_KEY=sk-env FOO=bar CORVANTIS_CHROME= DISPLAY=:7 \
  XDG_RUNTIME_DIR="$T/run" DBUS_SESSION_BUS_ADDRESS="unix:path=$T/bus" \
  "$P" --bundle "$B" --app-log "$T/app.log" --speed 10 hands --linger 100 '{"op":"run","request":"hi"}' > "$T/out" &
probe=$!

# socket_or_probe_ended: the service's socket (in $socket) is there, or the probe has ended.
socket_or_probe_ended() {
  socket=$(find "$D" -maxdepth 1 -name 's-*.sock' -print -quit)
  [ -n "$socket" ] || is_dead "$probe"
}
socket=
poll_until 20 socket_or_probe_ended || true
[ -n "$socket" ] || fail "no socket in $D: $(cat "$T/app.log")"
[[ $(basename "$socket") =~ ^s-[0-9]+\.sock$ ]] || fail "socket name $socket"
if [ "$LAUNCHER" = "$SRC/tests/peers/launcher_stand_in.py" ]; then
  python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); print(s.recv(100).decode())' \
    "$socket" > "$T/ping" || fail "no engine service at $socket: $(ls -la "$D"; cat "$T/app.log" "$T/out")"
else
  "$LAUNCHER" ping --socket "$socket" > "$T/ping"
fi
check "engine service answers" '.[0].ok==true' "$T/ping"
[ "$(stat -c %a "$D")" = 700 ] || fail "data folder mode $(stat -c %a "$D")"
wait $probe || fail "probe failed"
[ ! -e "$socket" ] || fail "socket left behind"
check "release result" 'any(.event=="result" and .status=="done" and .message=="did: hi")' "$T/out"
check "release service start" 'map(select(.event=="start"))[0] | .cwd==$d
  and .env.CORVANTIS_APP_EXECUTABLE==$app and (.env|keys)==["CORVANTIS_APP_EXECUTABLE","CORVANTIS_CHROME_PROFILE",
  "CORVANTIS_DATA_DIR","CORVANTIS_HISTORY_DIR","CORVANTIS_LOGS_DIR","CORVANTIS_RELEASE","CORVANTIS_RESOURCES",
  "CORVANTIS_SKILLS_DIR","DBUS_SESSION_BUS_ADDRESS","DISPLAY","HOME","LANG","ORVANEL_AUDIT_PATH","ORVANEL_BIN",
  "ORVANEL_SOCKET_PATH","PATH","PYTHONNOUSERSITE","XDG_RUNTIME_DIR"]' "$BREC" --arg d "$D" --arg app "$(realpath "$A")"
echo ok
