# Shared by the end-to-end scripts: checks that report and go on, processes started by the
# test and stopped by their ids when it ends, and waits with a generous bound.
# Expects ORVANEL_ENGINE and ORVANEL_SOURCE_DIR in the environment.
set -u

E=$ORVANEL_ENGINE
SOURCE=$ORVANEL_SOURCE_DIR
RAW="/usr/bin/python3 $SOURCE/tests/e2e/raw_request.py"
STAND_IN="/usr/bin/python3 $SOURCE/tests/peers/stand_in_service.py"
failures=0
started_pids=()
# Leaders of process groups started by the test; each whole group is killed at the end.
started_groups=()
# Folders made outside SCRATCH_ROOT (ones other users must reach) are added here.
scratch_dirs=()
SCRATCH_ROOT=$(mktemp -d)
scratch_dirs+=("$SCRATCH_ROOT")
source "$SOURCE/tests/e2e/poll_until.sh" "$SCRATCH_ROOT"
source "$SOURCE/tests/e2e/json_answers.sh"

raw() { $RAW "$@"; }

# check NAME ACTUAL EXPECTED
check() {
  if [ "$2" == "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    echo "     expected: $3"
    echo "     actual:   $2"
    failures=$((failures + 1))
  fi
}

# check_jq NAME JSON FILTER: the jq filter must answer true.
check_jq() {
  local answer
  answer=$(printf '%s' "$2" | jq -e "$3" 2>&1)
  check "$1" "$answer" "true"
  [ "$answer" == "true" ] || echo "     json:     $2"
}

# Starts a command in the background and remembers its id for the final clean-up.
background() {
  "$@" &
  started_pids+=($!)
}

# Starts a command as the leader of a process group of its own, for programs that start
# children of their own (a browser); the whole group is killed at the end.
background_group() {
  setsid "$@" &
  started_groups+=($!)
}

# A fresh folder, removed when the script ends.
scratch() { mktemp -d -p "$SCRATCH_ROOT"; }

# variant NAME FILTER, then write_variants SCENE FOLDER: FOLDER/NAME.json is the JSON of SCENE
# through the filter. One jq run makes every variant named so far, each a line of its output
# in the order they were named.
variant_names=() variant_filters=()
variant() { variant_names+=("$1"); variant_filters+=("($2)"); }
write_variants() {
  local scenes i
  scenes=$(IFS=,; jq -c "${variant_filters[*]}" "$1") || exit 1
  mapfile -t scenes <<<"$scenes"
  for i in "${!variant_names[@]}"; do printf '%s\n' "${scenes[$i]}" >"$2/${variant_names[$i]}.json"; done
  variant_names=() variant_filters=()
}

# The libraries the loader maps for one run, at start or later, as one sorted line.
mapped_by() {
  LD_DEBUG=files "$@" 2>&1 >/dev/null |
    grep -oE 'file=[^ ]+ \[0\];  (needed|dynamically loaded) by' | cut -d' ' -f1 | cut -d= -f2 |
    sort -u | tr '\n' ' '
}

# run NAME CMD...: runs the command with its two streams in $OUT/NAME.out and $OUT/NAME.err
# and its exit status in $status.
run() {
  local name=$1
  shift
  "$@" >"$OUT/$name.out" 2>"$OUT/$name.err"
  status=$?
}

# wait_until DESCRIPTION COMMAND...: tries the command until it succeeds (poll_until) and
# fails the check when WAIT_SECONDS (60) pass without it.
wait_until() {
  poll_until "${WAIT_SECONDS:-60}" "${@:2}" && return 0
  echo "FAIL timed out after ${WAIT_SECONDS:-60} s waiting for: $1"
  failures=$((failures + 1))
  return 1
}

# hold_lock FILE: a process group of its own holds FILE's exclusive flock until
# release_lock ends it; returns once the lock is held.
hold_lock() {
  setsid flock "$1" sleep infinity &
  lock_holder=$!
  lock_file=$1
  started_groups+=($lock_holder)
  wait_until "the lock on $1 held" bash -c "! flock -n '$1' true"
}
release_lock() {
  kill -- "-$lock_holder"
  wait "$lock_holder" 2>/dev/null
  wait_until "the lock on $lock_file released" flock -n "$lock_file" true
}

is_socket() { [ -S "$1" ]; }
is_gone() { [ ! -e "$1" ]; }

# svc [VAR=VALUE...]: starts a service on a fresh socket path; sets D, S and P.
svc() {
  D=$(scratch)
  S=$D/run/s.sock
  env "$@" "$E" serve --socket "$S" 2>"$D/banner" &
  P=$!
  started_pids+=($P)
  wait_until "service at $S" is_socket "$S"
}

# Every step runs, also in a script that ends on its first failed command (set -e).
finish() {
  local pid
  set +e
  for pid in "${started_groups[@]}"; do kill -9 -- "-$pid" 2>/dev/null; done
  for pid in "${started_groups[@]}"; do wait "$pid" 2>/dev/null; done
  for pid in "${started_pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null; done
  for dir in "${scratch_dirs[@]}"; do chmod -R u+rwx "$dir" 2>/dev/null; rm -rf "$dir"; done
}
trap finish EXIT

# Ends the script with the verdict.
verdict() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

source "$SOURCE/tests/e2e/own_home.sh"
own_home "$(scratch)"
export ORVANEL_DESKTOP=none
export ORVANEL_AUDIT_PATH=$(scratch)/logs/audit.jsonl
unset ORVANEL_TEST_MODE ORVANEL_BENCHMARK_HEARTBEAT_PATH ORVANEL_AUDIT_MAX_BYTES
