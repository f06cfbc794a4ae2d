#!/usr/bin/env bash
# OrvanelCorvantis --trash-file: moves into the freedesktop Trash (checked with trash-cli),
# refuses the root, the home folder and relative paths, and reports a missing item.
source "$(dirname "$0")/app_common.sh"

echo x > "$HOME/a.txt"
rc=0
"$A" --trash-file "$HOME/d/../a.txt" > "$T/out" 2> "$T/err" || rc=$?
[ "$rc" = 0 ] || fail "moved: rc=$rc"
[ "$(wc -l < "$T/out")" = 1 ] || fail "moved: expected one line, got $(cat "$T/out")"
[ ! -s "$T/err" ] || fail "moved: stderr $(cat "$T/err")"
grep -qF '\/a.txt' "$T/out" || fail "moved: slashes not escaped: $(cat "$T/out")"
jq -e --arg h "$HOME" 'keys==["source","source_absent","status","trash_path","trash_present"] and .status=="done"
  and .source==$h+"/a.txt" and .source_absent and .trash_present
  and .trash_path==$h+"/.local/share/Trash/files/a.txt"' "$T/out" > /dev/null || fail "moved: $(cat "$T/out")"
grep -qxF "Path=$HOME/a.txt" "$HOME/.local/share/Trash/info/a.txt.trashinfo" || fail "trashinfo lacks the path"
# trash-list reads every mount's trash; take its whole answer first, so that other entries
# (another test's, on another mount) cannot cut the pipe short.
listed=$(trash-list)
grep -q " $HOME/a.txt\$" <<<"$listed" || fail "trash-list: $listed"

refusal='{"message":"Choose an exact file or folder, not your home or disk.","status":"failed"}'
for p in / "$HOME/." "$HOME/" rel/x ""; do
  rc=0
  out=$("$A" --trash-file "$p") || rc=$?
  [ "$rc" = 1 ] || fail "refused '$p': rc=$rc"
  [ "$out" = "$refusal" ] || fail "refused '$p': $out"
done

rc=0
"$A" --trash-file "$HOME/missing" > "$T/out" 2> "$T/err" || rc=$?
[ "$rc" = 1 ] || fail "missing: rc=$rc"
[ ! -s "$T/err" ] || fail "missing: stderr $(cat "$T/err")"
expected='{"fix":"Check the exact path and that you may change it and your Trash; if access was denied, allow Orvanel Corvantis in your desktop'"'"'s privacy settings where it has them.","message":"No such file or directory","status":"failed"}'
[ "$(cat "$T/out")" = "$expected" ] || fail "missing: $(cat "$T/out")"

# Any other command line is another mode: "--trash-file" alone or with two paths starts the
# interactive app (checked with its own bus in app_shell_test.sh); the self-test has checks of
# its own.
echo ok
