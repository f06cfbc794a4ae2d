#!/usr/bin/env bash
# file-copy, file-move and file-trash through the built engine: verified receipts, refusals
# that change nothing, the freedesktop.org Trash (read back with trash-cli), and a copy cut
# short by a file-size limit that changes nothing and says so.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
unset ORVANEL_DESKTOP XDG_DATA_HOME
T=$(realpath "$(scratch)")
export T

# run NAME ARGS...: the engine's output in OUT and its status in RC.
run() {
  RC=0
  OUT=$("$E" "$@" 2>/dev/null) || RC=$?
}

printf hello >"$T/a"
chmod 640 "$T/a"
run file-copy "$T/a" "$T/b"
check "copy status" "$RC" 0
check_jq "copy receipt" "$OUT" '.operation=="file_copy" and .status=="verified" and .verified==true
  and .bytes==5 and .sha256=="2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"
  and .verification=="destination bytes match; source unchanged" and .retry_safe==false
  and .source==env.T+"/a" and .destination==env.T+"/b" and .result_path==env.T+"/b"
  and (.elapsed_ms|type)=="number" and (has("dispatched")|not)'
check "copy bytes" "$(cat "$T/b")" hello
check "copy mode" "$(stat -c %a "$T/b")" 640

run file-copy "$T/a" "$T/b"
check "existing destination status" "$RC" 1
check_jq "existing destination" "$OUT" '.error=={"code":"file_precondition_failed","message":"destination already exists; replacement is not supported"}
  and .status=="refused" and .dispatched==false and .commit_dispatched==false and .verified==false
  and .retry_safe==true and (has("result_path")|not)'
ln -s "$T/a" "$T/l"
run file-move "$T/l" "$T/c"
check_jq "link source" "$OUT" '.error.message=="source must be a regular file, not a directory or symlink"'
check "link source left" "$([ -L "$T/l" ] && [ ! -e "$T/c" ] && echo kept)" kept
run file-trash a
check_jq "relative source" "$OUT" '.error.message=="source must be an absolute local path" and (has("source")|not)'
run file-copy "$T/missing" "$T/m"
check_jq "missing source" "$OUT" '.error.message=="No such file or directory"'
run file-copy "$T/a" "$T/a/x"
check_jq "file as parent" "$OUT" '.error.message=="destination parent must exist"'
truncate -s 268435457 "$T/big"
run file-copy "$T/big" "$T/big2" --dry-run
check_jq "over the limit" "$OUT" '.error.message=="source exceeds the 256 MiB verified-operation limit"'
truncate -s 268435456 "$T/big"
run file-copy "$T/big" "$T/big2" --dry-run
check_jq "dry run at the limit" "$OUT" '.status=="planned" and .dry_run==true and .verified==false and (has("sha256")|not)'
check "dry run wrote nothing" "$([ -e "$T/big2" ] && echo written || echo absent)" absent
rm -f "$T/big"

run file-move "$T/b" "$T/c"
check_jq "move" "$OUT" '.status=="verified" and .verification=="result bytes match; source path absent" and .result_path==env.T+"/c"'
check "moved" "$([ ! -e "$T/b" ] && cat "$T/c")" hello
if M=$(mktemp -d -p /dev/shm 2>/dev/null); then
  scratch_dirs+=("$M")
  if [ "$(stat -c %d "$M")" != "$(stat -c %d "$T")" ]; then
    run file-move "$T/c" "$M/c"
    check_jq "cross-volume move" "$OUT" '.status=="refused" and .error.message=="cross-volume move is not supported; copy and verify separately"'
    check "cross-volume source kept" "$(cat "$T/c")" hello
  fi
fi

mkdir "$T/docs"
printf hi >"$T/docs/my file.txt"
run file-trash "$T/docs/my file.txt"
check_jq "trash" "$OUT" '.operation=="file_trash" and .status=="verified" and .bytes==2
  and (.result_path|startswith(env.HOME+"/.local/share/Trash/files/")) and (has("destination")|not)
  and .verification=="result bytes match; source path absent"'
trashed=$(printf '%s' "$OUT" | jq -r .result_path)
check "trashed bytes" "$(cat "$trashed")" hi
check "trashed source gone" "$([ -e "$T/docs/my file.txt" ] && echo present || echo gone)" gone
info="$HOME/.local/share/Trash/info/$(basename "$trashed").trashinfo"
check "trashinfo header" "$(sed -n 1p "$info")" "[Trash Info]"
check "trashinfo path" "$(sed -n 2p "$info")" "Path=$T/docs/my%20file.txt"
check "trashinfo date" "$(sed -n 3p "$info" | grep -cE '^DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$')" 1
check "trash modes" "$(stat -c %a "$HOME/.local/share/Trash" "$HOME/.local/share/Trash/files" "$HOME/.local/share/Trash/info" | tr '\n' ' ')" "700 700 700 "
listed=$(trash-list 2>/dev/null || true)
check "trash-list" "$(grep -c " $T/docs/my file.txt\$" <<<"$listed")" 1

# A copy cut short by the file-size limit changed nothing: refused, retry-safe, and no
# partial file left.
export ORVANEL_AUDIT_PATH=$(scratch)/audit.jsonl
head -c 1048576 /dev/urandom >"$T/one"
before=$(ls -A "$T" | sort)
RC=0
OUT=$(python3 -c 'import os,resource,signal,sys; signal.signal(signal.SIGXFSZ,signal.SIG_IGN); resource.setrlimit(resource.RLIMIT_FSIZE,(65536,65536)); os.execv(sys.argv[1],sys.argv[1:])' \
  "$E" file-copy "$T/one" "$T/two" 2>/dev/null) || RC=$?
check "cut-short copy status" "$RC" 1
check_jq "cut-short copy" "$OUT" '.error=={"code":"file_precondition_failed","message":"File too large"} and .status=="refused"
  and .dispatched==false and .commit_dispatched==false and .retry_safe==true and (has("result_path")|not)'
check "no partial copy" "$(ls -A "$T" | sort)" "$before"

# A copy at work in one PID namespace and a copy into the same folder in another, both ways
# (a sandbox or a container sharing the folder): the later copy never removes the live
# copy's partial, and both end verified. The test hook holds the first copy's written,
# locked partial until a release file appears.
echo "== copies in two PID namespaces share a folder"
if [ "$(id -u)" -ne 0 ]; then
  echo "skip copies in two PID namespaces: a PID namespace needs root here"
elif ! why=$(unshare --pid --fork --kill-child true 2>&1); then
  echo "skip copies in two PID namespaces: no PID namespace here: $why"
else
  head -c 65536 /dev/urandom >"$T/shared-source"
  has_partial() { compgen -G "$1/.orvanel-copy-*" >/dev/null; }
  sandbox=(unshare --pid --fork --kill-child)
  for held_in in sandbox here; do
    F=$(scratch)
    release=$(scratch)/release
    if [ "$held_in" = sandbox ]; then held_by=("${sandbox[@]}"); other_by=(); else held_by=(); other_by=("${sandbox[@]}"); fi
    ORVANEL_TEST_MODE=1 ORVANEL_TEST_COPY_HOLD_PATH=$release \
      "${held_by[@]}" "$E" file-copy "$T/shared-source" "$F/held" >"$F.held" 2>&1 &
    holder=$!; started_pids+=($holder)
    wait_until "the partial of the copy held $held_in" has_partial "$F"
    partial=$(cd "$F" && echo .orvanel-copy-*)
    if [ "$held_in" = sandbox ]; then
      check "the sandboxed copy is process 1 of its namespace" "${partial#.orvanel-copy-1-}" "${partial:16}"
    fi
    RC=0
    OUT=$("${other_by[@]}" "$E" file-copy "$T/shared-source" "$F/other" 2>/dev/null) || RC=$?
    check_jq "held $held_in: the other copy is verified" "$OUT" '.status=="verified"'
    check "held $held_in: the live partial is still there" "$([ -f "$F/$partial" ] && echo kept)" kept
    touch "$release"
    wait_until "the copy held $held_in to end" is_dead "$holder"
    check_jq "held $held_in: the held copy is verified" "$(cat "$F.held")" '.status=="verified"'
    check "held $held_in: both copies whole, no partial left" \
      "$(cmp -s "$T/shared-source" "$F/held" && cmp -s "$T/shared-source" "$F/other" && ls -A "$F" | tr '\n' ' ')" \
      "held other "
  done
fi

verdict
