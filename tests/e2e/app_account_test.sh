#!/usr/bin/env bash
# The account end to end through `corvantis-probe account`: the stand-in account service over
# TLS with a throw-away certificate, a gnome-keyring of the test's own on a session bus of its
# own (dbus-run-session), secret-tool as the other client of the items, and a fake default
# browser. No display: a Secret Service prompt fails at once. The checks without a keyring
# run first.
set -uo pipefail
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
PROBE=${ORVANEL_PROBE:?}
OUT=$(scratch)
unset DISPLAY WAYLAND_DISPLAY SSL_CERT_DIR SSL_CERT_FILE SUPABASE_URL SUPABASE_ANON_KEY ORVANEL_BIN CORVANTIS_TEST
export CORVANTIS_REPO=$OUT/repo
mkdir -p "$CORVANTIS_REPO"
LOGFILE=$OUT/app.log

# acc NAME STEP…: one probe run; its lines in $OUT/NAME.out, its status in $status.
acc() {
  local name=$1
  shift
  run "$name" "$PROBE" --app-log "$LOGFILE" account "$@"
}
# The probe's events of one run, as one JSON array.
events() { jq -cs . "$OUT/$1.out"; }
log_lines() { sed -E 's/^[^ ]+ [^ ]+ \+0000 \[[0-9]+\] //' "$LOGFILE" 2> /dev/null; }
UNAVAILABLE='Account service is unavailable. Check your connection and try again.'

if [ "${1:-}" != "--inside-session" ]; then
  # 1. Configured or not: only plain https addresses with a key make a signed-out account.
  for url in http://127.0.0.1:1 https://h/x 'https://h?q=1' https://u@h 'https://h#f' 'not a url'; do
    SUPABASE_URL=$url SUPABASE_ANON_KEY=anon acc state '{"op":"state"}'
    check_jq "state for $url" "$(cat "$OUT/state.out")" '.event=="state" and .state=="unavailable"'
  done
  SUPABASE_URL=https://h SUPABASE_ANON_KEY= acc state '{"op":"state"}'
  check_jq "state with an empty key" "$(cat "$OUT/state.out")" '.state=="unavailable"'
  for url in https://h https://h/ https://h:8443; do
    SUPABASE_URL=$url SUPABASE_ANON_KEY=anon acc state '{"op":"state"}'
    check_jq "state for $url" "$(cat "$OUT/state.out")" \
      '. == {"event":"state","state":"signedOut","stage":"signingIn","message":""}'
  done
  : > "$LOGFILE"
  SUPABASE_URL=http://h SUPABASE_ANON_KEY=anon acc unconfigured \
    '{"op":"handle","url":"orvanel-corvantis://auth-callback?code=x"}' '{"op":"email","text":"a@b.c"}'
  check "unconfigured status" "$status" 0
  check "unconfigured events" "$(events unconfigured)" '[{"event":"handled","value":true}]'
  check "unconfigured log" "$(log_lines)" "account callback received"

  # Usage errors.
  for step in '{"op":"nope"}' '{"op":"email"}' '{"op":"until","state":"signedIn","stage":"x"}' 'not json'; do
    acc usage "$step"
    check "usage error for $step" "$status" 2
  done

  # 9b. No session bus at all: the verifier cannot be stored, and no browser opens.
  EMPTY_RUNTIME=$(scratch)
  chmod 700 "$EMPTY_RUNTIME"
  run no_bus env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$EMPTY_RUNTIME" \
    SUPABASE_URL=https://127.0.0.1:9 SUPABASE_ANON_KEY=anon \
    "$PROBE" --app-log "$LOGFILE" account '{"op":"google"}'
  check_jq "no bus: the sentence" "$(events no_bus)" \
    'last == {"event":"change","state":"signedOut","stage":"waitingGoogle","message":"Couldn’t save sign-in securely. Unlock your login keyring and try again."}'

  run inside dbus-run-session -- bash "$0" --inside-session
  cat "$OUT/inside.out"
  check "keyring checks" "$status" 0
  [ "$status" -eq 0 ] || tail -40 "$OUT/inside.err"
  verdict
fi

# ---- Inside the private session: a keyring of this test only ----
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_RUNTIME_DIR=$(scratch)
chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
# Started here rather than through `background`: the daemon reads the password on its input.
gnome-keyring-daemon --foreground --unlock --components=secrets < <(printf pw) > "$OUT/keyring.log" 2>&1 &
started_pids+=($!)
secrets_ready() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2> /dev/null | grep -q 'boolean true'
}
wait_until "the secret service on the session bus" secrets_ready || verdict

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$OUT/k.pem" -out "$OUT/c.pem" 2> /dev/null
export SSL_CERT_FILE=$OUT/c.pem SUPABASE_ANON_KEY=anon

# start_service DIR [ARGS…]: a stand-in recording into DIR; sets SVC and PORT and points the
# account at it.
start_service() {
  SVC=$1
  shift
  background /usr/bin/python3 "$SOURCE/tests/peers/account_service.py" --cert "$OUT/c.pem" --key "$OUT/k.pem" \
    --anon-key anon --dir "$SVC" "$@"
  wait_until "the stand-in's port" test -s "$SVC/port" || verdict
  PORT=$(cat "$SVC/port")
  export SUPABASE_URL=https://127.0.0.1:$PORT
}
fetch() { curl -s --cacert "$OUT/c.pem" "https://127.0.0.1:$PORT$1"; }
shape() { curl -s --cacert "$OUT/c.pem" -X POST --data "$1" "https://127.0.0.1:$PORT/__test/next"; }
item() { secret-tool lookup service org.orvanel.corvantis.session account "127.0.0.1.$1"; }
recorded() { jq -cs . "$SVC/requests.jsonl" 2> /dev/null || echo '[]'; }
count_target() { jq -s --arg t "$1" 'map(select(.target == $t)) | length' "$SVC/requests.jsonl" 2> /dev/null || echo 0; }
REFRESH=/auth/v1/token?grant_type=refresh_token
# sign_in EMAIL: the e-mail link, then the link opened in another probe run.
sign_in() {
  acc sign_email "{\"op\":\"email\",\"text\":\"$1\"}"
  acc sign_link "{\"op\":\"handle\",\"url\":\"$(fetch /__test/last_link)\"}"
  check_jq "signed in as $1" "$(events sign_link)" "last.state == \"signedIn\" and last.email == \"$1\""
}

start_service "$OUT/svc"

# 2. E-mail link.
: > "$LOGFILE"
acc email '{"op":"email","text":" a@b.c \n"}'
check "email status" "$status" 0
check_jq "email: one request" "$(recorded)" 'length == 1'
check_jq "email: the request" "$(recorded)" '.[0] | .method == "POST"
  and .target == "/auth/v1/otp?redirect_to=orvanel-corvantis%3A%2F%2Fauth-callback"
  and .headers.apikey == "anon" and .headers["content-type"] == "application/json" and (.headers | has("expect") | not)
  and (.body | fromjson | (keys == ["code_challenge","code_challenge_method","create_user","email"])
       and .email == "a@b.c" and .create_user == true and .code_challenge_method == "s256"
       and (.code_challenge | test("^[A-Za-z0-9_-]{43}$")))'
check "email: the changes" "$(events email)" \
  '[{"event":"change","message":"","stage":"signingIn","state":"signingIn"},{"event":"change","message":"Check your inbox. Open the link on this computer.","stage":"emailSent","state":"signingIn"}]'
PENDING=$(item pending)
check_jq "email: the pending item" "$PENDING" '(.created | type) == "number" and (.verifier | length) == 43'
CHALLENGE=$(recorded | jq -r '.[0].body | fromjson | .code_challenge')
SENT_CHALLENGE=$(printf '%s' "$(jq -r .verifier <<< "$PENDING")" | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=')
check "email: the verifier matches the challenge" "$SENT_CHALLENGE" "$CHALLENGE"
check "email: log" "$(log_lines)" $'account state=signingIn\naccount request=otp status=200'

# 3. The link opened later, in a new process.
acc link "{\"op\":\"handle\",\"url\":\"$(fetch /__test/last_link)\"}"
check_jq "link: handled, then signed in" "$(events link)" \
  'any(.[]; . == {"event":"handled","value":true}) and (last | .state == "signedIn" and .email == "a@b.c" and .message == "")'
check_jq "link: the exchange" "$(recorded)" \
  'map(select(.target == "/auth/v1/token?grant_type=pkce")) | length == 1 and (.[0].body | fromjson | keys) == ["auth_code","code_verifier"]'
NOW=$(date +%s)
check_jq "link: the session item" "$(item session)" \
  "(keys == [\"accessToken\",\"email\",\"expiresAt\",\"refreshToken\"]) and .email == \"a@b.c\"
   and ((.expiresAt - ($NOW - 978307200 + 3600)) | fabs) < 120"
item pending > /dev/null
check "link: the pending item is gone" "$?" 1
check_jq "link: log" "$(log_lines | jq -Rsc 'split("\n")')" \
  'index("account callback received") != null and index("account request=token status=200") != null and index("account state=signedIn") != null'
check "the log holds no address, token or code" "$(grep -c -e a@b.c -e at- -e rt- "$LOGFILE")" 0

# 6. Refresh at launch, then with a short expiry, then after the session expired.
STORED=$(item session | jq -r .refreshToken)
acc refresh '{"op":"start"}'
check_jq "refresh: signed in first" "$(events refresh)" '.[0].state == "signedIn" and .[0].email == "a@b.c"'
check_jq "refresh: the body" "$(recorded)" \
  "map(select(.target == \"$REFRESH\")) | length == 1 and (.[0].body | fromjson) == {\"refresh_token\":\"$STORED\"}"
check_jq "refresh: the new token is stored" "$(item session)" ".refreshToken != \"$STORED\" and .refreshToken != \"\""
item session | jq -c '.expiresAt = 0' | secret-tool store --label=x service org.orvanel.corvantis.session account 127.0.0.1.session
acc expired '{"op":"start"}'
check_jq "expired: the first change is the refreshed sign-in" "$(events expired)" \
  '.[0] | .state == "signedIn" and .email == "a@b.c"'
check_jq "expired: a later expiry is stored" "$(item session)" '.expiresAt > 0'

# 10. Bad token answers keep the stored session.
for body in '{"access_token":"","refresh_token":"r","expires_in":10,"user":{"email":"e"}}' \
  '{"access_token":"a","refresh_token":"r","expires_in":0,"user":{"email":"e"}}' \
  '{"access_token":"a","refresh_token":"r","expires_in":10}'; do
  BEFORE=$(item session)
  shape "{\"body\":$body}"
  acc bad '{"op":"start"}'
  check_jq "bad answer $body" "$(events bad)" "last.message == \"$UNAVAILABLE\""
  check "bad answer keeps the item" "$(item session)" "$BEFORE"
done

# 7. A refused refresh signs out; a throttled one keeps the session and retries.
item pending > /dev/null || printf '{"verifier":"v","created":0}' |
  secret-tool store --label=x service org.orvanel.corvantis.session account 127.0.0.1.pending
shape '{"status":401}'
acc refused '{"op":"start"}'
check_jq "401: signed out" "$(events refused)" \
  'last | .state == "signedOut" and .message == "Your session expired. Sign in again."'
item session > /dev/null
check "401: no session item" "$?" 1
item pending > /dev/null
check "401: no pending item" "$?" 1
sign_in a@b.c
shape '{"status":429}'
acc throttled '{"op":"start"}'
check_jq "429: still signed in" "$(events throttled)" \
  'last | .state == "signedIn" and .message == "Too many sign-in attempts. Wait a few minutes, then try again."'
check_jq "429: the session item stays" "$(item session)" '.email == "a@b.c"'
shape '{"status":429}'
BEFORE=$(count_target "$REFRESH")
run retry "$PROBE" --speed 30 --app-log "$LOGFILE" account '{"op":"start"}' '{"op":"wait","seconds":90}'
check "429: retried after a minute" "$(($(count_target "$REFRESH") - BEFORE))" 2

# 11. Sign-out, twice.
: > "$LOGFILE"
acc signout '{"op":"signout"}' '{"op":"signout"}'
check "signout: events" "$(events signout)" \
  '[{"event":"change","message":"","stage":"signingIn","state":"signedOut"},{"event":"change","message":"","stage":"signingIn","state":"signedOut"}]'
item session > /dev/null
check "signout: no session item" "$?" 1
check "signout: log" "$(log_lines)" $'account state=signedOut\naccount state=signedOut'

# 8. Failures, each with its sentence.
BEFORE=$(recorded | jq length)
acc denied '{"op":"handle","url":"orvanel-corvantis://auth-callback?error=access_denied"}'
check_jq "error callback" "$(events denied)" \
  'map(select(.event == "change")) | last.message == "Sign-in wasn’t completed. Request a new link or try Google again."'
check "error callback sends nothing" "$(recorded | jq length)" "$BEFORE"
acc nopending '{"op":"handle","url":"orvanel-corvantis://auth-callback?code=zzz"}'
check_jq "code without a verifier" "$(events nopending)" \
  'map(select(.event == "change")) | last.message == "This sign-in has expired. Request a new link on this computer."'
acc bademail '{"op":"email","text":"a b@c"}' '{"op":"state"}'
check_jq "unacceptable address" "$(events bademail)" \
  '.[0] == {"event":"change","state":"signedOut","stage":"signingIn","message":"Enter your email address."} and .[1].state == "signedOut"'
acc cancel '{"op":"email","text":"a@b.c"}' '{"op":"cancel"}'
check_jq "cancel while waiting" "$(events cancel)" \
  'last.message == "Sign-in cancelled. Try Google again or use an email link."'
item pending > /dev/null
check "cancel deletes the verifier" "$?" 1
: > "$LOGFILE"
acc twice '{"op":"handle","url":"orvanel-corvantis://auth-callback?code=a&code=b"}'
check "code twice: not a callback" "$(events twice)" '[{"event":"handled","value":false}]'
check "code twice: no trace" "$(log_lines)" ""

# 4b. No program opens web links (no desktop entry claims them): the Google sign-in says so
# and offers the e-mail link.
mkdir -p "$OUT/no-entries"
XDG_DATA_DIRS=$OUT/no-entries XDG_CONFIG_DIRS=$OUT/no-entries acc nobrowser '{"op":"google"}'
check_jq "google without a browser" "$(events nobrowser)" 'last == {"event":"change","state":"signedOut","stage":"waitingGoogle",
  "message":"Couldn’t open the sign-in page: no program here opens web links. Use an email link instead."}'

# 5. Browser sign-in through a fake default browser.
cat > "$OUT/browser.sh" << EOF
#!/bin/sh
printf '%s\n' "\$1" >> "$OUT/browser.txt"
EOF
chmod +x "$OUT/browser.sh"
cat > "$XDG_DATA_HOME/applications/fake-browser.desktop" << EOF
[Desktop Entry]
Type=Application
Name=Fake Browser
Exec=$OUT/browser.sh %u
MimeType=x-scheme-handler/https;
EOF
xdg-mime default fake-browser.desktop x-scheme-handler/https
acc google '{"op":"google"}'
check "google: the change" "$(events google)" '[{"event":"change","message":"","stage":"waitingGoogle","state":"signingIn"}]'
wait_until "the browser got the address" test -s "$OUT/browser.txt"
check "google: one address" "$(wc -l < "$OUT/browser.txt")" 1
OPENED=$(cat "$OUT/browser.txt")
check_jq "google: the authorize address" "$(jq -Rn --arg u "$OPENED" '$u')" \
  "startswith(\"https://127.0.0.1:$PORT/auth/v1/authorize?\") and
   (split(\"?\")[1] | split(\"&\") | map(split(\"=\")) | (map(.[0]) == [\"code_challenge\",\"code_challenge_method\",\"provider\",\"redirect_to\"])
     and .[1][1] == \"s256\" and .[2][1] == \"google\")"
# The Location field as sent: curl's own redirect address would be normalised.
ANSWER=$(curl -s -o /dev/null -D - --cacert "$OUT/c.pem" "$OPENED" | tr -d '\r')
LOCATION=$(sed -n 's/^[Ll]ocation: //p' <<< "$ANSWER")
check "google: the service answers 302" "$(head -1 <<< "$ANSWER" | cut -d' ' -f2)" 302
check_jq "google: to the callback" "$(jq -Rn --arg l "$LOCATION" '$l')" \
  'startswith("orvanel-corvantis://auth-callback?code=")'
acc google_back "{\"op\":\"handle\",\"url\":\"$LOCATION\"}"
check_jq "google: signed in" "$(events google_back)" 'last | .state == "signedIn" and .email == "google-user@example.test"'

# 6b. With a short expiry the session is refreshed at once and then every second.
start_service "$OUT/svc301" --expires-in 301
sign_in short@x.test
acc short '{"op":"start"}' '{"op":"wait","seconds":2.5}'
check_jq "short expiry: three refreshes or more" "$(count_target "$REFRESH")" '. >= 3'

# A redirect is an answer and is not followed; an answer over 1 MiB is a lost one.
background /usr/bin/python3 "$SOURCE/tests/peers/account_odd_answers.py" "$OUT/c.pem" "$OUT/k.pem" \
  "$OUT/odd_seen" "$OUT/odd_port"
wait_until "the odd service's port" test -s "$OUT/odd_port" || verdict
ODD=https://127.0.0.1:$(cat "$OUT/odd_port")
SUPABASE_URL=$ODD acc redirected '{"op":"email","text":"a@b.c"}'
check_jq "a redirect is an answer" "$(events redirected)" \
  'last.message == "Sign-in failed. Try a new link, or check that this sign-in provider is enabled."'
check "the redirect is not followed" "$(cat "$OUT/odd_seen")" \
  "/auth/v1/otp?redirect_to=orvanel-corvantis%3A%2F%2Fauth-callback"
item session > /dev/null || sign_in a@b.c
SUPABASE_URL=$ODD acc oversized '{"op":"start"}'
check_jq "an answer over 1 MiB is lost" "$(events oversized)" "last.message == \"$UNAVAILABLE\""

# 9a. A locked login keyring refuses the read.
gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
  --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" > "$OUT/lock.out" 2>&1
acc locked '{"op":"start"}'
check_jq "locked keyring" "$(events locked)" \
  'last.message == "Couldn’t read your saved account. Unlock your login keyring and try again."'
verdict
