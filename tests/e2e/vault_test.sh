#!/usr/bin/env bash
# The credential vault end to end: the built engine against a gnome-keyring of the test's own,
# on a session bus of its own (dbus-run-session), with secret-tool as the other client. The
# real user's keyring is never reached. The refusals run first, without any keyring.
set -uo pipefail
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"

# run NAME CMD...: standard output and error in $OUT/NAME.out and .err; sets $status.
OUT=$(scratch)

# expect_error NAME CODE [MESSAGE]: exit 2, nothing on standard output, the envelope on standard error.
expect_error() {
  check "$1 status" "$status" 2
  check "$1 stdout" "$(cat "$OUT/$1.out")" ""
  if [ $# -ge 3 ]; then
    check_jq "$1 error" "$(cat "$OUT/$1.err")" \
      "keys==[\"error\",\"ok\",\"protocol\",\"remote\",\"source_owned\"] and .ok==false and .error==$(jq -cn --arg c "$2" --arg m "$3" '{code:$c,message:$m}')"
  else
    check_jq "$1 error" "$(cat "$OUT/$1.err")" ".ok==false and .error.code==\"$2\""
  fi
}

expect_ok() {
  check "$1 status" "$status" 0
  check_jq "$1 answer" "$(cat "$OUT/$1.out")" "$2"
}

if [ "${1:-}" != "--inside-session" ]; then
  # Standard input is never read for a name that is refused: /dev/zero would never end.
  run bad_name timeout 5 "$E" vault put ../x --stdin </dev/zero
  expect_error bad_name invalid_credential_name "Credential names contain an unsupported character or length"
  run empty_secret sh -c "printf '\n' | \"\$0\" vault put k --stdin" "$E"
  expect_error empty_secret invalid_secret "Secret input is empty"
  run no_stdin_word "$E" vault put k </dev/null
  expect_error no_stdin_word usage "vault put requires NAME --stdin"
  run list_args "$E" vault list x
  expect_error list_args usage "vault list accepts no arguments"
  run rm_word "$E" vault rm k
  expect_error rm_word component_command_forbidden "Orvanel vault does not provide 'rm'"

  # No session bus: every command fails, and nothing is kept anywhere else.
  EMPTY_RUNTIME=$(scratch)
  chmod 700 "$EMPTY_RUNTIME"
  run no_bus_list env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
    XDG_RUNTIME_DIR="$EMPTY_RUNTIME" "$E" vault list
  expect_error no_bus_list keychain_failed
  run no_bus_put env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
    XDG_RUNTIME_DIR="$EMPTY_RUNTIME" sh -c "printf plaintext-canary | \"\$0\" vault put k --stdin" "$E"
  expect_error no_bus_put keychain_failed
  if grep -rqs plaintext-canary "$HOME" "$EMPTY_RUNTIME" "$OUT"/no_bus_put.*; then
    check "no plaintext fallback" "found" "absent"
  else
    check "no plaintext fallback" "absent" "absent"
  fi

  # The keyring checks, on a session bus that ends with them.
  run inside dbus-run-session -- bash "$0" --inside-session
  cat "$OUT/inside.out"
  check "keyring checks" "$status" 0
  [ "$status" -eq 0 ] || cat "$OUT/inside.err"
  verdict
fi

# Inside the private session: a keyring of this test only.
export XDG_DATA_HOME=$HOME/.local/share XDG_RUNTIME_DIR=$(scratch)
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
# Started here rather than through `background`: a background command's standard input is
# /dev/null unless it is redirected on the command itself, and the daemon reads the password.
gnome-keyring-daemon --foreground --unlock --components=secrets < <(printf pw) >"$OUT/keyring.log" 2>&1 &
started_pids+=($!)
secrets_ready() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
wait_until "the secret service on the session bus" secrets_ready || verdict

run empty_list "$E" vault list
expect_ok empty_list '.names==[] and .component=="vault" and .operation=="list"'

run put sh -c "printf 's3cr3t\r\n' | \"\$0\" vault put api.key --stdin" "$E"
expect_ok put '.ok and .component=="vault" and .operation=="put" and .name=="api.key" and .bytes==6'
check "secret-tool reads the entry" \
  "$(secret-tool lookup service computer.orvanel.vault.api.key account orvanel)" "s3cr3t"

run get "$E" vault get api.key
expect_ok get '.value=="s3cr3t" and .bytes==6 and .name=="api.key"'
run list_one "$E" vault list
expect_ok list_one '.names==["api.key"]'

# Another client's item with the same two attributes is the same entry.
printf 'a\xffb' | secret-tool store --label=x service computer.orvanel.vault.bin account orvanel
run not_utf8 "$E" vault get bin
expect_error not_utf8 secret_not_utf8 "Stored secret is not UTF-8 text"
printf 'other' | secret-tool store --label=y service org.example.other account orvanel
run list_two "$E" vault list
expect_ok list_two '.names==["api.key","bin"]'

# A second put replaces the data of the one item.
run put_again sh -c "printf 'n3w' | \"\$0\" vault put api.key --stdin" "$E"
expect_ok put_again '.bytes==3'
run get_again "$E" vault get api.key
expect_ok get_again '.value=="n3w"'
check "one item per name" \
  "$(secret-tool search --all service computer.orvanel.vault.api.key account orvanel 2>/dev/null | grep -c '^secret = ')" 1

run delete "$E" vault delete api.key
expect_ok delete '.deleted==true and .name=="api.key"'
run delete_again "$E" vault delete api.key
expect_ok delete_again '.deleted==false'
run get_deleted "$E" vault get api.key
expect_error get_deleted secret_not_found "No local credential matches 'api.key'"

# No secret reaches an error text or the audit log.
if grep -rqs 's3cr3t\|n3w' "$OUT"/*.err "$ORVANEL_AUDIT_PATH"; then
  check "secrets stay out of errors and the audit" "found" "absent"
fi
verdict
