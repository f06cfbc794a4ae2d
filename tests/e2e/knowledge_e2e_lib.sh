# Shared by the knowledge end-to-end scripts: isolated homes and provider roots, one run of
# the engine with its two streams captured, and checks that report and go on.
# Expects ORVANEL_ENGINE and ORVANEL_SOURCE_DIR in the environment.
set -euo pipefail

E=$(realpath "${ORVANEL_ENGINE:?ORVANEL_ENGINE must name the engine binary}")
SRC=${ORVANEL_SOURCE_DIR:?ORVANEL_SOURCE_DIR must name the source tree}
GEN=$SRC/tests/fixtures/transcript_fixtures.py
ROOT=$(mktemp -d)
source "$SRC/tests/e2e/poll_until.sh" "$ROOT"
source "$SRC/tests/e2e/json_answers.sh"
started_pids=()  # processes a script starts; stopped when it ends
cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  chmod -R u+rwx "$ROOT" 2>/dev/null || true
  rm -rf "$ROOT"
}
trap cleanup EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expect_eq() {  # expect_eq WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

# A fresh, isolated environment: a temp home, knowledge home and provider roots under $T.
fresh() {
  T=$(mktemp -d "$ROOT/case.XXXXXX")
  export HOME=$T/home XDG_DATA_HOME=$T/home/.local/share XDG_STATE_HOME=$T/home/.local/state \
    XDG_CONFIG_HOME=$T/home/.config XDG_CACHE_HOME=$T/home/.cache XDG_RUNTIME_DIR=$T/home/.run \
    ORVANEL_AUDIT_PATH=$T/audit/audit.jsonl ORVANEL_KNOWLEDGE_HOME=$T/k \
    ORVANEL_CODEX_SESSIONS_ROOT=$T/codex ORVANEL_CLAUDE_PROJECTS_ROOT=$T/claude \
    ORVANEL_GROK_SESSIONS_ROOT=$T/grok ORVANEL_OPENCODE_DATABASE=$T/oc/opencode.db \
    ORVANEL_ANTIGRAVITY_BRAIN_ROOT=$T/ag
  unset ORVANEL_TRANSCRIPT_WINDOW_BYTES ORVANEL_INDEX_DEADLINE_MS
  DB=$T/k/knowledge.sqlite3
}

# run WORDS...: sets STATUS, and OUT/ERR to the files holding the two streams.
run() {
  OUT=$T/out ERR=$T/err
  set +e
  "$E" "$@" >"$OUT" 2>"$ERR"
  STATUS=$?
  set -e
}

# expect_error CODE MESSAGE WORDS...: exit 2, nothing on stdout, the error envelope on stderr.
expect_error() {
  local code=$1 message=$2
  shift 2
  run "$@"
  expect_eq "status of $*" 2 "$STATUS"
  expect_eq "stdout of $*" "" "$(<"$OUT")"
  envelope_parts "$ERR"
  expect_eq "error keys of $*" '["error","ok","protocol","remote"]' "$ENVELOPE_KEYS"
  expect_eq "error code of $*" "$code" "$ENVELOPE_CODE"
  if [ -n "$message" ]; then
    expect_eq "error message of $*" "$message" "$ENVELOPE_MESSAGE"
  fi
}

# envelope_parts FILE: of the one JSON document in FILE, ENVELOPE_KEYS (its keys as compact
# JSON), ENVELOPE_CODE and ENVELOPE_MESSAGE (.error.code and .error.message as jq -r prints
# them, trailing line feeds cut), all read by one jq; each is empty when FILE holds no JSON
# document or more than one. A code that is no one-line string is given as JSON text.
envelope_parts() {
  local said lines
  said=$(jq -rcs 'if length == 1 then .[0] | keys, (.error.code |
      if type == "string" and (contains("\n") | not) then . else tojson end), .error.message
    else empty end' "$1" 2>/dev/null) || said=
  mapfile -t lines <<<"$said"
  ENVELOPE_KEYS=${lines[0]-} ENVELOPE_CODE=${lines[1]-}
  printf -v ENVELOPE_MESSAGE '%s\n' "${lines[@]:2}"
  while [[ $ENVELOPE_MESSAGE == *$'\n' ]]; do ENVELOPE_MESSAGE=${ENVELOPE_MESSAGE%$'\n'}; done
}

q() { sqlite3 "$DB" "$1"; }      # q SQL: the store's answer
field() { jq -c "$1" "$OUT"; }    # field FILTER: of the last run's stdout
fields() { answers "$OUT" "$@"; } # fields FILTER...: as field, each in ANSWER[i], by one jq

# finish NAME: the script's exit status from the checks that failed.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1: all checks passed"
}
