# Shared helpers of the end-to-end scripts: run a command, capture its streams and status,
# and compare what it printed.
set -u
failures=0
case_name=""

# The script's own folder, removed when it ends: it holds the two files run() captures the
# streams in and the folders scratch makes.
SCRATCH_ROOT=$(mktemp -d)
RUN_STREAMS=$SCRATCH_ROOT
trap 'rm -rf "$SCRATCH_ROOT"' EXIT
# A fresh folder, removed when the script ends.
scratch() { mktemp -d -p "$SCRATCH_ROOT"; }

# read_whole VAR FILE: the file's bytes in VAR, its trailing line feeds kept (NUL bytes, which
# a shell variable cannot hold, left out), read without a process of its own.
read_whole() {
  local parts
  mapfile -d '' -t parts <"$2"
  printf -v "$1" '%s' "${parts[@]}"
}

# run CMD...: runs the command with its streams captured in $out, $err and its status in $status.
run() {
  "$@" >"$RUN_STREAMS/out" 2>"$RUN_STREAMS/err"
  status=$?
  read_whole out "$RUN_STREAMS/out"
  read_whole err "$RUN_STREAMS/err"
}

fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1 (stderr: ${err:0:300})"; }
expect_out() { [ "$out" = "$1" ] || fail "stdout was: ${out:0:400}"; }
expect_err() { [ "$err" = "$1" ] || fail "stderr was: ${err:0:400}"; }
expect_out_empty() { [ -z "$out" ] || fail "stdout not empty: ${out:0:300}"; }
expect_err_empty() { [ -z "$err" ] || fail "stderr not empty: ${err:0:300}"; }
# expect_jq STREAM FILTER: the filter holds (jq -e) for the JSON on that stream.
expect_jq() {
  local text
  if [ "$1" = out ]; then text=$out; else text=$err; fi
  printf '%s' "$text" | jq -e "$2" >/dev/null 2>&1 || fail "jq '$2' does not hold for $1: ${text:0:400}"
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
