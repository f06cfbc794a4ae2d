#!/usr/bin/env bash
# The account inside OrvanelCorvantis on a display of its own, as a new user meets it: the
# e-mail link requested through the probe, opened with `gio open` through the app's desktop
# entry into the running app, the session stored in a keyring of the test's own, and the
# refresh sent right after the next launch. The keyring is up and unlocked before the app
# starts: a Secret Service prompt under Xvfb would wait for a click that never comes.
source "$(dirname "$0")/app_common.sh"

# The app's own log, in the state folder of app_common.sh (the test gives it no runtime folder).
LOG=$XDG_STATE_HOME/orvanel-corvantis/orvanel-corvantis-app.log
KEYRING_PID=
SERVICE_PID=
end_at_exit SERVICE_PID KEYRING_PID
# SIGTERM, then SIGKILL after 10 s.
stop_app() {
  local pid=$APP_PID
  APP_PID=
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2> /dev/null || true
  poll_until 10 is_dead "$pid" || true
  kill -KILL "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
}

mark() { if [ -f "$LOG" ]; then wc -c < "$LOG"; else echo 0; fi; }
new_lines() { tail -c +$(($1 + 1)) "$LOG" 2> /dev/null | sed -E 's/^[^ ]+ [^ ]+ \+0000 \[[0-9]+\] //'; }
logged() { new_lines "$1" | grep -qx -- "$2"; }

# A display, a private session bus and an unlocked keyring on it.
unset XDG_RUNTIME_DIR WAYLAND_DISPLAY SSL_CERT_DIR
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
start_display
export DISPLAY=$XVFB_DISPLAY
start_session_bus
gnome-keyring-daemon --foreground --unlock --components=secrets < <(printf pw) > "$T/keyring.log" 2>&1 &
KEYRING_PID=$!
secrets_ready() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2> /dev/null | grep -q 'boolean true'
}
poll "no secret service" secrets_ready

# The stand-in account service.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$T/k.pem" -out "$T/c.pem" 2> /dev/null
/usr/bin/python3 "$SRC/tests/peers/account_service.py" --cert "$T/c.pem" --key "$T/k.pem" --anon-key anon \
  --dir "$T/svc" &
SERVICE_PID=$!
poll "the stand-in did not listen" test -s "$T/svc/port"
PORT=$(cat "$T/svc/port")
export SSL_CERT_FILE=$T/c.pem SUPABASE_URL=https://127.0.0.1:$PORT SUPABASE_ANON_KEY=anon CORVANTIS_REPO=$R
item() { secret-tool lookup service org.orvanel.corvantis.session account "127.0.0.1.$1"; }

ENTRY=$(dirname "$(dirname "$A")")/share/applications/org.orvanel.corvantis.desktop
cp "$ENTRY" "$XDG_DATA_HOME/applications/"
xdg-mime default org.orvanel.corvantis.desktop x-scheme-handler/orvanel-corvantis

start=$(mark)
"$A" 2> "$T/app.err" &
APP_PID=$!
poll "the app did not launch" logged "$start" "launched"
h account '{"op":"email","text":"u@x.test"}' > "$T/email.out" || fail "email: $(cat "$T/email.out")"
LINK=$(curl -s --cacert "$T/c.pem" "https://127.0.0.1:$PORT/__test/last_link")
gio open "$LINK"
poll "no callback line" logged "$start" "account callback received"
poll "no exchange line" logged "$start" "account request=token status=200"
poll "no signed-in line" logged "$start" "account state=signedIn"
[ "$(item session | jq -r .email)" = "u@x.test" ] || fail "session item: $(item session)"
new_lines "$start" | grep -q -e u@x.test -e at- -e rt- && fail "a secret in the log: $(new_lines "$start")"
stop_app
grep -q 'runtime error\|Sanitizer' "$T/app.err" && fail "$(cat "$T/app.err")"

# The next launch refreshes the stored session at once.
refreshes() { jq -s 'map(select(.target == "/auth/v1/token?grant_type=refresh_token")) | length' "$T/svc/requests.jsonl"; }
[ "$(refreshes)" -eq 0 ] || fail "a refresh before the relaunch"
start=$(mark)
"$A" 2> "$T/app.err" &
APP_PID=$!
refreshed() { [ "$(refreshes)" -ge 1 ]; }
poll "no refresh after the relaunch" refreshed
poll "no refresh line" logged "$start" "account request=token status=200"
stop_app
grep -q 'runtime error\|Sanitizer' "$T/app.err" && fail "$(cat "$T/app.err")"
echo "all checks passed"
