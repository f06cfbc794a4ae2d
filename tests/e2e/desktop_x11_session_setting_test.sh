#!/usr/bin/env bash
# The session's accessibility switched on by the engine stays out of the user's stored
# settings, in a session of its own whose settings live in dconf
# (tests/x11_session/run_in_session.sh --dconf-settings; its bus starts dconf-service): the
# at-spi bus launcher stores org.gnome.desktop.interface toolkit-accessibility = true when
# the engine switches, and the engine puts the earlier value back when SIGTERM stops its
# service or a one-shot command ends; after a SIGKILL the next start puts it back. Every
# engine that relies on the switch holds it, and so does the app: the last one to end puts
# the value back, and a value the user stores meanwhile stays; no holder switches over it,
# the app that keeps asking by itself included. A state folder where the record
# of the holders cannot be written (not a folder, or full) keeps the engine from switching at
# all.
# The session's own configuration and runtime folders, before the script takes a home of its own.
session_config=${XDG_CONFIG_HOME:?} session_runtime=${XDG_RUNTIME_DIR:?}
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
[ -n "${ORVANEL_X11_SESSION:-}" ] || { echo "runs inside tests/x11_session/run_in_session.sh"; exit 1; }
[ "${GSETTINGS_BACKEND:-}" = dconf ] ||
  { echo "runs inside tests/x11_session/run_in_session.sh --dconf-settings"; exit 1; }
export ORVANEL_DESKTOP=x11
# The settings' readers (the engine, the dconf tool) find them where the session's
# dconf-service writes them, in the session's configuration and runtime folders, as every
# program of a desktop session does; the rest of this script's home stays its own.
export XDG_CONFIG_HOME=$session_config XDG_RUNTIME_DIR=$session_runtime
RECORD=$XDG_STATE_HOME/orvanel/toolkit-accessibility.restore

a11y_status() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method "org.freedesktop.DBus.Properties.$1" org.a11y.Status IsEnabled ${2:+"$2"}
}
is_on() { [ "$(a11y_status Get)" = "(<true>,)" ]; }
is_off() { [ "$(a11y_status Get)" = "(<false>,)" ]; }
# The user's stored value as dconf holds it: empty when it was never set.
stored() { dconf read /org/gnome/desktop/interface/toolkit-accessibility; }
stored_is() { [ "$(stored)" = "$1" ]; }
has_record() { [ -f "$RECORD" ]; }
no_record() { [ ! -e "$RECORD" ]; }

# dconf-service answers on this session's bus (started by it on demand).
gdbus call --session --dest ca.desrt.dconf --object-path /ca/desrt/dconf/Writer/user \
  --method org.freedesktop.DBus.Peer.Ping >/dev/null ||
  { echo "FAIL dconf-service does not answer on the session bus"; exit 1; }

# earlier VALUE: the session's accessibility off and the user's stored value VALUE ("true",
# "false", or "" for never set). Switching the status off stores false, so the value is set
# after it; the launcher follows a stored true by switching on.
earlier() {
  a11y_status Set '<false>' >/dev/null
  case "$1" in
    "") gsettings reset org.gnome.desktop.interface toolkit-accessibility ;;
    *) gsettings set org.gnome.desktop.interface toolkit-accessibility "$1" ;;
  esac
  wait_until "the stored value \"$1\"" stored_is "$1"
  if [ "$1" = true ]; then
    wait_until "the launcher following the stored true" is_on
  else
    wait_until "the session's accessibility off" is_off
  fi
}

# stop SIGNAL: stops the service started last with the signal and waits until it is gone.
stop() {
  kill "-$1" "$P"
  wait "$P" 2>/dev/null
}

echo "== never set: the service switches, SIGTERM puts it back"
earlier ""
svc ORVANEL_DESKTOP=x11
check_jq "doctor switches accessibility on" "$("$E" doctor --socket "$S")" '.ok==true'
check "switched on" "$(a11y_status Get)" "(<true>,)"
wait_until "the launcher storing the switch" stored_is true
check "the record remembers the value" "$(grep '^earlier ' "$RECORD")" "earlier unset"
stop TERM
check "the stored value is never set again" "$(stored)" ""
check "the record is gone" "$(no_record && echo gone)" "gone"
wait_until "the launcher switching the session's accessibility off with it" is_off

echo "== false: SIGKILL leaves it to the next start"
earlier false
svc ORVANEL_DESKTOP=x11
check_jq "doctor switches accessibility on" "$("$E" doctor --socket "$S")" '.ok==true'
wait_until "the launcher storing the switch" stored_is true
check "the record remembers the value" "$(grep '^earlier ' "$RECORD")" "earlier false"
stop KILL
check "a killed service put nothing back" "$(stored)" "true"
check "its record stays" "$(has_record && echo kept)" "kept"
svc ORVANEL_DESKTOP=x11
# The next service put the value back, then switched again at its start, remembering it.
check "the next start put the value back and remembered it" "$(grep '^earlier ' "$RECORD")" "earlier false"
check "the killed service is no holder any more" "$(grep '^holder ' "$RECORD" | cut -d' ' -f2)" "$P"
check_jq "the new service answers" "$("$E" doctor --socket "$S")" '.ok==true'
wait_until "the launcher storing the switch" stored_is true
stop TERM
check "and puts the value back when stopped" "$(stored)" "false"

echo "== true: nothing to switch, nothing changed"
earlier true
svc ORVANEL_DESKTOP=x11
check_jq "doctor" "$("$E" doctor --socket "$S")" '.ok==true'
check "no record" "$(no_record && echo none)" "none"
stop TERM
check "the stored value stays true" "$(stored)" "true"

echo "== a one-shot command puts the value back at its own end"
earlier false
check_jq "doctor switches accessibility on" "$("$E" doctor)" '.ok==true'
check "the stored value is false again" "$(stored)" "false"
check "no record left" "$(no_record && echo gone)" "gone"

holders() { grep -c '^holder ' "$RECORD" 2>/dev/null || true; }
# two_services END_FIRST END_SECOND: a service switches, a second one and a one-shot command
# rely on it; the first service ends by END_FIRST, the second by END_SECOND.
two_services() {
  svc ORVANEL_DESKTOP=x11
  local first=$P
  check "the first service switched on at its start" "$(a11y_status Get)" "(<true>,)"
  wait_until "the launcher storing the switch" stored_is true
  svc ORVANEL_DESKTOP=x11
  local second=$P
  check_jq "a one-shot command while both run" "$("$E" doctor)" '.ok==true'
  check "both services hold the switch, the one-shot command no longer" "$(holders)" "2"
  kill "-$1" "$first"
  wait "$first" 2>/dev/null
  check "the stored value stays while the second runs" "$(stored)" "true"
  check "and so does the session's accessibility" "$(a11y_status Get)" "(<true>,)"
  kill "-$2" "$second"
  wait "$second" 2>/dev/null
}

echo "== two services: the one that switched stops first"
earlier false
two_services TERM TERM
check "the last one put the value back" "$(stored)" "false"
check "and removed the record" "$(no_record && echo gone)" "gone"

echo "== two services: the one that switched is killed, the other stops"
earlier ""
two_services KILL TERM
check "the last one put the value back" "$(stored)" ""
check "and removed the record" "$(no_record && echo gone)" "gone"

echo "== two services: the last one is killed"
earlier false
two_services TERM KILL
check "nothing was put back" "$(stored)" "true"
check_jq "the next start puts it back" "$("$E" doctor)" '.ok==true'
check "the value is false again" "$(stored)" "false"

# The app relies on the switch as a service does: it switches at its start when nothing holds
# it yet, or joins the holders. Its own log says when it has asked.
APP_LOG=$XDG_RUNTIME_DIR/orvanel-corvantis/orvanel-corvantis-app.log
# A checkout of its own without a key (no voice session), its welcome already seen.
export CORVANTIS_REPO=$(scratch)
unset OPENAI_API_KEY AZURE_OPENAI_API_KEY AZURE_OPENAI_ENDPOINT
"$ORVANEL_PROBE" prefs set onboardingDone true >/dev/null ||
  { echo "FAIL the app's preferences cannot be set"; exit 1; }
start_app() {
  : >"$APP_LOG" 2>/dev/null || true
  # The web views' processes cannot be scanned for leaks.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" ORVANEL_DESKTOP=x11 \
    "$ORVANEL_APP" >"$SCRATCH_ROOT/app.out" 2>&1 &
  P=$!
  started_pids+=($P)
  wait_until "the app asking for accessibility" grep -q 'accessibility trusted true' "$APP_LOG"
}
# holders_end STARTS ENDS [READ]: holders start in the order of STARTS ("svc" a service, "app"
# the app), the first switching; they end in the order of ENDS, each "N:SIGNAL" (N counting
# from 1 in the order they started). Until the last one ends, nothing is put back. With READ,
# an engine reads the app's window while every holder runs: the app, whose own desktop takes
# in the accessibility bus that its toolkit answers on, still answers for its windows.
holders_end() {
  local kinds=($1) steps=($2) pids=() kind step ended=0 app=
  for kind in "${kinds[@]}"; do
    if [ "$kind" = app ]; then start_app; app=$P; else svc ORVANEL_DESKTOP=x11; fi
    pids+=("$P")
    [ "${#pids[@]}" -gt 1 ] || wait_until "the launcher storing the switch" stored_is true
  done
  [ -z "${3:-}" ] || check_jq "$3" "$("$E" targets --pid "$app")" \
    ".ok==true and .pid==$app and ([.targets[].role] | index(\"AXWindow\") != null)"
  check "$1: every one holds the switch" "$(holders)" "${#pids[@]}"
  for step in "${steps[@]}"; do
    local pid=${pids[$((${step%%:*} - 1))]} status=0
    kill "-${step#*:}" "$pid"
    wait "$pid" 2>/dev/null || status=$?
    # The app ends with status 0 when stopped (a service by the signal itself).
    [ "${kinds[$((${step%%:*} - 1))]}:${step#*:}" != app:TERM ] || check "$1: the app ends well" "$status" "0"
    ended=$((ended + 1))
    [ "$ended" -lt "${#steps[@]}" ] || break
    check "$1: after $step the stored value stays" "$(stored)" "true"
    check "$1: and the session's accessibility" "$(a11y_status Get)" "(<true>,)"
  done
}

echo "== the app among the holders: it ends last"
earlier false
holders_end "svc app svc" "1:TERM 3:TERM 2:TERM" "the engine reads the app's own window"
check "the app put the value back" "$(stored)" "false"
check "and removed the record" "$(no_record && echo gone)" "gone"

echo "== the app among the holders: it switched and ends first, a service is killed"
earlier ""
holders_end "app svc svc" "1:TERM 2:KILL 3:TERM"
check "the last service put the value back" "$(stored)" ""
check "and removed the record" "$(no_record && echo gone)" "gone"

echo "== the app among the holders: the app is killed"
earlier false
holders_end "svc app svc" "2:KILL 1:TERM 3:TERM"
check "the last service put the value back" "$(stored)" "false"
check "and removed the record" "$(no_record && echo gone)" "gone"

echo "== a value the user stores while the switch is held stays"
# (A true stored over the switch's true changes nothing in dconf, which keeps no write of an
# unchanged value and reports none: it cannot be told from the switch's own.)
for users in false ""; do
  if [ -n "$users" ]; then earlier ""; else earlier false; fi
  svc ORVANEL_DESKTOP=x11
  wait_until "the launcher storing the switch" stored_is true
  if [ -n "$users" ]; then
    gsettings set org.gnome.desktop.interface toolkit-accessibility "$users"
  else
    gsettings reset org.gnome.desktop.interface toolkit-accessibility
  fi
  wait_until "the user's value $users" stored_is "$users"
  stop TERM
  check "the user's value \"$users\" stays" "$(stored)" "$users"
  check "the record is gone" "$(no_record && echo gone)" "gone"
done

echo "== every write the user makes while the switch is held counts, however quick"
# Each STEP stores "true" or "false" or resets the value ("reset"), in order, each awaited in
# the store; the value after the last one is the user's. A write back to the switch's own true
# (off, then on) comes right after the other, before a holder looks at its record again.
user_writes() {
  local step
  for step in "$@"; do
    if [ "$step" = reset ]; then
      gsettings reset org.gnome.desktop.interface toolkit-accessibility
      wait_until "the user's reset" stored_is ""
    else
      gsettings set org.gnome.desktop.interface toolkit-accessibility "$step"
      wait_until "the user's $step" stored_is "$step"
    fi
  done
}
# writes_kept HOLDERS EARLIER STEPS KEPT: HOLDERS services hold the switch, the first
# switching over the EARLIER value; the user's STEPS while they run leave KEPT, which stays
# once every holder stopped.
writes_kept() {
  local count=$1 before=$2 steps=$3 kept=$4 pids=() pid n
  earlier "$before"
  for n in $(seq "$count"); do
    svc ORVANEL_DESKTOP=x11
    pids+=("$P")
    [ "$n" -gt 1 ] || wait_until "the launcher storing the switch" stored_is true
  done
  check "$count holder(s), $steps: every one holds the switch" "$(holders)" "$count"
  user_writes $steps
  for pid in "${pids[@]}"; do
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null
  done
  check "$count holder(s), $steps over \"$before\": the user's value \"$kept\" stays" "$(stored)" "$kept"
  check "$count holder(s), $steps: the record is gone" "$(no_record && echo gone)" "gone"
}
for count in 1 2; do
  writes_kept "$count" false "false true" true
  writes_kept "$count" false "reset true" true
  writes_kept "$count" "" "true false" false
  writes_kept "$count" false "reset" ""
  writes_kept "$count" "" "false" false
done

# user_writes_value VALUE: the user's `gsettings set` of "true" or "false", or its reset for "".
user_writes_value() {
  if [ -n "$1" ]; then
    gsettings set org.gnome.desktop.interface toolkit-accessibility "$1"
  else
    gsettings reset org.gnome.desktop.interface toolkit-accessibility
  fi
  wait_until "the user's value \"$1\"" stored_is "$1"
}
# Whether the record says the stored value is the user's: a holder, or a command that asked,
# looked after the user's write.
user_write_noted() { grep -qx 'changed true' "$RECORD" 2>/dev/null; }
ended() {
  kill -TERM "$1"
  wait "$1" 2>/dev/null
}

echo "== the user turns accessibility off while the app and a service hold it"
for first in svc app; do
  for users in false ""; do
    if [ -n "$users" ]; then earlier ""; else earlier false; fi
    if [ "$first" = svc ]; then
      svc ORVANEL_DESKTOP=x11
      service=$P
      wait_until "the launcher storing the switch" stored_is true
      start_app
      app=$P
    else
      start_app
      app=$P
      wait_until "the launcher storing the switch" stored_is true
      svc ORVANEL_DESKTOP=x11
      service=$P
    fi
    check_jq "$first first: the service relies on the switch" "$("$E" doctor --socket "$S")" '.ok==true'
    check "$first first: both hold the switch" "$(holders)" "2"
    user_writes_value "$users"
    # The app asks again by itself when its desktop stirs; the service when a client asks.
    "$E" doctor --socket "$S" >/dev/null
    check "$first first, the user's \"$users\": the service, asked, switched nothing" "$(a11y_status Get)" "(<false>,)"
    check "$first first, the user's \"$users\": and noted the user's write" "$(user_write_noted && echo noted)" "noted"
    "$E" doctor >/dev/null
    check "$first first, the user's \"$users\": nor did a command, asked" "$(a11y_status Get)" "(<false>,)"
    ended "$service"
    ended "$app"
    check "$first first: the user's value \"$users\" stays" "$(stored)" "$users"
    check "$first first: the record is gone" "$(no_record && echo gone)" "gone"
  done
done

echo "== the app alone: the user's off, then on, ends on"
earlier false
start_app
wait_until "the launcher storing the switch" stored_is true
user_writes_value false
"$E" doctor >/dev/null
check "a command, asked, switched nothing" "$(a11y_status Get)" "(<false>,)"
check "and noted the user's write" "$(user_write_noted && echo noted)" "noted"
user_writes_value true
wait_until "the launcher following the user's true" is_on
ended "$P"
check "the user's true stays" "$(stored)" "true"
check "the record is gone" "$(no_record && echo gone)" "gone"

echo "== a state folder that cannot be written: nothing switched, and said why"
earlier ""
# Not a folder: "orvanel" is a file.
blocked=$(scratch)
printf 'x' >"$blocked/orvanel"
R=$(XDG_STATE_HOME=$blocked "$E" targets --app Nothing)
FOLDER=$blocked/orvanel check_jq "refused with the folder named" "$R" \
  '.error.code=="accessibility_denied" and (.error.message|contains(env.FOLDER))'
check "the stored value is untouched" "$(stored)" ""
check "the session's accessibility stays off" "$(a11y_status Get)" "(<false>,)"
# Full: a tiny tmpfs filled up, mounted for the one command in a mount namespace of its own.
full=$(scratch)
mkdir -m 0700 "$full/orvanel"
if unshare -m true 2>/dev/null; then
  R=$(XDG_STATE_HOME=$full unshare -m --propagation private sh -c '
    mount -t tmpfs -o size=16k,mode=0700 tmpfs "$1" || exit 99
    dd if=/dev/zero of="$1/filler" bs=1k >/dev/null 2>&1
    shift; exec "$@"' sh "$full/orvanel" "$E" targets --app Nothing)
  FOLDER=$full/orvanel check_jq "refused with the folder and the cause named" "$R" \
    '.error.code=="accessibility_denied" and (.error.message|contains(env.FOLDER)) and (.error.message|contains("No space left on device"))'
  check "the stored value is untouched" "$(stored)" ""
  check "the session's accessibility stays off" "$(a11y_status Get)" "(<false>,)"
else
  echo "skip a full state folder: no mount namespace for a tmpfs here"
fi
verdict
