#!/usr/bin/env bash
# Writers started together on a fresh home, on a loaded machine: sixteen `memory remember`
# at once, each creating, opening and migrating the same new store, with a busy loop on every
# processor they run on. Every writer waits for the others and succeeds; none answers
# "database is locked", and every entry is written once. Some rounds make each migration
# keep the store's write lock half a second longer (the test seam of a slow machine), so
# that the writers queue for it far longer than a moment; the others run as they come. The
# load lasts only while a round's writers run (at most LOAD_SECONDS), not while their work
# is checked.
source "$(dirname "$0")/knowledge_e2e_lib.sh"
source "$SRC/tests/e2e/cpu_load.sh"
trap 'stop_cpu_load; cleanup' EXIT

WRITERS=16
HOLDS=(500 500 0 0 0 0)  # per round: how much longer a migration keeps the lock, in ms
LOAD_SECONDS=120         # the most one round's load may last, should its writers hang

for round in "${!HOLDS[@]}"; do
  fresh
  if [ "${HOLDS[$round]}" -gt 0 ]; then
    export ORVANEL_TEST_MODE=1 ORVANEL_TEST_MIGRATION_HOLD_MS=${HOLDS[$round]}
  else
    unset ORVANEL_TEST_MODE ORVANEL_TEST_MIGRATION_HOLD_MS
  fi
  mkdir -m 700 "$T/proj"
  start_cpu_load "$LOAD_SECONDS"
  pids=()
  for n in $(seq 1 "$WRITERS"); do
    (cd "$T/proj" && exec taskset -c "$LOAD_CPU_LIST" "$E" memory remember note "w$n") \
      >"$T/w.$n.out" 2>"$T/w.$n.err" &
    pids+=("$!")
  done
  ok=0
  n=0
  for pid in "${pids[@]}"; do
    n=$((n + 1))
    if wait "$pid"; then
      ok=$((ok + 1))
    else
      fail "round $round: writer $n failed: $(<"$T/w.$n.err")"
    fi
  done
  stop_cpu_load
  expect_eq "round $round: every writer succeeds" "$WRITERS" "$ok"
  expect_eq "round $round: one entry per writer" "$WRITERS" \
    "$(jq -r .title "$T/k/memory-entries.jsonl" | sort -u | wc -l | tr -d ' ')"
  expect_eq "round $round: no writer saw the store locked" 0 \
    "$(cat "$T"/w.*.err | grep -c 'database is locked' || true)"
  run memory status
  expect_eq "round $round: the store opens afterwards" 0 "$STATUS"
done

finish "memory writers started together on a fresh home"
