#!/usr/bin/env bash
# OrvanelCorvantis's command line: --help prints the usage and ends at once with status 0,
# an option no mode knows, or one without its value, is refused with the usage and status 2,
# before anything starts, and the trash mode still answers as before.
source "$(dirname "$0")/app_common.sh"
unset DISPLAY WAYLAND_DISPLAY

# run ARGS…: the app with ARGS and no display; "$T/out", "$T/err" and the status in $rc. A
# command line that starts the app instead would run until stopped: the bound ends it.
run() {
  rc=0
  timeout 60 "$A" "$@" > "$T/out" 2> "$T/err" || rc=$?
}

for asked in --help -h; do
  run "$asked"
  [ "$rc" = 0 ] || fail "$asked: status $rc: $(head -c 2000 "$T/err")"
  head -1 "$T/out" | grep -q '^Usage: OrvanelCorvantis ' || fail "$asked printed: $(head -c 2000 "$T/out")"
  for mode in '--trash-file PATH' '--snapshot home|home:skills|settings|notch|onboarding output.png' '--selftest FOLDER'; do
    grep -qF -- "$mode" "$T/out" || fail "$asked: the usage lacks $mode"
  done
  [ ! -s "$T/err" ] || fail "$asked wrote to standard error: $(head -c 2000 "$T/err")"
done
cp "$T/out" "$T/usage"
# Nothing of the app started: no folder of its own was made.
[ ! -e "$HOME/.local/share/orvanel-corvantis" ] && [ ! -e "$HOME/.config/orvanel-corvantis" ] ||
  fail "--help made the app's folders"

for unknown in --verbose -x --SNAPSHOT; do
  run "$unknown" orvanel-corvantis://settings
  [ "$rc" = 2 ] || fail "$unknown: status $rc"
  [ "$(head -1 "$T/err")" = "OrvanelCorvantis: unknown option $unknown" ] || fail "$unknown: $(head -c 2000 "$T/err")"
  tail -n +2 "$T/err" | cmp -s - "$T/usage" || fail "$unknown: no usage after the refusal: $(head -c 2000 "$T/err")"
  [ ! -s "$T/out" ] || fail "$unknown printed: $(head -c 2000 "$T/out")"
done

# An option without its value, or a word that is neither an address nor a value, is refused
# the same way, naming what is wrong.
refused() {
  local expected=$1
  shift
  run "$@"
  [ "$rc" = 2 ] || fail "$*: status $rc"
  [ "$(head -1 "$T/err")" = "OrvanelCorvantis: $expected" ] || fail "$*: $(head -c 2000 "$T/err")"
  tail -n +2 "$T/err" | cmp -s - "$T/usage" || fail "$*: no usage after the refusal: $(head -c 2000 "$T/err")"
  [ ! -s "$T/out" ] || fail "$* printed: $(head -c 2000 "$T/out")"
}
refused "--trash-file needs the path of the file to move to the Trash" --trash-file
refused "--trash-file takes one path and no other argument" --trash-file a b
refused "--selftest needs the folder of recorded speech" --selftest
refused "--section needs the name of a section" --section
refused "--only needs the name of a scenario" --only
refused "--section needs the name of a section" --snapshot settings "$T/s.png" --section
refused "--only needs the name of a scenario" --selftest "$T" --only
refused "unknown argument help" help
refused "unknown argument help" orvanel-corvantis://settings help
[ ! -e "$HOME/.local/share/orvanel-corvantis" ] || fail "a refused command line made the app's folders"

# --snapshot without its page and output path answers with its own usage line, as a misuse.
for line in "--snapshot" "--snapshot settings" "--snapshot settings --section general"; do
  # shellcheck disable=SC2086 # the words of the line are the arguments
  run $line
  [ "$rc" = 2 ] && [ "$(cat "$T/err")" = "Usage: --snapshot home|home:skills|settings|notch|onboarding output.png [--section general]" ] ||
    fail "$line: status $rc: $(head -c 2000 "$T/err")"
  [ ! -s "$T/out" ] || fail "$line printed: $(head -c 2000 "$T/out")"
done
[ ! -e "$HOME/.local/share/orvanel-corvantis" ] || fail "a refused command line made the app's folders"

# The trash mode keeps its answer.
run --trash-file relative/path
[ "$rc" = 1 ] && [ "$(jq -r .status "$T/out")" = failed ] || fail "trash: status $rc: $(head -c 2000 "$T/out")"
echo "PASS"
