#!/usr/bin/env bash
# Homes as users have them: a home that is a link, one below a link, one below a folder that
# users may only pass (mode 0711) and XDG folders reached through links all work for every
# store (the knowledge store, chats, usage and sync keys); inside the program's own folders a
# link, another user's folder or one that others may write is still refused. The commands run
# as nobody when the test runs as root, so that root's folders are another user's and a 0711
# folder keeps its listing from the user.
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
export TZ=UTC
unset ORVANEL_AUDIT_PATH ORVANEL_KNOWLEDGE_HOME ORVANEL_CHAT_HOME ORVANEL_USAGE_CACHE XDG_RUNTIME_DIR \
  XDG_DATA_HOME XDG_STATE_HOME XDG_CONFIG_HOME XDG_CACHE_HOME \
  ORVANEL_CODEX_SESSIONS_ROOT ORVANEL_CLAUDE_PROJECTS_ROOT ORVANEL_GROK_SESSIONS_ROOT \
  ORVANEL_OPENCODE_DATABASE ORVANEL_ANTIGRAVITY_BRAIN_ROOT
OUT=$(scratch)

AS=()
USER_ID=$(id -u)
if [ "$USER_ID" -eq 0 ]; then
  AS=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  USER_ID=65534
fi
if ! "${AS[@]}" test -x "$E"; then
  echo "== skipped: the engine cannot be run as $USER_ID from $E"
  verdict
fi
# Every layout lies here, a folder every user may pass.
B=$(mktemp -d)
scratch_dirs+=("$B")
chmod 755 "$B"
# own DIR [MODE]: a folder of the user's (0700 unless MODE) below $B, with its missing
# parents (the user's too, 0755).
own() {
  local at=$B part missing=()
  local IFS=/
  for part in ${1#"$B"/}; do
    at=$at/$part
    [ -e "$at" ] || missing+=("$at")
  done
  # One process makes them all, each after its parent.
  [ ${#missing[@]} -eq 0 ] || install -d -m 755 -o "$USER_ID" -g "$USER_ID" "${missing[@]}"
  chmod "${2:-700}" "$1"
}
printf '[12/01/2024, 10:15:29] North Desk: Hello\n' >"$B/trip.txt"
chown "$USER_ID:$USER_ID" "$B/trip.txt"; chmod 600 "$B/trip.txt"

# as_user CMD...: the engine's command as the user, in the layout's environment.
as_user() {
  local -x HOME=$H "${XDG[@]}"
  "${AS[@]}" "$E" "$@"
}

# every_store LABEL: each command the layout must serve, answered ok.
every_store() {
  local label=$1
  run remember as_user memory remember note "Kept in $label" --body first
  check_jq "$label: memory remember" "$(<"$OUT/remember.out")" '.ok == true'
  run status as_user memory status
  check_jq "$label: memory status" "$(<"$OUT/status.out")" '.ok == true'
  run ingest as_user chat-ingest "$B/trip.txt"
  check_jq "$label: chat-ingest" "$(<"$OUT/ingest.out")" '.ok == true'
  run list as_user chat-list
  check_jq "$label: chat-list" "$(<"$OUT/list.out")" '.ok == true and (.archives | length) == 1'
  run usage as_user usage totals
  check_jq "$label: usage totals" "$(<"$OUT/usage.out")" '.ok == true'
  run keygen as_user sync keygen "$H/keys/sync.key"
  check_jq "$label: sync keygen" "$(<"$OUT/keygen.out")" '.ok == true'
}

echo "== homes as users have them"
L=$B/plain; own "$L/home"; H=$L/home; XDG=()
every_store "a plain home"

L=$B/home-link; own "$L/real"; ln -s "$L/real" "$L/home"; H=$L/home; XDG=()
every_store "a home that is a link"

L=$B/parent-link; own "$L/var/home/u"; ln -s "$L/var/home" "$L/home"; H=$L/home/u; XDG=()
every_store "a parent of the home that is a link"

L=$B/pass-only; mkdir -p "$L/home"; own "$L/home/u"; chmod 711 "$L/home"; H=$L/home/u; XDG=()
every_store "a parent of the home of mode 0711"

L=$B/xdg-links; own "$L/home"; own "$L/elsewhere"; own "$L/elsewhere/data" 755; own "$L/elsewhere/state" 755
ln -s "$L/elsewhere" "$L/linked"; H=$L/home
XDG=(XDG_DATA_HOME="$L/linked/data" XDG_STATE_HOME="$L/linked/state")
every_store "XDG folders through a link"
check "XDG folders through a link: the data lands there" "$(ls "$L/elsewhere/data/orvanel" | sort | tr '\n' ' ')" \
  "chats knowledge usage "

# A home that is a link to nothing: the refusals and doctor say where it points.
L=$B/home-gone; own "$L"; ln -s "$L/gone" "$L/home"; H=$L/home; XDG=()
why="$L/home is a link to $L/gone, which does not exist: make that folder, or point the link at one that exists"
run list as_user chat-list
check_jq "a home link to nothing: chat-list" "$(<"$OUT/list.out")" \
  ".error.message == \"local chat archives are unavailable: $why\""
run usage as_user usage totals
check_jq "a home link to nothing: usage totals" "$(<"$OUT/usage.err")" \
  ".error.message == \"usage cache path contains an unsafe component: $why\""
run doctor as_user doctor
check_jq "a home link to nothing: doctor" "$(<"$OUT/doctor.out")" \
  ".folder_problems[0] == \"the engine's stores cannot be kept in $H/.local/share/orvanel: $why\""

echo "== inside the program's own folders"
# refused LABEL [CODE]: each store whose folder lies in the program's own folder refuses (the
# knowledge store with CODE, store_path_unsafe unless given).
refused() {
  local label=$1 code=${2:-store_path_unsafe}
  run remember as_user memory remember note "Never kept" --body first
  check_jq "$label: memory remember" "$(<"$OUT/remember.err")" ".ok == false and .error.code == \"$code\""
  run list as_user chat-list
  check_jq "$label: chat-list" "$(<"$OUT/list.out")" '.ok == false'
  run ingest as_user chat-ingest "$B/trip.txt"
  check_jq "$label: chat-ingest" "$(<"$OUT/ingest.out")" '.ok == false'
  run usage as_user usage totals
  check_jq "$label: usage totals" "$(<"$OUT/usage.err")" \
    '.ok == false and .error.code == "usage_cache_permissions"'
}
# A data folder whose knowledge, chats and usage folders are links to the user's own folders.
L=$B/own-links; own "$L/home/.local/share/orvanel"; own "$L/theirs/sub"; H=$L/home; XDG=()
for store in knowledge chats usage; do
  own "$L/theirs/sub/$store"
  ln -s "$L/theirs/sub/$store" "$L/home/.local/share/orvanel/$store"
  own "$L/theirs/sub/$store/deeper"
done
refused "links inside the program's own folder"
check "links inside: nothing written through them" "$(find "$L/theirs" -type f | wc -l)" "0"

L=$B/own-open; own "$L/home/.local/share/orvanel" 777; H=$L/home; XDG=()
refused "the program's own top folder of mode 0777"

if [ "$(id -u)" -eq 0 ]; then
  L=$B/own-foreign; own "$L/home/.local/share"; mkdir -m 755 "$L/home/.local/share/orvanel"; H=$L/home; XDG=()
  for store in knowledge chats usage; do own "$L/home/.local/share/orvanel/$store"; done
  refused "the program's own top folder another user's"
  L=$B/inner-foreign; own "$L/home/.local/share/orvanel"; H=$L/home; XDG=()
  for store in knowledge chats usage; do mkdir -m 755 "$L/home/.local/share/orvanel/$store"; done
  refused "another user's folders inside the program's own folder" store_permissions_unsafe
fi

verdict
