#!/usr/bin/env bash
# The app's start-up linkage: FFmpeg's libraries (with the codecs they bring) are not linked
# into the app's programs but loaded when a demonstration's video is first written or read,
# so a start that records nothing maps none of them.
set -uo pipefail
source "$ORVANEL_SOURCE_DIR/tests/e2e/e2e_lib.sh"
source "$(dirname "$0")/own_home.sh"

OUT=$(scratch)
own_home "$OUT/home"
mkdir -p "$HOME"
BIN=$(dirname "$ORVANEL_APP")

for program in "$ORVANEL_APP" "$ORVANEL_PROBE" "$BIN/corvantis-page-host"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
  for library in libavcodec libavformat libavutil libswscale; do
    check "$(basename "$program") does not link $library" "$(grep -c "\b$library\." <<<"$needed")" 0
  done
done

maps=$(mapped_by "$ORVANEL_PROBE" prefs show)
check "the probe's start maps the toolkit (the check sees what it maps)" "$(grep -c 'libgtk-3' <<<"$maps")" 1
check "the probe's start maps no FFmpeg library" "$(grep -cE 'libav(codec|format|util)\.|libswscale' <<<"$maps")" 0

verdict
