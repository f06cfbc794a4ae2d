#!/usr/bin/env bash
# The local service run with few file descriptors (prlimit --nofile 16 and 32), loaded with
# knowledge reads and file copies at once: every read prints exactly what the command prints
# in its own process, every copy's audit intent gets its result, a copy that answers ok is
# whole, and the service lives on.
source "$(dirname "$0")/knowledge_e2e_lib.sh"

fresh
mkdir -m 700 "$T/run" "$T/no-service" "$T/files"
export XDG_RUNTIME_DIR=$T/run
S=$T/run/orvanel/orvanel.sock
AUDIT=$ORVANEL_AUDIT_PATH
python3 "$GEN" reading "$T"
"$E" memory remember note "Resume parser" --body kept >/dev/null
"$E" memory index >/dev/null

reads=("memory search resume" "memory recall parser --limit 1" "sessions list" "sessions stats")
# The command's own answers, with no service where it looks.
for i in "${!reads[@]}"; do
  # shellcheck disable=SC2086
  XDG_RUNTIME_DIR=$T/no-service "$E" ${reads[$i]} >"$T/own$i.out" 2>"$T/own$i.err"
  echo $? >"$T/own$i.status"
done
head -c 200000 /dev/urandom >"$T/files/original"

# wait_for WHAT SECONDS COMMAND...: tries the command until it succeeds (poll_until), and
# fails when SECONDS pass without it.
wait_for() {
  poll_until "$2" "${@:3}" && return 0
  fail "timed out waiting for: $1"
  return 1
}

# The audit log's file_copy phases in order, one word each.
copy_phases() {
  [ -f "$AUDIT" ] || return 0
  jq -r 'select(.operation=="file_copy")|.phase' "$AUDIT" | tr '\n' ' '
}

for limit in 16 32; do
  rm -f "$AUDIT"
  prlimit --nofile="$limit" "$E" serve --socket "$S" 2>"$T/banner$limit" &
  service=$!
  started_pids+=("$service")
  wait_for "the service at --nofile=$limit" 60 test -S "$S" || break
  clients=()
  for round in 1 2 3; do
    for i in "${!reads[@]}"; do
      (
        # shellcheck disable=SC2086
        timeout 120 "$E" ${reads[$i]} >"$T/read$limit-$round-$i.out" 2>"$T/read$limit-$round-$i.err"
        echo $? >"$T/read$limit-$round-$i.status"
      ) &
      clients+=($!)
    done
    for i in 1 2 3; do
      timeout 120 "$E" file-copy "$T/files/original" "$T/files/copy$limit-$round-$i" \
        >"$T/copy$limit-$round-$i.out" 2>&1 &
      clients+=($!)
    done
  done
  for pid in "${clients[@]}"; do
    wait_for "client $pid at --nofile=$limit" 150 is_dead "$pid"
  done
  for round in 1 2 3; do
    for i in "${!reads[@]}"; do
      name="${reads[$i]} (--nofile=$limit, round $round)"
      expect_eq "status of $name" "$(<"$T/own$i.status")" "$(<"$T/read$limit-$round-$i.status")"
      cmp -s "$T/read$limit-$round-$i.out" "$T/own$i.out" || fail "standard output of $name differs"
      cmp -s "$T/read$limit-$round-$i.err" "$T/own$i.err" || {
        fail "standard error of $name differs: $(head -c 300 "$T/read$limit-$round-$i.err")"
      }
    done
    for i in 1 2 3; do
      reply=$T/copy$limit-$round-$i.out
      if [ "$(jq -r .ok "$reply" 2>/dev/null)" = true ]; then
        cmp -s "$T/files/original" "$T/files/copy$limit-$round-$i" ||
          fail "copy $round-$i at --nofile=$limit answered ok but is not whole"
      else
        code=$(jq -r .error.code "$reply" 2>/dev/null)
        case $code in
          post_commit_audit_unavailable | local_service_unavailable | "")
            fail "copy $round-$i at --nofile=$limit: $(head -c 300 "$reply")" ;;
        esac
      fi
    done
  done
  phases=$(copy_phases)
  expect_eq "every copy intent has its result at --nofile=$limit" \
    "$(printf '%s' "$phases" | sed 's/intent result //g')" ""
  kill -0 "$service" 2>/dev/null || fail "the service at --nofile=$limit ended"
  kill -TERM "$service" 2>/dev/null
  wait_for "the service at --nofile=$limit to stop" 60 is_dead "$service"
  wait "$service" 2>/dev/null || true
  rm -f "$S"
done

finish service_few_descriptors
