#!/usr/bin/env bash
# corvantis-probe config/env/trace/prefs/store-check: configuration sources of both build
# kinds, the release child environment, private logs, preferences and the store guard.
source "$(dirname "$0")/app_common.sh"

printf '%s\n' ' CORVANTIS_REALTIME_MODEL = "m1" ' 'AZURE_OPENAI_ENDPOINT=https://h.test/openai?api-version=2' \
  "AZURE_OPENAI_REALTIME_DEPLOYMENT='dep'" 'AZURE_OPENAI_API_KEY=k' '# OPENAI_API_KEY=no' > "$R/.env"
h config > "$T/c1"
check "development config" '.[0] | .is_release==false and .repository==$r and .working_directory==$r
  and .hands_executable==$r+"/.venv/bin/corvantis" and .helper_arguments==[] and .azure_realtime
  and .model=="dep" and .realtime_url=="wss://h.test/openai/realtime?model=dep" and .has_openai_key
  and .voice=="marin"' "$T/c1" --arg r "$R"
grep -q '"k"' "$T/c1" && fail "config printed a key's value"
AZURE_OPENAI_API_KEY= CORVANTIS_REALTIME_VOICE=v2 h config > "$T/c2"
check "development config without Azure key" '.[0] | .azure_realtime==false and .model=="m1"
  and .has_openai_key==false and (.realtime_url|startswith("wss://"))
  and (.realtime_url|endswith("/v1/realtime?model=m1")) and .voice=="v2"' "$T/c2"
h prefs set CORVANTIS_REALTIME_VOICE '""'
h config > "$T/c3"
check "stored empty voice" '.[0].voice==""' "$T/c3"
W=$T/w/packages/mac/build/OrvanelCorvantis.app
mkdir -p "$W"
"$P" --bundle "$W" config > "$T/c4"
check "bundle in packages/mac/build" '.[0] | .is_release==false and .repository==$w' "$T/c4" --arg w "$T/w"
# A program in build/bin or build-release/bin of a checkout (a folder with orvanel.sh) is a
# development build of it: its .env gives the key. Elsewhere, or without the script, a release.
C=$T/checkout
mkdir -p "$C/build/bin" "$C/build-release/bin" "$T/loose/build/bin"
touch "$C/orvanel.sh"
echo 'OPENAI_API_KEY=sk-checkout' > "$C/.env"
"$P" --bundle "$C/build/bin" config > "$T/c5"
check "checkout build" '.[0] | .is_release==false and .repository==$c and .has_openai_key' "$T/c5" --arg c "$C"
"$P" --bundle "$C/build-release/bin" config > "$T/c6"
check "checkout release-type build" '.[0] | .is_release==false and .repository==$c' "$T/c6" --arg c "$C"
"$P" --bundle "$T/loose/build/bin" config > "$T/c7"
check "build folder outside a checkout" '.[0] | .is_release and .has_openai_key==false' "$T/c7"

B=$T/Apps/OrvanelCorvantis.app
mkdir -p "$B/Contents/Resources/python/bin" "$B/Contents/Helpers"
ln -s "$SRC/tests/peers/action_service.py" "$B/Contents/Resources/python/bin/corvantis"
echo '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>OPENAI_API_KEY</key><string>sk-plist</string><key>CORVANTIS_REALTIME_MODEL</key><string>pm</string></dict></plist>' \
  > "$B/Contents/Info.plist"
release() {
  env -i HOME="$HOME" PATH=/usr/bin:/bin OPENAI_API_KEY=sk-env FOO=bar CORVANTIS_CHROME= DISPLAY=:7 \
    XDG_RUNTIME_DIR="$T/run" DBUS_SESSION_BUS_ADDRESS="unix:path=$T/bus" "$P" --bundle "$B" "$@"
}
release config > "$T/r1"
check "release config" '.[0] | .is_release and .repository==null and .has_openai_key==false and .model=="pm"
  and .hands_executable==$b+"/Contents/Resources/python/bin/corvantis"
  and .orvanel_executable==$b+"/Contents/Helpers/orvanel" and .working_directory==$d' "$T/r1" \
  --arg b "$B" --arg d "$D"
release env > "$T/r2"
check "release environment" '.[0] | (.environment|keys)==["CORVANTIS_CHROME_PROFILE","CORVANTIS_DATA_DIR",
  "CORVANTIS_HISTORY_DIR","CORVANTIS_LOGS_DIR","CORVANTIS_RELEASE","CORVANTIS_RESOURCES","CORVANTIS_SKILLS_DIR",
  "DBUS_SESSION_BUS_ADDRESS","DISPLAY","HOME","LANG","ORVANEL_AUDIT_PATH","ORVANEL_BIN","ORVANEL_SOCKET_PATH","PATH",
  "PYTHONNOUSERSITE","XDG_RUNTIME_DIR"]
  and .environment.PATH=="/usr/bin:/bin:/usr/sbin:/sbin" and .environment.LANG=="en_US.UTF-8"
  and .environment.CORVANTIS_RELEASE=="1" and .environment.PYTHONNOUSERSITE=="1"
  and .environment.ORVANEL_BIN==$b+"/Contents/Helpers/orvanel"
  and (.environment.ORVANEL_SOCKET_PATH|test("^"+$d+"/s-[0-9]+\\.sock$"))
  and .environment.ORVANEL_AUDIT_PATH==$d+"/logs/helper.jsonl"
  and .environment.CORVANTIS_LOGS_DIR==$d+"/logs/tasks" and .environment.CORVANTIS_CHROME_PROFILE==$d+"/Chrome"
  and .environment.DISPLAY==":7" and .arguments==["--socket", .environment.ORVANEL_SOCKET_PATH]' "$T/r2" \
  --arg b "$B" --arg d "$D"

ln -s "$T/victim" "$T/link.log"
: > "$T/victim"
"$P" --app-log "$T/link.log" trace hello
[ ! -s "$T/victim" ] || fail "trace followed a link"
"$P" --app-log "$T/new.log" trace "$(printf 'a\nb')"
[ "$(stat -c %a "$T/new.log")" = 600 ] || fail "app log mode $(stat -c %a "$T/new.log")"
[ "$(wc -l < "$T/new.log")" = 2 ] || fail "app log lines: $(cat "$T/new.log")"
head -1 "$T/new.log" | grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \+0000 \[[0-9]+\] a$' || fail "log line 1"
[ "$(sed -n 2p "$T/new.log")" = b ] || fail "log line 2"

rc=0
CORVANTIS_TEST=1 CORVANTIS_DEFAULTS_SUITE=mine "$P" prefs show > "$T/out" 2> "$T/err" || rc=$?
[ "$rc" != 0 ] || fail "test mode accepted the suite mine"
[ "$(cat "$T/err")" = "tests must use temporary AppPreferences.defaults" ] || fail "suite refusal: $(cat "$T/err")"
rm -f "$HOME/.config/orvanel-corvantis/org.orvanel.corvantis.json"
export CORVANTIS_TEST=1 CORVANTIS_DEFAULTS_SUITE=orvanel-tests-a
"$P" prefs set historyEnabled '"false"'
"$P" prefs show > "$T/p1"
check "prefs show" '.[0]=={"historyEnabled":true,"historyExcludedApps":{},"shareScreen":true,"userName":"","voice":"marin"}' "$T/p1"
"$P" prefs set historyExcludedApps '{"com.example.mail":"Mail"}'
[ "$("$P" prefs captures com.example.mail)" = false ] || fail "excluded app captured"
[ "$("$P" prefs captures)" = true ] || fail "app without identifier not captured"
[ "$(stat -c %a "$HOME/.config/orvanel-corvantis/orvanel-tests-a.json")" = 600 ] || fail "suite file mode"
[ ! -e "$HOME/.config/orvanel-corvantis/org.orvanel.corvantis.json" ] || fail "standard store written in test mode"
unset CORVANTIS_DEFAULTS_SUITE

mkdir -p "$D"
ln -s "$D" "$T/alias"
for c in "$D/chats|ChatStore" "$T/alias/h|HistoryStore"; do
  rc=0
  "$P" store-check "${c%|*}" "${c#*|}" > "$T/out" 2> "$T/err" || rc=$?
  [ "$rc" != 0 ] || fail "store-check ${c%|*} allowed"
  [ "$(cat "$T/err")" = "tests must use a temporary ${c#*|}" ] || fail "store-check: $(cat "$T/err")"
done
"$P" store-check "$D 2/chats" ChatStore > "$T/out" 2>&1 || fail "sibling refused"
[ ! -s "$T/out" ] || fail "sibling printed $(cat "$T/out")"
CORVANTIS_TEST=true "$P" store-check "$D/chats" ChatStore || fail "CORVANTIS_TEST=true is test mode"

rc=0
"$P" --speed 0 config > /dev/null 2>&1 || rc=$?
[ "$rc" = 2 ] || fail "bad option: rc=$rc"
echo ok
