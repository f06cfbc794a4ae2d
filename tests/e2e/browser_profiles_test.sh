#!/usr/bin/env bash
# Isolated browser profiles driven from the command line: a real Chromium started on its
# own profile and bound to its owner receipt, refused second starts, a stop that leaves
# nothing of the profile running, and the same through a running service, which must reap
# the browsers it started.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
unset DISPLAY WAYLAND_DISPLAY

# expect NAME STATUS FILTER COMMAND...: the command exits with STATUS and the jq filter
# holds for what it printed. The output is kept in OUT.
expect() {
  local name=$1 want=$2 filter=$3 status answer
  shift 3
  OUT=$("$@")
  status=$?
  answer=$(printf '%s' "$OUT" | jq -e "$filter" 2>&1)
  check "$name" "$status $answer" "$want true"
  [ "$answer" == "true" ] || echo "     json:     $OUT"
}

T=$HOME
export R="$HOME/.local/share/orvanel/browser-profiles"
export ORVANEL_BROWSER_PROFILE_ROOT=$R

# Safety net: whatever still carries a profile of this test's home is killed by pid.
leftovers() {
  local pid
  for pid in $(pgrep -f -- "--user-data-dir=$T/" 2>/dev/null); do
    [ "$pid" != "$$" ] && kill -9 "$pid" 2>/dev/null
  done
}
trap 'leftovers; finish' EXIT

# Live (not zombie) processes whose arguments hold the profile, in either form.
carriers() {
  local dir=$1 pid state
  for pid in $(pgrep -f -- "--user-data-dir=$dir( |$)" 2>/dev/null); do
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ] && echo "$pid"
  done
}
group_members() {
  ps -e -o pgid=,stat= | awk -v g="$1" '$1==g && $2 !~ /^Z/' | wc -l
}

banner_port() { sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$1" | head -n 1; }
has_banner() { [ -n "$(banner_port "$1")" ]; }
mkdir -p "$T/www"
printf 'h1{color:red}\n' >"$T/www/s.css"
# A 1x1 PNG.
echo iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII= | base64 -d >"$T/www/pic.png"
cp "$T/www/pic.png" "$T/www/far.png"
background /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$T/www" \
  >"$T/web.banner" 2>"$T/web.log"
background /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$T/www" \
  >"$T/web2.banner" 2>"$T/web2.log"
wait_until "page server" has_banner "$T/web.banner" || verdict
wait_until "second page server" has_banner "$T/web2.banner" || verdict
export WEB=$(banner_port "$T/web.banner") WEB2=$(banner_port "$T/web2.banner")
export PAGE=http://127.0.0.1:$WEB/page.html
cat >"$T/www/page.html" <<HTML
<!doctype html><html><head><title>T</title><link rel="stylesheet" href="s.css"></head><body>
<h1>Hello</h1>
<article><p>First <a href="/next.html" title="Next" aria-label="Go next">next</a></p></article>
<button>One</button><button>Two</button>
<img src="pic.png" alt="P"><img src="http://127.0.0.1:$WEB2/far.png" alt="F"><video></video>
</body></html>
HTML

echo "== start on a fresh profile, without a display"
expect "web-profile-start answers active" 0 '.ok and .operation=="web_profile_start" and .status=="active" and .profile_name=="t1" and .profile_path==env.R+"/t1" and (.cdp_url|test("^http://127\\.0\\.0\\.1:[0-9]+$")) and .page_targets==1 and .loopback and .ephemeral_port and .isolated_profile and .headless==true and .executable=="/usr/lib/chromium/chromium" and (.elapsed_ms|type)=="number" and .commit_dispatched==true and .retry_safe==false' \
  "$E" web-profile-start --name t1 --url "$PAGE"
B=$(printf '%s' "$OUT" | jq -r '.pid')
export CDP=$(printf '%s' "$OUT" | jq -r '.cdp_url')
check "the owner leads its own group" "$(ps -o pgid= -p "$B" | tr -d ' ')" "$B"
check "the owner runs the browser program" "$(readlink "/proc/$B/exe")" "/usr/lib/chromium/chromium"
check "the audit log holds intent and result" \
  "$(jq -sc '[.[]|select(.operation=="web_profile_start")|.phase]' "$ORVANEL_AUDIT_PATH")" '["intent","result"]'

echo "== the owner receipt"
receipt="$R/t1/.orvanel-browser-owner.json"
check "receipt mode" "$(stat -c %a "$receipt")" "600"
check "receipt in its compact sorted form" "$(cat "$receipt")" "$(jq -cS . "$receipt" | sed 's#/#\\/#g')"
ticks=$(sed 's/.*) //' "/proc/$B/stat" | awk '{print $20}')
btime=$(awk '/^btime/{print $2}' /proc/stat)
hz=$(getconf CLK_TCK)
export B START_S=$((btime + ticks / hz)) START_US=$(((ticks % hz) * (1000000 / hz)))
check_jq "receipt names the owner" "$(cat "$receipt")" '.schema=="orvanel.browser-owner.v2" and .pid==(env.B|tonumber) and .process_group==(env.B|tonumber) and .executable=="/usr/lib/chromium/chromium" and .profile_path==env.R+"/t1" and .endpoint==env.CDP and .start_seconds==(env.START_S|tonumber) and .start_microseconds==(env.START_US|tonumber)'
check "root and profile modes" "$(stat -c %a "$R") $(stat -c %a "$R/t1")" "700 700"
check "no launch lock remains" "$(ls -A "$R/t1" | grep -c '^.orvanel-launch.lock$')" "0"
expect "web-profile reports it live" 0 '.operation=="web_profile" and .active==true and .page_targets==1 and .cdp_url==env.CDP' \
  "$E" web-profile --profile "$R/t1"
before=$(cat "$receipt")
expect "a second start is refused" 1 '.error=={"code":"browser_profile_active","message":"a live process already owns the isolated browser profile"}' \
  "$E" web-profile-start --name t1 --headless
check "the browser still runs" "$(kill -0 "$B" 2>/dev/null && echo alive)" "alive"
check "the receipt is unchanged" "$(cat "$receipt")" "$before"

echo "== extraction"
loaded() { "$E" web-eval 'document.readyState' --profile "$R/t1" | jq -e '.value=="complete"' >/dev/null; }
wait_until "the page has loaded" loaded
expect "harvest of the article" 0 '.operation=="web_harvest" and .bounded==true and .target_id!="" and .url==env.PAGE and .value==[{"index":0,"tag":"article","text":"First next","href":null,"title":null,"aria":null}] and .bytes>0' \
  "$E" web-harvest --profile "$R/t1"
N=$(printf '%s' "$OUT" | jq '.bytes')
expect "harvest of the link" 0 '.value[0]=={"index":0,"tag":"a","text":"next","href":("http://127.0.0.1:"+env.WEB+"/next.html"),"title":"Next","aria":"Go next"}' \
  "$E" web-harvest --profile "$R/t1" --selector a
expect "a harvest of exactly its byte limit" 0 '.ok' "$E" web-harvest --profile "$R/t1" --max-bytes "$N"
expect "one byte less is too large" 1 '.error=={"code":"browser_result_too_large","message":"browser extraction exceeded its byte limit"}' \
  "$E" web-harvest --profile "$R/t1" --max-bytes $((N - 1))
expect "a batch of queries" 0 '.value=={"h":"Hello","b":["One","Two"],"l":"/next.html","n":null,"e":[]}' \
  "$E" web-batch '[{"name":"h","selector":"h1"},{"name":"b","selector":"button","all":true},{"name":"l","selector":"a","attribute":"attr:href"},{"name":"n","selector":"table"},{"name":"e","selector":"table","all":true}]' --profile "$R/t1"
expect "an empty batch" 1 '.error=={"code":"invalid_browser_batch","message":"batch requires between 1 and 64 structured queries"}' \
  "$E" web-batch '[]' --profile "$R/t1"
expect "media with sources" 0 '[.value[]|[.tag,.src,.alt]]==[["img","http://127.0.0.1:"+env.WEB+"/pic.png","P"],["img","http://127.0.0.1:"+env.WEB2+"/far.png","F"]]' \
  "$E" web-media --profile "$R/t1"
expect "the resource timeline" 0 '.capture_kind=="performance_resource_timeline" and .refetch_performed==false and .response_bodies==false and .historical_response_bodies==false and ([.value[].name]|contains(["http://127.0.0.1:"+env.WEB+"/s.css","http://127.0.0.1:"+env.WEB+"/pic.png","http://127.0.0.1:"+env.WEB2+"/far.png"])) and all(.value[]; keys==["decodedBodySize","duration","encodedBodySize","initiatorType","name","startTime","transferSize"])' \
  "$E" web-network --profile "$R/t1"
expect "bodies need permission to refetch" 1 '.error.code=="browser_refetch_not_authorized"' \
  "$E" web-network --profile "$R/t1" --include-bodies
expect "same-origin bodies fetched again" 0 '.capture_kind=="same_origin_bounded_refetch" and .refetch_performed==true and .body_max_bytes==4 and .body_resource_limit==32 and (.value[]|select(.name|endswith("/s.css"))|.status==200 and (.contentType|startswith("text/css")) and .body=={"encoding":"base64","data":"aDF7Yw==","bytes":4,"source_bytes":14,"truncated":true}) and (.value[]|select(.name|endswith("/far.png"))|.body==null and .body_reason=="cross_origin")' \
  "$E" web-network --profile "$R/t1" --include-bodies --allow-refetch --body-max-bytes 4
printf '{"queries":[{"name":"h","selector":"h1"}]}' >"$HOME/tools.json"
expect "a plug-in" 0 '.operation=="web_plugin" and .plugin_name=="tools" and .value=={"h":"Hello"}' \
  "$E" web-plugin "$HOME/tools.json" --profile "$R/t1"
printf '{"name":"Heads","queries":[{"name":"h","selector":"h1"}]}' >"$HOME/heads.json"
expect "a named plug-in" 0 '.plugin_name=="Heads"' "$E" web-plugin "$HOME/heads.json" --profile "$R/t1"
expect "attached to the profile's endpoint" 0 '.mode=="cdp" and .page_targets==1 and .advanced_extraction==true and .source_owned==true and .remote==false and .cdp_url==env.CDP' \
  "$E" web-attach --profile "$R/t1"
expect "attaching to nothing" 1 '.error.code=="browser_attach_failed"' "$E" web-attach --profile "$HOME/nowhere"

echo "== stop"
expect "web-profile-stop stops the owner" 0 '.status=="stopped" and .pid==(env.B|tonumber) and .profile_name=="t1" and .profile_path==env.R+"/t1" and .commit_dispatched==true and .retry_safe==true' \
  "$E" web-profile-stop --name t1
check "no process carries the profile" "$(carriers "$R/t1" | wc -l)" "0"
check "no member is left in the group" "$(group_members "$B")" "0"
check "the state files are gone" "$(ls -A "$R/t1" | grep -c -e '^.orvanel-browser-owner.json$' -e '^DevToolsActivePort$' -e '^.orvanel-launch.lock$')" "0"
check "the audit log holds the stop" \
  "$(jq -sc '[.[]|select(.operation=="web_profile_stop")|.phase]' "$ORVANEL_AUDIT_PATH")" '["intent","result"]'
expect "stopping again has nothing to do" 0 '.status=="inactive" and .already_stopped==true and .commit_dispatched==false' \
  "$E" web-profile-stop --name t1

echo "== failed launches"
mkdir -p "$HOME/bin" "$HOME/.local/bin"
printf '#!/bin/sh\nexit 0\n' >"$HOME/bin/quits"
chmod 755 "$HOME/bin/quits"
expect "a browser that quits at once" 1 '.error=={"code":"browser_profile_start_failed","message":"Chromium exited before exposing DevToolsActivePort"}' \
  "$E" web-profile-start --name f1 --executable "$HOME/bin/quits"
check "no state is left" "$(ls -A "$R/f1" | grep -c '^.orvanel-')" "0"
ln -s /usr/lib/chromium/chromium "$HOME/bin/c"
expect "a linked browser" 1 '.error.code=="browser_executable_unsafe" and .error.message=="the Chromium executable must be a non-symlink executable file"' \
  "$E" web-profile-start --name f2 --executable "$HOME/bin/c"
expect "the wrapper script binds no owner" 1 '.error=={"code":"browser_profile_owner_unverified","message":"the verified endpoint could not be bound to a long-lived profile owner"}' \
  "$E" web-profile-start --name f3 --headless --executable /usr/bin/chromium
check "the wrapper's browser was stopped" "$(carriers "$R/f3" | wc -l)" "0"

echo "== through the service"
svc
expect "started by the service" 0 '.status=="active"' \
  "$E" web-profile-start --name s1 --headless --socket "$S"
expect "stopped by the service" 0 '.status=="stopped"' \
  "$E" web-profile-stop --name s1 --socket "$S"
check "the service reaped its browser" "$(ps --ppid "$P" -o stat= | grep -c Z)" "0"

verdict
