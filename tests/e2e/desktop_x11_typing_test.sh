#!/usr/bin/env bash
# Typing that every toolkit takes whole: the built engine's `type --expect-value` into a GTK
# entry (tests/peers/gtk_form_app.py), into a text field of a Chromium page and into one of a
# WebKitGTK page (tests/peers/webkit_page_app.py), with texts
# whose first character the session's layout (US) does not have, inside a session of its
# own (tests/x11_session/run_in_session.sh). Every row must be verified.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
[ -n "${ORVANEL_X11_SESSION:-}" ] || { echo "runs inside tests/x11_session/run_in_session.sh"; exit 1; }
export ORVANEL_DESKTOP=x11

texts=($'\u00fc' $'\u03a9mega' $'Gr\u00fc\u00dfe' $'\u00e9t\u00e9 \u2013 \u6771\u4eac \u2713' $'\u00d1and\u00fa')

# type_table TOOLKIT PID: types each text into the field that holds the focus in PID's
# window, emptied before each as a person would.
type_table() {
  local toolkit=$1 pid=$2 text
  for text in "${texts[@]}"; do
    "$E" key cmd+a >/dev/null
    "$E" key backspace >/dev/null
    emptied() { "$E" focused | jq -e --argjson pid "$pid" '.pid==$pid and (.value // "")==""' >/dev/null; }
    wait_until "$toolkit: the field is empty before \"$text\"" emptied
    check_jq "$toolkit: \"$text\"" "$("$E" type "$text" --expect-value "$text")" \
      '.ok==true and .verified==true'
  done
}

echo "== GTK"
coproc FORM { exec /usr/bin/python3 "$SOURCE/tests/peers/gtk_form_app.py"; }
started_pids+=($FORM_PID)
IFS= read -r -t 60 LINE <&"${FORM[0]}"
check "pid line" "$LINE" "pid $FORM_PID"
IFS= read -r -t 60 LINE <&"${FORM[0]}"
check "ready" "$LINE" "ready"
type_table GTK "$FORM_PID"
kill "$FORM_PID"

echo "== Chromium"
PAGE=$(scratch)
cat >"$PAGE/page.html" <<'HTML'
<!doctype html><html><head><title>Typing Page</title></head><body>
<label for="city">Your city</label> <input id="city" type="text" autofocus>
</body></html>
HTML
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
background_group /usr/bin/chromium "${sandbox[@]}" --no-first-run --no-default-browser-check \
  --disable-gpu --password-store=basic --force-renderer-accessibility \
  --user-data-dir="$PAGE/profile" "file://$PAGE/page.html"
field_focused() {
  "$E" focused | jq -e '.role=="AXTextField" and (.pid|type)=="number"' >/dev/null
}
WAIT_SECONDS=240 wait_until "the page's field holds the focus" field_focused
BROWSER=$("$E" focused | jq -r .pid)
type_table Chromium "$BROWSER"

echo "== WebKitGTK"
# A page drawn by WebKitGTK's web process, whose field is reached through the web view's
# socket; the engine gives it the focus.
coproc WEBKIT { exec /usr/bin/python3 "$SOURCE/tests/peers/webkit_page_app.py"; }
started_pids+=($WEBKIT_PID)
IFS= read -r -t 120 LINE <&"${WEBKIT[0]}"
check "pid line" "$LINE" "pid $WEBKIT_PID"
IFS= read -r -t 120 LINE <&"${WEBKIT[0]}"
check "ready" "$LINE" "ready"
# A snapshot's targets live in the service that took it.
svc ORVANEL_DESKTOP=x11
R=$("$E" targets --pid "$WEBKIT_PID" --role AXTextField --label "Your email" --socket "$S")
check_jq "the page's field is a target" "$R" '.ok==true and (.targets|length)==1'
check_jq "the engine gives it the focus" "$("$E" act "$(jq -r '.targets[0].target_id' <<<"$R")" \
  --snapshot "$(jq -r .snapshot_id <<<"$R")" --socket "$S")" '.ok==true'
webkit_field_focused() {
  "$E" focused | jq -e --argjson pid "$WEBKIT_PID" '.pid==$pid and .role=="AXTextField"' >/dev/null
}
wait_until "the page's field holds the focus" webkit_field_focused
type_table WebKitGTK "$WEBKIT_PID"
verdict
