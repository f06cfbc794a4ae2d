#!/usr/bin/env bash
# Quit ends the app cleanly after its onboarding page has run in a desktop session of its
# own: status 0 under the sanitizer options the README's commands use (leak checking on,
# no suppression file: the programs carry their own list), and no GTK CRITICAL on the way.
#
#   app_quit_test.sh          (starts the session)
#   app_quit_test.sh --run    (inside the session)
source "$(dirname "$0")/app_common.sh"

if [ "${1:-}" != --run ]; then
  timeout 300 bash "$SRC/tests/x11_session/run_in_session.sh" --whole-leak-stacks -- bash "$0" --run
  exit
fi

WATCHER_PID=
end_at_exit WATCHER_PID

ITEMS=$T/items.jsonl
/usr/bin/python3 "$SRC/tests/peers/sni_watcher.py" "$ITEMS" &
WATCHER_PID=$!
poll "the watcher did not start" grep -qs '"ready"' "$ITEMS"
# The README's options, without the session script's suppression file.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:intercept_tls_get_addr=0 LSAN_OPTIONS= \
  CORVANTIS_REPO=$R "$A" > "$T/app.out" 2> "$T/app.err" &
APP_PID=$!
poll "the item did not register" grep -qs "\"service\": \"org.kde.StatusNotifierItem-$APP_PID-1\"" "$ITEMS"
# The onboarding's page is up once its window has its size.
poll "no onboarding window: $(tail -5 "$T/app.err")" \
  sh -c "xwininfo -root -tree | grep -q '\"OrvanelCorvantis\": (.* 720x520+'"
/usr/bin/python3 "$SRC/tests/peers/sni_watcher.py" --click "org.kde.StatusNotifierItem-$APP_PID-1" \
  "Quit Orvanel Corvantis" > /dev/null || fail "no Quit item in the exported menu"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[ $status -eq 0 ] || fail "Quit: status $status: $(grep -m3 -A12 'ERROR\|SUMMARY' "$T/app.err")"
! grep -q 'CRITICAL' "$T/app.err" || fail "Quit: $(grep -m3 CRITICAL "$T/app.err")"
echo "PASS"
