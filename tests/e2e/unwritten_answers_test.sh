#!/usr/bin/env bash
# An answer that cannot be written (standard output on a full disk, closed, or a pipe whose
# reader has gone) is never lost in silence: the work is done, the command ends with its
# front's failure status (1 for an engine result, 2 for the knowledge commands and the local
# tools) and one line on standard error names the failure. Every front: computer, browser and
# chat commands, local tools, knowledge commands, the front's own texts, and the same through
# the launcher, which hands every command to the engine.
source "$(dirname "$0")/e2e_lib.sh"
L=${ORVANEL_LAUNCHER:?}
OUT=$(scratch)
FILES=$(scratch)
export ORVANEL_CHAT_HOME=$(scratch)/chats
printf 'copied whole\n' >"$FILES/original"
prefix="orvanel-engine: the answer could not be written to standard output: "

# lose HOW NAME CMD...: runs the command with its standard output lost HOW (full, closed or
# broken), its standard error in $OUT/NAME.err and its exit status in $status.
lose() {
  local how=$1 name=$2
  shift 2
  case $how in
    full) "$@" >/dev/full 2>"$OUT/$name.err" ;;
    closed) "$@" >&- 2>"$OUT/$name.err" ;;
    broken)
      # A pipe whose reading end is closed before the command starts.
      python3 -c '
import os, subprocess, sys
read, write = os.pipe()
os.close(read)
with open(sys.argv[1], "wb") as err:
    sys.exit(subprocess.run(sys.argv[2:], stdout=write, stderr=err).returncode)' "$OUT/$name.err" "$@"
      ;;
  esac
  status=$?
}

# The program, the words, the status of a lost answer, and a check that the work was done
# ("" when there is none to check).
cases=(
  "engine|file-copy $FILES/original $FILES/COPY|1|cmp -s $FILES/original $FILES/COPY"
  "engine|ping|1|"
  "engine|browser tabs --cdp http://127.0.0.1:9|1|"
  "engine|chat list|1|"
  "engine|tools list|2|"
  "engine|memory remember note REMEMBERED|2|remembered REMEMBERED"
  "engine|system|1|"
  "engine|help|1|"
  "launcher|file-copy $FILES/original $FILES/COPY|1|cmp -s $FILES/original $FILES/COPY"
  "launcher|memory remember note REMEMBERED|2|remembered REMEMBERED"
  "launcher|tools list|2|"
)
declare -A reason=([full]="No space left on device" [closed]="Bad file descriptor" [broken]="Broken pipe")

# remembered TITLE: the memory entries hold the note TITLE once, and still read (no answer
# landed in the store's files).
remembered() {
  "$E" memory entries list --limit 1000 |
    jq -e --arg t "$1" '[.. | objects | select(.title? == $t)] | length == 1' >/dev/null
}

n=0
for row in "${cases[@]}"; do
  IFS='|' read -r program words expected done_check <<<"$row"
  [ "$program" = launcher ] && program=$L || program=$E
  for how in full closed broken; do
    n=$((n + 1))
    # Each run does its work afresh: its own copy and its own note.
    # shellcheck disable=SC2086
    set -- ${words//COPY/copy$n}
    set -- "${@//REMEMBERED/note$n}"
    name="$(basename "$program") $words, standard output $how"
    lose "$how" "case$n" "$program" "$@"
    check "$name: status" "$status" "$expected"
    check "$name: standard error" "$(grep -c '' "$OUT/case$n.err")|$(grep -F "$prefix" "$OUT/case$n.err")" \
      "1|$prefix${reason[$how]}"
    if [ -n "$done_check" ]; then
      # shellcheck disable=SC2086
      set -- ${done_check//COPY/copy$n}
      set -- "${@//REMEMBERED/note$n}"
      "$@" && check "$name: the work is done" ok ok || check "$name: the work is done" missing ok
    fi
  done
done

# A closed standard input stays closed: the text of --stdin cannot be read, and no empty text
# is taken in its place.
run closed_input "$E" type --stdin <&-
check "type --stdin with standard input closed" "$status|$(jq -r .error.message "$OUT/closed_input.out")" \
  "1|the text on standard input could not be read"

# The answer that can be written still ends with the command's own status.
run written "$E" ping
check "a written answer: status" "$status" "0"
check "a written answer: standard error" "$(<"$OUT/written.err")" ""

verdict
