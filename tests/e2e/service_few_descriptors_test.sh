#!/usr/bin/env bash
# The local service run with few file descriptors: the smallest limit it starts with, where
# each audited file operation still works; and at that limit and at 32, loaded with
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

# serve_at LIMIT NAME: starts the service with that many descriptors; its pid in $service, or
# "" when it ended at once (its answer in $T/NAME.out).
serve_at() {
  rm -f "$S"
  prlimit --nofile="$1" "$E" serve --socket "$S" >"$T/$2.out" 2>"$T/$2.err" &
  service=$!
  started_pids+=("$service")
  wait_for "the service at --nofile=$1 to serve or end" 60 \
    bash -c "[ -S '$S' ] || ! kill -0 $service 2>/dev/null"
  [ -S "$S" ] || { wait "$service" 2>/dev/null || true; service=""; }
}
stop_service() {
  kill -TERM "$service" 2>/dev/null
  wait_for "the service to stop" 60 is_dead "$service"
  wait "$service" 2>/dev/null || true
  rm -f "$S"
}
# needed_by NAME: the number of descriptors a refused start named.
needed_by() { jq -r .error.message "$T/$1.out" 2>/dev/null | sed -n 's/.*the service needs \([0-9]*\),.*/\1/p'; }

# The smallest limit the service starts with leaves room for what it runs: at it an audited
# copy, move and trash and an audit read all work; one below, the start is refused naming it.
serve_at 6 few
needed=$(needed_by few)
[ -n "$needed" ] || { fail "a start at --nofile=6 named no need: $(head -c 300 "$T/few.out")"; needed=64; }
serve_at $((needed - 1)) below
if [ -n "$service" ]; then
  fail "the service started at --nofile=$((needed - 1)), below the $needed it needs"
  stop_service
else
  expect_eq "the refusal below the minimum" "serve_failed|$needed|$((needed - 1))" \
    "$(jq -r .error.code "$T/below.out")|$(needed_by below)|$(jq -r .error.message "$T/below.out" |
      sed -n 's/.*the limit is \([0-9]*\) (ulimit -n)$/\1/p')"
fi
serve_at "$needed" minimum
if [ -z "$service" ]; then
  fail "the service did not start at --nofile=$needed: $(head -c 300 "$T/minimum.out")"
else
  rm -f "$AUDIT"
  for step in "file-copy $T/files/original $T/files/at-minimum" \
              "file-move $T/files/at-minimum $T/files/moved-at-minimum" \
              "file-trash $T/files/moved-at-minimum" "audit-read"; do
    # shellcheck disable=SC2086
    reply=$(timeout 120 "$E" $step 2>&1) || true
    expect_eq "$step at --nofile=$needed" "true" "$(printf '%s' "$reply" | jq -r .ok 2>/dev/null)"
    [ "$(printf '%s' "$reply" | jq -r .ok 2>/dev/null)" = true ] || echo "     reply: $(head -c 300 <<<"$reply")"
  done
  expect_eq "the audit at --nofile=$needed" \
    "file_copy intent file_copy result file_move intent file_move result file_trash intent file_trash result " \
    "$(jq -r 'select(.ok or .phase=="intent")|.operation+" "+.phase' "$AUDIT" | tr '\n' ' ')"
  stop_service
fi

# Loaded at the minimum and at 32.
for limit in "$needed" 32; do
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
