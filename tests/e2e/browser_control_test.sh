#!/usr/bin/env bash
# Browser control typed on the command line against a real headless Chromium: listing
# targets, evaluating, snapshots and acts kept by a running service, the labels that must
# never leak or break, and the endpoints that must be refused (stand-ins for misbehaving
# or foreign listeners).
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

# expect NAME STATUS FILTER COMMAND...: the command exits with STATUS and the jq filter
# holds for what it printed.
expect() {
  local name=$1 want=$2 filter=$3 out status answer
  shift 3
  out=$("$@")
  status=$?
  answer=$(printf '%s' "$out" | jq -e "$filter" 2>&1)
  check "$name" "$status $answer" "$want true"
  [ "$answer" == "true" ] || echo "     json:     $out"
}

# The port of the first "Serving HTTP on ... port N" banner in FILE.
banner_port() { sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$1" | head -n 1; }
has_banner() { [ -n "$(banner_port "$1")" ]; }

T=$HOME
mkdir -p "$T/www"
long=$(printf 'a%.0s' $(seq 499))
cat >"$T/www/page.html" <<PAGE
<!doctype html>
<html><head><meta charset="utf-8"><title>T</title></head><body>
<h1>Hello</h1>
<button id="save">Save</button>
<input id="name" aria-label="Name">
<button disabled>Off</button>
<input id="pw" type="password" placeholder="Password">
<button id="long">${long}&#x1F600;</button>
<a href="#x">Link</a>
</body></html>
PAGE

echo "== a browser showing the page"
background /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$T/www" \
  >"$T/web.banner" 2>"$T/web.log"
wait_until "page server" has_banner "$T/web.banner"
export WEB=$(banner_port "$T/web.banner")
browser=(/usr/bin/chromium --headless=new --disable-gpu --disable-quic
  --disable-background-networking --disable-component-update --disable-sync --no-first-run
  --no-default-browser-check "--user-data-dir=$T/prof" --remote-debugging-address=127.0.0.1
  --remote-debugging-port=0)
[ "$(id -u)" -eq 0 ] && browser+=(--no-sandbox)
background_group "${browser[@]}" "http://127.0.0.1:$WEB/page.html" >"$T/chromium.log" 2>&1
port_line() { head -n 1 "$T/prof/DevToolsActivePort" 2>/dev/null | grep -qx '[0-9]\+'; }
WAIT_SECONDS=30 wait_until "DevToolsActivePort" port_line || verdict
export CDP=http://127.0.0.1:$(head -n 1 "$T/prof/DevToolsActivePort")
page_shown() { "$E" web-targets --cdp "$CDP" | jq -e '.targets[]|select(.type=="page" and .title=="T")' >/dev/null; }
WAIT_SECONDS=30 wait_until "the page in the target list" page_shown || verdict
svc
echo "service at $S, browser at $CDP, pages at $WEB"

echo "== targets"
expect "web-targets lists the one page" 0 '.ok and .operation=="web_targets" and .cdp_url==env.CDP and ([.targets[]|select(.type=="page")]|length)==1 and ([.targets[]|select(.type=="page")][0]|.url==("http://127.0.0.1:"+env.WEB+"/page.html") and (.websocket|startswith("ws://127.0.0.1:")) and .title=="T")' \
  "$E" web-targets --cdp "$CDP"
expect "the profile's port file names the same endpoint" 0 '.cdp_url==env.CDP' \
  "$E" web-targets --profile "$T/prof"
while IFS='|' read -r name words message; do
  eval "set -- $words"
  expect "$name" 1 ".error.code==\"cdp_discovery_failed\" and (.error.message|contains(\"$message\"))" "$E" web-targets "$@"
done <<'TABLE'
an address off the machine|--cdp http://10.0.0.1:9222|CDP endpoint must be HTTP(S) loopback
a profile outside the home folder|--profile /etc|profile_path must resolve inside the current user's home directory
TABLE

echo "== target lists no browser sends"
background /usr/bin/python3 -u "$SOURCE/tests/peers/devtools_list_stand_in.py" redirect oversize exact \
  >"$T/lists.ports"
has_ports() { [ -n "$(cat "$T/lists.ports")" ]; }
wait_until "list stand-in" has_ports
read -r redirect oversize exact <"$T/lists.ports"
expect "a redirect is not followed" 1 '.error.code=="cdp_discovery_failed" and (.error.message|contains("CDP discovery redirects are forbidden"))' \
  "$E" web-targets --cdp "http://127.0.0.1:$redirect"
expect "a list one byte over the limit" 1 '.error.message|contains("CDP discovery response exceeds byte limit")' \
  "$E" web-targets --cdp "http://127.0.0.1:$oversize"
expect "a list of exactly the limit" 0 '.targets==[]' \
  "$E" web-targets --cdp "http://127.0.0.1:$exact"

echo "== evaluation"
while IFS='|' read -r words filter; do
  eval "set -- $words"
  expect "web-eval $words" 0 "$filter" "$E" web-eval "$@" --cdp "$CDP"
done <<'TABLE'
1+1|.value==2 and .type=="number" and .connection=="persistent_local_cdp" and .side_effects_allowed==false and (.elapsed_ms|type)=="number"
undefined|.value==null and .type=="undefined"
'new Promise(r=>setTimeout(()=>r(7),10))' --allow-side-effects|.value==7 and .side_effects_allowed==true
TABLE
expect "a side effect is refused" 1 '.error.code=="cdp_evaluation_failed" and (.error.message|contains("side-effect"))' \
  "$E" web-eval 'document.title="x"' --cdp "$CDP"
expect "the page kept its title" 0 '.value=="T"' "$E" web-eval document.title --cdp "$CDP"

echo "== a snapshot acted on through the service"
snapshot=$("$E" web-snapshot --socket "$S" --cdp "$CDP" --intent save)
check_jq "snapshot ranked against the intent" "$snapshot" '.operation=="web_snapshot" and .snapshot_max_age_ms==15000 and .discovered==6 and .cached==5 and .retained_runtime_objects==5 and (.snapshot_id|test("^[0-9a-f-]{36}$")) and .targets[0].label=="Save" and .targets[0].role=="button" and .targets[0].score==150 and (.targets[0].target_id|startswith("dom:")) and .targets[1].score==30 and all(.targets[]; .enabled==true)'
target_of() { printf '%s' "$1" | jq -r --arg s "$2" '.targets[]|select(.selector==$s)|.target_id'; }
SID=$(printf '%s' "$snapshot" | jq -r .snapshot_id)
SAVE=$(target_of "$snapshot" "#save")
NAME=$(target_of "$snapshot" "#name")
expect "a dry run plans" 0 '.status=="planned" and .dry_run==true and .label=="Save" and .role=="button" and .identity_binding=="navigation_loader_runtime_object_selector_label_role" and .node_identity_verified==true' \
  "$E" web-act "$SAVE" --snapshot "$SID" --dry-run --socket "$S" --cdp "$CDP"
expect "setting a field after the dry run" 0 '.status=="verified" and .verified==true and .observed_value=="Ada" and .exactly_once==true' \
  "$E" web-act "$NAME" --snapshot "$SID" --verb set --value Ada --socket "$S" --cdp "$CDP"
expect "the page holds the value" 0 '.value=="Ada"' \
  "$E" web-eval 'document.getElementById("name").value' --allow-side-effects --cdp "$CDP"
expect "the same act again" 1 '.error.code=="stale_snapshot" and .error.message=="web snapshot is not current"' \
  "$E" web-act "$NAME" --snapshot "$SID" --verb set --value Ada --socket "$S" --cdp "$CDP"
own=$("$E" web-snapshot --cdp "$CDP")
expect "a snapshot of another process is not current here" 1 '.error.code=="stale_snapshot"' \
  "$E" web-act "$(target_of "$own" "#save")" --snapshot "$(printf '%s' "$own" | jq -r .snapshot_id)" --cdp "$CDP"

echo "== labels that must neither leak nor break"
expect "typing a password" 0 '.ok' \
  "$E" web-eval 'document.getElementById("pw").value="hunter2"' --allow-side-effects --cdp "$CDP"
snapshot=$("$E" web-snapshot --socket "$S" --cdp "$CDP")
check_jq "a password field is labelled by its placeholder" "$snapshot" '[.targets[]|select(.selector=="#pw")|.label]==["Password"] and all(.targets[]; .label|contains("hunter2")|not)'
check_jq "a label is never cut through a character" "$snapshot" "[.targets[]|select(.selector==\"#long\")|.label]==[\"$long\"]"
expect "acting on that label" 0 '.status=="planned"' \
  "$E" web-act "$(target_of "$snapshot" "#long")" --snapshot "$(printf '%s' "$snapshot" | jq -r .snapshot_id)" \
  --dry-run --socket "$S" --cdp "$CDP"

if [ "$(id -u)" -eq 0 ]; then
  echo "== an endpoint of another user"
  background setpriv --reuid=nobody --regid=nogroup --clear-groups \
    /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$T/www" >"$T/foreign.banner" 2>"$T/foreign.log"
  wait_until "foreign listener" has_banner "$T/foreign.banner"
  expect "a listener of another user is refused" 1 '.error.code=="cdp_discovery_failed" and (.error.message|contains("CDP endpoint is not owned by the current user"))' \
    "$E" web-targets --cdp "http://127.0.0.1:$(banner_port "$T/foreign.banner")"
  check "nothing was asked of it" "$(grep -c HTTP "$T/foreign.log")" "0"
else
  echo "== an endpoint of another user: skipped (needs root for setpriv)"
fi

echo "== two pages"
new_page=$(/usr/bin/python3 -c '
import http.client, sys
connection = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=10)
connection.request("PUT", "/json/new?about:blank")
print(connection.getresponse().status)' "${CDP##*:}")
check "a second page opened" "$new_page" "200"
expect "one page must match" 1 '.error.code=="cdp_evaluation_failed" and (.error.message|contains("exactly one page target must match the requested URL"))' \
  "$E" web-eval 1 --cdp "$CDP"
expect "the page named by its address" 0 '.value==1' \
  "$E" web-eval 1 --cdp "$CDP" --target-url /page.html

verdict
