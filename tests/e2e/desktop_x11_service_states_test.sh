#!/usr/bin/env bash
# What a long-lived service sees of applications that change or hide their controls without
# saying so, inside a session of its own (tests/x11_session/run_in_session.sh): a WebKitGTK
# page's button enabled after the service's first walk (tests/peers/webkit_page_app.py
# --late-button) is seen enabled and pressed; Chromium started while the session's
# accessibility was off answers why it shows nothing, and what to do; Chromium started, with
# no flag of its own, while a service runs exposes its page's controls to that service.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
[ -n "${ORVANEL_X11_SESSION:-}" ] || { echo "runs inside tests/x11_session/run_in_session.sh"; exit 1; }
export ORVANEL_DESKTOP=x11
WAIT_SECONDS=120

PAGE_IN=$SCRATCH_ROOT/page.in
mkfifo "$PAGE_IN"
exec {page_in}<>"$PAGE_IN"
/usr/bin/python3 "$SOURCE/tests/peers/webkit_page_app.py" --late-button <&"$page_in" \
  >"$SCRATCH_ROOT/page.out" 2>&1 &
PAGE_PID=$!
started_pids+=($PAGE_PID)
said() { grep -qxF -- "$1" "$SCRATCH_ROOT/page.out"; }
wait_until "the WebKitGTK page's line \"ready\"" said ready
svc ORVANEL_DESKTOP=x11

echo "== a WebKitGTK button enabled after the service's first walk"
later() { "$E" targets --pid "$PAGE_PID" --role AXButton --label Later --socket "$S"; }
R=$(later)
check_jq "the button is disabled at first" "$R" '.ok==true and (.targets|length)==1 and .targets[0].enabled==false'
echo enable >&"$page_in"
wait_until "the page's line \"enabled\"" said enabled
seen_enabled() { later | jq -e '.targets[0].enabled==true' >/dev/null; }
wait_until "the service seeing the button \"Later\" enabled" seen_enabled
R=$(later)
check_jq "a one-shot engine agrees" "$("$E" targets --pid "$PAGE_PID" --role AXButton --label Later)" \
  '.targets[0].enabled==true'
check_jq "act presses it" "$("$E" act "$(jq -r '.targets[0].target_id' <<<"$R")" \
  --snapshot "$(jq -r .snapshot_id <<<"$R")" --socket "$S")" '.ok==true'
wait_until "the page's line \"pressed Later\"" said "pressed Later"

echo "== Chromium started while accessibility was off"
a11y_status() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method "org.freedesktop.DBus.Properties.$1" org.a11y.Status IsEnabled ${2:+"$2"}
}
a11y_status Set '<false>' >/dev/null
check "switched off" "$(a11y_status Get)" "(<false>,)"
BROWSER_HOME=$(scratch)
cat >"$BROWSER_HOME/page.html" <<'HTML'
<!doctype html><html><head><title>Quiet Page</title></head><body><button>Hidden Away</button></body></html>
HTML
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
background_group /usr/bin/chromium "${sandbox[@]}" --no-first-run --no-default-browser-check \
  --disable-gpu --password-store=basic --user-data-dir="$BROWSER_HOME/profile" "file://$BROWSER_HOME/page.html"
browser_window() {
  "$E" windows | jq -e '[.windows[] | select(.title|test("Quiet Page"))] | length > 0' >/dev/null
}
wait_until "Chromium's window \"Quiet Page\"" browser_window
BROWSER=$("$E" windows | jq -r '[.windows[] | select(.title|test("Quiet Page"))][0].pid')
# A one-shot engine switches accessibility on and finds the browser empty.
R=$("$E" targets --pid "$BROWSER")
check_jq "Chromium says why it shows nothing" "$R" \
  '.ok==false and .error.code=="app_controls_unavailable" and (.error.message|contains("restart")) and (.error.message|contains("so it can expose its controls"))'
check "switched on" "$(a11y_status Get)" "(<true>,)"

echo "== Chromium started while a service runs, the way a user starts it"
a11y_status Set '<false>' >/dev/null
check "switched off" "$(a11y_status Get)" "(<false>,)"
svc ORVANEL_DESKTOP=x11
check "the service switched accessibility on at its start" "$(a11y_status Get)" "(<true>,)"
FORM_HOME=$(scratch)
cat >"$FORM_HOME/form.html" <<'HTML'
<!doctype html><html><head><title>Form Page</title></head><body>
<label for="name">Name</label> <input id="name" type="text">
<button onclick="document.title='Sent ' + document.getElementById('name').value">Send</button>
</body></html>
HTML
background_group /usr/bin/chromium "${sandbox[@]}" --no-first-run --no-default-browser-check \
  --disable-gpu --password-store=basic --user-data-dir="$FORM_HOME/profile" "file://$FORM_HOME/form.html"
form_window() {
  "$E" windows | jq -e '[.windows[] | select(.title|test("Form Page"))] | length > 0' >/dev/null
}
WAIT_SECONDS=240 wait_until "Chromium's window \"Form Page\"" form_window
FORM=$("$E" windows | jq -r '[.windows[] | select(.title|test("Form Page"))][0].pid')
field() { "$E" targets --pid "$FORM" --role AXTextField --label Name --socket "$S"; }
has_field() { field | jq -e '.ok==true and (.targets|length)==1' >/dev/null; }
wait_until "the page's field \"Name\" as a target" has_field
R=$(field)
check_jq "the field is filled" "$("$E" act "$(jq -r '.targets[0].target_id' <<<"$R")" \
  --snapshot "$(jq -r .snapshot_id <<<"$R")" --value "Ada" --socket "$S")" '.ok==true'
R=$("$E" targets --pid "$FORM" --role AXButton --label Send --socket "$S")
check_jq "the button is a target" "$R" '.ok==true and (.targets|length)==1'
check_jq "the button is pressed" "$("$E" act "$(jq -r '.targets[0].target_id' <<<"$R")" \
  --snapshot "$(jq -r .snapshot_id <<<"$R")" --socket "$S")" '.ok==true'
sent() { "$E" windows | jq -e '[.windows[] | select(.title|test("Sent Ada"))] | length > 0' >/dev/null; }
wait_until "the page's title \"Sent Ada\"" sent
verdict
