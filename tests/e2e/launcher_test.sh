#!/usr/bin/env bash
# The launcher: forwarding to the engine beside it, the serve checks, and supervision of
# the engine child, with the real engine and with small stub engines placed beside a copy
# of the launcher.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
L=$ORVANEL_LAUNCHER
# Binds a socket and reports it to the launcher as the engine does.
bind_only='import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])'
bind_socket="$bind_only; import os; i = os.stat(sys.argv[1]); os.write(int(os.environ['ORVANEL_SERVICE_REPORT_FD']), b'%d %d %d %d\\n' % (i.st_dev, i.st_ino, i.st_ctime_ns // 10**9, i.st_ctime_ns % 10**9))"

# stub NAME BODY [BIND]: a copy of the launcher in a fresh folder whose engine is a shell
# script that first binds a socket at its third argument (the first --socket value) and
# reports it (or runs the Python code BIND on that path instead), then runs BODY. Prints
# the folder.
stub() {
  local dir
  dir=$(scratch)
  cp "$L" "$dir/orvanel"
  printf '#!/bin/sh\n/usr/bin/python3 -c %q "$3"\n%s\n' "${3:-$bind_socket}" "$2" >"$dir/orvanel-engine"
  chmod +x "$dir/orvanel-engine"
  echo "$dir"
}

# The launcher's patience (40 s) outlasts the service's own stop before it kills. The stop
# of an engine that ignores SIGTERM runs beside the rest; its end is checked last.
stubborn_dir=$(scratch)
dir=$(stub stubborn "trap '' TERM; exec sleep 120")
"$dir/orvanel" serve --socket "$stubborn_dir/c.sock" &
stubborn=$!; started_pids+=($stubborn)
wait_until "stubborn engine" is_socket "$stubborn_dir/c.sock"
kill -TERM "$stubborn"

echo "== forwarding"
d=$(scratch); cp "$L" "$d/"
"$d/orvanel" ping 2>"$d/err"; status=$?
check "missing engine" "$(cat "$d/err") $status" "bundled helper: No such file or directory 71"
printf '#!/bin/sh\nprintf "%%s|" "$@"; exit 7\n' >"$d/orvanel-engine"; chmod +x "$d/orvanel-engine"
out=$("$d/orvanel" a "b c"); status=$?
check "arguments and status pass through" "$out $status" "a|b c| 7"
check "no arguments" "$("$d/orvanel"; echo " $?")" "| 7"
check "serve is forwarded only as the first word" "$("$d/orvanel" ping serve --socket x)" "ping|serve|--socket|x|"
check_jq "real engine" "$("$L" ping)" '.ok and .operation=="ping"'
linked=$(scratch)/linked
ln -s "$d/orvanel" "$linked"
check "found through a link" "$("$linked" x)" "x|"

# deep_folder LENGTH: a new folder whose path is exactly LENGTH bytes long.
deep_folder() {
  local path
  path=$(scratch)
  while [ $((${#path} + 201)) -lt "$1" ]; do path=$path/$(printf 'f%.0s' $(seq 200)); done
  path=$path/$(printf 'g%.0s' $(seq $(($1 - ${#path} - 1))))
  mkdir -p "$path"
  echo "$path"
}
for length in 1008 1009; do
  folder=$(deep_folder $length)
  cp "$L" "$folder/orvanel"; cp "$d/orvanel-engine" "$folder/"
  "$folder/orvanel" x >/dev/null; status=$?
  expected=$([ $length -eq 1008 ] && echo 7 || echo 70)
  check "last slash at offset $length" "${#folder} $status" "$length $expected"
done

echo "== serve checks"
for words in "serve" "serve --socket" "serve x y" "serve x --socket"; do
  # shellcheck disable=SC2086
  out=$("$L" $words 2>&1); status=$?
  check "'$words'" "$out $status" "Bundled service requires its private socket. 64"
done
# The orphaned launcher runs as process 1 of a fresh PID namespace, which needs root and a
# root that is a mount point (a chroot refuses the private /proc's mount propagation).
if [ "$(id -u)" -ne 0 ]; then
  echo "skip orphaned launcher, before the argument check: needs root for a PID namespace"
elif ! why=$(unshare -pf --mount-proc true 2>&1); then
  echo "skip orphaned launcher, before the argument check: no PID namespace here: $why"
else
  out=$(unshare -pf --mount-proc "$L" serve 2>&1); status=$?
  check "orphaned launcher, before the argument check" "$out $status" " 70"
fi

echo "== supervision of the real engine"
D=$(scratch); S=$D/run/s.sock
"$L" serve --socket "$S" 2>/dev/null &
LP=$!; started_pids+=($LP)
wait_until "launched service" is_socket "$S"
child=$("$L" ping --socket "$S" | jq .pid)
check "engine is the launcher's child" "$(awk '/^PPid:/ {print $2}' "/proc/$child/status")" "$LP"
kill -TERM "$LP"; wait "$LP"; status=$?
check "stopped by SIGTERM" "$status" "1"
check "socket removed" "$([ -e "$S" ] || echo gone)" "gone"
check "engine gone" "$(kill -0 "$child" 2>/dev/null || echo gone)" "gone"

echo "== supervision of stub engines"
D=$(scratch)
dir=$(stub exit2 'exit 2')
"$dir/orvanel" serve --socket "$D/a.sock"; status=$?
check "engine status passes through" "$status" "2"
check "socket removed after it" "$([ -e "$D/a.sock" ] || echo gone)" "gone"
dir=$(stub links 'exit 0')
ln -s "$D/elsewhere" "$D/link.sock"
"$dir/orvanel" serve --socket "$D/first" --socket "$D/link.sock"; status=$?
check "a link at a later socket path is left alone" "$status $([ -L "$D/link.sock" ] && echo kept)" "0 kept"
check "the first socket path, the engine's, is cleaned up" "$([ -e "$D/first" ] || echo gone)" "gone"
dir=$(stub silent 'exit 0' "$bind_only")
"$dir/orvanel" serve --socket "$D/unreported"; status=$?
check "a socket the engine did not report is kept" "$status $([ -S "$D/unreported" ] && echo kept)" "0 kept"
dir=$(stub replaced "rm \"\$3\"; /usr/bin/python3 -c '$bind_only' \"\$3\"; exit 0")
"$dir/orvanel" serve --socket "$D/replaced"; status=$?
check "a socket that replaced the engine's is kept" "$status $([ -S "$D/replaced" ] && echo kept)" "0 kept"
if [ "$(id -u)" -eq 0 ]; then
  dir=$(stub foreign 'chown nobody "$3"; exit 0')
  "$dir/orvanel" serve --socket "$D/b.sock"; status=$?
  check "socket of another user kept" "$status $([ -S "$D/b.sock" ] && echo kept)" "0 kept"
fi
dir=$(stub logging "trap 'echo TERM >>$D/log; exit 0' TERM; touch $D/trapped; while :; do sleep 0.1; done")
/usr/bin/python3 - "$D/trapped" "$dir/orvanel" serve --socket "$D/d.sock" <<'PY'
import os, subprocess, sys, time
subprocess.Popen(sys.argv[2:])
for _ in range(300):
    if os.path.exists(sys.argv[1]):
        break
    time.sleep(0.1)
PY
wait_until "parent gone, socket removed" is_gone "$D/d.sock"
check "engine told to stop when the launcher's parent ended" "$(cat "$D/log")" "TERM"

echo "== a second launcher next to a live service"
D=$(scratch); S=$D/run/s.sock
"$L" serve --socket "$S" 2>/dev/null &
LP=$!; started_pids+=($LP)
wait_until "first service" is_socket "$S"
first=$("$L" ping --socket "$S" | jq .pid)
out=$("$L" serve --socket "$S" 2>/dev/null); status=$?
check_jq "second start refused" "$out" '.error.message=="a service is already accepting connections at the socket path"'
check "refused status" "$status" "1"
check "first service's socket kept and reachable" "$("$L" ping --socket "$S" | jq .pid)" "$first"

echo "== launcher and engine agree on the first --socket"
O=$D/other.sock
background "$E" serve --socket "$O" 2>/dev/null
other=${started_pids[-1]}
wait_until "other service" is_socket "$O"
A=$D/a/s.sock
"$L" serve --socket "$A" --socket "$O" 2>/dev/null &
AP=$!; started_pids+=($AP)
wait_until "service at the first path" bash -c "$E ping --socket $A 2>/dev/null | jq -e .ok >/dev/null"
kill -TERM "$AP"; wait "$AP"
check "first path served and removed" "$([ -e "$A" ] || echo gone)" "gone"
check "the later path's service untouched" "$("$E" ping --socket "$O" | jq .pid)" "$other"

echo "== stopping a launcher leaves the socket of a service that replaced its engine's"
rm "$S"
background "$E" serve --socket "$S" 2>/dev/null
replacement=${started_pids[-1]}
wait_until "replacement service" bash -c "$E ping --socket $S 2>/dev/null | jq -e .pid==$replacement >/dev/null"
kill -TERM "$LP"; wait "$LP"
check "replacement still reachable" "$("$E" ping --socket "$S" | jq .pid)" "$replacement"

echo "== SIGCHLD ignored by whoever started the launcher"
D=$(scratch); S=$D/run/s.sock
/usr/bin/python3 -c 'import os,signal,sys; signal.signal(signal.SIGCHLD, signal.SIG_IGN); os.execv(sys.argv[1], sys.argv[1:])' "$L" serve --socket "$S" 2>/dev/null &
LP=$!; started_pids+=($LP)
wait_until "launched service" is_socket "$S"
sleep 1
check "launcher still supervising" "$(kill -0 "$LP" && echo alive)" "alive"
check_jq "ping served" "$("$L" ping --socket "$S")" '.ok'
kill -TERM "$LP"; wait "$LP"; status=$?
check "stopped by SIGTERM" "$status $([ -e "$S" ] || echo gone)" "1 gone"

echo "== an engine ignoring SIGTERM"
wait "$stubborn"; status=$?
check "engine ignoring SIGTERM is killed" "$status $([ -e "$stubborn_dir/c.sock" ] || echo gone)" "1 gone"

verdict
